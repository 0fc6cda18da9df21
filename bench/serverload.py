"""The server benchmarks' common load and measure: panels reading their frame, and a process's time on a
processor by thread."""
import os
import socket
import threading
import time

# A panel's frame: its ten variables, as the panel asks for them.
FRAME = b"".join(r.encode() + b"\0" for r in ["2328,8,2", "2480,8,2", "2232,2,4", "2384,2,4", "2234,2,6",
                                               "2386,2,6", "2196,2,6", "2348,2,6", "612,2,4", "13157,1,3"])


def thread_cpu_seconds(pid):
    """The main thread's and the other threads' time on a processor, in seconds, from the scheduler's
    nanoseconds: /proc/PID/stat counts in ticks of 10 ms, too coarse for a few ms a second."""
    main = others = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            ns = int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except OSError:
            continue
        if task == str(pid):
            main += ns
        else:
            others += ns
    return main / 1e9, others / 1e9


def panels(port, count, seconds):
    """count panels, each a frame of ten requests every 20 ms, for seconds."""
    def one():
        with socket.create_connection(("127.0.0.1", port)) as s:
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                s.sendall(FRAME)
                got = 0
                while got < 10:
                    got += s.recv(4096).count(b"\0")
                time.sleep(0.02)
    threads = [threading.Thread(target=one) for _ in range(count)]
    for t in threads:
        t.start()
    return threads
