#!/usr/bin/env python3
"""Round trips through the tool: a varied tree is packed with `zoq a`, then tested with `zoq t`
and extracted with `zoq x`, and the result must equal the source: contents, folders (empty ones
too), names in many scripts, modification times to 100 ns, and the read-only bit.

    roundtrip.py ZOQ [--wine] [ARCHIVE-OPTIONS...]

With --wine, ZOQ is a Windows program run under Wine (names differing only in case are left
out there, as the Windows file system cannot hold both). A password among the archive
options (-p PASSWORD) is given to the listing, the test and the extraction as well."""
import os
import shutil
import subprocess
import sys
import tempfile

import e2e_common
from e2e_common import check, host, wine, zoq

add_options = [a for a in sys.argv[2:] if a != "--wine"]
read_options = []
if "-p" in add_options:
    read_options = ["-p", add_options[add_options.index("-p") + 1]]


def run(*args, cwd=None):
    cmd = (["wine", zoq] if wine else [zoq]) + list(args)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)


def write(path, data, mtime_ns=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime_ns is not None:
        os.utime(path, ns=(mtime_ns, mtime_ns))


def make_tree(root):
    rnd = bytes((i * 2654435761 >> 13) & 0xFF for i in range(300000))
    files = {
        "readme.txt": b"hello\n",
        "empty.bin": b"",
        "deep/er/and/deeper/leaf.dat": rnd[:70000],
        "exact64k.bin": rnd[:65536],
        "one-more.bin": rnd[:65537],
        "Ελληνικά.txt": "αβγ".encode(),
        "日本語/ファイル.txt": "テキスト".encode(),
        "русский.txt": b"x",
        "עברית.txt": b"y",
        "emoji 😀 𝄞.txt": b"outside the BMP",
        "Ñandú & co (1).txt": b"z",
        "dots.in.name..txt": b"d",
    }
    if not wine:
        files["Case.txt"] = b"upper"
        files["case.txt"] = b"lower"
    # A name of exactly 1023 characters: folders of 200, then the file.
    parts = ["a" * 200, "b" * 200, "c" * 200, "d" * 200]
    leaf_len = 1023 - sum(len(p) + 1 for p in parts)
    files["/".join(parts + ["e" * leaf_len])] = b"long name"
    t = 1_300_000_000 * 10**9
    for i, (name, data) in enumerate(sorted(files.items())):
        write(os.path.join(root, name), data, t + i * 1_234_567_800)  # 100-ns steps, odd seconds
    for d in ["empty-folder", "deep/empty-too"]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "readme.txt"), 0o444)
    return files


def snapshot(root):
    """name -> (kind, contents, mtime in 100 ns, writable) for everything below root."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            p = os.path.join(dirpath, d)
            out[os.path.relpath(p, root)] = ("dir",)
        for f in filenames:
            p = os.path.join(dirpath, f)
            st = os.stat(p)
            with open(p, "rb") as fh:
                data = fh.read()
            out[os.path.relpath(p, root)] = ("file", data, st.st_mtime_ns // 100,
                                             bool(st.st_mode & 0o200))
    return out


def compare(label, want, got):
    """Checks that got (a snapshot) is want: the same names, kinds, contents, times, read-only bits."""
    before = e2e_common.failures
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    check(label + "same names", not missing and not extra, "missing %s, extra %s" % (missing[:5], extra[:5]))
    for name in sorted(set(want) & set(got)):
        w, g = want[name], got[name]
        if w[0] != g[0]:
            check(name, False, "kind differs")
        elif w[0] == "file":
            if w[1] != g[1]:
                check(name, False, "contents differ")
            elif w[2] != g[2]:
                check(name, False, "time differs: %d != %d" % (w[2], g[2]))
            elif w[3] != g[3]:
                check(name, False, "read-only bit differs")
    check(label + "contents, times and read-only bits agree", e2e_common.failures == before, "see above")


def main():
    work = tempfile.mkdtemp(prefix="zoq-roundtrip-")
    try:
        src = os.path.join(work, "src")
        os.makedirs(src)
        make_tree(src)
        archive = os.path.join(work, "tree.zoq")
        # Packed from inside the tree, so the longest entry name fits the 1023-character limit.
        r = run("a", *add_options, host(archive), ".", cwd=src)
        # Case.txt and case.txt are packed with the one warning that Windows keeps only one.
        warnings = [line for line in r.stderr.decode(errors="replace").splitlines() if ": warning: " in line]
        expected = ([] if wine else ["differs only in case"])
        check("zoq a packs the tree", r.returncode == (1 if expected else 0) and len(warnings) == len(expected)
              and all(e in w for e, w in zip(expected, warnings)), r.stderr.decode(errors="replace"))
        r = run("t", host(archive), *read_options)
        check("zoq t passes", r.returncode == 0, r.stderr.decode(errors="replace"))
        r = run("l", host(archive), *read_options)
        check("zoq l lists", r.returncode == 0 and "readme.txt" in r.stdout.decode(errors="replace"),
              r.stderr.decode(errors="replace"))
        out = os.path.join(work, "out")
        r = run("x", host(archive), "-o", host(out), *read_options)
        check("zoq x extracts", r.returncode == 0, r.stderr.decode(errors="replace"))
        want = snapshot(src)
        compare("", want, snapshot(out))
        # Extracting again: existing files are kept with -n, replaced with -y.
        with open(os.path.join(out, "one-more.bin"), "wb") as f:
            f.write(b"changed")
        r = run("x", host(archive), "-o", host(out), "-n", *read_options)
        with open(os.path.join(out, "one-more.bin"), "rb") as f:
            kept = f.read() == b"changed"
        check("zoq x -n keeps existing files", r.returncode == 0 and kept, r.stderr.decode(errors="replace"))
        r = run("x", host(archive), "-o", host(out), "-y", *read_options)
        with open(os.path.join(out, "one-more.bin"), "rb") as f:
            replaced = f.read() == want["one-more.bin"][1]
        check("zoq x -y replaces them", r.returncode == 0 and replaced, r.stderr.decode(errors="replace"))

        # Updates and deletions change the archive in place: zoq a adds a file and replaces
        # a changed one, keeping the rest (copied as stored, or packed again when solid);
        # zoq d deletes a folder with its contents. The archive must then read back as the
        # tree now is.
        write(os.path.join(src, "added later.txt"), b"added\n", 1_400_000_000 * 10**9)
        write(os.path.join(src, "exact64k.bin"), b"changed " * 9000, 1_400_000_001 * 10**9)
        r = run("a", *add_options, host(archive), "added later.txt", "exact64k.bin", cwd=src)
        check("zoq a updates the archive", r.returncode == 0, r.stderr.decode(errors="replace"))
        r = run("d", host(archive), "deep", *read_options)
        check("zoq d deletes a folder", r.returncode == 0, r.stderr.decode(errors="replace"))
        shutil.rmtree(os.path.join(src, "deep"))
        r = run("t", host(archive), *read_options)
        check("zoq t passes after the update", r.returncode == 0, r.stderr.decode(errors="replace"))
        out2 = os.path.join(work, "out2")
        r = run("x", host(archive), "-o", host(out2), *read_options)
        check("zoq x extracts the updated archive", r.returncode == 0, r.stderr.decode(errors="replace"))
        compare("after the update: ", snapshot(src), snapshot(out2))
    finally:
        for dirpath, dirnames, filenames in os.walk(work):
            for n in dirnames + filenames:
                try:
                    os.chmod(os.path.join(dirpath, n), 0o755)
                except OSError:
                    pass
        shutil.rmtree(work, ignore_errors=True)
    return 1 if e2e_common.failures else 0


sys.exit(main())
