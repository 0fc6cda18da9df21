#!/usr/bin/env python3
"""Lists the tests a ctest run skipped, with their reasons, from the JUnit file ctest wrote
(ctest --output-junit FILE). Ends non-zero when a test skipped for a reason not in
tests/allowed_skips.txt: a skip the install step should have made impossible (a package missing).
Usage: skip_report.py JUNIT_FILE [LABEL]"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

ALLOWED = pathlib.Path(__file__).resolve().parent.parent / "tests" / "allowed_skips.txt"


def allowed_reasons():
    reasons = []
    for line in ALLOWED.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        pattern, _, why = line.partition("\t")
        reasons.append((re.compile(pattern), why.strip()))
    return reasons


def skip_reasons(output):
    """The reasons a test program gave: GoogleTest's message after each "Skipped" line, or a
    script's lines that say it skipped."""
    lines = output.splitlines()
    reasons = []
    for i, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line) or line.endswith(": Skipped"):
            message = []
            for follower in lines[i + 1:]:
                if follower.startswith("[  SKIPPED ]") or follower.startswith("["):
                    break
                message.append(follower.strip())
            reasons.append(" ".join(m for m in message if m) or "(no reason given)")
        elif not line.startswith("[") and re.search(r"\bskip", line, re.IGNORECASE):
            reasons.append(line.strip())
    return reasons or ["(no reason given)"]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    label = sys.argv[2] if len(sys.argv) > 2 else sys.argv[1]
    try:
        suite = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"skip report ({label}): cannot read {sys.argv[1]}: {error}")
        return 1
    allowed = allowed_reasons()
    unexpected = 0
    skipped = [case for case in suite.iter("testcase") if case.find("skipped") is not None]
    if not skipped:
        print(f"skipped ({label}): none")
        return 0
    print(f"skipped ({label}): {len(skipped)}")
    for case in skipped:
        output = case.findtext("system-out") or ""
        # A program's cases that skip for one reason (a missing folder each of them needs) are one skip.
        reasons = {}
        for reason in skip_reasons(output):
            reasons[reason] = reasons.get(reason, 0) + 1
        for reason, count in reasons.items():
            why = next((w for pattern, w in allowed if pattern.search(reason)), None)
            shown = reason.encode("unicode_escape").decode("ascii")
            cases = f" ({count} cases)" if count > 1 else ""
            if why:
                print(f"  {case.get('name')}: {shown}{cases} (allowed: {why})")
            else:
                unexpected += 1
                print(f"  {case.get('name')}: {shown}{cases} -- NOT ALLOWED: the install step should have made it run")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
