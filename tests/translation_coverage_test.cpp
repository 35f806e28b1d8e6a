/*
 * Checks that moduleTexts gathers the texts a PE module carries in its dialog and string-table
 * resources, and that translationCoverage checks a message file against them. The dialog and
 * strings helpers hand-build extended dialog templates and string-table blocks in UTF-16LE.
 * PeFixture then packs them into a module. Each text is tagged with its section: the dialog's
 * resource name, or "messages" for the string table. Corrupted copies of the module must be read
 * without stepping outside their bytes.
 */
#include "pack/translation_coverage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_fixture.h"

namespace zoq {
namespace {

using F = PeFixture;

// Writes ASCII as UTF-16LE units followed by a zero unit.
void text16(std::vector<u8>& b, const char* s) {
  for (; *s; s++) b.insert(b.end(), {u8(*s), 0});
  b.insert(b.end(), {0, 0});
}
// Controls in an extended template start on a 4-byte boundary.
void align4(std::vector<u8>& b) {
  while (b.size() % 4) b.push_back(0);
}

// An extended dialog template with a font, a title and controls.
std::vector<u8> dialog(const char* title, const std::vector<const char*>& controls) {
  std::vector<u8> b = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};  // DS_SETFONT
  // The control count goes in as one low byte, so a dialog here holds fewer than 256 controls, and
  // the dialog's position and size are all zero.
  b.insert(b.end(), {u8(controls.size()), 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.insert(b.end(), {0, 0, 0, 0});  // no menu, no class
  text16(b, title);
  // Point size 8, weight 0, then the italic and charset bytes ahead of the face name.
  b.insert(b.end(), {8, 0, 0, 0, 0, 1});
  text16(b, "MS Sans Serif");
  for (const char* c : controls) {
    align4(b);
    // Help id, extended style, style, the four coordinates and the control id, all zero.
    b.insert(b.end(), 24, 0);
    b.insert(b.end(), {0xFF, 0xFF, 0x80, 0});  // the button class by its number
    text16(b, c);
    // A zero count of creation data ends the control.
    b.insert(b.end(), {0, 0});
  }
  return b;
}

// A string-table block: sixteen counted texts, the empty ones as a zero count.
std::vector<u8> strings(const std::vector<const char*>& texts) {
  std::vector<u8> b;
  for (size_t i = 0; i < 16; i++) {
    const char* t = i < texts.size() ? texts[i] : "";
    // Each entry is a 16-bit unit count with no terminator. The count is written as one byte, so
    // each text must stay under 256 characters.
    b.insert(b.end(), {u8(strlen(t)), 0});
    for (const char* p = t; *p; p++) b.insert(b.end(), {u8(*p), 0});
  }
  return b;
}

std::vector<u8> module() {
  // The empty control text does not appear in the expected list. The repeated "Install" appears
  // twice, so moduleTexts keeps duplicates.
  Resource start = F::resource(5, 0, dialog("Setup", {"Bro&wse...", "Install", "", "Install"}));
  start.name.name = u"STARTDLG";
  Resource licence = F::resource(5, 0, dialog("License", {"Accept"}));
  licence.name.name = u"LICENSEDLG";
  // Only entries 6 and 7 hold text; the empty entries give no texts.
  return F::with({start, licence, F::resource(6, 8, strings({"", "", "", "", "", "", "Error", "Close"}))});
}

TEST(TranslationCoverage, TheModulesTextsComeFromItsResources) {
  std::vector<std::string> found;
  for (const ModuleText& t : moduleTexts(module())) found.push_back(t.section + ":" + t.text);
  // LICENSEDLG comes ahead of STARTDLG even though it is added second, and the string table's
  // texts come last.
  EXPECT_EQ(found, (std::vector<std::string>{"LICENSEDLG:License", "LICENSEDLG:Accept", "STARTDLG:Setup",
                                             "STARTDLG:Bro&wse...", "STARTDLG:Install", "STARTDLG:Install",
                                             "messages:Error", "messages:Close"}));
  // Bytes that are no module give no texts rather than a failure.
  EXPECT_TRUE(moduleTexts(std::vector<u8>(100, 'x')).empty());
}

TEST(TranslationCoverage, DamagedTemplatesAreReadWithinBounds) {
  const std::vector<u8> good = module();
  // Each resource byte is inverted on its own in a fresh copy of the module.
  for (size_t at = F::RsrcRaw; at < good.size(); at++) {
    std::vector<u8> b = good;
    b[at] ^= 0xFF;
    moduleTexts(b);  // any answer will do; ASan watches the reads
  }
}

TEST(TranslationCoverage, UnknownKeysAndUntranslatedTexts) {
  const std::string text =
      "Error=Fehler\n[STARTDLG]\nBrowse...=Durchsuchen...\nInstall=Installieren\n=120*100\nSetuP=x\n"
      "[LTR]\nLTR=RTL\n";
  MessageFile file;
  ASSERT_TRUE(readMessageFile(reinterpret_cast<const u8*>(text.data()), text.size(), file)) << file.error;
  const CoverageReport report = translationCoverage(file, moduleTexts(module()));
  ASSERT_EQ(report.unknownKeys.size(), 2u);
  EXPECT_EQ(report.unknownKeys[0].first, 3);
  EXPECT_EQ(
      report.unknownKeys[0].second,
      "[STARTDLG] \"Browse...\" is no text of the module, so it stays untranslated; the module's text is "
      "\"Bro&wse...\"");
  EXPECT_EQ(report.unknownKeys[1].first, 6);
  EXPECT_EQ(report.unknownKeys[1].second,
            "[STARTDLG] \"SetuP\" is no text of the module, so it stays untranslated; the module's text is "
            "\"Setup\"");
  // Each text once; the scale and the reading order are no texts.
  EXPECT_EQ(report.untranslated,
            (std::vector<std::string>{"[LICENSEDLG] License", "[LICENSEDLG] Accept", "[STARTDLG] Setup",
                                      "[STARTDLG] Bro&wse...", "[messages] Close"}));
}

}  // namespace
}  // namespace zoq
