// Recognition is by length first, so the CRC is computed only for code of one of
// the seven lengths.
#include "unpack/standard_filter_ids.h"

#include "crypt/crc32.h"

namespace zoq {

const StandardFilterId* standardFilterId(StandardFilter type) {
  for (const StandardFilterId& id : StandardFilterIds)
    if (id.type == type) return &id;
  return nullptr;
}

u8 filterCodeCheckByte(const u8* code, u32 length) {
  u8 x = 0;
  for (u32 i = 1; i < length; i++) x ^= code[i];
  return x;
}

bool filterCodeChecks(const u8* code, u32 length) {
  return length > 0 && filterCodeCheckByte(code, length) == code[0];
}

StandardFilter recogniseStandardFilter(const u8* code, u32 length) {
  u32 crc = 0;
  bool haveCrc = false;
  for (const StandardFilterId& id : StandardFilterIds) {
    if (id.codeLength != length) continue;
    if (!haveCrc) crc = crc32(code, length), haveCrc = true;
    if (id.codeCrc == crc) return id.type;
  }
  return StandardFilter::None;
}

}  // namespace zoq
