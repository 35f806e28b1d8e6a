// The packed Unicode form of an entry name: a UTF-16 name coded against the OEM
// bytes stored in front of it, so that the format's decoding rule gives back the
// name unit for unit. The encoder finds the shortest such coding.
#pragma once

#include "fs/base.h"

namespace zoq {

// Longest packed form a name of at most PathSize - 1 units can need: the high byte,
// one flag byte per four units and two bytes per unit.
constexpr size_t MaxPackedUnicodeSize = 1 + (PathSize - 1 + 3) / 4 + 2 * (PathSize - 1);

// Codes name[0..units) against oem[0..oemSize) into out (room for outCapacity bytes).
// Returns the size of the packed form; 0 when units is 0 or above PathSize - 1, or
// when out is too small. Runs taken from the OEM bytes never reach past oemSize.
size_t encodePackedUnicode(const u8* oem, size_t oemSize, const wchar16* name, size_t units, u8* out,
                           size_t outCapacity);

}  // namespace zoq
