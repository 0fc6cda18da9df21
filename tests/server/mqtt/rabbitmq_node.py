#!/usr/bin/env python3
"""Starts or stops the RabbitMQ node (with its MQTT plugin) that the MQTT tests share when run against
RabbitMQ: started once before them, stopped once after, since starting one costs seconds.

usage: rabbitmq_node.py start|stop FOLDER
Exit 77 (skipped) on start when rabbitmq-server is not installed (the tests using it then skip too), and
on stop when no node was started.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mqttproc import RabbitNode  # noqa: E402


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    node = RabbitNode(sys.argv[2])
    if sys.argv[1] == "stop":
        if not node.stop():
            print("no RabbitMQ node was started; skipped")
            return 77
        print("RabbitMQ node stopped")
        return 0
    missing = RabbitNode.missing()
    if missing:
        print(f"{missing}; skipped")
        return 77
    port = node.start()
    print(f"RabbitMQ node with its MQTT plugin on 127.0.0.1:{port}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
