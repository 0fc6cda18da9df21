#!/usr/bin/env python3
"""The test command's skip report over a JUnit file as ctest writes it (skip_report_sample.xml: bitmap_test
with four GoogleTest cases skipped for one allowed reason, a script skipped for a reason not allowed, and a
test that passed).

usage: skip_report_test.py SKIP_REPORT_SCRIPT

Checks, each catching its own fault: each skipped test is named once for each reason it gave, with the
number of its cases that gave it; the passed test is not named; a reason not allowed fails the report.
"""
import os
import subprocess
import sys

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "skip_report_sample.xml")


def main():
    run = subprocess.run([sys.executable, sys.argv[1], SAMPLE, "sample"], capture_output=True, text=True, timeout=60)
    lines = run.stdout.splitlines()
    print(run.stdout, end="")
    assert run.returncode == 1, f"a reason not allowed must fail the report, it ended with {run.returncode}"
    assert lines[0] == "skipped (sample): 2", lines
    bitmap = [line for line in lines if line.startswith("  bitmap_test: ")]
    assert len(bitmap) == 1, f"bitmap_test's one skip listed {len(bitmap)} times"
    assert "BMP test suite not found at" in bitmap[0] and "(4 cases)" in bitmap[0], bitmap[0]
    assert "(allowed: " in bitmap[0] and "NOT ALLOWED" not in bitmap[0], bitmap[0]
    page = [line for line in lines if line.startswith("  web_page_test: ")]
    assert page == ["  web_page_test: chromium is not installed: skipped -- NOT ALLOWED: the install step should "
                    "have made it run"], page
    assert not any("engine_fuel_test" in line for line in lines), "a passed test listed as skipped"
    assert len(lines) == 3, lines
    print("each skip listed once, with its count of cases; the reason not allowed fails the report")
    return 0


sys.exit(main())
