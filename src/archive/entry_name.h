// Entry names from stored form to output form: the choice between the OEM, UTF-8
// and packed Unicode forms while a file block is parsed, the separator fix-ups,
// and the output name that the extraction driver creates (never outside the
// current folder, and narrow only when the Unicode form has no valid ANSI twin).
#pragma once

#include "archive/block_format.h"
#include "fs/base.h"

namespace zoq {

// Fills the block's Name (OEM code page) and WideName from its name field: UTF-8
// when UnicodeName is set and the field holds no zero byte, the OEM name and the
// packed form when it holds one, the OEM name alone without UnicodeName. A Unicode
// form that comes out empty clears UnicodeName.
void decodeStoredName(FileBlock& block);

// Every '/' and '\' becomes '\' (the narrow scan steps by whole ANSI characters).
// Either name may be null.
void fixNameSeparators(char* name, wchar16* wideName);

// The names the driver gives the output of a file block: the OEM Name converted to
// ANSI, replaced by the ANSI form of the safe WideName when the block has a Unicode
// name and that form is a valid file name; then made safe. outWide receives the
// safe WideName, or stays empty when the block has none. Both buffers hold PathSize.
void makeOutputName(const FileBlock& block, char* outName, wchar16* outWide);

}  // namespace zoq
