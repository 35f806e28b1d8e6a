// Branding by resource rewriting. The icon file's images become icon resources
// numbered after the module's remaining ones, under the module's group 100 (the
// icon the installer loads and the shell shows). The version information is built
// as the system reads it: nested blocks of length, value length, type, UTF-16 key
// and value, each aligned to four bytes, holding the fixed numeric part, one
// string table (US English, UTF-16) and the translation list.
#include "pack/installer_branding.h"

#include <stdlib.h>
#include <string.h>

#include "app/install_script.h"
#include "fs/text_conv.h"
#include "pack/archive_writer.h"
#include "pack/comment_text.h"
#include "pack/pe_image.h"
#include "ui/message_table.h"

namespace zoq {

// Null-terminated, so the loops in versionResource can both check a key and list every accepted
// key in the error text.
const char* const versionInfoKeys[] = {"FileDescription", "ProductName",    "CompanyName",      "FileVersion",
                                       "ProductVersion",  "LegalCopyright", "OriginalFilename", nullptr};

namespace {

// Only the unnamed group icon with this numeric id is replaced; other groups and their images stay
// untouched.
constexpr u16 IconGroupId = 100;
constexpr u16 VersionId = 1, ManifestId = 1;
// Written both into the string table's key and into the translation list, so the two always agree.
constexpr u16 EnglishUs = 0x0409, Utf16CodePage = 1200;
// Null-terminated list; brandInstallerModule accepts exactly these spellings and rejects any
// other.
const char* const executionLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator", nullptr};
// levelAt searches for this text; the level's value runs from just after it to the next double
// quote.
const char LevelAttribute[] = "requestedExecutionLevel level=\"";

// Little-endian, low byte first; bits above the low 16 are dropped.
void append16(std::vector<u8>& b, u32 v) {
  b.push_back(u8(v));
  b.push_back(u8(v >> 8));
}
// Low half first, so the four bytes come out little-endian.
void append32(std::vector<u8>& b, u32 v) {
  append16(b, v & 0xFFFF);
  append16(b, v >> 16);
}
// Pads with zero bytes to a multiple of four of the vector's own length.
void pad4(std::vector<u8>& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
// Returns an empty string when the text is not valid UTF-8; callers tell that apart from empty
// input by checking the source.
std::u16string utf16(const std::string& utf8) {
  std::vector<wchar16> units;
  if (!decodeUtf8(reinterpret_cast<const u8*>(utf8.data()), utf8.size(), units)) return u"";
  return std::u16string(units.begin(), units.end());
}

// One block of the version information; blocks start four-byte aligned, so
// padding relative to the block is padding relative to the resource.
std::vector<u8> versionBlock(const std::u16string& key, const std::vector<u8>& value, u16 valueLength,
                             bool text, const std::vector<std::vector<u8>>& children) {
  // Six header bytes (length, value length, type) are reserved now and filled in once the block's
  // full size is known.
  std::vector<u8> b(6, 0);
  for (char16_t c : key) append16(b, c);
  // The key ends with a zero unit and is padded, so the value starts four-byte aligned.
  append16(b, 0);
  pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const std::vector<u8>& child : children) {
    pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  // The length covers header, key, value and every child, which is only known after all children
  // are appended.
  b[0] = u8(b.size()), b[1] = u8(b.size() >> 8);
  // Taken from the caller: UTF-16 units with the terminator for a string, byte counts for the
  // fixed part and the translation list.
  b[2] = u8(valueLength), b[3] = u8(valueLength >> 8);
  // Type 1 marks text, 0 binary.
  b[4] = text ? 1 : 0;
  return b;
}

// "1.2.3.4" into the two halves of the numeric version; false without a leading number.
bool numericVersion(const std::string& text, u32& high, u32& low) {
  // Missing parts stay zero, so "1.2.3" gives 1.2.3.0.
  u32 parts[4] = {0, 0, 0, 0};
  const char* p = text.c_str();
  int n = 0;
  while (n < 4 && *p >= '0' && *p <= '9') {
    char* end;
    const unsigned long v = strtoul(p, &end, 10);
    if (v > 0xFFFF) return false;
    parts[n++] = u32(v);
    if (*end != '.') break;
    p = end + 1;
  }
  if (n == 0) return false;
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

// Builds the whole version resource from the pairs in their given order; on any bad key or value
// it sets why, returns false and leaves out unchanged.
bool versionResource(const std::vector<std::pair<std::string, std::string>>& info, std::vector<u8>& out,
                     std::string& why) {
  u32 fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  std::vector<std::vector<u8>> strings;
  for (const auto& kv : info) {
    bool known = false;
    for (const char* const* k = versionInfoKeys; *k != nullptr; k++) known = known || kv.first == *k;
    if (!known) {
      why = "--version-info knows no key '" + kv.first + "'; the keys are";
      for (const char* const* k = versionInfoKeys; *k != nullptr; k++) why += std::string(" ") + *k;
      return false;
    }
    // Only these two keys also feed the numeric version; a repeated key adds a second string entry
    // and its numbers override the earlier ones.
    const bool file = kv.first == "FileVersion", product = kv.first == "ProductVersion";
    if ((file && !numericVersion(kv.second, fileHigh, fileLow)) ||
        (product && !numericVersion(kv.second, productHigh, productLow))) {
      why =
          "--version-info " + kv.first + " must begin with up to four numbers of 0 to 65535, such as 1.2.3.4";
      return false;
    }
    std::u16string value = utf16(kv.second);
    // An empty result from non-empty text can only mean the UTF-8 decoding failed.
    if (value.empty() && !kv.second.empty()) {
      why = "--version-info " + kv.first + " is not UTF-8 text";
      return false;
    }
    std::vector<u8> v;
    for (char16_t c : value) append16(v, c);
    append16(v, 0);
    // Each string becomes a childless text block whose value length counts UTF-16 units including
    // the terminator.
    strings.push_back(versionBlock(utf16(kv.first), v, u16(value.size() + 1), true, {}));
  }
  if (fileHigh == 0 && fileLow == 0) fileHigh = productHigh, fileLow = productLow;
  if (productHigh == 0 && productLow == 0) productHigh = fileHigh, productLow = fileLow;
  std::vector<u8> fixed;
  // Thirteen 32-bit fields of the fixed part; the versions occupy the third to sixth places.
  const u32 fields[13] = {0xFEEF04BD, 0x00010000, fileHigh, fileLow, productHigh, productLow, 0x3F,
                          0,          0x00040004, 1,        0,       0,           0};
  for (u32 f : fields) append32(fixed, f);
  // The table key is the language and code page in hex (0x0409 and 0x04B0, which is 1200),
  // matching the translation list.
  const std::vector<u8> table = versionBlock(u"040904B0", {}, 0, true, strings);
  const std::vector<u8> stringInfo = versionBlock(u"StringFileInfo", {}, 0, true, {table});
  std::vector<u8> translation;
  append16(translation, EnglishUs);
  append16(translation, Utf16CodePage);
  // The four-byte binary value holds the language, then the code page.
  const std::vector<u8> var = versionBlock(u"Translation", translation, 4, false, {});
  const std::vector<u8> varInfo = versionBlock(u"VarFileInfo", {}, 0, true, {var});
  // The root carries the fixed part as its binary value and the two info blocks as children.
  out = versionBlock(u"VS_VERSION_INFO", fixed, u16(fixed.size()), false, {stringInfo, varInfo});
  return true;
}

// The .ico header must have reserved 0, type 1 and at least one image; each 16-byte directory
// entry follows the 6-byte header.
bool replaceIcon(PeImage& pe, const std::vector<u8>& ico, std::string& why) {
  auto get16 = [&](size_t at) { return u32(ico[at] | ico[at + 1] << 8); };
  auto get32 = [&](size_t at) { return get16(at) | get16(at + 2) << 16; };
  if (ico.size() < 6 || get16(0) != 0 || get16(2) != 1 || get16(4) == 0) {
    why = "the icon file is no .ico file";
    return false;
  }
  const size_t count = get16(4);
  // Division keeps the size check from overflowing: the whole directory must lie inside the file.
  if ((ico.size() - 6) / 16 < count) {
    why = "the icon file is cut short";
    return false;
  }
  // The module's group and its images go; the new images take numbers after the rest.
  u16 language = EnglishUs;
  std::vector<u16> oldImages;
  for (size_t i = 0; i < pe.resources.size(); i++) {
    const Resource& r = pe.resources[i];
    if (r.type.id != ResourceGroupIcon || r.name.id != IconGroupId || !r.name.name.empty()) continue;
    language = r.language;
    // A group's entries are 14 bytes after its 6-byte header; bytes 12 and 13 of each entry hold
    // the icon image's resource id.
    for (size_t at = 6; at + 14 <= r.data.size(); at += 14)
      oldImages.push_back(u16(r.data[at + 12] | r.data[at + 13] << 8));
  }
  std::vector<Resource> kept;
  // Highest numeric id among the kept icon images; the new ones follow it, so with 1, 2 and 5 kept
  // they become 6, 7 and so on.
  u16 lastId = 0;
  for (Resource& r : pe.resources) {
    const bool group = r.type.id == ResourceGroupIcon && r.name.id == IconGroupId && r.name.name.empty();
    bool image = false;
    for (u16 id : oldImages)
      image = image || (r.type.id == ResourceIcon && r.name.name.empty() && r.name.id == id);
    if (group || image) continue;
    if (r.type.id == ResourceIcon && r.name.name.empty() && r.name.id > lastId) lastId = r.name.id;
    kept.push_back(std::move(r));
  }
  std::vector<u8> groupData;
  append16(groupData, 0);
  append16(groupData, 1);
  append16(groupData, u32(count));
  for (size_t i = 0; i < count; i++) {
    const size_t e = 6 + 16 * i;
    const u32 size = get32(e + 8), offset = get32(e + 12);
    // Compared by subtraction so offset plus size cannot wrap; empty images are rejected as well.
    if (size == 0 || offset > ico.size() || ico.size() - offset < size) {
      why = "an image of the icon file lies beyond its end";
      return false;
    }
    Resource image;
    image.type.id = ResourceIcon;
    image.name.id = u16(lastId + 1 + i);
    image.language = language;
    image.data.assign(ico.begin() + ptrdiff_t(offset), ico.begin() + ptrdiff_t(offset + size));
    kept.push_back(std::move(image));
    // The group entry copies the first 12 bytes of the file's directory entry and swaps the 4-byte
    // file offset for the 2-byte resource id.
    groupData.insert(groupData.end(), ico.begin() + ptrdiff_t(e), ico.begin() + ptrdiff_t(e + 12));
    append16(groupData, u32(lastId + 1 + i));
  }
  Resource group;
  group.type.id = ResourceGroupIcon;
  group.name.id = IconGroupId;
  group.language = language;
  group.data = groupData;
  kept.push_back(std::move(group));
  pe.resources = std::move(kept);
  return true;
}

// Only the unnamed manifest with numeric id 1 is looked at; null when there is none.
Resource* manifest(PeImage& pe) {
  for (Resource& r : pe.resources)
    if (r.type.id == ResourceManifest && r.name.name.empty() && r.name.id == ManifestId) return &r;
  return nullptr;
}

// Where the level's value starts in the manifest text, or npos.
size_t levelAt(const std::string& text) {
  const size_t at = text.find(LevelAttribute);
  return at == std::string::npos ? at : at + strlen(LevelAttribute);
}

}  // namespace

// Reads the module and requires both our mark and no signature; pe.error() explains a read failure
// when it has text.
bool checkInstallerModule(const std::vector<u8>& module, const char* fileName, std::string& why) {
  PeImage pe;
  if (!pe.read(module) || !pe.isOurModule()) {
    why = std::string(fileName) + " is not a Zoq installer module (" +
          (pe.error().empty() ? "it lacks the module's mark" : pe.error()) +
          "); use zoqsfx.exe as it was built";
    return false;
  }
  if (pe.isSigned()) {
    why =
        std::string(fileName) +
        " carries a signature: an archive appended to it would break the signature. Use the module unsigned "
        "and sign the finished installer";
    return false;
  }
  return true;
}

// Reads every script line: the last Path wins, and TempMode anywhere forces asInvoker.
const char* defaultExecutionLevel(const char* scriptText) {
  std::vector<char> name(ScriptValueSize), value(ScriptValueSize);
  std::string path;
  bool hasPath = false, tempMode = false;
  bool hasValue;
  for (const char* p = scriptText; p != nullptr && *p != 0;) {
    p = readScriptLine(p, name.data(), value.data(), &hasValue, nullptr);
    const int command = findScriptCommand(name.data());
    if (command == CmdPath) path = value.data(), hasPath = true;
    tempMode = tempMode || command == CmdTempMode;
  }
  // TempMode replaces the destination by a folder in the user's temporary folder.
  if (!hasPath || tempMode) return "asInvoker";
  // A leading quote is dropped so a quoted path is judged like an unquoted one.
  if (!path.empty() && path[0] == '"') path.erase(0, 1);
  std::string lower = path;
  // ASCII lowercase only, enough for the ASCII patterns compared below.
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // A path is elsewhere when relative to the current folder, rooted, starting with a variable or
  // carrying a drive letter; "MyApp" is not, so it needs administrator rights, while
  // "%APPDATA%\MyApp" gives asInvoker and "C:\Program Files\X" requireAdministrator.
  const bool elsewhere = lower.compare(0, 2, ".\\") == 0 ||
                         (!lower.empty() && (lower[0] == '\\' || lower[0] == '%')) ||
                         (lower.size() > 1 && lower[1] == ':');
  const bool programFiles = lower.find("%programfiles") != std::string::npos ||
                            lower.find("%commonprogramfiles") != std::string::npos ||
                            lower.find("\\program files") != std::string::npos;
  return !elsewhere || programFiles ? "requireAdministrator" : "asInvoker";
}

// Empty when the module cannot be read, has no manifest, or the manifest has no level attribute.
std::string moduleExecutionLevel(const std::vector<u8>& module) {
  PeImage pe;
  Resource* m = pe.read(module) ? manifest(pe) : nullptr;
  if (m == nullptr) return "";
  const std::string text(m->data.begin(), m->data.end());
  const size_t at = levelAt(text);
  return at == std::string::npos ? "" : text.substr(at, text.find('"', at) - at);
}

// Applies the icon, then the version information, then the level, to a parsed copy; this function
// writes module only in the final swap, after pe.write succeeded.
bool brandInstallerModule(std::vector<u8>& module, const BrandingOptions& options, std::string& why) {
  PeImage pe;
  if (!pe.read(module)) {
    why = "the module's resources cannot be read: " + pe.error();
    return false;
  }
  if (!options.icon.empty() && !replaceIcon(pe, options.icon, why)) return false;
  if (!options.versionInfo.empty()) {
    Resource version;
    version.type.id = ResourceVersion;
    version.name.id = VersionId;
    version.language = EnglishUs;
    if (!versionResource(options.versionInfo, version.data, why)) return false;
    std::vector<Resource> kept;
    // Every version resource of any name or language is dropped before the single new one is
    // added.
    for (Resource& r : pe.resources)
      if (r.type.id != ResourceVersion) kept.push_back(std::move(r));
    kept.push_back(std::move(version));
    pe.resources = std::move(kept);
  }
  if (!options.executionLevel.empty()) {
    bool known = false;
    for (const char* const* l = executionLevels; *l != nullptr; l++)
      known = known || options.executionLevel == *l;
    if (!known) {
      why = "--execution-level must be asInvoker, highestAvailable or requireAdministrator, not '" +
            options.executionLevel + "'";
      return false;
    }
    // A missing manifest gives empty text, so levelAt fails and the error returns before m would
    // be dereferenced.
    Resource* m = manifest(pe);
    std::string text = m != nullptr ? std::string(m->data.begin(), m->data.end()) : "";
    const size_t at = levelAt(text);
    if (at == std::string::npos) {
      why = "the module's manifest asks for no execution level that could be changed";
      return false;
    }
    // Replaces exactly the old value between the attribute's quotes.
    text.replace(at, text.find('"', at) - at, options.executionLevel);
    m->data.assign(text.begin(), text.end());
  }
  std::vector<u8> out;
  if (!pe.write(out)) {
    why = "the module's resources cannot be written back: " + pe.error();
    return false;
  }
  module.swap(out);
  return true;
}

// options is taken by value so the default level filled in here never reaches the caller.
bool brandInstallerForScript(std::vector<u8>& module, BrandingOptions options, const CommentText& comment,
                             std::string& why) {
  if (options.executionLevel.empty()) {
    // A UTF-16 script is converted on the target system; its Path cannot be told here.
    const std::string text(comment.bytes.begin(),
                           comment.utf16 ? comment.bytes.begin() : comment.bytes.end());
    const std::string wanted = defaultExecutionLevel(text.c_str());
    // Set only when it differs, so an unchanged module passes the next test and is not rewritten.
    if (wanted != moduleExecutionLevel(module)) options.executionLevel = wanted;
  }
  if (options.icon.empty() && options.versionInfo.empty() && options.executionLevel.empty()) return true;
  if (!brandInstallerModule(module, options, why)) return false;
  // Checked after branding, since new resources can grow the module and move its message marker.
  if (module.size() > MaxSfxModuleSize ||
      findMessageMarker(module.data(), int(module.size())) > MessageMarkerLastOffset) {
    why = "the branded module is too large for the installer to find what follows it";
    return false;
  }
  return true;
}

}  // namespace zoq
