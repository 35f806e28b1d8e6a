// Decoding of the packed Unicode name form. The first byte is the high byte shared
// by the units of code 1 and code 3 with a correction; then flag bytes, each
// carrying four 2-bit codes, alternate with the data those codes consume.
#include "archive/unicode_name_decoder.h"

namespace zoq {

UnicodeNameDecoder::UnicodeNameDecoder(const u8* nameField_, size_t nameFieldSize_, const u8* encoded_,
                                       size_t encodedSize_)
    : nameField(nameField_), nameFieldSize(nameFieldSize_), encoded(encoded_), encodedSize(encodedSize_) {}

void UnicodeNameDecoder::decode(wchar16* out, size_t outCapacity) {
  if (outCapacity == 0) return;
  const unsigned high = encodedByte(0);
  size_t i = 1;
  size_t j = 0;
  flagBits = 0;
  while (i < encodedSize && j < outCapacity) {
    if (flagBits == 0) {
      flags = encodedByte(i++);
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        out[j++] = wchar16(encodedByte(i++));
        break;
      case 1:
        out[j++] = wchar16(encodedByte(i++) + 256 * high);
        break;
      case 2:
        out[j++] = wchar16(encodedByte(i) + 256 * encodedByte(i + 1));
        i += 2;
        break;
      default: {
        const unsigned length = encodedByte(i++);
        if (length & 0x80) {
          const unsigned correction = encodedByte(i++);
          for (unsigned k = 0; k < (length & 0x7F) + 2 && j < outCapacity; k++, j++)
            out[j] = wchar16(((nameByte(j) + correction) & 0xFF) + 256 * high);
        } else {
          for (unsigned k = 0; k < length + 2 && j < outCapacity; k++, j++) out[j] = wchar16(nameByte(j));
        }
        break;
      }
    }
    flags = u8(flags << 2);
    flagBits -= 2;
  }
  out[j < outCapacity ? j : outCapacity - 1] = 0;
}

void decodePackedUnicode(const u8* nameField, size_t nameFieldSize, const u8* encoded, size_t encodedSize,
                         wchar16* out, size_t outCapacity) {
  UnicodeNameDecoder(nameField, nameFieldSize, encoded, encodedSize).decode(out, outCapacity);
}

}  // namespace zoq
