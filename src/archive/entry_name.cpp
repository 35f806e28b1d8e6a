// Entry-name rules. Stored names are kept in the OEM code page like every other
// stored name, whatever form the archive used, so that the driver converts all of
// them the same way; the safe-path rule itself lives with the path utilities.
#include "archive/entry_name.h"

#include <string.h>

#include "archive/unicode_name_decoder.h"
#include "fs/path_utils.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// At most PathSize - 1 units of the decoded name.
void copyWideName(FileBlock& block, const wchar16* wide) {
  wcsCopyN(block.WideName, wide, PathSize - 1);
  block.WideName[PathSize - 1] = 0;
}

}  // namespace

void decodeStoredName(FileBlock& block) {
  block.WideName[0] = 0;
  if (!(block.Flags & FileFlag::UnicodeName)) return;
  // Decoded with room for the longest name a field can hold, so that a name too
  // long for PathSize is seen rather than silently cut.
  wchar16 wide[MaxNameFieldSize + 2];
  const bool fieldCut = block.NameSize > block.nameFieldSize;
  if (nameIsUtf8(block)) {
    utf8ToWide(reinterpret_cast<const char*>(block.nameField), wide, MaxNameFieldSize + 2);
    copyWideName(block, wide);
    // On a failed conversion the stored bytes stay as the narrow name; the wide name
    // is what the output will use.
    char ansi[PathSize];
    if (block.WideName[0] != 0 && wideToAnsi(block.WideName, ansi, PathSize)) charToOemText(ansi, block.Name);
  } else {
    decodePackedUnicode(block.nameField, block.nameFieldSize, packedUnicodeName(block),
                        packedUnicodeNameSize(block), wide, MaxNameFieldSize + 2);
    copyWideName(block, wide);
  }
  if (block.WideName[0] == 0) {
    block.Flags &= u16(~FileFlag::UnicodeName);
    return;
  }
  // The wide name is the one the output takes: only its length counts now.
  block.nameCut = fieldCut || wcsLen(wide) > size_t(PathSize - 1);
}

void fixNameSeparators(char* name, wchar16* wideName) {
  if (name != nullptr)
    for (char* p = name; *p != 0; p = nextChar(p))
      if (isPathSeparator(*p)) *p = '\\';
  if (wideName != nullptr)
    for (wchar16* p = wideName; *p != 0; p++)
      if (isPathSeparator(*p)) *p = u'\\';
}

void makeOutputName(const FileBlock& block, char* outName, wchar16* outWide) {
  oemToCharText(block.Name, outName);
  outWide[0] = 0;
  if (block.Flags & FileFlag::UnicodeName) {
    stripUnsafePrefixW(block.WideName, outWide);
    char ansi[PathSize];
    if (wideToAnsi(outWide, ansi, PathSize) && isValidFileName(ansi)) strcpy(outName, ansi);
  }
  stripUnsafePrefix(outName, outName);
}

}  // namespace zoq
