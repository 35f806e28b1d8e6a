#!/usr/bin/env bash
# zoq x over files that already exist: whatever stops an entry (a damaged entry,
# a full disk, a kill in the middle of the file) leaves the existing file as it
# was, and a finished entry replaces it.
set -uo pipefail
. "$(dirname "$0")/common.sh"
zoq=$ZOQ_ROOT/build/native/bin/zoq
work=$(mktemp -d /tmp/zoq-replace.XXXXXX)
small=""
cleanup() { [ -n "$small" ] && umount "$small" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
same() { cmp -s "$1" "$2" && echo yes || echo no; }
listing() { ls -A "$1" | tr '\n' ' ' | sed 's/ $//'; }

mkdir -p "$work/src" "$work/out"
head -c 3000000 /dev/urandom >"$work/src/data.bin"
$zoq a -m0 "$work/new.zoq" "$work/src/." >/dev/null 2>&1
echo "installed before" >"$work/old.bin"

# A damaged entry: the CRC fails, the old file stays, nothing else is left.
python3 - "$work/new.zoq" "$work/bad.zoq" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
d[len(d) // 2] ^= 0xFF
open(sys.argv[2], "wb").write(d)
PY
cp "$work/old.bin" "$work/out/data.bin"
$zoq x -y -o "$work/out" "$work/bad.zoq" >/dev/null 2>&1
check "damaged entry over a file: exit 3" 3 $?
check "damaged entry over a file: the old file stays" yes "$(same "$work/old.bin" "$work/out/data.bin")"
check "damaged entry over a file: nothing else left" data.bin "$(listing "$work/out")"
$zoq x -y -o "$work/out" "$work/new.zoq" >/dev/null 2>&1
check "good entry over a file: exit 0" 0 $?
check "good entry over a file: replaced" yes "$(same "$work/src/data.bin" "$work/out/data.bin")"
check "good entry over a file: nothing else left" data.bin "$(listing "$work/out")"

# Killed in the middle of a big file: the old file is still whole under its name.
head -c 400000000 /dev/zero >"$work/src/data.bin"
$zoq a -m1 "$work/big.zoq" "$work/src/." >/dev/null 2>&1
cp "$work/old.bin" "$work/out/data.bin"
$zoq x -y -o "$work/out" "$work/big.zoq" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 200); do compgen -G "$work/out/~zoq*.tmp" >/dev/null && break; sleep 0.01; done
kill -9 $pid 2>/dev/null
wait $pid 2>/dev/null
check "killed mid-file: the old file stays" yes "$(same "$work/old.bin" "$work/out/data.bin")"
rm -f "$work"/out/~zoq*.tmp

# A full disk: a small memory file system that holds the old file but not the new.
if mkdir -p "$work/small" && mount -t tmpfs -o size=1m tmpfs "$work/small" 2>/dev/null; then
  small=$work/small
  cp "$work/old.bin" "$small/data.bin"
  head -c 3000000 /dev/urandom >"$work/src/data.bin"
  $zoq a -m0 "$work/full.zoq" "$work/src/." >/dev/null 2>&1
  $zoq x -y -o "$small" "$work/full.zoq" </dev/null >/dev/null 2>&1
  check "disk full: exit 5" 5 $?
  check "disk full: the old file stays" yes "$(same "$work/old.bin" "$small/data.bin")"
  check "disk full: nothing else left" data.bin "$(listing "$small")"
else
  echo "skip disk full: no tmpfs can be mounted here"
fi

exit $fail
