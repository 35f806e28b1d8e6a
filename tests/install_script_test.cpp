/*
 * Tests the installer script layer: readScriptLine splits a line into name and value with
 * %variable% expansion, splitField splits comma fields around quotes, readTextBlock reads a braced
 * block, and runScriptPass runs a script for one pass against a ScriptHost, each command acting
 * only in its own pass. FakeHost stands in for the platform and logs every effect as a string, so
 * tests compare the exact sequence of effects. Settings live in the shared installerSettings()
 * object, reset around each fixture test and between table cases. The Delete tests switch FakeHost
 * to real files in a scratch folder.
 */
#include "app/install_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/post_actions.h"
#include "fs/installer_settings.h"
#include "fs/platform.h"
#include "test_env.h"

namespace zoq {
namespace {

// Records every platform effect as a line; answers from its fields. File names
// exist when they are in `existing`, unless realFiles sends the file calls to
// the fs layer.
class FakeHost : public ScriptHost {
 public:
  // Appended in call order; tests compare the whole vector, so both the order and the count of
  // effects are checked.
  std::vector<std::string> calls;
  // Names without their percent signs, looked up by expandEnvironment.
  std::map<std::string, std::string> environment;
  std::string programFiles;  // empty: the registry value is missing
  // Keyed by the name savePathValueName makes of a path; the PathShows test stores the remembered
  // folder of C:\Tools under C%%Tools.
  std::map<std::string, std::string> remembered;
  // Folder that the fake fullPath joins relative names to.
  std::string current = "C:\\Dest";
  // Ends in a backslash; TempMode appends ZoqSFX and a number to it.
  std::string temp = "C:\\Temp\\";
  // Shortcut letter D resolves to folder 16 and P to 2, as the Shortcuts cases show; a number not
  // in the map makes specialFolderPath fail.
  std::map<int, std::string> specialFolders = {{16, "C:\\Desktop"}, {2, "C:\\Programs"}};
  // Names the fake fileAttributes reports as present; the fake deleteFile removes them.
  std::set<std::string> existing;
  // deleteFile fails for these before logging anything, which stands for a file in use.
  std::set<std::string> undeletable;
  bool answerYes = true;
  bool realFiles = false;
  // Returned by ntVersion; with 6 a file moved aside is also queued for deletion at reboot, with 0
  // it is not.
  int nt = 6;

  // A %NAME% whose NAME is known is replaced and scanning resumes after the closing '%'; an
  // unknown name or a lone '%' is copied as is, so %missing% survives. Example: %sfxname%\x
  // becomes C:\Setup.exe\x. The result is cut to size.
  void expandEnvironment(const char* text, char* out, int size) override {
    std::string result;
    for (const char* p = text; *p != 0; p++) {
      const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
      auto it = close != nullptr ? environment.find(std::string(p + 1, close)) : environment.end();
      if (it != environment.end()) {
        result += it->second;
        p = close;
      } else {
        result += *p;
      }
    }
    snprintf(out, size_t(size), "%s", result.c_str());
  }
  void setWindowTitle(UiHandle, const char* text) override { calls.push_back(std::string("title:") + text); }
  void setDestinationText(UiHandle, const char* text) override {
    calls.push_back(std::string("dest:") + text);
  }
  void addDestinationChoice(UiHandle, const char* text) override {
    calls.push_back(std::string("choice:") + text);
  }
  bool askYesNo(UiHandle, const char* question, const char* caption) override {
    calls.push_back(std::string("ask:") + question + "|" + caption);
    return answerYes;
  }
  void endDialog(UiHandle, int result) override { calls.push_back("end:" + std::to_string(result)); }
  // An empty programFiles reports failure, so a bare Path value stays relative.
  bool programFilesDir(char* out, int size) override {
    if (programFiles.empty()) return false;
    snprintf(out, size_t(size), "%s", programFiles.c_str());
    return true;
  }
  // Leaves path untouched when nothing is remembered for it.
  void savePathRead(char* path) override {
    char name[PathSize];
    savePathValueName(path, name);
    auto it = remembered.find(name);
    if (it != remembered.end()) snprintf(path, PathSize, "%s", it->second.c_str());
  }
  void currentDirectory(char* out) override { snprintf(out, PathSize, "%s", current.c_str()); }
  bool tempPath(char* out) override {
    snprintf(out, PathSize, "%s", temp.c_str());
    return !temp.empty();
  }
  bool specialFolderPath(int csidl, char* out) override {
    auto it = specialFolders.find(csidl);
    if (it == specialFolders.end()) return false;
    snprintf(out, PathSize, "%s", it->second.c_str());
    return true;
  }
  // Null arguments print as (none), so a missing description, argument list or icon shows in the
  // log.
  bool createShortcut(const char* target, const char* linkPath, const char* description,
                      const char* arguments, const char* iconFile) override {
    auto show = [](const char* s) { return s != nullptr ? std::string(s) : std::string("(none)"); };
    calls.push_back(std::string("link:") + target + "|" + linkPath + "|" + show(description) + "|" +
                    show(arguments) + "|" + show(iconFile));
    return true;
  }
  void notifyFolderUpdated(const char* folder) override { calls.push_back(std::string("notify:") + folder); }
  // installVerb is logged as |Install; the Setup test shows an .inf file gets it.
  void startProgram(const ProgramCommand& command, bool isPresetup) override {
    calls.push_back(std::string(isPresetup ? "presetup:" : "setup:") + command.file + "|" +
                    command.parameters + (command.installVerb ? "|Install" : ""));
  }
  // Logged in both modes; only realFiles removes the tree, through the native spelling of the
  // path.
  bool deleteFolderTree(const char* path) override {
    calls.push_back(std::string("deltree:") + path);
    if (!realFiles) return true;
    std::error_code ec;
    std::filesystem::remove_all(nativeName(path), ec);
    return !ec;
  }
  bool deleteAtReboot(const char* name) override {
    calls.push_back(std::string("reboot:") + name);
    return true;
  }
  // In fake mode presence is just membership in existing, reported with the archive attribute.
  u32 fileAttributes(const char* name) override {
    if (realFiles) return ScriptHost::fileAttributes(name);
    return existing.count(name) != 0 ? sys::AttrArchive : sys::InvalidFileAttributes;
  }
  bool setFileAttributes(const char* name, u32 attributes) override {
    return realFiles ? ScriptHost::setFileAttributes(name, attributes) : true;
  }
  bool deleteFile(const char* name) override {
    if (undeletable.count(name) != 0) return false;
    calls.push_back(std::string("delete:") + name);
    return realFiles ? ScriptHost::deleteFile(name) : existing.erase(name) != 0;
  }
  bool moveFile(const char* from, const char* to) override {
    calls.push_back(std::string("move:") + from + ">" + to);
    return realFiles ? ScriptHost::moveFile(from, to) : true;
  }
  // Fake mode joins with one backslash and does not resolve ., .. or rooted names.
  void fullPath(const char* name, char* out) override {
    if (realFiles) return ScriptHost::fullPath(name, out);
    snprintf(out, PathSize, "%s\\%s", current.c_str(), name);
  }
  void createFoldersFor(const char* path) override { calls.push_back(std::string("folders:") + path); }
  int ntVersion() override { return nt; }

  // Turns the script's backslashes into slashes off Windows so std::filesystem sees real paths.
  static std::string nativeName(const char* name) {
    std::string s = name;
#ifndef _WIN32
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
#endif
    return s;
  }
};

class InstallScriptTest : public ::testing::Test {
 protected:
  // installerSettings() hands out one shared object, so each test starts from and leaves behind
  // reset settings.
  void SetUp() override { installerSettings().reset(); }
  void TearDown() override { installerSettings().reset(); }

  // The null argument is the UI handle, which FakeHost ignores.
  void run(const std::string& script, int pass) { runScriptPass(host, nullptr, script.c_str(), pass); }
  // Passes in the installer's order up to the dialog's start: 7, 0.
  void runStart(const std::string& script) {
    run(script, PassEarly);
    run(script, PassSettings);
  }

  FakeHost host;
  InstallerSettings& settings = installerSettings();
};

TEST(ScriptLineTest, LinesSplitAtTheFirstEqualsSign) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    bool hasValue;
    const char* rest;  // what follows the line
  };
  // A line ends at CRLF, or at one CR or one LF only, so a second bare break is left in rest; name
  // and value keep their blanks, the value splits at the first '=' and is expanded through the
  // host.
  const Case cases[] = {
      {"Path=C:\\X\r\nnext", "Path", "C:\\X", true, "next"},
      {"a=b=c\nnext", "a", "b=c", true, "next"},
      {"a\r\rnext", "a", "", false, "\rnext"},
      {"a\n\nnext", "a", "", false, "\nnext"},
      {"a\r\n\r\nnext", "a", "", false, "\r\nnext"},
      {" Silent = 1 ", " Silent ", " 1 ", true, ""},
      {"Text=", "Text", "", true, ""},
      {"\r\nx", "", "", false, "x"},
      {"v=%sfxname%\\x", "v", "C:\\Setup.exe\\x", true, ""},
      {"v=%missing%", "v", "%missing%", true, ""},
  };
  FakeHost host;
  host.environment["sfxname"] = "C:\\Setup.exe";
  for (const Case& c : cases) {
    char name[ScriptValueSize], value[ScriptValueSize];
    // Starts true so the cases show readScriptLine clearing it when the line has no '='.
    bool hasValue = true;
    const char* rest = readScriptLine(c.text, name, value, &hasValue, &host);
    ASSERT_NE(rest, nullptr) << c.text;
    EXPECT_STREQ(name, c.name) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
    EXPECT_EQ(hasValue, c.hasValue) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
  char name[ScriptValueSize];
  bool hasValue = true;
  // Empty text yields no line and clears hasValue; null text also yields null, with the value,
  // flag and host pointers all null.
  EXPECT_EQ(readScriptLine("", name, nullptr, &hasValue, nullptr), nullptr);
  EXPECT_FALSE(hasValue);
  EXPECT_EQ(readScriptLine(nullptr, name, nullptr, nullptr, nullptr), nullptr);
  // Without a value buffer '=' is an ordinary character.
  readScriptLine("a=b", name, nullptr, nullptr, nullptr);
  EXPECT_STREQ(name, "a=b");
}

TEST(ScriptLineTest, LongLinesAreReadWholeUpToTheBufferAndCutBeyond) {
  char name[ScriptValueSize], value[ScriptValueSize];
  const std::string exact = "Text=" + std::string(4090, 'x') + "\nnext";  // a line of 4,095 characters
  const char* rest = readScriptLine(exact.c_str(), name, value, nullptr, nullptr);
  EXPECT_EQ(std::string(value), std::string(4090, 'x'));
  EXPECT_STREQ(rest, "next");

  // Past the buffer the value is cut, but rest still skips the whole line, so the overflow is
  // never read as further lines.
  const std::string longer = "Text=" + std::string(6000, 'y') + "\nnext";
  rest = readScriptLine(longer.c_str(), name, value, nullptr, nullptr);
  EXPECT_STREQ(name, "Text");
  EXPECT_EQ(strlen(value), size_t(ScriptValueSize - 1 - 4));
  EXPECT_STREQ(rest, "next");
}

TEST(ScriptLineTest, FieldsSplitAtCommasOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;  // fields 0 to 2
  };
  // Quotes group commas and are dropped; a doubled quote gives one quote, inside or outside
  // quotes; an unclosed quote stays literal; blanks and tabs after a comma are skipped, trailing
  // ones kept.
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"\"a,b\",c", {"a,b", "c", ""}},
      {"a\"\"b,c", {"a\"b", "c", ""}},
      {"\"x \"\"q\"\" y\",z", {"x \"q\" y", "z", ""}},
      {"\"\",x", {"", "x", ""}},
      {"\"\"", {"", "", ""}},
      {"\"abc,d", {"\"abc", "d", ""}},
      {"a,  \t b ,c", {"a", "b ", "c"}},
      {" a,b", {" a", "b", ""}},
      {"a,,c", {"a", "", "c"}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    // Each call returns the point after its field, fed back for the next; once the text runs out
    // the remaining fields come back empty.
    for (size_t i = 0; i < c.fields.size(); i++) {
      char field[ScriptValueSize];
      p = splitField(p, field);
      EXPECT_EQ(std::string(field), c.fields[i]) << c.text << " field " << i;
    }
  }
  char field[ScriptValueSize];
  EXPECT_EQ(splitField(nullptr, field), nullptr);
  // The last field returns a pointer to the terminator, and a call from there returns null.
  const char* end = splitField("a", field);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(*end, 0);
  EXPECT_EQ(splitField(end, field), nullptr);
}

TEST(ScriptLineTest, TextBlocks) {
  struct Case {
    const char* text;
    const char* block;
  };
  // '{' lines at the start are skipped and a '}' line ends the block; each line loses its trailing
  // blanks and gains CRLF. Text not starting with '{' is taken as lines, a later '{' included, up
  // to '}' or the end.
  const Case cases[] = {
      {"{\r\nline one   \r\nline=two\r\n}\r\nPath=x", "line one\r\nline=two\r\n"},
      {"{\r\n{\r\na\r\n}", "a\r\n"},
      {"\r\n{\r\na\r\n}", "\r\n{\r\na\r\n"},
      {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {"}", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char* block = readTextBlock(c.text);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, c.block) << c.text;
    free(block);
  }
  // A block larger than its buffer is cut, never overrun.
  std::string big;
  for (int i = 0; i < 40; i++) big += std::string(4000, 'z') + "\r\n";
  char* block = readTextBlock(big.c_str());
  EXPECT_EQ(strlen(block), size_t(ScriptBlockSize - 1));
  free(block);
}

TEST(ScriptLineTest, UnescapeMessage) {
  // A backslash-n becomes a line break and a doubled backslash a single one, so the n after it
  // stays a letter; backslash-t and a final backslash are left as they are.
  const char* cases[][2] = {{"Line1\\nLine2", "Line1\nLine2"}, {"a\\\\nb", "a\\nb"}, {"a\\tb\\", "a\\tb\\"}};
  for (auto& c : cases) {
    char text[64];
    strcpy(text, c[0]);
    unescapeMessage(text);
    EXPECT_STREQ(text, c[1]);
  }
}

TEST_F(InstallScriptTest, CommandNamesMatchWholeAndWithoutRegardToCase) {
  // Matching ignores case but needs the whole name: "Path " keeps its blank and Paths is another
  // word, so only the first and third lines act, and ExtSign does nothing in this pass.
  run("path=C:\\A\r\nPath =C:\\B\r\nPATH=C:\\C\r\nPaths=C:\\D\r\nExtSign=x", PassSettings);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"dest:C:\\A", "choice:C:\\A", "dest:C:\\C", "choice:C:\\C"}));
}

TEST_F(InstallScriptTest, SilentAndOverwriteActInEveryPassAndTheLastLineDecides) {
  struct Case {
    const char* script;
    bool silentSwitch;
    int silentMode;
    bool overwriteAll;
    bool skipExisting;
  };
  // Bare Silent and Silent=x give 2 like TempMode alone, a preceding Silent=0 keeps TempMode from
  // raising it, Overwrite without a value sets overwriteAll, Overwrite=2 sets skipExisting, a
  // later value 7 leaves that in place, and Overwrite=0 clears what Overwrite=1 set.
  const Case cases[] = {
      {"Silent", false, 2, false, false},
      {"Silent=1\nSilent=0", false, 1, false, false},
      {"Silent=0\nTempMode", false, 0, false, false},
      {"TempMode", false, 2, false, false},
      {"Silent=x", false, 2, false, false},
      {"Silent=0", true, 1, false, false},
      {"Overwrite", false, 0, true, false},
      {"Overwrite=2", false, 0, false, true},
      {"Overwrite=1\nOverwrite=0", false, 0, false, false},
      {"Overwrite=2\nOverwrite=7", false, 0, false, true},
  };
  for (const Case& c : cases) {
    // Reset per case because runStart changes the shared settings.
    settings.reset();
    if (c.silentSwitch) {
      settings.silentSwitch = true;
      settings.silentMode = SilentFull;
    }
    // runStart runs both the early and the settings pass, so each expectation holds after both.
    runStart(c.script);
    EXPECT_EQ(settings.silentMode, c.silentMode) << c.script;
    EXPECT_EQ(settings.overwriteAll, c.overwriteAll) << c.script;
    EXPECT_EQ(settings.skipExisting, c.skipExisting) << c.script;
  }
}

TEST_F(InstallScriptTest, EarlyPassSetsTempModeAndSavePath) {
  // The early pass only records the TempMode and SavePath flags: no host call and no text.
  run("SavePath\nTempMode\nText=x\nPath=C:\\A", PassEarly);
  EXPECT_TRUE(settings.tempMode);
  EXPECT_TRUE(settings.savePathEnabled);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(settings.infoText, nullptr);
}

TEST_F(InstallScriptTest, PathForms) {
  struct Case {
    const char* value;
    const char* programFiles;
    const char* path;
  };
  const Case cases[] = {
      {".\\Sub", "C:\\Program Files", "Sub"},
      {"D:\\X", "C:\\Program Files", "D:\\X"},
      {"\\X", "C:\\Program Files", "\\X"},
      {"App", "C:\\Program Files", "C:\\Program Files\\App"},
      {"App", "C:\\Program Files\\", "C:\\Program Files\\App"},
      {"App", "", "App"},
      {"\"C:\\My App\"", "", "C:\\My App"},
      {"\"My App\"", "E:\\Apps", "E:\\Apps\\My App"},
      {"\".\\Sub\"", "", "Sub"},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    host.programFiles = c.programFiles;
    run(std::string("Path=") + c.value, PassSettings);
    EXPECT_STREQ(settings.scriptPath, c.path) << c.value;
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{std::string("dest:") + c.path, std::string("choice:") + c.path}))
        << c.value;
  }
}

TEST_F(InstallScriptTest, PathShowsTheRememberedDestinationBesideTheScriptPath) {
  // SavePath must reach the early pass for the remembered folder to be read in the settings pass;
  // the field shows it while the choices list the script path first.
  host.remembered["C%%Tools"] = "D:\\Mine";
  run("SavePath\nPath=C:\\Tools", PassEarly);
  run("SavePath\nPath=C:\\Tools", PassSettings);
  EXPECT_STREQ(settings.scriptPath, "C:\\Tools");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"dest:D:\\Mine", "choice:C:\\Tools", "choice:D:\\Mine"}));
}

TEST_F(InstallScriptTest, TextJoinsWithBreaksAndBlocksAreReadAgainAsLines) {
  struct Case {
    const char* script;
    const char* infoText;
  };
  // Text values are joined with <br> and keep their blanks; a Text line followed by a block takes
  // the block, its lines trimmed and ended with CRLF.
  const Case cases[] = {
      {"Text=a\nText=b", "a<br>b"},
      {"Text=\nText=b", "<br>b"},
      {"Text=  spaced  ", "  spaced  "},
      {"Text\n{\nHello\nWorld  \n}\nText=c", "Hello\r\nWorld\r\n<br>c"},
      // The block's own lines are read again as script lines: "Text=x" inside it counts too.
      {"Text\n{\nText=x\n}", "Text=x\r\n<br>x"},
  };
  for (const Case& c : cases) {
    settings.reset();
    run(c.script, PassSettings);
    ASSERT_NE(settings.infoText, nullptr) << c.script;
    EXPECT_STREQ(settings.infoText, c.infoText) << c.script;
  }
}

TEST_F(InstallScriptTest, LicenseSetsTitleAndTextAndItsLinesRunAsCommands) {
  // The license pass sets the title and the block text; the settings pass then reads the block's
  // lines as commands, so its Path line acts there.
  const char* script = "License=Terms\n{\nYou agree.\nPath=D:\\X\n}\nTitle=Setup";
  run(script, PassLicense);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"title:Terms"}));
  ASSERT_NE(settings.licenseText, nullptr);
  EXPECT_STREQ(settings.licenseText, "You agree.\r\nPath=D:\\X\r\n");
  host.calls.clear();
  run(script, PassSettings);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"dest:D:\\X", "choice:D:\\X", "title:Setup"}));
  // A second License line replaces the text without leaking the first.
  run("License\n{\none\n}\nLicense\n{\ntwo\n}", PassLicense);
  EXPECT_STREQ(settings.licenseText, "two\r\n");
}

TEST_F(InstallScriptTest, TempModeFolderAndQuestion) {
  struct Case {
    const char* value;
    bool silentSwitch;
    bool answerYes;
    std::vector<std::string> calls;
  };
  // ZoqSFX0 is taken in host.existing, so the first free number is 1.
  const std::string dest = "dest:C:\\Temp\\ZoqSFX1";
  // The question splits from its caption at a comma when there is one, else at '@', and is
  // unescaped; a silent switch asks nothing, and a No ends the dialog with 1 and requests cancel.
  const Case cases[] = {
      {"", false, true, {dest}},
      {"Continue?,Setup", false, true, {dest, "ask:Continue?|Setup"}},
      {"Continue?@Setup", false, true, {dest, "ask:Continue?|Setup"}},
      {"Q@a,b", false, true, {dest, "ask:Q@a|b"}},
      {"Line1\\nLine2", false, true, {dest, "ask:Line1\nLine2|"}},
      {"Continue?,Setup", true, true, {dest}},
      {"Continue?,Setup", false, false, {dest, "ask:Continue?|Setup", "end:1"}},
  };
  host.existing.insert("C:\\Temp\\ZoqSFX0");
  for (const Case& c : cases) {
    settings.reset();
    settings.silentSwitch = c.silentSwitch;
    host.calls.clear();
    host.answerYes = c.answerYes;
    std::string script = std::string("TempMode") + (c.value[0] != 0 ? "=" : "") + c.value;
    run(script, PassTempFolder);
    EXPECT_EQ(host.calls, c.calls) << c.value;
    EXPECT_EQ(settings.cancelState, c.answerYes ? CancelNone : CancelRequested) << c.value;
    EXPECT_EQ(settings.tempModeDeclined, !c.answerYes) << c.value;
  }
}

TEST_F(InstallScriptTest, CommandsActOnlyInTheirPass) {
  // One command per pass; PassEarly logs nothing because TempMode and SavePath there only set
  // flags, and TempMode gets ZoqSFX0 since no such folder is listed here.
  const char* script =
      "Title=T\nSetup=s.exe\nPresetup=p.exe\nShortcut=D,p.exe\nDelete=x\nLicense=L\nTempMode\nSavePath";
  host.existing = {"s.exe", "p.exe"};
  std::map<int, std::vector<std::string>> expected = {
      {PassSettings, {"title:T"}},
      {PassTempFolder, {"dest:C:\\Temp\\ZoqSFX0"}},
      {PassLicense, {"title:L"}},
      {PassSetup, {"setup:C:\\Dest\\s.exe|"}},
      {PassPresetup, {"presetup:C:\\Dest\\p.exe|"}},
      {PassShortcut,
       {"folders:C:\\Desktop\\p.exe.lnk", "link:C:\\Dest\\p.exe|C:\\Desktop\\p.exe.lnk|(none)|(none)|(none)",
        "notify:C:\\Desktop\\"}},
      {PassEarly, {}},
  };
  for (auto& [pass, calls] : expected) {
    host.calls.clear();
    run(script, pass);
    EXPECT_EQ(host.calls, calls) << "pass " << pass;
  }
  // A null script returns without any effect.
  runScriptPass(host, nullptr, nullptr, PassSettings);  // no script: nothing
}

TEST_F(InstallScriptTest, SetupAndPresetupTakeTheCommandTail) {
  // The leading blank of the tail is dropped; the .inf file is started with the Install verb.
  strcpy(settings.commandTail, " /S");
  host.existing = {"setup.exe", "install.inf"};
  run("Setup=setup.exe\nSetup=install.inf", PassSetup);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"setup:C:\\Dest\\setup.exe|/S",
                                                  "setup:C:\\Dest\\install.inf|/S|Install"}));
  host.calls.clear();
  // Only the second Presetup line starts a program, passed as written rather than through
  // fullPath.
  run("Presetup=missing\nPresetup=setup", PassPresetup);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"presetup:setup|/S"}));
}

TEST_F(InstallScriptTest, Shortcuts) {
  struct Case {
    const char* value;
    std::vector<std::string> calls;
  };
  // Fields: folder letter in either case, target with arguments, subfolder, description, link
  // name, icon. The link name defaults to the target's file name plus .lnk and gets .lnk added
  // when missing; folders are created for the link and its folder is notified with a trailing
  // backslash.
  host.existing = {"prog.exe", "My Prog.exe", "tool"};
  // Folder 11 already ends in a backslash, which the link path does not double.
  host.specialFolders[11] = "C:\\Start\\";
  const Case cases[] = {
      {"D,prog.exe",
       {"folders:C:\\Desktop\\prog.exe.lnk",
        "link:C:\\Dest\\prog.exe|C:\\Desktop\\prog.exe.lnk|(none)|(none)|(none)", "notify:C:\\Desktop\\"}},
      {"P,prog.exe -x  y,Group,Runs it,Runner,icon.ico",
       {"folders:C:\\Programs\\Group\\Runner.lnk",
        "link:C:\\Dest\\prog.exe|C:\\Programs\\Group\\Runner.lnk|Runs it|-x  y|icon.ico",
        "notify:C:\\Programs\\Group\\"}},
      {"s,tool/q,,,Tool.LNK",
       {"folders:C:\\Start\\Tool.LNK", "link:C:\\Dest\\tool|C:\\Start\\Tool.LNK|(none)|/q|(none)",
        "notify:C:\\Start\\"}},
      // The longest existing leading part is the target.
      {"x,My Prog.exe /a b",
       {"folders:C:\\Desktop\\My Prog.exe.lnk",
        "link:C:\\Dest\\My Prog.exe|C:\\Desktop\\My Prog.exe.lnk|(none)|/a b|(none)",
        "notify:C:\\Desktop\\"}},
      // A quoted target (doubled quotes survive the field split).
      {"D,\"\"\"sub\\a b.exe\"\" -z\"",
       {"folders:C:\\Desktop\\a b.exe.lnk",
        "link:C:\\Dest\\sub\\a b.exe|C:\\Desktop\\a b.exe.lnk|(none)| -z|(none)", "notify:C:\\Desktop\\"}},
      // A lone quote: no text after it, nothing read beyond it.
      {"D,\"",
       {"folders:C:\\Desktop\\.lnk", "link:C:\\Dest\\|C:\\Desktop\\.lnk|(none)|(none)|(none)",
        "notify:C:\\Desktop\\"}},
      // An unresolved special folder makes no link.
      {"T,prog.exe", {}},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    run(std::string("Shortcut=") + c.value, PassShortcut);
    EXPECT_EQ(host.calls, c.calls) << c.value;
  }
}

TEST_F(InstallScriptTest, DeleteLimits) {
  struct Case {
    const char* value;
    bool inside;
  };
  // Wildcards and a name with .. inside it stay in; empty text, a .. part, a dots-only or
  // blank-padded part, and rooted, drive and stream names do not.
  const Case cases[] = {
      {"*.txt", true},  {"sub\\*", true},       {"a..b", true},      {".\\x", true},    {"", false},
      {"..\\x", false}, {"sub\\..\\..", false}, {"...", false},      {".. \\x", false}, {"\\Windows", false},
      {"/etc", false},  {"C:\\x", false},       {"x:stream", false},
  };
  for (const Case& c : cases) EXPECT_EQ(deleteValueStaysInside(c.value), c.inside) << c.value;

  struct RootCase {
    const char* current;
    const char* value;
    bool stops;
  };
  // Only wildcard values stop, and only at a root: a drive root, a backslash-rooted folder, or a
  // share root with or without its backslash; a folder below a root or a plain name goes ahead.
  const RootCase roots[] = {
      {"C:\\", "*", true},           {"C:\\", "Folder", false},
      {"C:\\A", "*", false},         {"\\x", "*", true},
      {"C:\\AB", "*", false},        {"\\\\srv\\share\\", "*", true},
      {"\\\\srv\\share", "?", true}, {"\\\\srv\\share\\x", "*", false},
  };
  for (const RootCase& c : roots) EXPECT_EQ(deleteStopsAtFolder(c.current, c.value), c.stops) << c.current;
}

TEST_F(InstallScriptTest, DeleteRemovesMatchesInTheDestination) {
  // Works on real files, so the fake is switched to realFiles and current points at the scratch
  // folder in backslash form.
  ScratchFolder scratch("zoq-script");
  ASSERT_FALSE(scratch.root.empty());
  namespace fs = std::filesystem;
  fs::create_directories(scratch.path / "dest" / "old" / "deep");
  for (const char* name : {"a.txt", "b.txt", "keep.dat", "old/deep/f.txt"}) {
    std::ofstream(scratch.path / "dest" / name) << "x";
  }
  std::ofstream(scratch.path / "outside.txt") << "x";
  host.realFiles = true;
  host.current = scratch.root + "\\dest";
  // *.txt removes a.txt and b.txt, old goes as a whole tree, and ..\*.txt is refused, so
  // outside.txt stays.
  run("Delete=*.txt\nDelete=old\nDelete=..\\*.txt", PassDelete);
  EXPECT_FALSE(fs::exists(scratch.path / "dest" / "a.txt"));
  EXPECT_FALSE(fs::exists(scratch.path / "dest" / "b.txt"));
  EXPECT_FALSE(fs::exists(scratch.path / "dest" / "old"));
  EXPECT_TRUE(fs::exists(scratch.path / "dest" / "keep.dat"));
  EXPECT_TRUE(fs::exists(scratch.path / "outside.txt"));
  run("Delete=*.txt", PassSettings);  // not its pass
  EXPECT_TRUE(fs::exists(scratch.path / "dest" / "keep.dat"));
}

TEST_F(InstallScriptTest, DeleteMovesAsideAFileInUse) {
  ScratchFolder scratch("zoq-script");
  ASSERT_FALSE(scratch.root.empty());
  namespace fs = std::filesystem;
  // busy.dll.0.tmp already exists, so the first free name for moving aside is .1.tmp; the second
  // round finds .1.tmp taken and uses .2.tmp.
  std::ofstream(scratch.path / "busy.dll") << "x";
  std::ofstream(scratch.path / "busy.dll.0.tmp") << "x";
  host.realFiles = true;
  host.current = scratch.root;
  const std::string busy = scratch.root + "\\busy.dll";
  // deleteFile fails for busy.dll, so Delete moves it aside instead.
  host.undeletable.insert(busy);
  for (int nt : {6, 0}) {
    host.nt = nt;
    host.calls.clear();
    run("Delete=busy.dll", PassDelete);
    const std::string aside = busy + (nt == 6 ? ".1.tmp" : ".2.tmp");
    std::vector<std::string> expected = {"move:" + busy + ">" + aside};
    if (nt != 0) expected.push_back("reboot:" + aside);
    EXPECT_EQ(host.calls, expected);
    std::ofstream(scratch.path / "busy.dll") << "x";  // it comes back for the next round
  }
}

}  // namespace
}  // namespace zoq
