/*
 * Tests the installer-script checker, which reports each questionable line of a script as a line
 * number and a text. The check helper flattens findings into "LINE: TEXT" strings. Most cases
 * either expect no findings or use expectEach, which requires a single finding that starts with a
 * given prefix. The cases cover lines the installer reads as written, misspelled commands,
 * out-of-range values and Path forms that cannot work. They also cover programs and shortcut
 * targets looked up in a fixed archive listing, brace blocks and line limits, how line ends are
 * counted, code-page conversion and the format of formatFinding.
 */
#include "pack/script_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoq {
namespace {

// The archive listing the checker matches Setup, Presetup and Shortcut names against. Matching
// ignores case, and "bin" counts as a folder target although only files under it are listed.
const std::vector<std::string> archive = {"setup.exe", "bin\\app.exe", "bin\\tool.cmd", "readme.txt"};

// "LINE: TEXT" of each finding, so a case names the line and the gist together.
std::vector<std::string> check(const std::string& script, bool withArchive = true) {
  ScriptCheckInput input;
  // text points into the caller's string, which stays alive until checkInstallScript has returned.
  input.text = script.c_str();
  // With a null list the checker looks up no names, as the last case of
  // ProgramsAndTargetsMustBeInTheArchive shows.
  input.archiveNames = withArchive ? &archive : nullptr;
  std::vector<std::string> out;
  for (const ScriptFinding& f : checkInstallScript(input))
    out.push_back(std::to_string(f.line) + ": " + f.text);
  return out;
}

// A script and the start of the one finding it must give.
struct OneFinding {
  const char* script;
  const char* finding;
};

void expectEach(const std::vector<OneFinding>& cases) {
  for (const OneFinding& c : cases) {
    const std::vector<std::string> found = check(c.script);
    // ASSERT leaves this helper on a wrong count, so the cases that follow in the same list are
    // not checked.
    ASSERT_EQ(found.size(), 1u) << c.script;
    // Only the prefix is compared, so a case can pin down a long message by its start.
    EXPECT_EQ(found[0].substr(0, strlen(c.finding)), c.finding);
  }
}

TEST(ScriptCheck, ScriptsTheInstallerReadsAsWrittenHaveNoFindings) {
  // Each entry is a form the checker must accept: CRLF ends, a lower-case command name, bare
  // Silent or Overwrite, quoted and UNC paths, blanks inside values, parameters after a program,
  // %VARIABLE% paths, empty shortcut fields, and a TempMode question split by '@' or quoted when
  // it holds a comma.
  const char* const scripts[] = {
      "",
      "Silent=1\r\nPath=C:\\Tools\r\nOverwrite\r\nOverwrite=2\r\n",
      "path=.\\Sub\nTitle=Demo\nSavePath\nSilent\nSilent=0\n",
      "Path=\"%ProgramFiles%\\Demo\"\nPath=\\\\server\\share\\x\nPath=Demo App\n",
      "Setup=setup.exe /quiet\nPresetup=bin\\app.exe -x\nSetup=\"%SystemRoot%\\notepad.exe\" readme.txt\n",
      "Setup=bin\\app\nSetup=C:\\Windows\\x.exe\n",
      "Shortcut=P,bin\\app.exe,Demo,A demo,Demo app\nShortcut=d,\"bin\\app.exe\" -v,,,,\n",
      "Shortcut=Programs,bin\\app.exe --flag,Demo\nShortcut=T,%WINDIR%\\x.exe\n",
      "Text\n{\nWelcome\n}\nLicense=Licence\n{\nTerms\n}\nText=More\n",
      "TempMode=Continue?,Setup\nTempMode\nDelete=*.tmp\nTempMode=Go on?@Setup\nTempMode=\"Go on, or "
      "not?\",Setup\n",
  };
  for (const char* s : scripts) EXPECT_EQ(check(s), std::vector<std::string>()) << s;
}

TEST(ScriptCheck, UnknownCommandsNameTheNearestOne) {
  // A near miss gets a suggestion; a name with no close match instead gets the list of commands,
  // and blanks before '=' get their own message.
  expectEach({
      {"Titel=Demo\n", "1: unknown command 'Titel'; did you mean 'Title'? The installer ignores the line"},
      {"Silent=1\nOverwite=2\n", "2: unknown command 'Overwite'; did you mean 'Overwrite'?"},
      {"Lisence\n", "1: unknown command 'Lisence'; did you mean 'License'?"},
      {"Path =C:\\x\n",
       "1: 'Path ' has blanks around the command name; the installer ignores the line (write Path=)"},
      {"Colour=red\n",
       "1: unknown command 'Colour'; the installer ignores the line (the commands are Delete, Text,"},
      {"; a comment\n", "1: the line names no command and the installer ignores it"},
  });
}

TEST(ScriptCheck, ValuesOutOfRange) {
  // The expected texts also pin down what the installer does with the value: Silent=yes is read as
  // Silent=2, while Overwrite=all drops the whole line.
  expectEach({
      {"Silent=3\n", "1: Silent=3 is out of range"},
      {"Silent=yes\n",
       "1: Silent=yes is out of range: write Silent=0, 1 or 2 (or Silent alone for 2); the "
       "installer reads it as Silent=2"},
      {"Overwrite=all\n",
       "1: Overwrite=all is out of range: write Overwrite=0, 1 or 2 (or Overwrite alone for 1); "
       "the installer ignores the line"},
      {"Overwrite=12\n", "1: Overwrite=12 is out of range"},
      {"Shortcut=X,bin\\app.exe\n",
       "1: Shortcut kind 'X' is none of P (programs menu), S (start menu), T "
       "(startup), D (desktop)"},
      {"Shortcut=,bin\\app.exe\n", "1: Shortcut kind '' is none of"},
      {"Shortcut=P\n", "1: Shortcut without a target"},
      {"Shortcut=P,bin\\app.exe,a,b,c,d,e\n",
       "1: Shortcut has more than 6 fields; the installer ignores 'e'"},
      {"Shortcut=P,bin\\app.exe,,,Menu\\App\n", "1: Shortcut link name 'Menu\\App' holds a folder"},
      {"Title\n", "1: Title without '=' empties the dialog's title"},
      {"TempMode=,Setup\n", "1: TempMode asks an empty question"},
      {"TempMode=@Setup\n", "1: TempMode asks an empty question"},
      {"TempMode=Go on, or not?,Setup\n",
       "1: TempMode has more than a question and a caption; the installer "
       "ignores 'Setup'"},
      {"ExtSign=x\n", "1: ExtSign has no effect"},
      {"Delete=..\\x\n", "1: Delete=..\\x reaches outside the destination folder"},
      {"Delete\n", "1: Delete without a name to delete does nothing"},
      {"Setup=\n", "1: Setup without a program runs nothing"},
  });
}

TEST(ScriptCheck, PathFormsThatCannotWork) {
  // Relative forms, including ".." ones, land below the program files folder. A drive without a
  // backslash refers to that drive's current folder.
  expectEach({
      {"Path=\n", "1: Path without a folder makes the program files folder itself the destination"},
      {"Path=./Sub\n", "1: Path=./Sub is taken as a folder below the program files folder"},
      {"Path=..\\Up\n", "1: Path=..\\Up is taken as a folder below the program files folder"},
      {"Path=C:Tools\n",
       "1: Path=C:Tools names the drive's current folder, which differs from run to run; write "
       "C:\\Tools"},
      {"Path=C:\\a|b\n", "1: Path=C:\\a|b holds '|', which no folder name may hold"},
      {"Path=C:\\a:b\n", "1: Path=C:\\a:b holds ':'"},
  });
}

TEST(ScriptCheck, ProgramsAndTargetsMustBeInTheArchive) {
  // Each message ends with the consequence for its command: Setup has to be found on the target
  // system, and Presetup is skipped.
  EXPECT_EQ(
      check("Setup=instal.exe /q\n"),
      std::vector<std::string>{"1: Setup program 'instal.exe' is not in the archive and is neither an "
                               "absolute path nor a %VARIABLE% path; the installer would have to find it on "
                               "the target system"});
  EXPECT_EQ(
      check("Presetup=\"bin\\prep.exe\" x\n"),
      std::vector<std::string>{"1: Presetup program 'bin\\prep.exe' is not in the archive and is neither an "
                               "absolute path nor a %VARIABLE% path; the installer skips it"});
  EXPECT_EQ(
      check("Shortcut=D,bin\\ap.exe -x\n"),
      std::vector<std::string>{"1: Shortcut target 'bin\\ap.exe -x' is not in the archive and is neither "
                               "an absolute path nor a %VARIABLE% path"});
  // Names are compared as the system compares them; folders count as targets.
  EXPECT_EQ(check("Setup=SETUP.EXE\nShortcut=D,BIN\nSetup=bin\\tool.cmd\n"), std::vector<std::string>());
  // A '/' ends the program's name.
  EXPECT_EQ(check("Setup=bin/tool.cmd\n"),
            std::vector<std::string>{"1: Setup program 'bin' is a folder of the archive: a '/' starts the "
                                     "program's parameters, so write '\\' between folders"});
  // Without the archive's list nothing is looked for.
  EXPECT_EQ(check("Setup=instal.exe\nShortcut=D,x.exe\n", false), std::vector<std::string>());
}

TEST(ScriptCheck, BlocksAndLongLines) {
  EXPECT_EQ(
      check("Text\n{\nWelcome\n"),
      std::vector<std::string>{
          "1: the block of Text has no closing '}' line; it takes in every line to the end of the script"});
  // The Path line inside the License block is reported by its own line number, 4, together with
  // the line where the block starts.
  EXPECT_EQ(
      check("License\n{\nTerms\nPath=D:\\X\n}\nTitle=x\n"),
      std::vector<std::string>{"4: this line of the block that starts at line 1 is also carried out as a "
                               "Path command"});
  // Lines of a block are text, not unknown commands; Text= has no block.
  EXPECT_EQ(check("Text\n{\nPress Install; enjoy.\n}\nText=Colour: red\n"), std::vector<std::string>());

  // 6 characters of "Title=" plus 4089 'x' make exactly 4095, the longest line that is read whole.
  const std::string fits = "Title=" + std::string(4095 - 6, 'x');
  EXPECT_EQ(check(fits + "\r\n"), std::vector<std::string>());
  const std::vector<std::string> found = check("Silent=1\r\n" + fits + "y\r\nPath=C:\\x\r\n");
  EXPECT_EQ(found,
            std::vector<std::string>{
                "2: the line has 4096 characters; the installer reads the first 4095 and drops the rest"});
  // 700 lines of 100 'a' each make a block that the checker measures at 71400 bytes, above the
  // 65535 that are kept.
  std::string big = "Text\n";
  for (int i = 0; i < 700; i++) big += std::string(100, 'a') + "\n";
  EXPECT_EQ(
      check(big + "}\n"),
      std::vector<std::string>{"1: the block of Text has 71400 bytes; the installer keeps the first 65535"});
}

TEST(ScriptCheck, LinesAreCountedAsTheInstallerEndsThem) {
  // CR LF is one line end; a lone CR and a lone LF are one each.
  EXPECT_EQ(check("Silent=1\r\n\rTitel=x\n"),
            std::vector<std::string>{"3: unknown command 'Titel'; did you "
                                     "mean 'Title'? The installer ignores the "
                                     "line"});
}

TEST(ScriptCheck, CharactersTheCodePageLacks) {
  // UTF-8 text: a title of two Chinese characters, and a misspelled command after it.
  const std::string script = "Title=\xE6\xBC\x94\xE7\xA4\xBA\nTitel=x\n";
  const std::vector<ScriptFinding> found =
      checkScriptBytes(reinterpret_cast<const u8*>(script.data()), script.size(), nullptr);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 1);
  EXPECT_EQ(found[0].text.substr(0, 57), "the script holds characters that code page 1252 lacks, so");
  EXPECT_EQ(found[1].line, 2);
  // Text already in the code page is read as it stands.
  const std::string ansi = "Title=Caf\xE9\n";
  EXPECT_TRUE(checkScriptBytes(reinterpret_cast<const u8*>(ansi.data()), ansi.size(), nullptr).empty());
}

TEST(ScriptCheck, FindingFormat) {
  // The third argument chooses "error" over "warning" in the formatted line.
  EXPECT_EQ(formatFinding("script.txt", {7, "unknown command"}, false),
            "script.txt:7: warning: unknown command");
  EXPECT_EQ(formatFinding("s", {1, "x"}, true), "s:1: error: x");
}

}  // namespace
}  // namespace zoq
