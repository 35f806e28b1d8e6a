// Source scanning over the file layer's directory scan. Folders are scanned from a
// work list rather than by recursion, so deep trees cost no stack. Each folder being
// scanned knows the identity (volume and index) of the folders above it when links are
// followed, so a link back up is seen at once; without following, links to folders are
// not entered at all.
#include "pack/source_tree.h"

#include <string.h>

#include <algorithm>
#include <unordered_map>

#include "fs/dir_scanner.h"
#include "fs/file_ops.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/name_pattern.h"

namespace zoq {

namespace {

constexpr u32 ErrorNoMoreFiles = 18;
// What the file layer puts for bytes of a system name that are not valid UTF-8.
constexpr wchar16 ReplacementCharacter = 0xFFFD;

bool isSeparator(wchar16 c) {
  return c == '\\' || c == '/';
}

void fillFromFind(const FindEntry& found, SourceEntry& e) {
  e.isFolder = found.isDir;
  e.attributes = found.attributes;
  e.modificationTime = fileTimeValue(found.rawWriteTime);
  e.creationTime = fileTimeValue(found.rawCreateTime);
  e.accessTime = fileTimeValue(found.rawAccessTime);
  e.size = found.isDir ? 0 : found.size;
}

// The full UTF-16 name of a found entry (the scanner leaves it empty for ASCII).
std::u16string foundName(const FindEntry& found) {
  if (found.wideName[0] != 0) return std::u16string(found.wideName);
  std::u16string s;
  for (const char* p = found.name; *p; p++) s.push_back(wchar16(u8(*p)));
  return s;
}

std::string toDisplay(const std::u16string& s) {
  std::string out(s.size() * 3 + 1, '\0');
  wideToUtf8(s.c_str(), &out[0], int(out.size()));
  out.resize(strlen(out.c_str()));
  return out;
}

std::string systemReason() {
  char text[256];
  sys::lastErrorText(text, sizeof(text));
  return text;
}

// Upper case for comparing names as Windows does, for the scripts whose case pairs are
// one offset apart: Latin-1, Greek and Cyrillic. Others compare as they are.
wchar16 foldCase(wchar16 c) {
  if (c >= 'a' && c <= 'z') return wchar16(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return wchar16(c - 32);
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return wchar16(c - 32);
  if (c >= 0x430 && c <= 0x44F) return wchar16(c - 32);
  if (c >= 0x450 && c <= 0x45F) return wchar16(c - 80);
  return c;
}

// A folder being scanned and the ones above it, by identity (only when links are followed).
struct FolderIdentity {
  u64 volume = 0, index = 0;
  size_t parent = SIZE_MAX;
};

}  // namespace

std::u16string foldedName(const std::u16string& name) {
  std::u16string key = name;
  for (char16_t& c : key) c = foldCase(c);
  return key;
}

bool archiveOrderLess(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    const u32 x = a[i] == '\\' ? 0 : u32(a[i]) + 1;
    const u32 y = b[i] == '\\' ? 0 : u32(b[i]) + 1;
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

const char* windowsNameProblem(const std::u16string& part) {
  if (part.empty()) return nullptr;
  for (wchar16 c : part) {
    if (c < 0x20) return "holds a control character, which Windows refuses in names";
    if (c < 0x80 && strchr("<>:\"|?*", char(c)) != nullptr)
      return "holds one of < > : \" | ? *, which Windows refuses in names";
  }
  if (part.back() == '.' || part.back() == ' ') return "ends in a dot or space, which Windows drops";
  // Device names stay devices with any extension and with spaces before it.
  size_t stem = part.find('.');
  if (stem == std::u16string::npos) stem = part.size();
  while (stem > 0 && part[stem - 1] == ' ') stem--;
  std::string upper;
  for (size_t i = 0; i < stem; i++) upper.push_back(part[i] < 0x80 ? char(foldCase(part[i])) : '_');
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : devices)
    if (upper == d) return "is a device name on Windows";
  if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
      upper[3] >= '1' && upper[3] <= '9')
    return "is a device name on Windows";
  return nullptr;
}

EntryInfo entryInfoOf(const SourceEntry& e) {
  EntryInfo info;
  info.name = e.name.c_str();
  info.isFolder = e.isFolder;
  info.attributes = e.attributes;
  info.modificationTime = e.modificationTime;
  info.creationTime = e.creationTime;
  info.accessTime = e.accessTime;
  return info;
}

bool SourceTree::fail(ExitCode c, const char* what, const std::u16string& name) {
  char reason[256];
  sys::lastErrorText(reason, sizeof(reason));
  error = std::string(what) + " " + toDisplay(name) + ": " + reason;
  code = c;
  return false;
}

void SourceTree::problem(const std::u16string& path, const std::string& text, ExitCode c) {
  problems.push_back({path, text, c});
}

bool SourceTree::isExcluded(const std::u16string& name) const {
  for (const std::u16string& pattern : excluded)
    if (patternMatchesEntry(pattern, name)) return true;
  return false;
}

bool SourceTree::add(const wchar16* given) {
  std::u16string path(given);
  while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  if (path.empty()) return fail(ExitCode::FatalError, "empty name", path);
  if (path.size() >= size_t(PathSize)) return fail(ExitCode::OpenError, "name too long", path);

  const std::u16string last(pointToNameW(path.c_str()));
  const bool contentsOnly = last.empty() || last == u"." || last == u"..";
  FindEntry found;
  char narrow[PathSize];
  if (!wideToAnsi(path.c_str(), narrow, PathSize)) narrow[0] = 0;
  if (contentsOnly) {
    if (!isDirAttr(getFileAttr(narrow, path.c_str())))
      return fail(ExitCode::OpenError, "cannot find folder", path);
    scanFolder(path, u"");
    return true;
  }
  if (!findFile(narrow, path.c_str(), &found)) return fail(ExitCode::OpenError, "cannot find", path);
  if (isExcluded(last)) return true;

  SourceEntry e;
  fillFromFind(found, e);
  e.name = last;
  e.path = path;
  if (const char* why = windowsNameProblem(last)) problem(path, std::string("the name ") + why);
  entries.push_back(e);
  if (e.isFolder) scanFolder(path, last);
  return true;
}

void SourceTree::scanFolder(const std::u16string& rootPath, const std::u16string& rootName) {
  struct Pending {
    std::u16string path, name;
    size_t identity;  // in `identities`, or SIZE_MAX when links are not followed
  };
  std::vector<FolderIdentity> identities;
  auto identify = [&](const std::u16string& path, size_t parent) -> size_t {
    FolderIdentity id;
    id.parent = parent;
    if (!followLinks || !sys::getFileIdentity(path.c_str(), &id.volume, &id.index)) return SIZE_MAX;
    identities.push_back(id);
    return identities.size() - 1;
  };
  std::vector<Pending> work{{rootPath, rootName, identify(rootPath, SIZE_MAX)}};
  DirScanner scanner;
  FindEntry found;
  while (!work.empty()) {
    const Pending folder = work.back();
    work.pop_back();
    std::u16string mask = folder.path;
    if (!isSeparator(mask.back())) mask.push_back('\\');
    mask += u"*";
    if (mask.size() >= size_t(PathSize)) {
      problem(folder.path, "path longer than 1023 characters; its contents are left out");
      continue;
    }
    char narrowMask[PathSize];
    if (!wideToAnsi(mask.c_str(), narrowMask, PathSize)) narrowMask[0] = '*', narrowMask[1] = 0;
    scanner.setMask(narrowMask, mask.c_str());
    const size_t before = entries.size();
    const std::u16string maskFolder = mask.substr(0, mask.size() - 1);
    const std::u16string prefix = folder.path == u"." ? std::u16string() : maskFolder;
    while (scanner.getNext(&found)) {
      const std::u16string full = foundName(found);
      // The found name follows the mask's folder part, which the full name starts with;
      // taken from there, a '\' inside the name is seen as part of it.
      const std::u16string part =
          full.compare(0, maskFolder.size(), maskFolder) == 0 && full.size() > maskFolder.size()
              ? full.substr(maskFolder.size())
              : std::u16string(pointToNameW(full.c_str()));
      SourceEntry e;
      fillFromFind(found, e);
      // Names below the current folder stay relative, so an entry name may use all of
      // the 1023 characters a path can hold.
      e.path = prefix + part;
      e.name = folder.name.empty() ? part : folder.name + u"\\" + part;
      if (isExcluded(e.name)) continue;
      // The file layer reads '\' as a separator, so such a name could not be opened
      // (and would turn into a folder in the archive).
      if (part.find(u'\\') != std::u16string::npos) {
        problem(e.path, "the name holds a backslash, which Windows reads as a folder separator; left out",
                ExitCode::OpenError);
        continue;
      }
      if (part.find(ReplacementCharacter) != std::u16string::npos) {
        FindEntry again;
        char narrow[PathSize];
        if (!wideToAnsi(e.path.c_str(), narrow, PathSize)) narrow[0] = 0;
        if (!findFile(narrow, e.path.c_str(), &again)) {
          problem(e.path, "the name is not valid UTF-8, so it cannot be stored as it is; left out",
                  ExitCode::OpenError);
          continue;
        }
      }
      if (e.path.size() >= size_t(PathSize) || e.name.size() >= size_t(PathSize)) {
        problem(e.path, "path longer than 1023 characters; left out", ExitCode::OpenError);
        continue;
      }
      if (const char* why = windowsNameProblem(part)) problem(e.path, std::string("the name ") + why);
      if (e.isFolder && (e.attributes & sys::AttrReparsePoint) != 0 && !followLinks) {
        linksNotFollowed.push_back(e.path);
        continue;
      }
      entries.push_back(e);
    }
    // The scan ends with "no (more) files"; anything else means the folder could not
    // be read, and an archive without its contents must not pass for complete.
    const u32 ended = sys::getLastError();
    if (ended != sys::ErrorFileNotFound && ended != ErrorNoMoreFiles)
      problem(folder.path, "cannot read the folder: " + systemReason(), ExitCode::OpenError);
    for (size_t i = before; i < entries.size(); i++) {
      if (!entries[i].isFolder) continue;
      const size_t id = identify(entries[i].path, folder.identity);
      if (id != SIZE_MAX) {
        size_t up = identities[id].parent;
        while (up != SIZE_MAX && (identities[up].volume != identities[id].volume ||
                                  identities[up].index != identities[id].index))
          up = identities[up].parent;
        if (up != SIZE_MAX) {
          problem(entries[i].path, "the link leads back into a folder that holds it; not followed");
          entries[i].isFolder = false;  // marked for removal below
          entries[i].name.clear();
          continue;
        }
      }
      work.push_back({entries[i].path, entries[i].name, id});
    }
    entries.erase(std::remove_if(entries.begin() + long(before), entries.end(),
                                 [](const SourceEntry& e) { return e.name.empty(); }),
                  entries.end());
  }
}

bool SourceTree::finish() {
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return archiveOrderLess(a.name, b.name); });
  for (size_t i = 1; i < entries.size(); i++)
    if (entries[i].name == entries[i - 1].name)
      return fail(ExitCode::FatalError, "added twice", entries[i].name);
  // Windows keeps one of two names that differ only in case.
  std::unordered_map<std::u16string, size_t> folded;
  folded.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    const auto inserted = folded.emplace(foldedName(entries[i].name), i);
    if (!inserted.second)
      problem(entries[i].path, "the name differs only in case from " +
                                   toDisplay(pointToNameW(entries[inserted.first->second].path.c_str())) +
                                   " beside it; Windows keeps only one of them");
  }
  return true;
}

}  // namespace zoq
