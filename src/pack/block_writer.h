// Serialisation of block records into header bytes, the inverse of the parsers of
// archive/block_format.h: fields in the order and widths the parsers read them,
// HeaderSize and the header CRC filled in. Nothing is written past `capacity`.
#pragma once

#include "archive/block_format.h"

namespace zoq {

// Each returns the header size, or 0 when the header would not fit in capacity (or
// in the 16-bit HeaderSize). The record's own HeaderSize and HeaderCrc are ignored.

// Main block: 13 bytes, 14 with HasEncryptVersion. OldComment is not written.
size_t writeMainBlock(const MainBlock& block, u8* out, size_t capacity);
// File block: the fixed fields (sizes from packSize and unpSize, high parts with
// LargeSizes), the name field nameField[0..nameFieldSize), the salt with HasSalt and,
// with HasExtendedTime, the times of `times` whose year is not 0. The modification
// time's base is FileTime, which must be the DOS form of times[ModificationTime];
// its odd second and its remainder go into the extended field.
size_t writeFileBlock(const FileBlock& block, u8* out, size_t capacity);
// Service block: as a file block, then ServiceData[0..serviceDataSize) and the salt;
// no extended time.
size_t writeServiceBlock(const ServiceBlock& block, u8* out, size_t capacity);
// End block: the prefix, Reserved1 with HasReserved1, Reserved2 with HasReserved2.
size_t writeEndBlock(const EndBlock& block, u8* out, size_t capacity);

// The extended-time nibble and bytes for one time: the odd second as bit 2, the
// remainder (below 2^24) in as few high-end bytes as hold it.
unsigned extendedTimeNibble(const TimeRecord& time);

}  // namespace zoq
