#!/usr/bin/env python3
"""Encrypted archives through the tool: round trips (roundtrip.py) with passwords of the
lengths where the key derivation changes its input handling (1, 28, 29, 64, 127 characters)
and one of non-ASCII characters of the ANSI code page, entries alone and with encrypted
headers, solid and not, packed and stored; then the refusals: a wrong password (exit 3, nothing extracted,
one report for encrypted headers), a password too long, and no terminal to ask on; and,
natively, the questions on a terminal (asked twice for a new archive, once for extraction,
never echoed).

    encryption.py ZOQ [--wine]"""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile

import e2e_common
from e2e_common import check, host, wine, zoq

here = os.path.dirname(os.path.abspath(__file__))

PASSWORDS = [
    "x",
    "p" * 28,
    "q" * 29,
    "0123456789abcdef" * 4,
    ("long password " * 10)[:127],
    "Pässwörd-ÄÖÜ-ßé",
]


def run(*args, cwd=None, detach=False):
    cmd = (["wine", zoq] if wine else [zoq]) + list(args)
    # A new session has no controlling terminal: questions cannot be asked.
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          stdin=subprocess.DEVNULL, start_new_session=detach)


def files_below(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)


def round_trips():
    # Packed entries by default; stored ones once for each kind of encryption.
    for headers in (False, True):
        options = ["-m0", "--no-solid", "-p", "stored"] + (["--encrypt-headers"] if headers else [])
        cmd = [sys.executable, os.path.join(here, "roundtrip.py"), zoq] + (["--wine"] if wine else []) + options
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        check("round trip, stored" + (", encrypted headers" if headers else ""), r.returncode == 0,
              r.stdout.decode(errors="replace")[-2000:])
    for i, password in enumerate(PASSWORDS):
        for headers in (False, True):
            for solid in (False, True):
                # Under Wine every start is slow: solid and not alternate over the passwords.
                if wine and solid != ((i + headers) % 2 == 1):
                    continue
                options = ["-p", password] + (["--encrypt-headers"] if headers else []) + (["--solid"] if solid else ["--no-solid"])
                cmd = [sys.executable, os.path.join(here, "roundtrip.py"), zoq] + (["--wine"] if wine else []) + options
                r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                what = "round trip, password of %d characters%s%s" % (
                    len(password), ", encrypted headers" if headers else "", ", solid" if solid else "")
                check(what, r.returncode == 0, r.stdout.decode(errors="replace")[-2000:])


def refusals(work):
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    with open(os.path.join(src, "a.txt"), "wb") as f:
        f.write(b"alpha")
    with open(os.path.join(src, "sub", "b.bin"), "wb") as f:
        f.write(os.urandom(70000))
    for headers in (False, True):
        kind = "encrypted headers" if headers else "encrypted entries"
        archive = os.path.join(work, "h.zoq" if headers else "e.zoq")
        r = run("a", "-p", "right", *(["--encrypt-headers"] if headers else []), host(archive), ".", cwd=src)
        check(kind + ": made", r.returncode == 0, r.stderr.decode(errors="replace"))
        out = os.path.join(work, "out-" + kind.replace(" ", "-"))
        r = run("x", host(archive), "-o", host(out), "-p", "wrong")
        err = r.stderr.decode(errors="replace")
        reports = err.count("(wrong password ?)")
        check(kind + ": wrong password ends with exit code 3", r.returncode == 3, "%d: %s" % (r.returncode, err))
        check(kind + ": wrong password reported " + ("once" if headers else "per file"),
              reports == (1 if headers else 2), err)
        check(kind + ": no file left behind", files_below(out) == [] if os.path.isdir(out) else True,
              str(files_below(out)))
        if headers:
            r = run("l", host(archive), "-p", "wrong")
            check("zoq l with a wrong header password: exit code 3, one report",
                  r.returncode == 3 and r.stderr.decode(errors="replace").count("wrong password") == 1,
                  "%d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
            with open(archive, "rb") as f:
                raw = f.read()
            check("encrypted headers hide the names", b"a.txt" not in raw and "a.txt".encode("utf-16-le") not in raw)
        if not wine:
            r = run("t", host(archive), detach=True)
            check(kind + ": no password and no terminal ends with 255", r.returncode == 255,
                  "%d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
    r = run("a", "-p", "y" * 128, host(os.path.join(work, "long.zoq")), ".", cwd=src)
    check("a password of 128 characters is refused", r.returncode == 2 and not os.path.exists(os.path.join(work, "long.zoq")),
          r.stderr.decode(errors="replace"))
    if not wine:
        r = run("a", "--encrypt", host(os.path.join(work, "asked.zoq")), ".", cwd=src, detach=True)
        check("--encrypt without a terminal is refused", r.returncode == 2 and not os.path.exists(os.path.join(work, "asked.zoq")),
              r.stderr.decode(errors="replace"))


def with_terminal(args, answers, cwd):
    """Runs zoq on a terminal of its own, typing each answer after a prompt; the exit code
    and everything the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(zoq, [zoq] + list(args))
    shown = b""
    since = b""  # shown since the last answer: a prompt ends it with ": "
    pending = list(answers)
    while True:
        ready, _, _ = select.select([fd], [], [], 20)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
        since += chunk
        if pending and since.rstrip(b" ").endswith(b":"):
            os.write(fd, pending.pop(0).encode() + b"\n")
            since = b""
    done, status = os.waitpid(pid, os.WNOHANG)
    if done == 0:  # still waiting for an answer: a question was missed
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), shown


def terminal_questions(work):
    src = os.path.join(work, "src")
    archive = os.path.join(work, "asked.zoq")
    code, shown = with_terminal(["a", "--encrypt-headers", archive, "."], ["typed secret", "typed secret"], src)
    check("zoq a asks for a new password twice", code == 0 and shown.count(b"password") == 2, shown.decode(errors="replace"))
    check("the typed password is not echoed", b"typed secret" not in shown, shown.decode(errors="replace"))
    out = os.path.join(work, "out-asked")
    code, shown = with_terminal(["x", archive, "-o", out], ["typed secret"], src)
    check("zoq x asks once and extracts", code == 0 and shown.count(b"Enter password") == 1 and
          files_below(out) == files_below(src), shown.decode(errors="replace"))
    entries = os.path.join(work, "e.zoq")
    out = os.path.join(work, "out-entries")
    code, shown = with_terminal(["x", entries, "-o", out], ["right"], src)
    check("encrypted entries: one question for all files", code == 0 and shown.count(b"Enter password") == 1,
          shown.decode(errors="replace"))
    code, shown = with_terminal(["a", "--encrypt", os.path.join(work, "differ.zoq"), "."], ["one", "two"], src)
    check("passwords that differ are refused", code == 2 and not os.path.exists(os.path.join(work, "differ.zoq")),
          shown.decode(errors="replace"))


def main():
    work = tempfile.mkdtemp(prefix="zoq-encryption-")
    try:
        refusals(work)
        if not wine:
            terminal_questions(work)
        round_trips()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if e2e_common.failures else 0


sys.exit(main())
