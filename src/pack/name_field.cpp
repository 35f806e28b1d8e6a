// Name field construction. The OEM name comes from the system's code-page call
// (characters it lacks become '?'); the reader keeps at most PathSize - 1 bytes of
// it, so a longer OEM form (possible in a double-byte OEM code page) leaves UTF-8 as
// the only Unicode form. UTF-8 cannot carry an unpaired surrogate, the packed form can.
#include "pack/name_field.h"

#include <string.h>

#include "fs/platform.h"
#include "fs/text_conv.h"
#include "pack/unicode_name_encoder.h"

namespace zoq {

namespace {

// UTF-8 of the name into out[MaxNameFieldSize]; 0 when a surrogate is unpaired or the
// result does not fit.
size_t toUtf8(const wchar16* name, size_t units, u8* out) {
  size_t n = 0;
  for (size_t i = 0; i < units; i++) {
    u32 cp = name[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return 0;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00u);
      i++;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return 0;
    }
    u8 b[4];
    const size_t len = size_t(encodeUtf8(cp, b));
    if (n + len > size_t(MaxNameFieldSize)) return 0;
    memcpy(out + n, b, len);
    n += len;
  }
  return n;
}

}  // namespace

NameFieldStatus buildNameField(const wchar16* name, size_t units, bool oemNamesSuffice, NameField& out) {
  out.size = 0;
  out.oemSize = 0;
  out.unicode = false;
  if (units == 0) return NameFieldStatus::Empty;
  if (units > size_t(PathSize - 1)) return NameFieldStatus::TooLong;
  for (size_t i = 0; i < units; i++)
    if (name[i] == 0) return NameFieldStatus::Unconvertible;

  // The OEM form: at most three bytes a unit in any code page the system offers.
  char oem[3 * PathSize];
  const int oemSize = sys::wideCharToMultiByte(sys::CpOem, name, int(units), oem, int(sizeof(oem)));
  if (oemSize <= 0) return NameFieldStatus::Unconvertible;

  bool needUnicode = false;
  if (oemNamesSuffice) {
    wchar16 back[2 * PathSize];
    const int backUnits = sys::multiByteToWideChar(sys::CpOem, oem, oemSize, back, 2 * PathSize);
    needUnicode = size_t(backUnits) != units || memcmp(back, name, units * sizeof(wchar16)) != 0;
  } else {
    for (size_t i = 0; i < units && !needUnicode; i++) needUnicode = name[i] >= 0x80;
  }
  if (!needUnicode) {
    // Only ASCII (or, with oemNamesSuffice, an exact OEM form) gets here, one byte a unit.
    if (oemSize > PathSize - 1) return NameFieldStatus::TooLong;
    memcpy(out.bytes, oem, size_t(oemSize));
    out.size = u16(oemSize);
    out.oemSize = u16(oemSize);
    return NameFieldStatus::Ok;
  }

  u8 utf8[MaxNameFieldSize];
  const size_t utf8Size = toUtf8(name, units, utf8);

  size_t packedSize = 0;
  u8 packed[MaxPackedUnicodeSize];
  if (oemSize <= PathSize - 1)
    packedSize = encodePackedUnicode(reinterpret_cast<const u8*>(oem), size_t(oemSize), name, units, packed,
                                     sizeof(packed));
  const size_t packedFieldSize = packedSize ? size_t(oemSize) + 1 + packedSize : 0;
  const bool packedFits = packedSize != 0 && packedFieldSize <= size_t(MaxNameFieldSize);

  out.unicode = true;
  if (packedFits && (utf8Size == 0 || packedFieldSize < utf8Size)) {
    memcpy(out.bytes, oem, size_t(oemSize));
    out.bytes[oemSize] = 0;
    memcpy(out.bytes + oemSize + 1, packed, packedSize);
    out.size = u16(packedFieldSize);
    out.oemSize = u16(oemSize);
    return NameFieldStatus::Ok;
  }
  if (utf8Size == 0) return NameFieldStatus::Unconvertible;
  memcpy(out.bytes, utf8, utf8Size);
  out.size = u16(utf8Size);
  out.oemSize = 0;
  return NameFieldStatus::Ok;
}

}  // namespace zoq
