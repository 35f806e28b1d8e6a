#!/usr/bin/env python3
"""Volume sets through the tool: a folder with several files, one of them larger than a
volume, is packed with `zoq a -v` in both naming schemes, stored and packed, solid and
not; every volume must keep to the size, and `zoq l`, `zoq t` and `zoq x` on the first
volume must read the whole set. Then the failures: a volume missing with no terminal to
ask on, and a damaged volume.

    volumes.py ZOQ [--wine]

With --wine, ZOQ is a Windows program run under Wine; the sets are still made by the
native tool beside it (build/native/bin/zoq) when it is there, so the two read the same sets."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import e2e_common
from e2e_common import check, host, wine, zoq

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
native = os.path.join(root, "build/native/bin/zoq")
maker = native if wine and os.path.exists(native) else zoq
VOLUME = 48 * 1024


def run(*args, reader=True):
    program = zoq if reader else maker
    cmd = (["wine", program] if wine and program == zoq else [program]) + list(args)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def make_tree(src):
    rnd = os.urandom(200000)
    text = "".join("line %d of a text that packs well\n" % i for i in range(8000)).encode()
    files = {
        "a.txt": b"first\n",
        "big-random.bin": rnd,  # stored even when packing: larger than four volumes
        "text/long.txt": text,  # packs to less than a volume
        "text/more.txt": text[::-1],
        "empty.bin": b"",
        "z/last.txt": b"last\n",
    }
    for name, data in files.items():
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def same_tree(a, b):
    r = subprocess.run(["diff", "-r", a, b], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode == 0


def main():
    work = tempfile.mkdtemp(prefix="zoq-volumes-")
    try:
        src = os.path.join(work, "src")
        make_tree(src)
        for scheme in ["numbered", "ext"]:
            for method in ["-m0", "-m3"]:
                for solid in [["--no-solid"], ["--solid"]]:
                    what = "%s %s %s" % (scheme, method, solid[0])
                    d = os.path.join(work, what.replace(" ", "_"))
                    os.makedirs(d)
                    extra = ["--ext-volumes"] if scheme == "ext" else []
                    r = run("a", "-v", "48k", *extra, method, *solid, os.path.join(d, "set.zoq"), src,
                            reader=False)
                    check("zoq a -v 48k (%s)" % what, r.returncode == 0, r.stderr.decode(errors="replace"))
                    vols = sorted(glob.glob(os.path.join(d, "set.*")))
                    # Numbered parts carry as many digits as the set needs, so the names sort.
                    part = lambda n: os.path.join(d, "set.part%0*d.zoq" % (len(str(len(vols))), n))
                    first = part(1) if scheme == "numbered" else os.path.join(d, "set.zoq")
                    check("volumes of at most 48k, the first named %s (%s)" % (os.path.basename(first), what),
                          len(vols) >= 5 and all(os.path.getsize(v) <= VOLUME for v in vols)
                          and os.path.exists(first)
                          and (scheme != "numbered" or vols == [part(n) for n in range(1, len(vols) + 1)]), str([(os.path.basename(v), os.path.getsize(v)) for v in vols]))
                    r = run("l", host(first))
                    listing = r.stdout.decode(errors="replace")
                    check("zoq l lists the whole set (%s)" % what,
                          r.returncode == 0 and "last.txt" in listing and " 9 entries" in listing,
                          listing[-400:] + r.stderr.decode(errors="replace"))
                    r = run("t", host(first))
                    check("zoq t passes (%s)" % what, r.returncode == 0, r.stderr.decode(errors="replace"))
                    out = os.path.join(d, "out")
                    r = run("x", host(first), "-o", host(out))
                    check("zoq x gives the tree back (%s)" % what,
                          r.returncode == 0 and same_tree(src, os.path.join(out, "src")),
                          r.stderr.decode(errors="replace") + r.stdout.decode(errors="replace")[-300:])
                    if scheme == "numbered" and method == "-m0" and solid == ["--no-solid"]:
                        # The volume after the first, gone: no terminal to ask on, so the run
                        # gives up; the entry cut short fails its check and leaves no file.
                        os.rename(part(2), os.path.join(d, "away"))
                        gone = os.path.join(d, "gone")
                        r = run("x", host(first), "-o", host(gone))
                        err = r.stderr.decode(errors="replace") + r.stdout.decode(errors="replace")
                        check("a missing volume is reported and fails the run",
                              r.returncode not in (0, 2) and "The required volume is absent" in err,
                              "exit %d: %s" % (r.returncode, err[-400:]))
                        check("files before the missing volume remain, the cut one does not",
                              os.path.exists(os.path.join(gone, "src", "a.txt"))
                              and not os.path.exists(os.path.join(gone, "src", "big-random.bin")))
                        os.rename(os.path.join(d, "away"), part(2))
                        # A damaged byte in the middle volume: that part's packed CRC and the
                        # entry's CRC fail (exit 3).
                        mid = part(3)
                        data = bytearray(open(mid, "rb").read())
                        data[len(data) // 2] ^= 0xFF
                        open(mid, "wb").write(data)
                        r = run("t", host(first))
                        err = r.stderr.decode(errors="replace") + r.stdout.decode(errors="replace")
                        check("a damaged volume fails its packed CRC and the test (exit 3)",
                              r.returncode == 3 and "Packed data CRC failed in" in err,
                              "exit %d: %s" % (r.returncode, err[-400:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if e2e_common.failures else 0


sys.exit(main())
