// Help texts. The main help is the commands' texts one after another, so an option is
// described in one place only.
#include "cli/help_text.h"

#include <string.h>

#include <initializer_list>

namespace zoq {

namespace {

// The help of `zoq a`. commandHelp returns it alone, and printMainHelp prints it as the first
// command section. Option names fill a column of 23 characters, and continuation lines are
// indented to the same column, so every description lines up. A new option should keep that
// layout. Each text ends with a single line break, so the main help can join the texts with one
// blank line between them.
const char addHelp[] =
    "usage: zoq a [OPTIONS] ARCHIVE FILES...\n"
    "Adds files and folders to ARCHIVE. An existing archive keeps its other entries: same-named\n"
    "ones are replaced; the new archive is written beside it and renamed into place.\n"
    "  -m0                  store the files\n"
    "  -m1 .. -m5           pack them, fastest (-m1) to smallest (-m5); default -m3. -m5 packs\n"
    "                       a text-like file (each one, or a solid archive's only one) with\n"
    "                       the context model (PPM) when a trial on samples says so: smaller,\n"
    "                       but it unpacks far slower than LZ and the installer then needs\n"
    "                       up to 192 MB of memory\n"
    "  -mt N                pack on N threads (1..64; default: one per processor); the\n"
    "                       archive is the same for any N. Memory: at -m4 and -m5 the second\n"
    "                       thread searches for matches (8.3 MB more); at -m5 each thread\n"
    "                       (up to 8) judges the megabytes of a large file, 48 MB a thread\n"
    "  --solid              one stream through all files, each continuing the one before\n"
    "                       (the default: the smallest installers)\n"
    "  --no-solid           a stream of its own for each file (updates copy kept entries as\n"
    "                       they are, where a solid archive is unpacked and packed again)\n"
    "  --ppm[=ORDER[:MB]]   pack with the context model (PPM) instead of LZ; order 2..16\n"
    "                       or 19, 22, ..., 64 (default 6), model memory 1..256 MB (default 16)\n"
    "  --no-ppm             LZ only, also at -m5\n"
    "  --no-filters         no content filters (for x86 code, audio, bitmaps) before packing\n"
    "  --comment FILE       archive comment (the installer script); UTF-8, UTF-16 or ANSI text\n"
    "  --sfx MODULE         write the installer module in front of the archive\n"
    "  --messages FILE      put the translations of FILE between the module and the archive\n"
    "                       (lines ENGLISH=TRANSLATION under [messages] or [DIALOG] headers)\n"
    "  --code-page N        with --sfx: the ANSI code page of the systems the installer is for\n"
    "                       (script, translations and names are stored in it; default 1252)\n"
    "  --icon FILE.ico      with --sfx: the installer's icon (every size of FILE.ico)\n"
    "  --version-info KEY=VALUE  with --sfx: version information; KEY is FileDescription,\n"
    "                       ProductName, CompanyName, FileVersion, ProductVersion, LegalCopyright\n"
    "                       or OriginalFilename (repeat the option for each)\n"
    "  --execution-level L  with --sfx: asInvoker, highestAvailable or requireAdministrator;\n"
    "                       default: requireAdministrator when the script's Path lies in the\n"
    "                       program files folder (and no TempMode), else asInvoker\n"
    "  --fixed-time SECONDS store every time as SECONDS since 1970-01-01 UTC\n"
    "  -p PASSWORD          encrypt the files with the password (1 to 127 characters)\n"
    "  --encrypt            encrypt the files; the password is asked for on the terminal\n"
    "  --encrypt-headers    encrypt the names and every other header as well\n"
    "  -v SIZE[k|m]         split the archive into volumes of at most SIZE bytes (k: KiB, m: MiB),\n"
    "                       named NAME.part1.EXT, NAME.part2.zoq, ...; with --sfx the installer\n"
    "                       module counts in the first volume\n"
    "  --ext-volumes        name the volumes NAME.EXT, NAME.z00, NAME.z01, ... instead\n"
    "  --fresh              start a new archive even when ARCHIVE exists\n"
    "  -x PATTERN           leave out names matching PATTERN (* and ?; repeatable)\n"
    "  --follow-links       follow links to folders inside the tree (loops are left out)\n"
    "  --strict             every warning (files, script, translations) is an error: nothing\n"
    "                       is written\n"
    "  -q, --quiet          print errors and warnings only\n"
    "  --verbose            print each file as it is added\n"
    "FILES may be folders (added with everything in them; DIR/. adds only what is inside DIR)\n"
    "and @LIST, a file of names one a line (@- reads them from stdin).\n"
    "With SOURCE_DATE_EPOCH set, later times are stored as that time.\n";

// The help of `zoq d`. NAMES are required here, while l, t and x treat them as optional. Its -p
// applies only to archives with encrypted headers, because d unpacks no file data.
const char deleteHelp[] =
    "usage: zoq d [OPTIONS] ARCHIVE NAMES...\n"
    "Deletes the entries NAMES (wildcards * and ?; a folder goes with its contents) from ARCHIVE;\n"
    "the new archive is written beside it and renamed into place.\n"
    "  -p PASSWORD          the password of an archive with encrypted headers\n"
    "  -q, --quiet          print errors and warnings only\n"
    "NAMES may be @LIST, a file of names one a line (@- reads them from stdin).\n";

// The help of `zoq l`. It adds --json, and unlike t and x it has no -q or --verbose.
const char listHelp[] =
    "usage: zoq l [OPTIONS] ARCHIVE [NAMES...]\n"
    "Lists the entries (all, or those NAMES selects) and the comment of ARCHIVE.\n"
    "  -p PASSWORD          the password of an archive with encrypted headers\n"
    "  -x PATTERN           leave out entries matching PATTERN (repeatable)\n"
    "  --json               one JSON object: the archive's flags, comment and entries\n"
    "NAMES are entry names or patterns (* and ?); a folder selects its contents; @LIST reads\n"
    "names one a line from a file (@- from stdin).\n";

// The help of `zoq t`. It takes the same selection options (-p, -x, NAMES, @LIST) as x, but
// nothing is written.
const char testHelp[] =
    "usage: zoq t [OPTIONS] ARCHIVE [NAMES...]\n"
    "Unpacks the entries (all, or those NAMES selects) and checks them, writing nothing.\n"
    "  -p PASSWORD          password\n"
    "  -x PATTERN           leave out entries matching PATTERN (repeatable)\n"
    "  -q, --quiet          print errors only\n"
    "  --verbose            print each entry\n"
    "NAMES are entry names or patterns (* and ?); a folder selects its contents; @LIST reads\n"
    "names one a line from a file (@- from stdin).\n";

// The help of `zoq x`. -y and -n settle the replace question that would otherwise be asked on the
// terminal.
const char extractHelp[] =
    "usage: zoq x [OPTIONS] ARCHIVE [NAMES...]\n"
    "Extracts the entries (all, or those NAMES selects) into the current folder or DIR.\n"
    "  -o DIR               destination folder (made when missing)\n"
    "  -p PASSWORD          password\n"
    "  -y                   replace existing files without asking\n"
    "  -n                   keep existing files without asking\n"
    "  -c, --stdout         write the chosen files' contents to stdout, one after another\n"
    "  -x PATTERN           leave out entries matching PATTERN (repeatable)\n"
    "  -q, --quiet          print errors only\n"
    "  --verbose            print each entry\n"
    "NAMES are entry names or patterns (* and ?); a folder selects its contents; @LIST reads\n"
    "names one a line from a file (@- from stdin).\n";

// The help of `zoq check-script`. It describes its own exit statuses (0, 1, 2). These are separate
// from the exitCodes block that printMainHelp appends after all command texts.
const char checkScriptHelp[] =
    "usage: zoq check-script [--code-page N] SCRIPT [FILES...]\n"
    "Reports every line of SCRIPT that the installer would ignore, misread or fail on, as\n"
    "SCRIPT:LINE: warning: ...; with FILES (as given to zoq a), Setup, Presetup and Shortcut\n"
    "programs are looked for among them. Exit status 0: no findings; 1: findings; 2: usage\n"
    "error or unreadable file.\n"
    "  --code-page N        the ANSI code page the installer is made for (as for zoq a)\n";

// Printed only by printMainHelp, after every command section. commandHelp never returns it, so
// `zoq help x` shows no exit codes.
const char exitCodes[] =
    "exit status (t and x use the installer's codes):\n"
    "  0 success   1 warnings (files left out, changed or not extracted)   2 fatal error or\n"
    "  usage error   3 CRC error (damaged data or wrong password)   5 write error   6 cannot\n"
    "  open or read a file   8 not enough memory   9 cannot create a file   255 stopped by the user\n";

}  // namespace

// Names are compared exactly with strcmp, so "x" matches but "X" or "extract" gets null. The
// runCommand `help` branch turns null into a usage error. command must not be null. The returned
// pointer is a static array that lives as long as the program and must not be freed.
const char* commandHelp(const char* command) {
  if (!strcmp(command, "a")) return addHelp;
  if (!strcmp(command, "d")) return deleteHelp;
  if (!strcmp(command, "l")) return listHelp;
  if (!strcmp(command, "t")) return testHelp;
  if (!strcmp(command, "x")) return extractHelp;
  if (!strcmp(command, "check-script")) return checkScriptHelp;
  return nullptr;
}

// The order is fixed: the general usage and global options, then each command's section, then the
// exit codes, all written to the given stream.
void printMainHelp(FILE* to) {
  fputs(
      "usage: zoq COMMAND [OPTIONS] ARCHIVE [NAMES...]\n"
      "zoq makes, lists, tests and extracts archives and makes installers (a --sfx).\n"
      "commands: a (add), d (delete), l (list), t (test), x (extract), check-script (an installer\n"
      "script without packing), help [COMMAND]\n"
      "  -h, --help           show this help (zoq COMMAND --help: that command's)\n"
      "  --version            show the version\n",
      to);
  // Each name in this list must be one that commandHelp knows, because its result goes straight to
  // fputs with no null check.
  for (const char* command : {"a", "d", "l", "t", "x", "check-script"}) {
    // A line break before each section leaves a blank line after the text above, since every text
    // ends with only one line break.
    fputs("\n", to);
    fputs(commandHelp(command), to);
  }
  // The same blank line separates the last command section from the exit codes.
  fputs("\n", to);
  fputs(exitCodes, to);
}

}  // namespace zoq
