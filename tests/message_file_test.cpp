/*
 * Tests the message file reader, which turns text of key=value lines and [SECTION] headers into a
 * block ending in one zero byte, and the module that translates through that block. The fixture
 * hands each block to the module with setMessageBlock and decideReadingOrder and clears it in
 * TearDown, so no test sees another's table. Other tests check the block's byte layout, that
 * loadMessageBlock finds the block behind an executable up to MessageMarkerLastOffset, and that
 * every malformed file fails with its line, a message naming the fault and an empty block.
 */
#include "pack/message_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "archive/block_format.h"
#include "fs/message_ids.h"
#include "test_env.h"
#include "ui/message_table.h"

namespace zoq {
namespace {

// Every byte of the string is passed, byte order marks and embedded zeros included, so the UTF-16
// test can pass its zero bytes.
bool read(const std::string& text, MessageFile& out) {
  return readMessageFile(reinterpret_cast<const u8*>(text.data()), text.size(), out);
}

// The block as the module takes it: everything up to the zero byte.
class MessageFileTest : public ::testing::Test {
 protected:
  void TearDown() override { clearMessageBlock(); }
  // A failed ASSERT here ends only this helper, yet still fails the test; the message shows where
  // the reader stopped.
  void load(const std::string& text) {
    MessageFile file;
    ASSERT_TRUE(read(text, file)) << "line " << file.errorLine << ": " << file.error;
    ASSERT_EQ(file.block.back(), 0);
    setMessageBlock(file.block.data(), int(file.block.size()));
    decideReadingOrder(false);
  }
  // Messages take MessageKind with no context, while dialog texts need DialogKind and their
  // section name, as the calls below show.
  std::string translate(const char* text, char kind = MessageKind, const char* context = nullptr) {
    char out[DialogTextSize];
    translateText(text, out, sizeof(out), kind, context);
    return out;
  }
};

TEST_F(MessageFileTest, TranslationsReachTheModuleThroughTheBlock) {
  // The input mixes CRLF and LF endings, a UTF-8 mark, a comment, blank and whitespace-only lines,
  // several escapes and a scale line; the expectations below trace how each is read.
  load(
      "\xEF\xBB\xBF# German\r\n"
      "Error=Fehler\r\n"
      "Extracting %s=Entpacke %s\n"
      "\n"
      "   \t\n"
      "Errors encountered while performing the operation\\nLook at the information window for more "
      "details=Fehler\\naufgetreten\n"
      "Close=Schlie\xC3\x9F"
      "en\n"
      "[STARTDLG]\n"
      "Install=\"Los\" \\\\ a=b\ttab\n"
      "Bro&wse...=&Suchen \\= \\# \\[\n"
      "=120*100\n"
      "[LICENSEDLG]\n"
      "Install=Other context\n"
      "\\[x\\=y=bracket\n");
  EXPECT_EQ(translate("Error"), "Fehler");
  EXPECT_EQ(translate("Extracting %s"), "Entpacke %s");
  EXPECT_EQ(
      translate("Errors encountered while performing the operation\nLook at the information window for more "
                "details"),
      "Fehler\naufgetreten");
  EXPECT_EQ(translate("Close"),
            "Schlie\xDF"
            "en");  // UTF-8 in the file, the ANSI code page (1252) in the block
  // Only the first unescaped '=' splits the line: quotes, a tab and a later '=' stay in the value,
  // and a doubled backslash becomes one.
  EXPECT_EQ(translate("Install", DialogKind, "STARTDLG"), "\"Los\" \\ a=b\ttab");
  EXPECT_EQ(translate("Bro&wse...", DialogKind, "STARTDLG"), "&Suchen = # [");
  EXPECT_EQ(translate("Install", DialogKind, "LICENSEDLG"), "Other context");
  // The escaped bracket and equals sign make the key "[x=y", so the split falls on the last '='.
  EXPECT_EQ(translate("[x=y", DialogKind, "LICENSEDLG"), "bracket");
  EXPECT_EQ(translate("Install"), "Install");  // a message, not the dialog text
  // The empty key with "120*100" sets the STARTDLG scale; LICENSEDLG has no such line.
  const DialogScale scale = dialogScale("STARTDLG");
  EXPECT_EQ(scale.horizontal, 120);
  EXPECT_EQ(scale.vertical, 100);
  EXPECT_FALSE(dialogScale("LICENSEDLG").on());
  EXPECT_FALSE(messageTable().rtl);
}

TEST_F(MessageFileTest, RightToLeftSwitch) {
  load("[LTR]\nLTR=RTL\n");
  EXPECT_TRUE(messageTable().rtl);
}

TEST_F(MessageFileTest, Utf16WithItsMark) {
  // Each ASCII byte followed by a zero gives UTF-16 little-endian text behind the FF FE mark.
  const std::string utf8 = "Error=Fehler\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : utf8) utf16 += std::string(1, c) + '\0';
  load(utf16);
  EXPECT_EQ(translate("Error"), "Fehler");
}

TEST_F(MessageFileTest, BlockLayout) {
  MessageFile file;
  ASSERT_TRUE(read("Error=Fehler\n[STARTDLG]\n=120*100\n", file));
  EXPECT_EQ(file.translations, 2);
  char first[32];
  // Eight hex digits, '=', the quoted "Fehler" and CRLF make 19 characters; the header line
  // "***messages**\r\n" makes 15.
  snprintf(first, sizeof(first), "%08x=\"Fehler\"\r\n", unsigned(messageKey(MessageKind, nullptr, "Error")));
  const std::string block(file.block.begin(), file.block.end());
  EXPECT_EQ(block.substr(0, 15 + 19), std::string("***messages**\r\n") + first);
  EXPECT_EQ(block.back(), '\0');
  // The zero byte appears only once, at the end.
  EXPECT_EQ(block.find('\0'), block.size() - 1);
  for (u8 c : file.block) EXPECT_TRUE(c == 0 || c == '\r' || c == '\n' || c >= 0x20) << int(c);
}

// The tool refuses a module longer than MessageMarkerLastOffset: the module's own
// search must find a block right behind a module of that length and miss it one
// byte further on. The block ends at its zero byte, before the archive's bytes.
TEST_F(MessageFileTest, TheModuleFindsTheBlockUpToTheToolsLimit) {
  MessageFile file;
  ASSERT_TRUE(read("Error=Fehler\n", file));
  ScratchFolder scratch("zoq-message-file");
  ASSERT_FALSE(scratch.root.empty());
  u8 marker[MarkerSize];
  copyArchiveMarker(marker);
  const std::string block(file.block.begin(), file.block.end());
  const std::string archive = std::string(reinterpret_cast<const char*>(marker), MarkerSize) + "archive data";
  // With extra 0 the block starts exactly at MessageMarkerLastOffset; with extra 1 it starts one
  // byte later and must be missed.
  for (int extra = 0; extra <= 1; extra++) {
    // The string path and scratch.path with the same file name are meant to reach the same file.
    const std::string path = scratch.root + "\\setup" + std::to_string(extra) + ".exe";
    std::ofstream(scratch.path / ("setup" + std::to_string(extra) + ".exe"), std::ios::binary)
        << std::string(size_t(MessageMarkerLastOffset + extra), 'M') << block << archive;
    EXPECT_EQ(loadMessageBlock(path.c_str(), nullptr, false), extra == 0) << extra;
    if (extra == 0) {
      // The loaded table counts the block without its closing zero.
      EXPECT_EQ(size_t(messageTable().size), block.size() - 1);
    }
    char out[MessageTextSize];
    loadMessage(int(Msg::Error), out, sizeof(out));
    // When no block loads, the message keeps its untranslated text.
    EXPECT_STREQ(out, extra == 0 ? "Fehler" : "Error");
  }
}

TEST(MessageFileErrors, EachFaultNamesItsLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"Error=Fehler\nno equals sign\n", 2, "is neither"},
      {"Eror=Fehler\n", 1, "no message of the installer"},
      {"=leer\n", 1, "no message of the installer"},
      {"Extracting %s=Entpacke\n", 1, "%s"},
      {"Error=Fehler %s\n", 1, "%s"},
      {"Error=Fehler\n\nError=Irrtum\n", 3, "line 1 translates already"},
      {"[STARTDLG]\nInstall=a\n[messages]\n[STARTDLG]\nInstall=b\n", 5, "line 2 translates already"},
      {"[STARTDIALOG]\n", 1, "unknown section [STARTDIALOG]"},
      {"[STARTDLG\n", 1, "no [SECTION] header"},
      {"Error=Feh\\ler\n", 1, "backslash"},
      {"Error=Fehler\\\n", 1, "backslash"},
      {"Error=Fe\x01hler\n", 1, "control character"},
      {"Error=\xE6\x97\xA5\n", 1, "code page 1252 lacks"},
      {"Error=\xFF\n", 0, "not UTF-8"},
      {"[STARTDLG]\n=120\n", 2, "=H*V"},
      {"[STARTDLG]\n=120*0\n", 2, "=H*V"},
      {"[STARTDLG]\n=120* 90\n", 2, "=H*V"},
      {"[STARTDLG]\n=20000*100\n", 2, "=H*V"},
      {"[LTR]\nLTR=rtl\n", 2, "LTR=RTL"},
      {"[LTR]\nInstall=RTL\n", 2, "LTR=RTL"},
      {"# only a comment\n\n", 0, "no translations"},
      {"", 0, "no translations"},
  };
  for (const Case& c : cases) {
    MessageFile file;
    EXPECT_FALSE(read(c.text, file)) << c.text;
    EXPECT_EQ(file.errorLine, c.line) << c.text;
    EXPECT_NE(file.error.find(c.says), std::string::npos) << c.text << " -> " << file.error;
    EXPECT_TRUE(file.block.empty()) << c.text;
  }
}

TEST(MessageFileErrors, TextLimits) {
  MessageFile file;
  // Message texts may hold 255 characters and dialog texts 1023; one more fails.
  EXPECT_TRUE(read("Error=" + std::string(255, 'x') + "\n", file));
  EXPECT_FALSE(read("Error=" + std::string(256, 'x') + "\n", file));
  EXPECT_NE(file.error.find("255"), std::string::npos);
  EXPECT_TRUE(read("[STARTDLG]\nInstall=" + std::string(1023, 'x') + "\n", file));
  EXPECT_FALSE(read("[STARTDLG]\nInstall=" + std::string(1024, 'x') + "\n", file));
  // More than the module reads of a block.
  std::string many = "[STARTDLG]\n";
  // Eighty lines of over 1000 bytes push the block past 65536 bytes, although each line is within
  // the dialog limit.
  for (int i = 0; i < 80; i++) many += "Text " + std::to_string(i) + "=" + std::string(1000, 'x') + "\n";
  EXPECT_FALSE(read(many, file));
  EXPECT_EQ(file.errorLine, 0);
  EXPECT_NE(file.error.find("65536"), std::string::npos) << file.error;
}

}  // namespace
}  // namespace zoq
