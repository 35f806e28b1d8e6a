// Coverage of a message file. Dialog templates are read in their extended form
// (version 1, signature 0xFFFF), the only one our resource script makes: the
// header, menu, class, title and, with DS_SETFONT, the font; then per control,
// aligned to four bytes, its fixed part, class, text and creation data. Strings
// come in blocks of sixteen counted UTF-16 texts; block b holds ids 16(b-1)...
#include "pack/translation_coverage.h"

#include <ctype.h>

#include <map>
#include <set>

#include "fs/text_conv.h"
#include "pack/pe_image.h"

namespace zoq {

namespace {

constexpr u16 ResourceDialog = 5, ResourceString = 6;
constexpr u32 DsSetFont = 0x40;
const char StringTableSection[] = "messages";

class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<u8>& data) : data(data) {}
  bool ok() const { return good; }
  u32 u16At() {
    if (at + 2 > data.size()) return good = false, 0;
    const u32 v = u32(data[at] | data[at + 1] << 8);
    at += 2;
    return v;
  }
  u32 u32At() { return u16At() | u16At() << 16; }
  void skip(size_t n) { at = at + n <= data.size() ? at + n : (good = false, data.size()); }
  void align4() { skip((4 - at % 4) % 4); }
  // A zero-terminated UTF-16 text, or an ordinal (0xFFFF and a number), as ANSI.
  std::string textOrOrdinal() {
    std::vector<wchar16> units;
    u32 u = u16At();
    if (u == 0xFFFF) {
      u16At();
      return "";
    }
    for (; good && u != 0; u = u16At()) units.push_back(wchar16(u));
    units.push_back(0);
    std::vector<char> ansi(units.size() * 2 + 1);
    wideToAnsi(units.data(), ansi.data(), int(ansi.size()));
    return ansi.data();
  }

 private:
  const std::vector<u8>& data;
  size_t at = 0;
  bool good = true;
};

void dialogTexts(const Resource& r, std::vector<ModuleText>& out) {
  std::vector<wchar16> units(r.name.name.begin(), r.name.name.end());
  units.push_back(0);
  std::vector<char> name(units.size() * 2 + 1);
  wideToAnsi(units.data(), name.data(), int(name.size()));
  TemplateReader t(r.data);
  if (t.u16At() != 1 || t.u16At() != 0xFFFF) return;
  t.skip(8);
  const u32 style = t.u32At();
  const u32 items = t.u16At();
  t.skip(8);
  t.textOrOrdinal();  // menu
  t.textOrOrdinal();  // class
  std::vector<ModuleText> found;
  const std::string title = t.textOrOrdinal();
  if (!title.empty()) found.push_back({name.data(), title});
  if (style & DsSetFont) {
    t.skip(6);
    t.textOrOrdinal();
  }
  for (u32 i = 0; i < items && t.ok(); i++) {
    t.align4();
    t.skip(24);
    t.textOrOrdinal();  // class
    const std::string text = t.textOrOrdinal();
    t.skip(t.u16At());
    if (!text.empty()) found.push_back({name.data(), text});
  }
  if (t.ok()) out.insert(out.end(), found.begin(), found.end());
}

void stringTexts(const Resource& r, std::vector<ModuleText>& out) {
  TemplateReader t(r.data);
  for (int i = 0; i < 16 && t.ok(); i++) {
    const u32 length = t.u16At();
    std::vector<wchar16> units;
    for (u32 k = 0; k < length && t.ok(); k++) units.push_back(wchar16(t.u16At()));
    if (units.empty() || !t.ok()) continue;
    units.push_back(0);
    std::vector<char> ansi(units.size() * 2 + 1);
    wideToAnsi(units.data(), ansi.data(), int(ansi.size()));
    out.push_back({StringTableSection, ansi.data()});
  }
}

// The text as a message file writes it: line breaks and tabs escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : std::string(1, c);
  return out;
}

// The text as a reader sees it: no '&' access-key marks, lower case.
std::string plain(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '&') out += char(tolower(u8(c)));
  return out;
}

}  // namespace

std::vector<ModuleText> moduleTexts(const std::vector<u8>& module) {
  std::vector<ModuleText> out;
  PeImage pe;
  if (!pe.read(module)) return out;
  for (const Resource& r : pe.resources) {
    if (r.type.id == ResourceDialog && r.type.name.empty() && !r.name.name.empty()) dialogTexts(r, out);
    if (r.type.id == ResourceString && r.type.name.empty()) stringTexts(r, out);
  }
  return out;
}

CoverageReport translationCoverage(const MessageFile& file, const std::vector<ModuleText>& texts) {
  CoverageReport report;
  std::set<std::pair<std::string, std::string>> translated;
  for (const MessageEntry& e : file.entries) {
    // The dialog scale and the reading order are settings, not texts.
    if (e.section == "LTR" || e.english.empty()) continue;
    translated.insert({e.section, e.english});
    bool known = false;
    const ModuleText* near = nullptr;
    for (const ModuleText& t : texts) {
      if (t.section != e.section) continue;
      known = known || t.text == e.english;
      if (plain(t.text) == plain(e.english)) near = &t;
    }
    if (known) continue;
    std::string why =
        "[" + e.section + "] \"" + e.english + "\" is no text of the module, so it stays untranslated";
    if (near != nullptr) why += "; the module's text is \"" + near->text + "\"";
    report.unknownKeys.push_back({e.line, why});
  }
  std::set<std::pair<std::string, std::string>> listed;
  for (const ModuleText& t : texts) {
    if (translated.count({t.section, t.text}) || !listed.insert({t.section, t.text}).second) continue;
    report.untranslated.push_back("[" + t.section + "] " + escaped(t.text));
  }
  return report;
}

}  // namespace zoq
