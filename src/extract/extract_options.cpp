/*
 * Records one archive to extract, taking its ANSI name from the UTF-16 one when only that is
 * given.
 */
#include "extract/extract_options.h"

#include "fs/text_conv.h"

namespace zoq {

void ExtractOptions::addArchive(const char* name, const wchar16* wideName) {
  ArchiveName entry;
  entry.name[0] = 0;
  entry.wideName[0] = 0;
  if (wideName != nullptr) {
    // Longer wide names are cut to PathSize - 1 units and still terminated.
    wcsCopyN(entry.wideName, wideName, PathSize - 1);
    entry.wideName[PathSize - 1] = 0;
  }
  if (name != nullptr) {
    size_t i = 0;
    for (; i < PathSize - 1 && name[i] != 0; i++) entry.name[i] = name[i];
    entry.name[i] = 0;
  } else if (!wideToAnsi(entry.wideName, entry.name, PathSize)) {
    entry.name[0] = 0;
  }
  archiveNames.push(entry);
}

}  // namespace zoq
