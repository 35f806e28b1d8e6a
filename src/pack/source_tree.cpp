// Source scanning over the file layer's directory scan. Folders are scanned from a
// work list rather than by recursion, so deep trees cost no stack. A folder reached
// again through a link would make the names grow until they exceed the name limit,
// which ends the scan with an error instead of looping.
#include "pack/source_tree.h"

#include <string.h>

#include <algorithm>

#include "fs/dir_scanner.h"
#include "fs/file_ops.h"
#include "fs/platform.h"
#include "fs/path_utils.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

constexpr u32 ErrorNoMoreFiles = 18;

bool isSeparator(wchar16 c) { return c == '\\' || c == '/'; }

void fillFromFind(const FindEntry& found, SourceEntry& e) {
  e.isFolder = found.isDir;
  e.attributes = found.attributes;
  e.modificationTime = fileTimeValue(found.rawWriteTime);
  e.creationTime = fileTimeValue(found.rawCreateTime);
  e.accessTime = fileTimeValue(found.rawAccessTime);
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

}  // namespace

bool archiveOrderLess(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    const u32 x = a[i] == '\\' ? 0 : u32(a[i]) + 1;
    const u32 y = b[i] == '\\' ? 0 : u32(b[i]) + 1;
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool SourceTree::fail(ExitCode c, const char* what, const std::u16string& name) {
  error = std::string(what) + ": " + toDisplay(name);
  code = c;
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
    if (!isDirAttr(getFileAttr(narrow, path.c_str()))) return fail(ExitCode::OpenError, "cannot find folder", path);
    return scanFolder(path, u"");
  }
  if (!findFile(narrow, path.c_str(), &found)) return fail(ExitCode::OpenError, "cannot find", path);

  SourceEntry e;
  fillFromFind(found, e);
  e.name = last;
  e.path = path;
  entries.push_back(e);
  return !e.isFolder || scanFolder(path, last);
}

bool SourceTree::scanFolder(const std::u16string& rootPath, const std::u16string& rootName) {
  struct Pending {
    std::u16string path, name;
  };
  std::vector<Pending> work{{rootPath, rootName}};
  DirScanner scanner;
  FindEntry found;
  while (!work.empty()) {
    const Pending folder = work.back();
    work.pop_back();
    std::u16string mask = folder.path;
    if (!isSeparator(mask.back())) mask.push_back('\\');
    mask += u"*";
    if (mask.size() >= size_t(PathSize)) return fail(ExitCode::OpenError, "name too long", folder.path);
    char narrowMask[PathSize];
    if (!wideToAnsi(mask.c_str(), narrowMask, PathSize)) narrowMask[0] = '*', narrowMask[1] = 0;
    scanner.setMask(narrowMask, mask.c_str());
    const size_t before = entries.size();
    while (scanner.getNext(&found)) {
      const std::u16string full = foundName(found);
      const std::u16string part(pointToNameW(full.c_str()));
      // The file layer reads '\' as a separator, so such a name could not be opened
      // (and would turn into a folder in the archive).
      if (part.find(u'\\') != std::u16string::npos) return fail(ExitCode::OpenError, "name holds a backslash", full);
      SourceEntry e;
      fillFromFind(found, e);
      // Names below the current folder stay relative, so an entry name may use all of
      // the 1023 characters a path can hold.
      e.path = (folder.path == u"." ? std::u16string() : mask.substr(0, mask.size() - 1)) + part;
      e.name = folder.name.empty() ? part : folder.name + u"\\" + part;
      if (e.path.size() >= size_t(PathSize) || e.name.size() >= size_t(PathSize))
        return fail(ExitCode::OpenError, "name too long", e.path);
      entries.push_back(e);
    }
    // The scan ends with "no (more) files"; anything else means the folder could not
    // be read, and an archive without its contents must not pass for complete.
    const u32 ended = sys::getLastError();
    if (ended != sys::ErrorFileNotFound && ended != ErrorNoMoreFiles)
      return fail(ExitCode::OpenError, "cannot read folder", folder.path);
    for (size_t i = before; i < entries.size(); i++)
      if (entries[i].isFolder) work.push_back({entries[i].path, entries[i].name});
  }
  return true;
}

bool SourceTree::finish() {
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return archiveOrderLess(a.name, b.name); });
  for (size_t i = 1; i < entries.size(); i++)
    if (entries[i].name == entries[i - 1].name) return fail(ExitCode::FatalError, "added twice", entries[i].name);
  return true;
}

}  // namespace zoq
