"""What the end-to-end scripts share: the program under test (argument 1; run under
Wine with --wine among the rest), the ok/FAIL line of a check with the count of
failures, and the name the program is given for a Linux path."""
import os
import sys

zoq = os.path.abspath(sys.argv[1])
wine = "--wine" in sys.argv[2:]
failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures += 1


def host(path):
    """The name the program is given for a Linux path (Wine sees / as drive Z:)."""
    return "Z:" + path.replace("/", "\\") if wine else path
