// The name field of a file block built from an entry's UTF-16 name: the OEM name
// alone when it says everything, else the OEM name with the packed Unicode form
// behind a zero byte, or UTF-8, whichever is shorter.
#pragma once

#include "archive/block_format.h"
#include "fs/base.h"

namespace zoq {

struct NameField {
  u8 bytes[MaxNameFieldSize];
  u16 size;
  // The field carries a Unicode form (the block's UnicodeName flag).
  bool unicode;
  // Bytes of the OEM name at the start of the field; 0 for a UTF-8 field, which has none.
  u16 oemSize;
};

enum class NameFieldStatus { Ok, Empty, TooLong, Unconvertible };

// name holds units UTF-16 units, '\' between folders. Without oemNamesSuffice every
// name with a unit above 0x7F gets a Unicode form, since the OEM bytes mean the right
// characters only on a system with the same OEM code page; with it, only names whose
// OEM form does not convert back exactly. Names of more than PathSize - 1 units are
// TooLong.
NameFieldStatus buildNameField(const wchar16* name, size_t units, bool oemNamesSuffice, NameField& out);

}  // namespace zoq
