/*
 * Tests the message table, a text block that starts with a marker line and holds one entry per
 * line: eight hex digits of a CRC-32 key, an equals sign and a quoted translation. The block is
 * either set in memory or found inside a module file ahead of the archive marker. Lookups hash the
 * kind, the optional dialog context and the English text, and fall back to the English text when
 * no entry matches. The same block supplies string-table messages, the reading order and
 * per-dialog size percentages. The block and the string-table hook are global, so TearDown clears
 * both after every test.
 */
#include "ui/message_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive/block_format.h"
#include "crypt/crc32.h"
#include "fs/message_ids.h"
#include "test_env.h"

namespace zoq {
namespace {

// Produces the key as the block spells it: eight zero-padded lowercase hex digits, plus the
// terminator, in a 16-byte buffer.
std::string key(char kind, const char* context, const char* text) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%08x", unsigned(messageKey(kind, context, text)));
  return buf;
}

// The translation goes in unescaped, so callers write backslash escapes exactly as they must
// appear in the block.
std::string entry(char kind, const char* context, const char* english, const std::string& translation) {
  return key(kind, context, english) + "=\"" + translation + "\"\r\n";
}

// The block has to start with this exact line; MarkerSearch shows that a variant with two leading
// asterisks is not found.
const char Marker[] = "***messages**";

class MessageTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    clearMessageBlock();
    setStringTableLookup(nullptr);
  }
  // Prepends the marker line, because a block without it is not taken as a message block.
  void useBlock(const std::string& entries) {
    const std::string block = std::string(Marker) + "\r\n" + entries;
    setMessageBlock(reinterpret_cast<const u8*>(block.data()), int(block.size()));
  }
  // Defaults to a message with no dialog context, the most common lookup.
  std::string translate(const char* text, char kind = MessageKind, const char* context = nullptr) {
    char out[DialogTextSize];
    translateText(text, out, sizeof(out), kind, context);
    return out;
  }
};

// The key is the CRC-32 of the kind character, then the context if any, then the text. A null
// context and an empty context hash alike, and even empty text yields a full eight-digit key.
TEST_F(MessageTableTest, KeysAreTheCrcOfKindContextAndText) {
  const std::string s = "sError";
  EXPECT_EQ(messageKey('s', nullptr, "Error"), crc32(s.data(), s.size()));
  const std::string d = "$STARTDLGInstall";
  EXPECT_EQ(messageKey('$', "STARTDLG", "Install"), crc32(d.data(), d.size()));
  EXPECT_EQ(messageKey('$', "", "x"), messageKey('$', nullptr, "x"));
  EXPECT_EQ(key('s', nullptr, "").size(), 8u);
}

TEST_F(MessageTableTest, TranslationsByKey) {
  useBlock(entry('s', nullptr, "Error", "Fehler") +                             // a message
           entry('$', "STARTDLG", "Install", "Installieren") +                  // a dialog text
           entry('s', nullptr, "Close", "Two\\nlines \\\"q\\\" \\t\\\\ \\x") +  // escapes
           entry('s', nullptr, "bytes", "first") + entry('s', nullptr, "bytes", "second") +
           key('s', nullptr, "All files") + " \"no equals sign\"\r\n" + key('s', nullptr, "Next volume") +
           "=\"cut\r\nrest\"\r\n" + "junk line\r\n\r\n\n" +
           entry('s', nullptr, "modified on", "spät \"quoted\" end"));
  struct Case {
    const char* text;
    char kind;
    const char* context;
    const char* result;
  };
  // Kind and context are both part of the key, so "Install" under another dialog, or as a plain
  // message, stays English.
  const Case cases[] = {
      {"Error", 's', nullptr, "Fehler"},
      {"Install", '$', "STARTDLG", "Installieren"},
      {"Install", '$', "LICENSEDLG", "Install"},
      {"Install", 's', nullptr, "Install"},
      {"Close", 's', nullptr, "Two\nlines \"q\" \t\\ \\x"},
      {"bytes", 's', nullptr, "first"},
      {"All files", 's', nullptr, "All files"},
      {"Next volume", 's', nullptr, "cut"},
      {"modified on", 's', nullptr, "spät \"quoted\" end"},
      {"Untranslated", 's', nullptr, "Untranslated"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate(c.text, c.kind, c.context), c.result) << c.text;

  // In place, and never beyond the output's capacity.
  char text[DialogTextSize] = "Error";
  // Source and destination may be the same buffer.
  translateText(text, text, sizeof(text), MessageKind, nullptr);
  EXPECT_STREQ(text, "Fehler");
  // A four-byte output takes three characters and the terminator, so "Fehler" becomes "Feh".
  char small[4];
  translateText("Error", small, sizeof(small), MessageKind, nullptr);
  EXPECT_STREQ(small, "Feh");
}

// With no line end after the last entry, at most 255 characters are read, so 300 'w's come back as
// 255. A short value is read whole.
TEST_F(MessageTableTest, ALastEntryWithoutLineEndIsReadUpTo255Characters) {
  useBlock(key('s', nullptr, "Error") + "=\"" + std::string(300, 'w') + "\"");
  EXPECT_EQ(translate("Error"), std::string(255, 'w'));
  useBlock(key('s', nullptr, "Error") + "=\"short\"");
  EXPECT_EQ(translate("Error"), "short");
}

TEST_F(MessageTableTest, LoadMessageTranslatesTheStringTableText) {
  // With no block loaded, loadMessage returns the string table's English text. An unknown id such
  // as 999 gives an empty string.
  EXPECT_EQ(std::string(loadMessage(int(Msg::Error))), "Error");
  useBlock(entry('s', nullptr, "Error", "Fehler"));
  char out[MessageTextSize];
  loadMessage(int(Msg::Error), out, sizeof(out));
  EXPECT_STREQ(out, "Fehler");
  loadMessage(999, out, sizeof(out));
  EXPECT_STREQ(out, "");

  // A translation is never used as a format: a second "%s" and other '%' stay text.
  useBlock(entry('s', nullptr, "Cannot open %s", "%s kann nicht ge%offnet werden %s %d"));
  // Only the first %s is filled with the argument; "%o", the second "%s" and "%d" are copied
  // literally.
  formatLoadedMessage(out, sizeof(out), int(Msg::CannotOpen), "a.txt");
  EXPECT_STREQ(out, "a.txt kann nicht ge%offnet werden %s %d");
  useBlock(entry('s', nullptr, "Error", "Fehler"));

  // The hook replaces the built-in string table: id 126 yields "Error", which the block then
  // translates.
  setStringTableLookup([](int id, char* text, int size) {
    return snprintf(text, size_t(size), "%s", id == 126 ? "Error" : "");
  });
  EXPECT_STREQ(loadMessage(126), "Fehler");

  // Eight results stay valid; the ninth call reuses the first buffer.
  setStringTableLookup(nullptr);
  // With no block, each call returns the plain English text from its own buffer.
  clearMessageBlock();
  const char* first = loadMessage(int(Msg::Close));
  // This call and seven more use all eight rotating buffers, so `first` still reads "Close". The
  // ninth call overwrites it with "Error".
  for (int i = 0; i < 7; i++) loadMessage(int(Msg::Bytes));
  EXPECT_STREQ(first, "Close");
  loadMessage(int(Msg::Error));
  EXPECT_STREQ(first, "Error");
}

TEST_F(MessageTableTest, ReadingOrderAndDialogScaling) {
  // Without a block, decideReadingOrder returns its argument unchanged.
  EXPECT_FALSE(decideReadingOrder(false));
  EXPECT_TRUE(decideReadingOrder(true));
  // Mapping "LTR" to "RTL" under the LTR context forces right-to-left. Dialog entries with empty
  // text carry "horizontal*vertical" percentages.
  useBlock(entry('$', "LTR", "LTR", "RTL") + entry('$', "STARTDLG", "", "120*100") +
           entry('$', "LICENSEDLG", "", "90") + entry('$', "RENAMEDLG", "", "99999999999*-5"));
  EXPECT_TRUE(decideReadingOrder(false));
  EXPECT_TRUE(messageTable().rtl);

  struct Case {
    const char* dialog;
    int horizontal, vertical;
    bool on;
  };
  // "90" has no '*' and leaves the dialog at 100/100, unscaled, just like a dialog with no entry.
  // The oversized "99999999999*-5" ends up as 10000 and 0, and that counts as scaled.
  const Case cases[] = {{"STARTDLG", 120, 100, true},
                        {"LICENSEDLG", 100, 100, false},
                        {"ASKNEXTVOL", 100, 100, false},
                        {"RENAMEDLG", 10000, 0, true}};
  for (const Case& c : cases) {
    DialogScale scale = dialogScale(c.dialog);
    EXPECT_EQ(scale.horizontal, c.horizontal) << c.dialog;
    EXPECT_EQ(scale.vertical, c.vertical) << c.dialog;
    EXPECT_EQ(scale.on(), c.on) << c.dialog;
  }

  // STARTDLG 120*100: wider by a fifth, heights kept.
  const DialogScale scale = dialogScale("STARTDLG");
  int width = 0, height = 0;
  // Width: 400 * 120 / 100 = 480, plus 8 gives 488. Height: 300 at 100 % plus 30 gives 330.
  scaledDialogSize(scale, 400, 300, 8, 30, &width, &height);
  EXPECT_EQ(width, 488);
  EXPECT_EQ(height, 330);
  const ScreenRect dialog = {100, 50, 507, 379};
  const ScreenRect child = {115, 90, 215, 113};
  const ChildPlacement placed = scaledChildPlacement(scale, dialog, child, 9, 27);
  // x: (115 - 100 - 4) = 11, and 11 * 120 / 100 = 13. y is not scaled: 90 - 50 - 27 = 13. Width:
  // the inclusive span 215 - 115 + 1 = 101, scaled to 121. Height: 113 - 90 + 1 = 24.
  EXPECT_EQ(placed.x, (115 - 100 - 4) * 120 / 100);
  EXPECT_EQ(placed.y, 90 - 50 - 27);
  EXPECT_EQ(placed.width, 101 * 120 / 100);
  EXPECT_EQ(placed.height, 24);
  // Truncation toward zero for a child left of the frame.
  const ChildPlacement left = scaledChildPlacement(scale, dialog, ScreenRect{101, 50, 110, 60}, 9, 0);
  // 101 - 100 - 4 = -3, and -3 * 120 / 100 = -3.6, which truncates to -3 rather than -4.
  EXPECT_EQ(left.x, -3 * 120 / 100);
}

TEST_F(MessageTableTest, UnescapingTheBlock) {
  std::string raw = "a\\nb\r\nc\\rd\ne\\\\f\\\"g\\zh";
  raw += '\0';
  raw += "after zero";
  std::vector<char> text(raw.begin(), raw.end());
  const int n = unescapeMessageBlock(text.data(), int(text.size()));
  EXPECT_EQ(std::string(text.data(), size_t(n)), "a\nb\f\fc\rd\fe\\f\"g\\zh");
  EXPECT_EQ(text[size_t(n)], 0);
  char trailing[] = "x\\";
  // A lone backslash at the very end is kept, and the length stays 2.
  EXPECT_EQ(unescapeMessageBlock(trailing, 2), 2);
  EXPECT_STREQ(trailing, "x\\");
}

TEST_F(MessageTableTest, MarkerSearch) {
  u8 archive[MarkerSize];
  copyArchiveMarker(archive);
  auto bytes = [](const std::string& s) { return std::vector<u8>(s.begin(), s.end()); };
  std::vector<u8> buf = bytes(std::string(100, 'x') + Marker + std::string(16, ' '));
  // The result is the marker's offset. -1 means no marker. -2 means the archive marker comes
  // first.
  EXPECT_EQ(findMessageMarker(buf.data(), int(buf.size())), 100);
  buf = bytes(std::string(100, 'x') + "**messages**" + std::string(16, ' '));  // two '*' only
  EXPECT_EQ(findMessageMarker(buf.data(), int(buf.size())), -1);
  buf = bytes(std::string(10, 'x'));
  buf.insert(buf.end(), archive, archive + MarkerSize);
  const std::vector<u8> after = bytes(std::string(Marker) + std::string(16, ' '));
  buf.insert(buf.end(), after.begin(), after.end());
  EXPECT_EQ(findMessageMarker(buf.data(), int(buf.size())), -2);
  // Offsets past size - 16 are not tested.
  buf = bytes(std::string(4, 'x') + Marker);
  // The marker must have 16 bytes after it; here it ends the buffer, so -1.
  EXPECT_EQ(findMessageMarker(buf.data(), int(buf.size())), -1);
}

TEST_F(MessageTableTest, LoadingTheBlockFromTheModuleFile) {
  ScratchFolder scratch("zoq-messages");
  ASSERT_FALSE(scratch.root.empty());
  u8 archive[MarkerSize];
  copyArchiveMarker(archive);
  const std::string image(20000, 'M');
  const std::string block = std::string(Marker) + "\r\n" + entry('s', nullptr, "Error", "Fehler");
  const std::string archiveBytes(reinterpret_cast<const char*>(archive), MarkerSize);
  auto write = [&](const char* name, const std::string& content) {
    std::ofstream(scratch.path / name, std::ios::binary) << content;
    return scratch.root + "\\" + name;
  };
  struct Case {
    const char* name;
    std::string content;
    bool found;
  };
  // A block is found only ahead of the archive data and within the read limit. Behind the archive
  // marker, or after 64 reads of filler, it is missed.
  const Case cases[] = {
      {"before.exe", image + block + archiveBytes + "archive data", true},
      // The marker straddles two reads: reads overlap by 16 bytes.
      {"straddle.exe", std::string(8192 - 5, 'M') + block + archiveBytes, true},
      {"behind.exe", image + archiveBytes + block, false},
      {"none.exe", image, false},
      {"far.exe", std::string(64 * 8192, 'M') + block, false},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.content);
    // A failed load leaves no block, so Msg::Error stays English.
    EXPECT_EQ(loadMessageBlock(path.c_str(), nullptr, false), c.found) << c.name;
    char out[MessageTextSize];
    loadMessage(int(Msg::Error), out, sizeof(out));
    EXPECT_STREQ(out, c.found ? "Fehler" : "Error") << c.name;
  }
  // A bare name lies beside the module.
  write("lang.dat", block);
  const std::string module = scratch.root + "\\setup.exe";
  // A bare file name is looked up in the module's folder.
  EXPECT_TRUE(loadMessageBlock("lang.dat", module.c_str(), false));
  EXPECT_FALSE(loadMessageBlock((scratch.root + "\\missing.exe").c_str(), nullptr, false));
  // A failed load also drops the block loaded just before.
  EXPECT_EQ(messageTable().block, nullptr);
}

}  // namespace
}  // namespace zoq
