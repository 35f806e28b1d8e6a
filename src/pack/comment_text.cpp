// Comment conversion. The installer reads the comment as zero-terminated ANSI text;
// a UTF-16 comment is converted on the target system, so characters our ANSI code
// page lacks survive only in that form. The ANSI form is taken only when it converts
// back to exactly the same text.
#include "pack/comment_text.h"

#include <string.h>

#include "fs/platform.h"

namespace zoq {

// Each lead byte gives its payload bits, how many continuation bytes follow and the smallest code
// point that length may carry. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is above
// its minimum of 0x80.
bool decodeUtf8(const u8* s, size_t n, std::vector<wchar16>& out) {
  out.clear();
  for (size_t i = 0; i < n;) {
    const u8 b = s[i];
    u32 cp, min;
    size_t extra;
    if (b < 0x80) {
      cp = b, extra = 0, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3, min = 0x10000;
    } else {
      return false;
    }
    // n - i counts the remaining bytes including the lead byte, so a sequence whose continuation
    // bytes would run past the end fails here.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // This rejects overlong forms (below min), values beyond the Unicode range and encoded
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      // A code point above 0xFFFF becomes a surrogate pair; for example, 0x1F600 gives 0xD83D and
      // then 0xDE00.
      out.push_back(wchar16(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(wchar16(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(wchar16(cp));
    }
    i += extra + 1;
  }
  return true;
}

bool toAnsiExactly(const std::vector<wchar16>& units, std::vector<u8>& out) {
  if (units.empty()) {
    out.clear();
    return true;
  }
  const int n = int(units.size());
  // This first call, with no buffer, only measures the ANSI length.
  const int bytes = sys::wideCharToMultiByte(sys::CpAcp, units.data(), n, nullptr, 0);
  if (bytes <= 0) return false;
  out.resize(size_t(bytes));
  if (sys::wideCharToMultiByte(sys::CpAcp, units.data(), n, reinterpret_cast<char*>(out.data()), bytes) !=
      bytes)
    return false;
  // The buffer has room for one unit per ANSI byte plus one.
  std::vector<wchar16> back(size_t(bytes) + 1);
  const int backUnits = sys::multiByteToWideChar(sys::CpAcp, reinterpret_cast<const char*>(out.data()), bytes,
                                                 back.data(), bytes + 1);
  // Only the same count and the same units pass, so any character that the code page replaced or
  // approximated makes the ANSI form unusable.
  return backUnits == n && memcmp(back.data(), units.data(), size_t(n) * sizeof(wchar16)) == 0;
}

void prepareComment(const u8* data, size_t size, CommentText& out) {
  std::vector<wchar16> units;
  bool decoded = false;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    // Pairs are read little-endian after the mark; an odd trailing byte is dropped.
    for (size_t i = 2; i + 1 < size; i += 2) units.push_back(wchar16(data[i] | data[i + 1] << 8));
    decoded = true;
  } else if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    decoded = decodeUtf8(data + 3, size - 3, units);
    // A marked file that is not valid UTF-8 is kept as raw bytes with its mark removed.
    if (!decoded) data += 3, size -= 3;
  } else {
    decoded = decodeUtf8(data, size, units);
  }
  out.utf16 = false;
  if (!decoded) {
    out.bytes.assign(data, data + size);
    return;
  }
  // On success out.bytes already holds the ANSI form, and utf16 stays false.
  if (toAnsiExactly(units, out.bytes)) return;
  out.utf16 = true;
  // Otherwise each unit is stored as UTF-16LE, low byte first.
  out.bytes.resize(units.size() * 2);
  for (size_t i = 0; i < units.size(); i++) {
    out.bytes[2 * i] = u8(units[i]);
    out.bytes[2 * i + 1] = u8(units[i] >> 8);
  }
}

}  // namespace zoq
