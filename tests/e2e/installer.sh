#!/usr/bin/env bash
# End-to-end checks of the installer module under Wine: installers made with
# `zoq a --sfx build/win32/bin/zoqsfx.exe --comment SCRIPT` run silently (files,
# exit codes, Path forms, Overwrite, Setup with the command tail, Shortcut,
# SavePath in the registry) and interactively, driven by our own Win32 driver on
# a display of our own; translations made with `zoq a --messages` (texts, log
# lines, dialog scaling, right-to-left layout). Screenshots go to build/screenshots/.
set -uo pipefail
. "$(dirname "$0")/../../scripts/env.sh"
cd "$ZOQ_ROOT"
# No browser engine here: with the browser control missing the views fall back
# to plain text at once instead of waiting for a document that never comes.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;ieframe=d"
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected [$2], got [$3]"; fail=1; fi
}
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
cleanup() { wineserver -k 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# What earlier runs left in the prefix.
rm -rf "$WINEPREFIX/drive_c/Program Files/ZoqTestApp"
find "$WINEPREFIX/drive_c" -type d -name "Zoq Test" -prune -exec rm -rf {} + 2>/dev/null

mkdir -p "$work/src/sub"
echo hello >"$work/src/a.txt"
echo deep >"$work/src/sub/b.txt"
head -c 200000 /dev/urandom >"$work/src/big.bin"

# make NAME SCRIPT: an installer of src/ with SCRIPT (printf format) as its comment.
# With messages=FILE set, the installer carries that file's translations.
messages=""
make() {
  printf "$2" "${@:3}" >"$work/$1.txt"
  $zoq a --sfx "$sfx" ${messages:+--messages "$messages"} --comment "$work/$1.txt" "$work/$1.exe" "$work/src/." >/dev/null 2>&1 ||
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

# --- Errors: a damaged installer reports CRC errors; silent mode then shows the
# summary box and the dialog with the log and Close; the exit code is 3.
make damaged 'Silent=1\nPath=%s\\bad\n' "$winwork"
python3 - "$work/damaged.exe" "$work/src/big.bin" <<'PY'
import sys
exe, member = sys.argv[1], sys.argv[2]
d = bytearray(open(exe, "rb").read())
i = d.find(open(member, "rb").read()[:4096]) + 100000
d[i] ^= 0xFF
open(exe, "wb").write(d)
PY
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
