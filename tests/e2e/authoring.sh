#!/usr/bin/env bash
# End-to-end checks of what an author does to make an installer: the script
# check of `zoq a --sfx` and `zoq check-script` (warnings, --strict), the modules
# zoq accepts, translations (coverage warnings, code pages, a Chinese, a Russian
# and a Japanese installer under Wine), branding (icon, version information,
# execution level; read back with icoutils' wrestool, objdump and our
# zoqversion.exe under Wine), signing the finished installer with osslsigncode,
# and the worked examples of docs/installer-script.md. Screenshots go to
# build/screenshots/.
set -uo pipefail
. "$(dirname "$0")/common.sh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;ieframe=d"
has() { grep -qF -- "$1" <<<"$2" && echo yes || echo no; }      # has TEXT IN
hasLine() { grep -qxF -- "$1" <<<"$2" && echo yes || echo no; }  # hasLine LINE IN
exists() { [ -e "$1" ] && echo yes || echo no; }
zoq=$ZOQ_ROOT/build/native/bin/zoq
sfx=$ZOQ_ROOT/build/win32/bin/zoqsfx.exe
shots=$ZOQ_ROOT/build/screenshots
mkdir -p "$shots"
work=$(mktemp -d /tmp/zoq-authoring.XXXXXX)
winwork=$(sed 's|/|\\|g' <<<"Z:$work")

mkdir -p "$work/src/bin"
echo hello >"$work/src/readme.txt"
echo tool >"$work/src/bin/app.exe"

# --- The script check: warnings name file, line and the nearest command; the
# installer is still made. --strict makes them errors and writes nothing.
printf 'Title=Demo\nTitel=Demo\nShortcut=X,bin\\app.exe\nSetup=instal.exe /q\nPath=.\\demo\n' >"$work/bad.txt"
out=$($zoq a -q --sfx "$sfx" --comment "$work/bad.txt" "$work/bad.exe" "$work/src/." 2>&1)
check "script warnings: zoq a exits 0" 0 $?
check "script warnings: the installer is made" yes "$(exists "$work/bad.exe")"
check "misspelled command: warning with the nearest command" yes \
  "$(has "$work/bad.txt:2: warning: unknown command 'Titel'; did you mean 'Title'?" "$out")"
check "bad Shortcut kind: warning" yes "$(has "$work/bad.txt:3: warning: Shortcut kind 'X' is none of P" "$out")"
check "Setup program not in the archive: warning" yes \
  "$(has "$work/bad.txt:4: warning: Setup program 'instal.exe' is not in the archive" "$out")"
check "three warnings, nothing else" 3 "$(grep -c . <<<"$out")"
out=$($zoq a --strict --sfx "$sfx" --comment "$work/bad.txt" "$work/strict.exe" "$work/src/." 2>&1)
check "--strict: exit 2" 2 $?
check "--strict: the findings are errors" yes "$(has "$work/bad.txt:2: error: unknown command 'Titel'" "$out")"
check "--strict: nothing written" no "$(exists "$work/strict.exe")"
out=$($zoq check-script "$work/bad.txt" "$work/src/." 2>&1)
check "check-script with findings: exit 1" 1 $?
check "check-script prints the same findings" 3 "$(grep -c ': warning: ' <<<"$out")"
printf 'Title=Demo\nPath=.\\demo\nSetup=bin\\app.exe\n' >"$work/good.txt"
out=$($zoq check-script "$work/good.txt" "$work/src/." 2>&1)
check "check-script, clean script: exit 0 and silence" "0:" "$?:$out"

# --- Modules: only ours, and not a signed one.
out=$($zoq a --sfx /etc/passwd "$work/m.exe" "$work/src/." 2>&1)
check "--sfx /etc/passwd: exit 2" 2 $?
check "--sfx /etc/passwd: says it is no module" yes "$(has "/etc/passwd is not a Zoq installer module" "$out")"
driver=$ZOQ_ROOT/build/win32/bin/zoqdrive.exe
if [ ! "$driver" -nt tests/e2e/zoqdrive.c ]; then
  i686-w64-mingw32-gcc -Os -s -Wall -Wextra -Werror -o "$driver" tests/e2e/zoqdrive.c || exit 1
fi
out=$($zoq a --sfx "$driver" "$work/m.exe" "$work/src/." 2>&1)
check "--sfx another Windows program: exit 2, the mark is missing" 2,yes "$?,$(has "lacks the module's mark" "$out")"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Zoq throw-away signer" >/dev/null 2>&1
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$sfx" -out "$work/signed-module.exe" >/dev/null
out=$($zoq a --sfx "$work/signed-module.exe" "$work/m.exe" "$work/src/." 2>&1)
check "--sfx a signed module: exit 2 and why" 2,yes "$?,$(has "carries a signature" "$out")"
check "no installer after a refused module" no "$(exists "$work/m.exe")"

# --- Translations: keys that match no text are named with the module's text,
# the texts left in English are listed; a text the code page lacks is an error.
printf '[STARTDLG]\nBrowse...=Durchsuchen...\nInstall=Installieren\n' >"$work/de.txt"
out=$($zoq a --sfx "$sfx" --messages "$work/de.txt" "$work/de.exe" "$work/src/." 2>&1)
check "--messages with an unknown text: exit 0" 0 $?
check "--messages: the unknown text is named with the module's" yes \
  "$(has "$work/de.txt:2: warning: [STARTDLG] \"Browse...\" is no text of the module, so it stays untranslated; the module's text is \"Bro&wse...\"" "$out")"
check "--messages: the untranslated texts are listed, the translated not" yes,yes,no \
  "$(hasLine '  [STARTDLG] Bro&wse...' "$out"),$(hasLine '  [messages] Select destination folder' "$out"),$(hasLine '  [STARTDLG] Install' "$out")"
out=$($zoq a --strict --sfx "$sfx" --messages "$work/de.txt" "$work/de-strict.exe" "$work/src/." 2>&1)
check "--messages --strict: the unknown text is an error, exit 2, nothing written" 2,yes,no \
  "$?,$(has "$work/de.txt:2: error: [STARTDLG] \"Browse...\"" "$out"),$(exists "$work/de-strict.exe")"
printf '[STARTDLG]\nInstall=安装\n' >"$work/zh-in-1251.txt"
out=$($zoq a --code-page 1251 --sfx "$sfx" --messages "$work/zh-in-1251.txt" "$work/x.exe" "$work/src/." 2>&1)
check "a text code page 1251 lacks: exit 2, named" 2,yes "$?,$(has "code page 1251 lacks in \"安装\"" "$out")"
out=$($zoq a --code-page 999 --sfx "$sfx" "$work/x.exe" "$work/src/." 2>&1)
check "an unknown code page: exit 2" 2,yes "$?,$(has "code page 999 is not one zoq can convert to" "$out")"

# --- A display and a Wine server for the runs below.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
wine_ready
wineserver -p
cleanup() { wineserver -k 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# Wine takes the system's code page from the locale of each process it starts.
locale=C.UTF-8
drive() { LANG=$locale LC_ALL=$locale wine "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
shot() {  # shot TITLE FILE
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
  [ -n "$id" ] && xwd -silent -id "$id" | convert xwd:- "$shots/$2.png"
}
gui() {  # gui NAME FOLDER ARGS...: runs the installer NAME in the background
  local name=$1 folder=$2
  shift 2
  mkdir -p "$folder"
  rm -f "$work/$name.rc"
  (cd "$folder" && LANG=$locale LC_ALL=$locale timeout 120 wine "$work/$name.exe" "$@" >/dev/null 2>&1
    echo $? >"$work/$name.rc") &
}
exit_code() {
  for _ in $(seq 300); do [ -s "$work/$1.rc" ] && break; sleep 0.1; done
  cat "$work/$1.rc" 2>/dev/null || echo none
}

# --- Installers in three code pages, each run on a system of that code page
# (Wine takes it from the locale): the dialog in the translation, a file name of
# that script extracted under its name (Wine writes it in the locale's charset).
# The script titles stay ASCII so the driver finds the windows by name.
# lang TAG PAGE LOCALE NAME INSTALL BROWSE FOLDER PROGRESS CANCEL TEXT
lang() {
  local tag=$1 page=$2 name=$4 install=$5 browse=$6 folder=$7 progress=$8 cancel=$9 text=${10}
  mkdir -p "$work/$tag/src"
  echo "$tag" >"$work/$tag/src/$name.txt"
  printf '[STARTDLG]\n&Destination folder=%s\nBro&wse...=%s\nInstallation progress=%s\nInstall=%s\nCancel=%s\n' \
    "$folder" "$browse" "$progress" "$install" "$cancel" >"$work/$tag/messages.txt"
  printf 'Title=Zoq %s\nPath=%s\\%s-dest\nText=%s\n' "$tag" "$winwork" "$tag" "$text" >"$work/$tag/script.txt"
  $zoq a --code-page "$page" --sfx "$sfx" --messages "$work/$tag/messages.txt" --comment "$work/$tag/script.txt" \
    "$work/$tag.exe" "$work/$tag/src/." >/dev/null 2>&1
  check "$tag: zoq a --code-page $page exits 0" 0 $?
  locale=$3
  gui "$tag" "$work/d-$tag"
  drive wait "Zoq $tag" >/dev/null
  check "$tag: Install and Browse read in the translation" "$install|$browse" \
    "$(drive gettext "Zoq $tag" 1)|$(drive gettext "Zoq $tag" 102)"
  check "$tag: the script's text shows in the pane" "$text" "$(drive gettext "Zoq $tag" 103 | sed 's/ *$//' | head -1)"
  shot "Zoq $tag" "startdlg-$tag"
  drive click "Zoq $tag" 1
  check "$tag: exit 0" 0 "$(exit_code "$tag")"
  check "$tag: the file is extracted under its name" "$tag" "$(cat "$work/$tag-dest/$name.txt" 2>/dev/null)"
  locale=C.UTF-8
}
lang zh 936 zh_CN.UTF-8 说明 安装 "浏览(&W)..." "目标文件夹(&D)" 安装进度 取消 欢迎使用演示程序。
lang ru 1251 ru_RU.UTF-8 Описание Установить "О&бзор..." "&Папка назначения" "Ход установки" Отмена \
  "Добро пожаловать в программу установки."
lang ja 932 ja_JP.UTF-8 説明書 インストール "参照(&W)..." "インストール先フォルダー(&D)" インストールの進行状況 キャンセル \
  ようこそ。

# --- Branding: an icon of four sizes, version information, the execution level.
# The result is read with icoutils' wrestool and binutils' objdump, and under
# Wine by our zoqversion.exe and in a screenshot of the dialog's title bar.
for s in 16 32 48 256; do
  convert -size 256x256 xc:'#c01010' -fill '#ffd000' -draw "circle 128,128 128,40" -resize "${s}x$s" "$work/i$s.png"
done
icotool -c -o "$work/brand.ico" "$work/i16.png" "$work/i32.png" "$work/i48.png" -r "$work/i256.png"
printf 'Title=Zoq branded\nPath=%s\\branded\n' "$winwork" >"$work/brand.txt"
$zoq a --sfx "$sfx" --comment "$work/brand.txt" --icon "$work/brand.ico" \
  --version-info FileDescription="Zoq demo setup" --version-info ProductName="Zoq Demo ✓" \
  --version-info CompanyName="Example Ltd" --version-info FileVersion=1.2.3.4 --version-info ProductVersion=1.2 \
  --version-info LegalCopyright="© 2026 Example" --version-info OriginalFilename=setup.exe \
  "$work/brand.exe" "$work/src/." >/dev/null 2>&1
check "branding: exit 0" 0 $?
wrestool -x --type=14 --name=100 "$work/brand.exe" -o "$work/group.ico" 2>/dev/null
check "branding: the icon group read back has the sizes of the icon file" \
  "$(icotool -l "$work/brand.ico" | sed 's/--index=[0-9]* //' | sort)" \
  "$(icotool -l "$work/group.ico" 2>/dev/null | sed 's/--index=[0-9]* //' | sort)"
check "branding: wrestool reads the version strings" yes \
  "$(wrestool -x --raw --type=16 "$work/brand.exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' |
    grep -qF 'Zoq demo setup' && echo yes || echo no)"
# The image as objdump reads it: resources then relocations, sizes and checksum agree.
python3 - "$work/brand.exe" <<'PY' >"$work/pe.txt"
import struct, subprocess, sys
d = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", d, 0x3C)[0]
count, optsize = struct.unpack_from("<H", d, pe + 6)[0], struct.unpack_from("<H", d, pe + 20)[0]
opt = pe + 24
salign, falign, image = struct.unpack_from("<III", d, opt + 32)[0], struct.unpack_from("<I", d, opt + 36)[0], struct.unpack_from("<I", d, opt + 56)[0]
secs = [struct.unpack_from("<8sIIII", d, opt + optsize + 40 * i) for i in range(count)]
end = max(s[4] + s[3] for s in secs)
last = secs[-1]
ok = [secs[-2][0].rstrip(b"\0") == b".rsrc", last[0].rstrip(b"\0") == b".reloc",
      image == (last[2] + last[1] + 0xFFF) // 0x1000 * 0x1000,
      struct.unpack_from("<I", d, opt + 96 + 16)[0] == secs[-2][2],
      struct.unpack_from("<I", d, opt + 96 + 40)[0] == last[2],
      d[end:end + 7] == b"Zoq!\x1a\x07\x00"]
csum_at = opt + 64
s = 0
for i in range(0, end, 2):
    if i in (csum_at, csum_at + 2): continue
    s += d[i] | (d[i + 1] << 8); s = (s & 0xFFFF) + (s >> 16)
s = ((s & 0xFFFF) + (s >> 16)) + end
ok.append(s == struct.unpack_from("<I", d, csum_at)[0])
print(" ".join("1" if x else "0" for x in ok))
PY
check "branding: .rsrc then .reloc, image size, directories, checksum; the archive right behind" \
  "1 1 1 1 1 1 1" "$(cat "$work/pe.txt")"
objdump_out=$(i686-w64-mingw32-objdump -p "$work/brand.exe" 2>&1)
check "branding: objdump reads the resource directory" yes "$(has "The .rsrc Resource Directory section" "$objdump_out")"
reader=$ZOQ_ROOT/build/win32/bin/zoqversion.exe
if [ ! "$reader" -nt tests/e2e/zoqversion.c ]; then
  i686-w64-mingw32-gcc -Os -s -Wall -Wextra -Werror -o "$reader" tests/e2e/zoqversion.c -lversion || exit 1
fi
version=$(wine "$reader" "$(sed 's|/|\\|g' <<<"Z:$work/brand.exe")" 2>/dev/null | tr -d '\r')
check "branding: Windows reads the version back (zoqversion.exe under Wine)" \
  "fixed 1.2.3.4|FileDescription=Zoq demo setup|ProductName=Zoq Demo ✓|CompanyName=Example Ltd|FileVersion=1.2.3.4|ProductVersion=1.2|LegalCopyright=© 2026 Example|OriginalFilename=setup.exe" \
  "$(paste -sd'|' <<<"$version")"
manifest_level() { wrestool -x --raw --type=24 "$1" 2>/dev/null | grep -o 'level="[A-Za-z]*"'; }
# The dialog in a Wine desktop, which draws title bars: the icon shows at the
# left of the title. Our driver cannot reach into that desktop, so the picture
# is taken once the window has painted and the desktop is then ended.
rm -f "$shots/branded-icon.png"
(timeout 60 wine explorer /desktop=zoqbrand,640x420 "$work/brand.exe" >/dev/null 2>&1) &
for _ in $(seq 100); do desk=$(xdotool search --name '^zoqbrand - ' 2>/dev/null | head -1); [ -n "$desk" ] && break; sleep 0.1; done
sleep 4
[ -n "$desk" ] && xwd -silent -id "$desk" | convert xwd:- "$shots/branded-icon.png"
check "branding: screenshot of the dialog with the icon" yes "$(exists "$shots/branded-icon.png")"
# The icon's red shows (in its title bar), a colour the module's own picture lacks.
red=$(convert "$shots/branded-icon.png" -fuzz 15% -fill black +opaque '#c01010' -fill white -opaque '#c01010' \
  -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
check "branding: the icon shows in the title bar" yes "$([ "${red:-0}" -ge 40 ] && echo yes || echo no)"
wineserver -k 2>/dev/null
wineserver -p
(cd "$work" && timeout 60 wine "$work/brand.exe" -s >/dev/null 2>&1)
check "branding: the branded installer installs (exit 0)" 0,hello "$?,$(cat "$work/branded/readme.txt" 2>/dev/null)"

# Execution level: the default follows the script's Path, the option overrides it.
printf 'Silent=1\nPath=.\\here\n' >"$work/here.txt"
printf 'Silent=1\nPath=Zoq Demo\n' >"$work/pf.txt"
for case in "here.txt::asInvoker" "pf.txt::requireAdministrator" ":highestAvailable:highestAvailable" \
            "here.txt:requireAdministrator:requireAdministrator"; do
  IFS=: read -r script level want <<<"$case"
  $zoq a --sfx "$sfx" ${script:+--comment "$work/$script"} ${level:+--execution-level $level} \
    "$work/level.exe" "$work/src/." >/dev/null 2>&1
  check "execution level, script ${script:-none}, option ${level:-none}: $want" "level=\"$want\"" \
    "$(manifest_level "$work/level.exe")"
  rm -f "$work/level.exe"
done
$zoq a --sfx "$sfx" --comment "$work/here.txt" "$work/here.exe" "$work/src/." >/dev/null 2>&1
cmp -s -n "$(stat -c %s "$sfx")" "$sfx" "$work/here.exe"
check "an installer that needs no change carries the module byte for byte" 0 $?
$zoq a --sfx "$sfx" --execution-level root "$work/level.exe" "$work/src/." >/dev/null 2>&1
check "an unknown execution level: exit 2" 2 $?

# --- Signing the finished installer: it verifies, zoq lists and tests it, and it
# installs silently.
printf 'Silent=1\nPath=%s\\signed\n' "$winwork" >"$work/sign.txt"
$zoq a --sfx "$sfx" --comment "$work/sign.txt" "$work/unsigned.exe" "$work/src/." >/dev/null 2>&1
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Zoq demo" -in "$work/unsigned.exe" \
  -out "$work/signed.exe" >/dev/null
check "signing: osslsigncode signs the installer" 0 $?
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.txt" 2>&1
check "signing: the signature verifies" 0,yes "$?,$(has "Signature verification: ok" "$(cat "$work/verify.txt")")"
check "signing: zoq l lists the signed installer" yes "$($zoq l "$work/signed.exe" 2>/dev/null | grep -q 'bin.app\.exe' && echo yes || echo no)"
$zoq t "$work/signed.exe" >/dev/null 2>&1
check "signing: zoq t tests it" 0 $?
(cd "$work" && timeout 60 wine "$work/signed.exe" >/dev/null 2>&1)
check "signing: the signed installer installs silently (exit 0)" 0 $?
check "signing: files installed" hello "$(cat "$work/signed/readme.txt" 2>/dev/null)"

# --- The worked examples of docs/installer-script.md: each script block marked
# <!-- example NAME --> is checked and packed as the document shows, and
# installed silently.
python3 - docs/installer-script.md "$work/doc" <<'PY'
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
os.makedirs(sys.argv[2], exist_ok=True)
for name, body in re.findall(r"<!-- example (\S+) -->\s*```[a-z]*\n(.*?)```", text, re.S):
    open(os.path.join(sys.argv[2], name), "w", encoding="utf-8", newline="\r\n").write(body)
PY
check "docs: the two worked examples are found" "licence.txt silent.txt" "$(ls "$work/doc" 2>/dev/null | paste -sd' ')"
mkdir -p "$work/app"
printf 'demo\r\n' >"$work/app/readme.txt"
cp "$driver" "$work/app/demo.exe"
printf 'Licence terms\r\n' >"$work/app/licence.txt"
for ex in silent licence; do
  out=$($zoq check-script "$work/doc/$ex.txt" "$work/app/." 2>&1)
  check "docs, $ex: zoq check-script finds nothing" "0:" "$?:$out"
  $zoq a --strict --sfx "$sfx" --comment "$work/doc/$ex.txt" "$work/$ex.exe" "$work/app/." >/dev/null 2>&1
  check "docs, $ex: zoq a --strict makes the installer" 0 $?
done
# What earlier runs left in the prefix.
find "$WINEPREFIX/drive_c" -depth -name "Zoq Demo*" -exec rm -rf {} + 2>/dev/null
(cd "$work" && timeout 60 wine "$work/silent.exe" >/dev/null 2>&1)
check "docs, silent: installs into the program files folder (exit 0)" 0,demo \
  "$?,$(tr -d '\r' <"$WINEPREFIX/drive_c/Program Files/Zoq Demo/readme.txt" 2>/dev/null)"
find "$WINEPREFIX/drive_c" -depth -name "Zoq Demo*" -exec rm -rf {} + 2>/dev/null
(cd "$work" && timeout 60 wine "$work/licence.exe" -s >/dev/null 2>&1)
check "docs, licence example with -s: exit 0" 0 $?
link=$(find "$WINEPREFIX/drive_c" -path "*Programs/Zoq Demo/Zoq Demo.lnk" 2>/dev/null | head -1)
check "docs, licence example: the menu link exists" yes "$([ -n "$link" ] && echo yes || echo no)"
gui licence "$work/d-lic"
drive wait "Licence agreement" >/dev/null
shot "Licence agreement" docs-licence
drive click "Licence agreement" 2
check "docs, licence example: declining the licence ends with 255" 255 "$(exit_code licence)"
find "$WINEPREFIX/drive_c" -depth -name "Zoq Demo*" -exec rm -rf {} + 2>/dev/null

exit $fail
