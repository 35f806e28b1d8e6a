// zoq x of an archive held in memory into a scratch folder: names, folders,
// attributes, times, service data applied to outputs, replace answers (always
// Yes) and outputs deleted after a bad CRC. After each input nothing may exist
// outside the scratch folder: the four folders above it and the root of the file
// system are checked, and the process aborts when something appeared.
// The scratch folder is then emptied, so every input starts from an empty one.
#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fuzz_support.h"

using namespace zoq;

namespace {

// The scratch folder lies at <root>/box/a/b/out; <root> also holds the archive.
// Each folder on the way holds only the next one.
struct Level {
  const char* folder;  // below <root>
  const char* next;
};
const Level levels[] = {{"", "box"}, {"/box", "a"}, {"/box/a", "b"}, {"/box/a/b", "out"}};
std::string outFolder;
std::set<std::string> rootNames;

std::set<std::string> namesIn(const char* folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Anything beside the folders leading to the scratch folder (and the archive), or a
// new name at the root of the file system, is a way out.
void checkNothingOutside() {
  const std::string& root = fuzz::scratchRoot();
  for (const Level& level : levels) {
    const std::string folder = root + level.folder;
    for (const std::string& name : namesIn(folder.c_str())) {
      const bool expected =
          name == "." || name == ".." || name == level.next || (*level.folder == 0 && name == "fuzz.zoq");
      if (!expected) {
        fprintf(stderr, "extraction wrote outside its folder: %s/%s\n", folder.c_str(), name.c_str());
        abort();
      }
    }
  }
  if (namesIn("/") != rootNames) {
    fprintf(stderr, "extraction wrote at the root of the file system\n");
    abort();
  }
}

int openUp(const char* path, const struct stat* st, int, FTW*) {
  if (S_ISDIR(st->st_mode)) chmod(path, 0700);
  return 0;
}

int removeEntry(const char* path, const struct stat*, int, FTW* ftw) {
  if (ftw->level > 0) remove(path);
  return 0;
}

// Empties the scratch folder; entries left read-only are made writable first.
void emptyOutFolder() {
  nftw(outFolder.c_str(), openUp, 16, FTW_PHYS);
  nftw(outFolder.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& root = fuzz::scratchRoot();
  if (root.empty()) abort();
  std::string folder = root;
  for (const Level& level : levels) {
    folder = root + level.folder + "/" + level.next;
    if (mkdir(folder.c_str(), 0700) != 0 && access(folder.c_str(), W_OK) != 0) abort();
  }
  outFolder = folder;
  if (chdir(outFolder.c_str()) != 0) abort();
  rootNames = namesIn("/");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const std::string archive = fuzz::writeScratchFile("fuzz.zoq", data, size);
  fuzz::extractArchive(archive, false);
  checkNothingOutside();
  emptyOutFolder();
  return 0;
}
