// The packed Unicode form of entry names: UTF-16 units coded against the OEM name
// stored beside them (runs copied from it, optionally shifted into one 256-unit
// page). Every read is bounded: bytes missing from either input read as zero.
#pragma once

#include "fs/base.h"

namespace zoq {

// State of one decoding: the inputs, the read position and the current flag byte,
// of which the top two bits select how the next unit (or run) is coded.
class UnicodeNameDecoder {
 public:
  UnicodeNameDecoder(const u8* nameField, size_t nameFieldSize, const u8* encoded, size_t encodedSize);
  // Fills out with at most outCapacity - 1 units and a terminator (outCapacity > 0).
  void decode(wchar16* out, size_t outCapacity);

 private:
  u8 encodedByte(size_t i) const { return i < encodedSize ? encoded[i] : 0; }
  u8 nameByte(size_t j) const { return j < nameFieldSize ? nameField[j] : 0; }

  const u8* nameField;
  size_t nameFieldSize;
  const u8* encoded;
  size_t encodedSize;
  u8 flags = 0;
  int flagBits = 0;
};

// Decodes the packed form `encoded` that follows the OEM name in a name field. The
// OEM bytes are taken from nameField by output position.
void decodePackedUnicode(const u8* nameField, size_t nameFieldSize, const u8* encoded, size_t encodedSize,
                         wchar16* out, size_t outCapacity);

}  // namespace zoq
