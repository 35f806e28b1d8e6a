#!/usr/bin/env bash
# End-to-end checks of the installer module under Wine: installers made with
# `zoq a --sfx build/win32/bin/zoqsfx.exe --comment SCRIPT` run silently (files,
# exit codes, Path forms, Overwrite, Setup with the command tail, Shortcut,
# SavePath in the registry) and interactively, driven by our own Win32 driver on
# a display of our own; translations made with `zoq a --messages` (texts, log
# lines, dialog scaling, right-to-left layout). Also Silent=2, TempMode with
# its question, Delete (also at a drive root), Presetup and Setup and whether
# they are waited for, passwords (files and headers, right, wrong, cancelled,
# silent), the replace prompt's answers, Cancel during the extraction and the
# format of error lines in the log; multi-volume installers with the next-volume
# prompt. Screenshots go to build/screenshots/.
set -uo pipefail
. "$(dirname "$0")/common.sh"
# No browser engine here: with the browser control missing the views fall back
# to plain text at once instead of waiting for a document that never comes.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;ieframe=d"
zoq=$ZOQ_ROOT/build/native/bin/zoq
sfx=$ZOQ_ROOT/build/win32/bin/zoqsfx.exe
shots=$ZOQ_ROOT/build/screenshots
mkdir -p "$shots"
work=$(mktemp -d /tmp/zoq-installer.XXXXXX)
winwork=$(sed 's|/|\\|g' <<<"Z:$work")  # the same folder as Windows sees it

# A display and a Wine server that live for the whole run.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
wine_ready
wineserver -p
cleanup() {
  wineserver -k 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; rm -f "$WINEPREFIX/dosdevices/q:"
  umount "$work/small" 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT

# What earlier runs left in the prefix.
rm -rf "$WINEPREFIX/drive_c/Program Files/ZoqTestApp"
find "$WINEPREFIX/drive_c" -type d -name "Zoq Test" -prune -exec rm -rf {} + 2>/dev/null

mkdir -p "$work/src/sub"
echo hello >"$work/src/a.txt"
echo deep >"$work/src/sub/b.txt"
head -c 200000 /dev/urandom >"$work/src/big.bin"

# make NAME SCRIPT: an installer of src/ with SCRIPT (printf format) as its comment.
# With messages=FILE set, the installer carries that file's translations; with
# zargs set, zoq gets those options too (a password, a method); with from=DIR
# set, the installer holds DIR instead of src/.
messages=""
zargs=""
from=""
make() {
  printf "$2" "${@:3}" >"$work/$1.txt"
  # shellcheck disable=SC2086 # zargs is a list of options
  $zoq a --sfx "$sfx" ${messages:+--messages "$messages"} $zargs --comment "$work/$1.txt" "$work/$1.exe" \
    "${from:-$work/src}/." >/dev/null 2>&1 ||
    { echo "FAIL cannot make $1"; fail=1; }
}
# run NAME FOLDER ARGS...: runs the installer in FOLDER; prints the exit code.
run() {
  local name=$1 folder=$2
  shift 2
  mkdir -p "$folder"
  # A question that nobody answers would hang the run: it ends as "timeout" (124).
  (cd "$folder" && timeout 60 wine "$work/$name.exe" "$@" >/dev/null 2>&1)
  echo $?
}
tree_ok() {  # the three files of src/ are in $1
  cmp -s "$work/src/a.txt" "$1/a.txt" && cmp -s "$work/src/sub/b.txt" "$1/sub/b.txt" &&
    cmp -s "$work/src/big.bin" "$1/big.bin" && echo yes || echo no
}

# --- Silent runs: switch or script, and where the files go.
make plain ''
make slash 'Path=%s\\p1\n' "$winwork"
make script-silent 'Silent=1\nPath=.\\rel\n'
make quoted 'Silent=1\nPath="%s\\quoted"\n' "$winwork"
make progfiles 'Silent=1\nPath=ZoqTestApp\n'
check "-s, no script: exit 0" 0 "$(run plain "$work/d-plain" -s)"
check "-s, no script: files in the current folder" yes "$(tree_ok "$work/d-plain")"
check "/S with Path: exit 0" 0 "$(run slash "$work/d-slash" /S)"
check "/S with Path: files in the Path folder" yes "$(tree_ok "$work/p1")"
check "Silent=1, Path=.\\rel: exit 0" 0 "$(run script-silent "$work/d-rel")"
check "Path=.\\rel is below the current folder" yes "$(tree_ok "$work/d-rel/rel")"
check "quoted Path: exit 0" 0 "$(run quoted "$work/d-q")"
check "quoted Path loses its quotes" yes "$(tree_ok "$work/quoted")"
check "Path=Name: exit 0" 0 "$(run progfiles "$work/d-pf")"
check "Path=Name lies in the program files folder" yes "$(tree_ok "$WINEPREFIX/drive_c/Program Files/ZoqTestApp")"
# Without a display the dialog that runs the installation cannot open: that is a
# failure (exit 2), not a success, and Setup does not run over the missing files.
make nodisplay 'Silent=1\nPath=%s\\nodisplay\nSetup=cmd /c echo ran>setup.txt\n' "$winwork"
check "no display: exit 2" 2 "$(DISPLAY= run nodisplay "$work/d-nodisplay")"
check "no display: nothing extracted" no "$([ -e "$work/nodisplay" ] && echo yes || echo no)"

# --- Overwrite: 2 keeps existing files, a bare Overwrite replaces them.
for case in "keep:2:old" "replace::hello"; do
  IFS=: read -r tag value want <<<"$case"
  make "ow-$tag" "Silent=1\nOverwrite${value:+=$value}\n"
  mkdir -p "$work/d-ow-$tag"
  echo old >"$work/d-ow-$tag/a.txt"
  check "Overwrite${value:+=$value}: exit 0" 0 "$(run "ow-$tag" "$work/d-ow-$tag")"
  check "Overwrite${value:+=$value}: a.txt holds '$want'" "$want" "$(cat "$work/d-ow-$tag/a.txt")"
done

# --- Setup runs in the destination with the command tail appended; it is not
# waited for, so its output is polled for.
make setup 'Silent=1\nPath=%s\\setup-dest\nSetup=cmd /c echo ran>setup.txt\n' "$winwork"
check "Setup: exit 0" 0 "$(run setup "$work/d-setup" -s extra words)"
for _ in $(seq 100); do [ -s "$work/setup-dest/setup.txt" ] && break; sleep 0.1; done
check "Setup got the command tail" "ran -s extra words" "$(tr -d '\r' <"$work/setup-dest/setup.txt" 2>/dev/null | sed 's/ *$//')"

# --- Shortcut: a link in the start menu's Programs folder, in a subfolder.
make shortcut 'Silent=1\nShortcut=P,a.txt,Zoq Test,A demo link,Alink\n'
check "Shortcut: exit 0" 0 "$(run shortcut "$work/d-link")"
link=$(find "$WINEPREFIX/drive_c" -path "*Programs/Zoq Test/Alink.lnk" 2>/dev/null | head -1)
check "Shortcut: Alink.lnk exists in Programs\\Zoq Test" yes "$([ -n "$link" ] && echo yes || echo no)"
grep -qa "d-link" "$link" 2>/dev/null
check "Shortcut: the link points into the destination" 0 $?

# --- -m5 gives text of some size to the context model, one stream per file and a
# solid run (which gets the largest heap); the module unpacks both.
mkdir -p "$work/text-src"
python3 -c 'import random; r = random.Random(5); w = "the model counts every symbol in its context".split()
print(" ".join(r.choice(w) for _ in range(60000)))' >"$work/text-src/words.txt"
for solid in --no-solid --solid; do
  zargs="-m5 $solid" from=$work/text-src make "m5$solid" 'Silent=1\nPath=%s\\m5%s\n' "$winwork" "$solid"
  check "-m5 $solid, text: exit 0" 0 "$(run "m5$solid" "$work/d-m5")"
  cmp -s "$work/text-src/words.txt" "$work/m5$solid/words.txt"
  check "-m5 $solid, text: the file comes back" 0 $?
done

# --- -m5 switches between LZ and the context model inside one stream: text, then
# noise, then text again in one file (too much noise for the model to take it
# all, so it takes the text stretches); the module follows every switch.
mkdir -p "$work/mixed-src"
python3 - "$work/mixed-src/mixed.bin" <<'PY'
import random, sys
r = random.Random(7)
syllables = ["ka", "lo", "mi", "ren", "sto", "va", "qui", "dor", "ne", "tas", "bel", "um"]
words = ["".join(r.choice(syllables) for _ in range(r.randint(1, 4))) for _ in range(3000)]
def text(size):
    out = []
    n = 0
    while n < size:
        line = " ".join(words[min(int(r.paretovariate(1.1)) - 1, len(words) - 1)] for _ in range(r.randint(6, 14)))
        line = line.capitalize() + ".\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()
with open(sys.argv[1], "wb") as f:
    f.write(text(3 << 19) + r.randbytes(3 << 20) + text(3 << 19))
PY
zargs="-m5 --no-solid" from=$work/mixed-src make m5mixed 'Silent=1\nPath=%s\\m5mixed\n' "$winwork"
check "-m5, text and noise in one stream: exit 0" 0 "$(run m5mixed "$work/d-m5mixed")"
cmp -s "$work/mixed-src/mixed.bin" "$work/m5mixed/mixed.bin"
check "-m5, text and noise in one stream: the file comes back" 0 $?

# --- Alternate streams: service blocks put behind a stored entry by hand (our
# writer makes none). Wine keeps a stream as a file named "a.txt:notes"; a stream
# name that would lead out of the file is refused (exit 3) and writes nothing.
# stream NAME ENTRY STREAM...: installer NAME with the streams after ENTRY.
stream() {
  zargs="-m0" make "$1" 'Silent=1\n'
  python3 - "$work/$1.exe" "$2" "${@:3}" <<'PY'
import struct, sys, zlib
exe, entry, names = sys.argv[1], sys.argv[2].encode(), sys.argv[3:]
d = bytearray(open(exe, "rb").read())
pos = d.find(b"Zoq!\x1a\x07\x00") + 7
pos += struct.unpack_from("<H", d, pos + 5)[0]  # the main block
while d[pos + 2] != 0x7B:
    size, flags = struct.unpack_from("<H", d, pos + 5)[0], struct.unpack_from("<H", d, pos + 3)[0]
    end = pos + size + (struct.unpack_from("<I", d, pos + 7)[0] if flags & 0x8000 else 0)
    if d[pos + 2] == 0x74 and d[pos + 32:pos + 32 + struct.unpack_from("<H", d, pos + 26)[0]] == entry:
        for name in names:
            data = ("stream of " + entry.decode()).encode()
            h = bytearray(struct.pack("<HBHHIIBIIBBHI", 0, 0x7A, 0x8000, 0, len(data), len(data), 2,
                                      zlib.crc32(data), 0x3A8F5A6B, 29, 0x30, 3, 0))
            h += b"STM" + name.encode("utf-16-le")
            h[5:7] = struct.pack("<H", len(h))
            h[0:2] = struct.pack("<H", zlib.crc32(bytes(h[2:])) & 0xFFFF)
            d[end:end] = bytes(h) + data
            end += len(h) + len(data)
    pos = end
open(exe, "wb").write(d)
PY
}
stream streams a.txt ":notes" ":zone:\$DATA"
check "streams: exit 0" 0 "$(run streams "$work/d-stm")"
check "streams: the files are there" yes "$(tree_ok "$work/d-stm")"
check "streams: a.txt:notes holds its stream" "stream of a.txt" "$(cat "$work/d-stm/a.txt:notes" 2>/dev/null)"
check "streams: a.txt:zone:\$DATA holds its stream" "stream of a.txt" "$(cat "$work/d-stm/a.txt:zone:\$DATA" 2>/dev/null)"
stream stream-out a.txt '\..\..\evil.txt'
check "a stream name leading out of the file: exit 3" 3 "$(run stream-out "$work/d-stm-out/x")"
check "a stream name leading out of the file: nothing written there" no \
  "$(ls "$work"/evil.txt "$work"/d-stm-out/evil.txt 2>/dev/null | grep -q . && echo yes || echo no)"
check "a stream name leading out of the file: the files are there" yes "$(tree_ok "$work/d-stm-out/x")"

# --- SavePath: the chosen folder is remembered under the script path's value
# name, and a remembered folder replaces the script's path in the next run.
wine reg delete 'HKCU\Software\Ostrel SFX' /f >/dev/null 2>&1
make savepath 'Silent=1\nSavePath\nPath=%s\\sp1\n' "$winwork"
check "SavePath: exit 0" 0 "$(run savepath "$work/d-sp")"
valueName=$(sed 's/[:\\/]/%/g' <<<"$winwork\\sp1")
stored=$(wine reg query 'HKCU\Software\Ostrel SFX' /v "$valueName" 2>/dev/null | tr -d '\r' | awk '$2 == "REG_SZ" {print $3}')
check "SavePath: value $valueName holds the destination" "$winwork\\sp1" "$stored"
wine reg add 'HKCU\Software\Ostrel SFX' /v "$valueName" /t REG_SZ /d "$winwork\\sp2" /f >/dev/null 2>&1
check "SavePath, second run: exit 0" 0 "$(run savepath "$work/d-sp")"
check "SavePath: the remembered folder is used" yes "$(tree_ok "$work/sp2")"

# --- Interactive runs. gui NAME FOLDER ARGS... starts the installer in the
# background; our driver (zoqdrive.exe) waits for its windows by title and
# clicks their buttons; shot TITLE FILE takes a picture of a window.
drive() { wine "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
shown() { drive wait "$1" && echo yes || echo no; }
shot() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
  [ -n "$id" ] && xwd -silent -id "$id" | convert xwd:- "$shots/$2.png"
}
gui() {
  local name=$1 folder=$2
  shift 2
  mkdir -p "$folder"
  rm -f "$work/$name.rc"
  (cd "$folder" && wine "$work/$name.exe" "$@" >/dev/null 2>&1; echo $? >"$work/$name.rc") &
}
exit_code() {  # waits for the run NAME to end
  for _ in $(seq 300); do [ -s "$work/$1.rc" ] && break; sleep 0.1; done
  cat "$work/$1.rc" 2>/dev/null || echo none
}
driver=$ZOQ_ROOT/build/win32/bin/zoqdrive.exe
if [ ! "$driver" -nt tests/e2e/zoqdrive.c ]; then
  i686-w64-mingw32-gcc -Os -s -Wall -Wextra -Werror -o "$driver" tests/e2e/zoqdrive.c || exit 1
fi
main="Ostrel self-extracting archive"

make interactive 'Title=Zoq demo setup\nPath=%s\\gui\nText=Welcome to the <b>demo</b>.\nText=Press Install.\n' "$winwork"
gui interactive "$work/d-gui"
check "STARTDLG shows with the script's title" yes "$(shown "Zoq demo setup")"
check "the pane shows the Text lines as plain text" "Welcome to the demo. Press Install." \
  "$(drive gettext "Zoq demo setup" 103 | tr -s '\n ' ' ' | sed 's/ *$//')"
shot "Zoq demo setup" startdlg
plainDialog=$(drive rect "Zoq demo setup" 0)
plainButton=$(drive rect "Zoq demo setup" 1)
drive click "Zoq demo setup" 1
check "Install: exit 0" 0 "$(exit_code interactive)"
check "Install: files in the destination" yes "$(tree_ok "$work/gui")"

gui interactive "$work/d-gui"
drive wait "Zoq demo setup"
drive click "Zoq demo setup" 2
check "Cancel before Install: exit 255" 255 "$(exit_code interactive)"

# --- Helpers for the checks below. winpath turns a Linux path into the Windows
# one; prompt_after NAME waits until the replace prompt asks about another file
# than NAME (the previous prompt has gone) and prints the new name.
winpath() { sed 's|/|\\|g' <<<"Z:$1"; }
windriver=$(winpath "$driver")
prompt_after() {
  local name
  for _ in $(seq 50); do
    name=$(drive gettext "Confirm file replace" 101)
    [ -n "$name" ] && [ "$name" != "$1" ] && { echo "$name"; return; }
    sleep 0.1
  done
  echo none
}
exists() { [ -e "$1" ] && echo yes || echo no; }


# --- Silent=2: the dialog shows and the installation starts by itself. An
# existing file holds it at the replace prompt, where the destination box,
# Browse and Install are disabled and Cancel is not.
make unattended 'Silent=2\nTitle=Zoq unattended\nPath=%s\\un\n' "$winwork"
mkdir -p "$work/un"
echo old >"$work/un/a.txt"
gui unattended "$work/d-un"
check "Silent=2: the installation starts by itself (the replace prompt shows)" yes "$(shown "Confirm file replace")"
check "Silent=2: destination, Browse, Install disabled; Cancel enabled" 0,0,0,1 \
  "$(drive enabled "Zoq unattended" 101),$(drive enabled "Zoq unattended" 102),$(drive enabled "Zoq unattended" 1),$(drive enabled "Zoq unattended" 2)"
# The prompt is moved aside for the picture of the dialog behind it.
xdotool search --onlyvisible --name '^Confirm file replace$' windowmove 0 0 >/dev/null 2>&1
shot "Zoq unattended" startdlg-unattended
drive click "Confirm file replace" 108
check "Silent=2: exit 0" 0 "$(exit_code unattended)"
check "Silent=2: files in the Path folder, a.txt replaced" yes "$(tree_ok "$work/un")"

# --- TempMode: the question (answered by our driver), then the dialog with the
# temporary folder as destination, which cannot be changed (Silent=0 keeps the
# dialog from starting by itself). Setup is waited for in TempMode: our probe
# reports where it ran and what it found there before the folder goes.
tempdir=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null | tr -d '\r')
rm -rf "$tempdir"/ZoqSFX*
make tempmode 'TempMode=Extract to a temporary folder?,Zoq temp\nSilent=0\nTitle=Zoq temp mode\nSetup=%s probe 500 %s\\tm.txt a.txt sub\\b.txt\n' \
  "$windriver" "$winwork"
gui tempmode "$work/d-tm"
check "TempMode: the question shows under its caption" yes "$(shown "Zoq temp")"
check "TempMode: the question's text" yes "$(drive texts "Zoq temp" | grep -qx 'Extract to a temporary folder?' && echo yes || echo no)"
drive click "Zoq temp" 6
check "TempMode: the dialog shows after Yes" yes "$(shown "Zoq temp mode")"
tmbox=$(drive gettext "Zoq temp mode" 101)
check "TempMode: the destination is a new ZoqSFX folder in the temporary folder" yes \
  "$(grep -qE '\\ZoqSFX[0-9]+$' <<<"$tmbox" && [ ! -e "$(winepath -u "$tmbox" 2>/dev/null)" ] && echo yes || echo no)"
check "TempMode: destination and Browse disabled, Install enabled" 0,0,1 \
  "$(drive enabled "Zoq temp mode" 101),$(drive enabled "Zoq temp mode" 102),$(drive enabled "Zoq temp mode" 1)"
shot "Zoq temp mode" startdlg-tempmode
drive click "Zoq temp mode" 1
check "TempMode, Install: exit 0" 0 "$(exit_code tempmode)"
check "TempMode: Setup ran in the temporary folder and was waited for" "$tmbox" "$(head -1 "$work/tm.txt" 2>/dev/null | tr -d '\r')"
check "TempMode: the files were there for Setup" "a.txt yes,sub\\b.txt yes" \
  "$(sed -n '2p;3p' "$work/tm.txt" 2>/dev/null | tr -d '\r' | paste -sd,)"
check "TempMode: the temporary folder is gone afterwards" no "$(exists "$(winepath -u "$tmbox" 2>/dev/null | tr -d '\r')")"
rm -f "$work/tm.txt"
gui tempmode "$work/d-tm"
drive click "Zoq temp" 7
check "TempMode question answered No: exit 255" 255 "$(exit_code tempmode)"
check "TempMode question answered No: Setup did not run" no "$(exists "$work/tm.txt")"
# The silent switch skips the question; TempMode still waits for Setup.
check "TempMode with -s: exit 0 without the question" 0 "$(run tempmode "$work/d-tm" -s)"
check "TempMode with -s: Setup ran in a ZoqSFX folder" yes "$(head -1 "$work/tm.txt" 2>/dev/null | grep -qE '\\ZoqSFX[0-9]+' && echo yes || echo no)"
check "TempMode with -s: no ZoqSFX folder is left" "" "$(ls -d "$tempdir"/ZoqSFX* 2>/dev/null)"

# --- Delete runs in the destination before the extraction. Values that leave
# the destination (a drive, a leading backslash, a ".." component) are refused
# and touch nothing; read-only files go too.
mkdir -p "$work/del/olddir/inner" "$work/del-abs"
for f in old.txt keep.txt a.log ro.log olddir/inner/x.txt; do echo x >"$work/del/$f"; done
chmod a-w "$work/del/ro.log"
echo outside >"$work/del-outside.txt"
echo outside >"$work/del-abs/abs.txt"
make delete 'Silent=1\nPath=%s\\del\nDelete=old.txt\nDelete=olddir\nDelete=*.log\nDelete=..\\del-outside.txt\nDelete=sub\\..\\..\\del-outside.txt\nDelete=%s\\abs.txt\nDelete=%s\\abs.txt\n' \
  "$winwork" "$winwork\\del-abs" "$(sed 's|/|\\|g' <<<"$work/del-abs")"
check "Delete: exit 0" 0 "$(run delete "$work/d-del")"
check "Delete: the named file, the folder tree and the *.log files (one read-only) are gone" no,no,no,no \
  "$(exists "$work/del/old.txt"),$(exists "$work/del/olddir"),$(exists "$work/del/a.log"),$(exists "$work/del/ro.log")"
check "Delete: other files stay, the extraction follows" yes,yes "$(exists "$work/del/keep.txt"),$(tree_ok "$work/del")"
check "Delete: values leaving the destination touch nothing (.., drive, leading backslash)" outside,outside \
  "$(cat "$work/del-outside.txt"),$(cat "$work/del-abs/abs.txt")"
# At a drive root a wildcard Delete stops at the first folder it meets; a
# folder named without wildcards goes. Drive Q: is a folder of ours.
mkdir -p "$work/qroot/keepdir" "$work/qroot/named"
echo x >"$work/qroot/keepdir/k.txt"
echo x >"$work/qroot/named/n.txt"
ln -sfn "$work/qroot" "$WINEPREFIX/dosdevices/q:"
make delroot 'Silent=1\nPath=Q:\\\nDelete=*\nDelete=named\n'
check "Delete at a drive root: exit 0" 0 "$(run delroot "$work/d-delroot")"
check "Delete=* at a drive root stops at the folder; Delete=named removes it" yes,no \
  "$(exists "$work/qroot/keepdir/k.txt"),$(exists "$work/qroot/named")"
check "Delete at a drive root: the files are extracted there" yes "$(tree_ok "$work/qroot")"
rm -f "$WINEPREFIX/dosdevices/q:"

# --- Presetup runs in the destination before the extraction and is waited for
# (its report exists when the installer ends and saw no extracted file); a
# Presetup naming no existing program is skipped. Setup is not waited for: its
# report comes only after the installer has ended.
make presetup 'Silent=1\nPath=%s\\pre\nPresetup=zoq-no-such-program\nPresetup=%s probe 800 %s\\pre.txt a.txt\nSetup=%s probe 1500 %s\\post.txt a.txt\n' \
  "$winwork" "$windriver" "$winwork" "$windriver" "$winwork"
check "Presetup: exit 0" 0 "$(run presetup "$work/d-pre")"
check "Presetup ran in the destination before the extraction and was waited for" "$winwork\\pre,a.txt no" \
  "$(tr -d '\r' <"$work/pre.txt" 2>/dev/null | paste -sd,)"
check "Setup is not waited for: no report yet when the installer ends" no "$(exists "$work/post.txt")"
for _ in $(seq 50); do [ -s "$work/post.txt" ] && break; sleep 0.1; done
check "Setup ran after the extraction" "$winwork\\pre,a.txt yes" "$(tr -d '\r' <"$work/post.txt" 2>/dev/null | paste -sd,)"

# Started from a dialog on screen, Presetup has the dialog hidden while it runs.
make presetup-gui 'Title=ZoqPresetup\nPath=%s\\pre-gui\nPresetup=%s probe 300 %s\\pre-gui.txt window:ZoqPresetup\n' \
  "$winwork" "$windriver" "$winwork"
gui presetup-gui "$work/d-pre-gui"
drive click ZoqPresetup 1
check "Presetup from the dialog: exit 0" 0 "$(exit_code presetup-gui)"
check "Presetup from the dialog: the dialog was hidden meanwhile" "window:ZoqPresetup no" \
  "$(sed -n 2p "$work/pre-gui.txt" 2>/dev/null | tr -d '\r')"

# --- Path forms not covered above: a leading backslash stays on the current
# drive; a drive path is used unchanged (the /S case above), and a bare name
# goes below the program files folder.
make backslash 'Silent=1\nPath=%s\\bs\n' "$(sed 's|/|\\|g' <<<"$work")"
check "Path=\\X: exit 0" 0 "$(run backslash "$work/d-bs")"
check "Path=\\X stays on the current drive" yes "$(tree_ok "$work/bs")"

# --- Translations: a message block made by `zoq a --messages` between the
# module and the archive. German texts for STARTDLG (its caption, buttons and a
# label) and for log lines and boxes; STARTDLG scaled to 120 % of its width.
cat >"$work/de.txt" <<'TXT'
# German texts of the setup dialog, the log and the boxes
[STARTDLG]
Ostrel self-extracting archive=Zoq Einrichtung
Install=Installieren
Cancel=Abbrechen
&Destination folder=&Zielordner
=120*100
[messages]
Extracting %s=Entpacke %s
CRC failed in %s=Prüfsummenfehler in %s
Error=Fehler
Close=Schließen
TXT
messages=$work/de.txt
make translated 'Path=%s\\de\n' "$winwork"
messages=""
gui translated "$work/d-de"
check "translated STARTDLG shows with the German caption" yes "$(shown "Zoq Einrichtung")"
check "translated buttons" "Installieren,Abbrechen" \
  "$(drive gettext "Zoq Einrichtung" 1),$(drive gettext "Zoq Einrichtung" 2)"
check "translated label" yes "$(drive texts "Zoq Einrichtung" | grep -qx '&Zielordner' && echo yes || echo no)"
shot "Zoq Einrichtung" startdlg-de
# 120*100: the client area and every control get 120 % of their width, the
# height stays (the frame formula adds one pixel to both).
read -r _ _ _ _ cw0 ch0 _ <<<"$plainDialog"
read -r _ _ _ _ cw1 ch1 _ <<<"$(drive rect "Zoq Einrichtung" 0)"
read -r bl0 _ br0 _ _ _ <<<"$plainButton"
read -r bl1 _ br1 _ _ _ <<<"$(drive rect "Zoq Einrichtung" 1)"
near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ] && echo yes || echo "no ($1, not $2)"; }
check "scaled: client width is 120 %" yes "$(near "${cw1:-0}" $((${cw0:-0} * 120 / 100 + 1)))"
check "scaled: client height stays" yes "$(near "${ch1:-0}" $((${ch0:-0} + 1)))"
check "scaled: the Install button is 120 % wide" yes "$(near $((${br1:-0} - ${bl1:-0})) $(((${br0:-0} - ${bl0:-0} + 1) * 120 / 100)))"
check "not mirrored without LTR=RTL" 0 $((0x$(drive exstyle "Zoq Einrichtung" 0) & 0x400000))
drive click "Zoq Einrichtung" 2
check "translated, Cancel: exit 255" 255 "$(exit_code translated)"

# Log lines and boxes: a damaged installer run silently shows the German
# summary box, then the dialog with the German log and the Close button.
messages=$work/de.txt
make damaged-de 'Silent=1\nPath=%s\\bad-de\n' "$winwork"
messages=""
python3 - "$work/damaged-de.exe" "$work/src/big.bin" <<'PY'
import sys
exe, member = sys.argv[1], sys.argv[2]
d = bytearray(open(exe, "rb").read())
i = d.find(open(member, "rb").read()[:4096]) + 100000
d[i] ^= 0xFF
open(exe, "wb").write(d)
PY
gui damaged-de "$work/d-bad-de"
check "translated summary box caption" yes "$(shown "Fehler")"
shot "Fehler" error-summary-de
drive click "Fehler" 1
check "translated Close button" "Schließen" "$(drive gettext "Zoq Einrichtung" 1)"
log=$(drive gettext "Zoq Einrichtung" 103)
check "translated log line" yes "$(grep -q '^Entpacke a.txt' <<<"$log" && echo yes || echo no)"
check "translated error line" yes "$(grep -q '^Prüfsummenfehler in big.bin' <<<"$log" && echo yes || echo no)"
shot "Zoq Einrichtung" startdlg-de-log
drive click "Zoq Einrichtung" 1
check "translated, damaged: exit 3" 3 "$(exit_code damaged-de)"

# Right to left: LTR=RTL in the section [LTR] mirrors the dialogs.
printf '[LTR]\nLTR=RTL\n' >"$work/rtl-messages.txt"
messages=$work/rtl-messages.txt
make rtl 'Title=Zoq RTL\nPath=%s\\rtl\n' "$winwork"
messages=""
gui rtl "$work/d-rtl"
check "RTL: STARTDLG shows" yes "$(shown "Zoq RTL")"
check "RTL: the dialog has WS_EX_LAYOUTRTL" 400000 "$(printf '%x' $((0x$(drive exstyle "Zoq RTL" 0) & 0x400000)))"
read -r il _ <<<"$(drive rect "Zoq RTL" 1)"
read -r cl _ <<<"$(drive rect "Zoq RTL" 2)"
check "RTL: Install stands right of Cancel on screen" yes "$([ "${il:-0}" -gt "${cl:-0}" ] && echo yes || echo no)"
shot "Zoq RTL" startdlg-rtl
drive click "Zoq RTL" 2
check "RTL, Cancel: exit 255" 255 "$(exit_code rtl)"

make license 'Path=%s\\lic\nLicense=Licence agreement\n{\nYou may use this demo freely.\n\nIt comes with no warranty.\n}\n' "$winwork"
gui license "$work/d-lic"
check "LICENSEDLG shows with the License title" yes "$(shown "Licence agreement")"
shot "Licence agreement" licensedlg
drive click "Licence agreement" 2
check "Licence declined: exit 255" 255 "$(exit_code license)"
check "Licence declined: nothing extracted" no "$([ -e "$work/lic/a.txt" ] && echo yes || echo no)"
gui license "$work/d-lic"
drive click "Licence agreement" 1
drive click "$main" 1
check "Licence accepted, Install: exit 0" 0 "$(exit_code license)"
check "Licence accepted: files extracted" yes "$(tree_ok "$work/lic")"

# The replace prompt: Rename stores the new file under the typed name; a second
# conflict answered Yes to All replaces without asking again.
make replace 'Path=%s\\rep\n' "$winwork"
mkdir -p "$work/rep/sub"
echo old >"$work/rep/a.txt"
echo old >"$work/rep/sub/b.txt"
echo old >"$work/rep/big.bin"
gui replace "$work/d-rep"
drive click "$main" 1
check "REPLACEFILEDLG shows for an existing file" yes "$(shown "Confirm file replace")"
shot "Confirm file replace" replacefiledlg
drive click "Confirm file replace" 110
check "RENAMEDLG shows after Rename" yes "$(shown "Rename")"
drive settext "Rename" 102 "renamed.txt"
shot "Rename" renamedlg
drive click "Rename" 1
drive click "Confirm file replace" 111
check "Rename, Yes to All: exit 0" 0 "$(exit_code replace)"
check "Rename: the existing file stays" old "$(cat "$work/rep/a.txt")"
check "Rename: the new file has the new name" hello "$(cat "$work/rep/renamed.txt" 2>/dev/null)"
check "Yes to All: the later conflicts are replaced" deep,yes \
  "$(cat "$work/rep/sub/b.txt"),$(cmp -s "$work/src/big.bin" "$work/rep/big.bin" && echo yes)"

# --- The replace prompt, continued: No keeps one file and asks again for the
# next; No to All keeps the rest without asking; Cancel ends the run with 255
# after the user has closed the log.
make replace2 'Path=%s\\rep2\n' "$winwork"
mkdir -p "$work/rep2/sub"
for f in a.txt sub/b.txt big.bin; do echo old >"$work/rep2/$f"; done
gui replace2 "$work/d-rep2"
drive click "$main" 1
first=$(drive gettext "Confirm file replace" 101)
drive click "Confirm file replace" 109
second=$(prompt_after "$first")
check "No: the prompt asks again for the next file" yes "$([ "$second" != none ] && echo yes || echo no)"
drive click "Confirm file replace" 112
check "No, No to All: exit 0" 0 "$(exit_code replace2)"
check "No, No to All: all existing files stay" old,old,old \
  "$(cat "$work/rep2/a.txt"),$(cat "$work/rep2/sub/b.txt"),$(cat "$work/rep2/big.bin")"
gui replace2 "$work/d-rep2"
drive click "$main" 1
drive wait "Confirm file replace"
drive click "Confirm file replace" 113
check "replace prompt cancelled: the dialog waits with Close" Close "$(drive gettext "$main" 1)"
drive click "$main" 1
check "replace prompt cancelled: exit 255" 255 "$(exit_code replace2)"
check "replace prompt cancelled: the existing files stay" old,old,old \
  "$(cat "$work/rep2/a.txt"),$(cat "$work/rep2/sub/b.txt"),$(cat "$work/rep2/big.bin")"

# --- Cancel while a big file is extracted (48 MB that do not compress, stored):
# exit 255 and no half-written file.
mkdir -p "$work/huge-src"
echo small >"$work/huge-src/small.txt"
head -c 48000000 /dev/urandom >"$work/huge-src/huge.bin"
zargs="-m0"
from=$work/huge-src
make huge 'Path=%s\\huge\n' "$winwork"
make huge-over 'Overwrite\nPath=%s\\huge-over\n' "$winwork"
zargs=""
from=""
rm -rf "$work/huge-src"
gui huge "$work/d-huge"
check "Cancel during the extraction: Install, then Cancel while huge.bin is written" 0 \
  "$(drive clickwhen "$main" 1 103 "Extracting huge.bin" 2; echo $?)"
check "Cancel during the extraction: exit 255" 255 "$(exit_code huge)"
check "Cancel during the extraction: no half-written file" no "$(exists "$work/huge/huge.bin")"
# The same over an earlier install that the script overwrites: it stays as it was.
mkdir -p "$work/huge-over"
echo "earlier install" >"$work/huge-over/huge.bin"
gui huge-over "$work/d-huge"
check "Cancel while replacing: Install, then Cancel while huge.bin is written" 0 \
  "$(drive clickwhen "$main" 1 103 "Extracting huge.bin" 2; echo $?)"
check "Cancel while replacing: exit 255" 255 "$(exit_code huge-over)"
check "Cancel while replacing: the installed file stays" "earlier install" "$(cat "$work/huge-over/huge.bin")"
check "Cancel while replacing: nothing else left behind" "huge.bin" "$(ls "$work/huge-over" | tr '\n' ' ' | sed 's/ $//')"

# --- Errors: a damaged installer reports CRC errors; silent mode then shows the
# summary box and the dialog with the log and Close; the exit code is 3.
make damaged 'Silent=1\nPath=%s\\bad\n' "$winwork"
make damaged-over 'Silent=1\nOverwrite\nPath=%s\\bad\n' "$winwork"
for exe in damaged damaged-over; do
  python3 - "$work/$exe.exe" "$work/src/big.bin" <<'PY'
import sys
exe, member = sys.argv[1], sys.argv[2]
d = bytearray(open(exe, "rb").read())
i = d.find(open(member, "rb").read()[:4096]) + 100000
d[i] ^= 0xFF
open(exe, "wb").write(d)
PY
done
gui damaged "$work/d-bad"
check "damaged: the summary box shows" yes "$(shown "Error")"
shot "Error" error-summary
drive click "Error" 1
check "damaged: the button reads Close" Close "$(drive gettext "$main" 1)"
check "damaged: the log names the file" yes "$(drive gettext "$main" 103 | grep -q 'CRC failed in big.bin' && echo yes || echo no)"
shot "$main" startdlg-errors
drive click "$main" 1
check "damaged: exit 3" 3 "$(exit_code damaged)"
check "damaged: the corrupt file is not left behind" no "$([ -e "$work/bad/big.bin" ] && echo yes || echo no)"
check "damaged: the sound files are extracted" hello "$(cat "$work/bad/a.txt" 2>/dev/null)"
# Run again over a good earlier install: the file the damaged entry would replace stays.
cp "$work/src/big.bin" "$work/bad/big.bin"
gui damaged-over "$work/d-bad"
check "damaged over an install: the summary box shows" yes "$(shown "Error")"
drive click "Error" 1
check "damaged over an install: the button reads Close" Close "$(drive gettext "$main" 1)"
drive click "$main" 1
check "damaged over an install: exit 3" 3 "$(exit_code damaged-over)"
check "damaged over an install: the installed file stays" yes \
  "$(cmp -s "$work/src/big.bin" "$work/bad/big.bin" && echo yes || echo no)"
check "damaged over an install: nothing else left behind" "a.txt big.bin sub" "$(ls "$work/bad" | tr '\n' ' ' | sed 's/ $//')"

# A full disk while replacing an earlier install (a 1 MB memory file system, where
# the mount is allowed): Cancel in the write-error box, exit 5, the old file stays.
if mkdir -p "$work/small" && mount -t tmpfs -o size=1m tmpfs "$work/small" 2>/dev/null; then
  echo "earlier install" >"$work/small/big.bin"
  mkdir -p "$work/full-src"
  head -c 3000000 /dev/urandom >"$work/full-src/big.bin"
  zargs="-m0" from=$work/full-src make full 'Silent=1\nOverwrite\nPath=%s\\small\n' "$winwork"
  gui full "$work/d-full"
  check "full disk while replacing: the write-error box shows" yes "$(shown "Error")"
  drive click "Error" 2
  check "full disk while replacing: the dialog waits with Close" Close "$(drive gettext "$main" 1)"
  drive click "$main" 1
  check "full disk while replacing: exit 5" 5 "$(exit_code full)"
  check "full disk while replacing: the installed file stays" "earlier install" "$(cat "$work/small/big.bin")"
  check "full disk while replacing: nothing else left behind" "big.bin" "$(ls "$work/small" | tr '\n' ' ' | sed 's/ $//')"
  umount "$work/small"
else
  echo "skip full disk while replacing: no memory file system can be mounted here"
fi

# The bare module holds no archive: the run reports it in the log and the summary box.
cp "$sfx" "$work/bare.exe"
gui bare "$work/d-bare" -s
check "bare module: the summary box shows" yes "$(shown "Error")"
drive click "Error" 1
check "bare module: the log says why" yes "$(drive gettext "$main" 103 | grep -q 'unknown format or damaged' && echo yes || echo no)"
drive click "$main" 1
check "bare module: exit code" 1 "$(exit_code bare)"

# A destination that is a file cannot be entered: a box, exit code 1.
touch "$work/a-file"
make notdir 'Silent=1\nPath=%s\\a-file\n' "$winwork"
gui notdir "$work/d-nd"
check "destination is a file: the box shows" yes "$(shown "Error")"
shot "Error" error-not-accessible
drive click "Error" 1
check "destination is a file: exit 1" 1 "$(exit_code notdir)"

# --- Passwords: installers made with `zoq a -p`. The password is asked once,
# in GETPASSWORD1 with the name of the first encrypted file; a wrong one makes
# every file fail its check (exit 3, nothing left behind); Cancel ends with 255.
zargs="-p secret"
make pw 'Path=%s\\pw\n' "$winwork"
make pw-silent 'Silent=1\nPath=%s\\pw-silent\n' "$winwork"
zargs="-p secret --encrypt-headers"
make pw-headers 'Title=Zoq hidden headers\nPath=%s\\pw-headers\n' "$winwork"
zargs=""
gui pw "$work/d-pw"
drive click "$main" 1
check "password: GETPASSWORD1 shows at the first encrypted file" yes "$(shown "Enter password")"
check "password: the prompt names the file" yes \
  "$(drive gettext "Enter password" 102 | grep -qE '^(a\.txt|big\.bin|sub.b\.txt)$' && echo yes || echo no)"
shot "Enter password" getpassword1
drive settext "Enter password" 101 secret
drive click "Enter password" 1
check "right password: exit 0 (asked once)" 0 "$(exit_code pw)"
check "right password: files extracted" yes "$(tree_ok "$work/pw")"

rm -rf "$work/pw"
gui pw "$work/d-pw"
drive click "$main" 1
drive settext "Enter password" 101 wrong
drive click "Enter password" 1
check "wrong password: the summary box shows" yes "$(shown "Error")"
check "wrong password: the summary names corrupt files" yes \
  "$(drive texts "Error" | grep -q 'Some installation files are corrupt' && echo yes || echo no)"
drive click "Error" 1
pwlog=$(drive gettext "$main" 103)
check "wrong password: the log says so per file" yes \
  "$(grep -q '^CRC failed in the encrypted file a.txt (wrong password ?)' <<<"$pwlog" && echo yes || echo no)"
# Error lines are bold and dark red, the other lines plain in the default colour.
formats=$(drive formats "$main" 103)
check "log pane: an error line is bold and RGB(160,0,0)" "bold A00000" \
  "$(grep 'CRC failed in the encrypted file a.txt' <<<"$formats" | cut -d' ' -f1,2)"
check "log pane: an Extracting line is plain in the default colour" "plain auto" \
  "$(grep 'Extracting a.txt' <<<"$formats" | cut -d' ' -f1,2)"
drive click "$main" 1
check "wrong password: exit 3" 3 "$(exit_code pw)"
check "wrong password: no file left behind" "" "$(find "$work/pw" -type f 2>/dev/null)"

gui pw "$work/d-pw"
drive click "$main" 1
drive click "Enter password" 2
# The file is reported and the extraction ends; the user closes the log.
check "password prompt cancelled: the summary box shows" yes "$(shown "Error")"
drive click "Error" 1
check "password prompt cancelled: the log names the file" yes \
  "$(drive gettext "$main" 103 | grep -qE '^Wrong password for (a\.txt|big\.bin|sub.b\.txt)' && echo yes || echo no)"
drive click "$main" 1
check "password prompt cancelled: exit 255" 255 "$(exit_code pw)"
check "password prompt cancelled: no file left behind" "" "$(find "$work/pw" -type f 2>/dev/null)"

# Silent runs still ask for the password: the prompt is the one window shown.
gui pw-silent "$work/d-pws"
check "silent, encrypted: GETPASSWORD1 shows" yes "$(shown "Enter password")"
drive settext "Enter password" 101 secret
drive click "Enter password" 1
check "silent, encrypted: exit 0" 0 "$(exit_code pw-silent)"
check "silent, encrypted: files extracted" yes "$(tree_ok "$work/pw-silent")"

# Encrypted headers: the script itself is encrypted, so the password is asked
# before the setup dialog shows, and not again for the files.
gui pw-headers "$work/d-pwh"
check "encrypted headers: GETPASSWORD1 shows before the dialog" yes,no \
  "$(shown "Enter password"),$(xdotool search --onlyvisible --name '^Zoq hidden headers$' >/dev/null 2>&1 && echo yes || echo no)"
drive settext "Enter password" 101 secret
drive click "Enter password" 1
check "encrypted headers: the dialog shows with the script's title" yes "$(shown "Zoq hidden headers")"
drive click "Zoq hidden headers" 1
check "encrypted headers, right password: exit 0" 0 "$(exit_code pw-headers)"
check "encrypted headers, right password: files extracted" yes "$(tree_ok "$work/pw-headers")"
rm -rf "$work/pw-headers"
gui pw-headers "$work/d-pwh"
drive settext "Enter password" 101 wrong
drive click "Enter password" 1
check "encrypted headers, wrong password: the dialog shows the log" yes \
  "$(drive gettext "$main" 103 | grep -q 'CRC failed in the encrypted file .*pw-headers.exe (wrong password ?)' && echo yes || echo no)"
shot "$main" startdlg-wrong-header-password
drive click "$main" 1
check "encrypted headers, wrong password: the summary box after Install" yes "$(shown "Error")"
drive click "Error" 1
drive click "$main" 1
check "encrypted headers, wrong password: exit 3" 3 "$(exit_code pw-headers)"
check "encrypted headers, wrong password: nothing extracted" "" "$(find "$work/pw-headers" -type f 2>/dev/null)"
gui pw-headers "$work/d-pwh"
drive click "Enter password" 2
check "encrypted headers, prompt cancelled: exit 255" 255 "$(exit_code pw-headers)"
gui pw-headers "$work/d-pwh" -s
drive settext "Enter password" 101 secret
drive click "Enter password" 1
check "encrypted headers with -s: the prompt, then a silent install, exit 0" 0 "$(exit_code pw-headers)"
check "encrypted headers with -s: files extracted" yes "$(tree_ok "$work/pw-headers")"

# --- Volumes: installers made with `zoq a -v`, the module counting in the first
# volume. All volumes present: a silent install (numbered parts, setup.part1.exe
# then setup.part2.zoq, ...; and the extension counter, setup.exe then setup.z00).
# One volume renamed away: ASKNEXTVOL asks for it with the name it looked for;
# the right path and OK go on; Cancel gives up with "The required volume is
# absent", and the entry cut short there fails its check (exit 3).
# src/ and one more file, so the set has three volumes or more.
mkdir -p "$work/vsrc"
cp -r "$work/src/." "$work/vsrc/"
head -c 300000 /dev/urandom >"$work/vsrc/big2.bin"
vtree_ok() { [ "$(tree_ok "$1")" = yes ] && cmp -s "$work/vsrc/big2.bin" "$1/big2.bin" && echo yes || echo no; }
from=$work/vsrc
zargs="-v 220k"
make vol 'Silent=1\nTitle=Zoq volumes\nPath=%s\\vol\n' "$winwork"
zargs="-v 220k --ext-volumes"
make volx 'Silent=1\nPath=%s\\volx\n' "$winwork"
zargs=""
from=""
nvol=$(ls "$work"/vol.part*.* 2>/dev/null | wc -l)
check "volumes: the installer is split into 3 or more volumes of at most 220k" yes \
  "$([ "$nvol" -ge 3 ] && [ -z "$(find "$work" -maxdepth 1 -name 'vol.part*' -size +225280c)" ] && echo yes || echo no)"
check "volumes, numbered parts: silent install, exit 0" 0 "$(run vol.part1 "$work/d-vol")"
check "volumes, numbered parts: files extracted" yes "$(vtree_ok "$work/vol")"
check "volumes, extension counter: volx.exe and volx.z00 exist" yes,yes "$(exists "$work/volx.exe"),$(exists "$work/volx.z00")"
check "volumes, extension counter: silent install, exit 0" 0 "$(run volx "$work/d-volx")"
check "volumes, extension counter: files extracted" yes "$(vtree_ok "$work/volx")"
rm -rf "$work/vol"
mkdir -p "$work/elsewhere"
mv "$work/vol.part2.zoq" "$work/elsewhere/moved.zoq"
gui vol.part1 "$work/d-vol"
check "missing volume: ASKNEXTVOL shows" yes "$(shown "Next volume is required")"
check "missing volume: the box holds the name looked for" "$winwork\\vol.part2.zoq" "$(drive gettext "Next volume is required" 101)"
shot "Next volume is required" asknextvol
drive settext "Next volume is required" 101 "$winwork\\elsewhere\\moved.zoq"
drive click "Next volume is required" 1
# The next volume is looked for beside the moved one (moved.z00) and is asked for again.
check "missing volume: asked again for the volume after the moved one" "$winwork\\elsewhere\\moved.z00" \
  "$(for _ in $(seq 50); do t=$(drive gettext "Next volume is required" 101); [ "$t" != "$winwork\\elsewhere\\moved.zoq" ] && [ -n "$t" ] && break; sleep 0.1; done; echo "$t")"
drive settext "Next volume is required" 101 "$winwork\\vol.part3.zoq"
drive click "Next volume is required" 1
check "missing volume named by the user: exit 0" 0 "$(exit_code vol.part1)"
check "missing volume named by the user: files extracted" yes "$(vtree_ok "$work/vol")"
rm -rf "$work/vol"
gui vol.part1 "$work/d-vol"
drive wait "Next volume is required"
drive click "Next volume is required" 2
check "missing volume, Cancel: the summary box shows" yes "$(shown "Error")"
drive click "Error" 1
check "missing volume, Cancel: the log says the volume is absent" yes \
  "$(drive gettext "Zoq volumes" 103 | grep -q '^The required volume is absent' && echo yes || echo no)"
drive click "Zoq volumes" 1
check "missing volume, Cancel: exit 3 (the entry cut short fails its check)" 3 "$(exit_code vol.part1)"
check "missing volume, Cancel: the cut file is not left behind" no "$(exists "$work/vol/big.bin")"
mv "$work/elsewhere/moved.zoq" "$work/vol.part2.zoq"

# --- Installers changed after they were made: zoq a replaces a file and adds two (one
# executable, with its mode block), zoq d deletes a folder; solid (packed again) and not
# (the kept blocks copied as they are). The module installs the result silently.
mkdir -p "$work/upd-src"; echo changed >"$work/upd-src/a.txt"; echo extra >"$work/upd-src/extra.txt"
printf '#!/bin/sh\n' >"$work/upd-src/run.sh"; chmod 755 "$work/upd-src/run.sh"
for solidity in --solid --no-solid; do
  zargs=$solidity make "upd$solidity" 'Silent=1\n'
  (cd "$work/upd-src" && $zoq a -q "$work/upd$solidity.exe" a.txt extra.txt run.sh 2>/dev/null) &&
    $zoq d -q "$work/upd$solidity.exe" sub 2>/dev/null
  check "updated installer ($solidity): made" 0 $?
  check "updated installer ($solidity): silent install, exit 0" 0 "$(run "upd$solidity" "$work/d-upd$solidity")"
  d=$work/d-upd$solidity
  check "updated installer ($solidity): replaced, added, kept and deleted files" "changed extra yes no" \
    "$(cat "$d/a.txt" 2>/dev/null) $(cat "$d/extra.txt" 2>/dev/null) $(cmp -s "$work/src/big.bin" "$d/big.bin" && echo yes || echo no) $(exists "$d/sub")"
done

# --- The dialogs at 144 DPI (screenshots for people to look at).
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
gui license "$work/d-dpi"
drive wait "Licence agreement"
shot "Licence agreement" licensedlg-144dpi
drive click "Licence agreement" 1
drive wait "$main"
shot "$main" startdlg-144dpi
drive click "$main" 2
check "144 DPI: Cancel gives exit 255" 255 "$(exit_code license)"
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1

exit $fail
