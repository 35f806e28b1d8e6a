// Text conversion between the ANSI, OEM, UTF-16 and UTF-8 forms over the
// system's code-page calls, the lead-byte table of the ANSI code page, the
// case-insensitive comparison, and the UTF-16 string primitives.
#include "fs/text_conv.h"

#include <string.h>

#include "fs/platform.h"

namespace zoq {

LeadByteTable leadByteTable;

// Slots 0 to 255 mark each byte value the ANSI code page uses as a lead byte, and slot 256 whether
// that page has characters longer than one byte; the table reflects the code page in force when
// this runs.
void buildLeadByteTable() {
  for (int i = 0; i < 256; i++) leadByteTable.isLead[i] = sys::isDbcsLeadByte(u8(i)) ? 1 : 0;
  leadByteTable.isLead[256] = sys::ansiMaxCharSize() > 1 ? 1 : 0;
}

// Only character starts are looked at, so a trail byte never matches.
const char* findCharMb(const char* s, char c) {
  for (const char* p = s;; p = nextChar(p)) {
    if (*p == c) return p;
    if (*p == 0) return nullptr;
  }
}

const char* findLastCharMb(const char* s, char c) {
  const char* found = nullptr;
  for (const char* p = s;; p = nextChar(p)) {
    if (*p == c) found = p;
    if (*p == 0) return found;
  }
}

// A failed conversion leaves an empty string rather than a partial, unterminated one.
bool wideToAnsi(const wchar16* src, char* out, int outBytes) {
  if (sys::wideCharToMultiByte(sys::CpAcp, src, -1, out, outBytes) != 0) return true;
  if (outBytes > 0) out[0] = 0;
  return false;
}

bool ansiToWide(const char* src, wchar16* out, int outUnits) {
  if (sys::multiByteToWideChar(sys::CpAcp, src, -1, out, outUnits) != 0) return true;
  if (outUnits > 0) out[0] = 0;
  return false;
}

void utf8ToWide(const char* src, wchar16* out, int outUnits) {
  if (outUnits <= 0) return;
  const u8* s = reinterpret_cast<const u8*>(src);
  // A code point is written only if it and the terminator both fit, so a surrogate pair is never
  // split; decoding stops at the first lead or continuation byte it cannot read.
  int room = outUnits - 1;  // units that may be written before the terminator
  int n = 0;
  while (*s) {
    u8 b = *s;
    u32 cp;
    int extra;
    if (b < 0x80) {
      cp = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      break;
    }
    // A terminator is not a continuation byte, so the reads stop at the end of the string.
    bool ok = true;
    for (int i = 1; i <= extra && ok; i++) {
      if ((s[i] & 0xC0) != 0x80)
        ok = false;
      else
        cp = cp << 6 | (s[i] & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) break;
    // U+1F600 (F0 9F 98 80) gives 0xF600 after subtracting 0x10000, so 0xD800 + 0x3D = 0xD83D and
    // 0xDC00 + 0x200 = 0xDE00.
    if (cp > 0xFFFF) {
      if (n + 2 > room) break;
      out[n++] = wchar16(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = wchar16(0xDC00 + (cp & 0x3FF));
    } else {
      if (n + 1 > room) break;
      out[n++] = wchar16(cp);
    }
    s += extra + 1;
  }
  out[n] = 0;
}

// out needs room for 4 bytes and the code point is expected at most 0x10FFFF; 0xE9, for example,
// becomes C3 A9 and returns 2.
int encodeUtf8(u32 cp, u8* out) {
  if (cp < 0x80) {
    out[0] = u8(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = u8(0xC0 | cp >> 6), out[1] = u8(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = u8(0xE0 | cp >> 12), out[1] = u8(0x80 | ((cp >> 6) & 0x3F)), out[2] = u8(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = u8(0xF0 | cp >> 18), out[1] = u8(0x80 | ((cp >> 12) & 0x3F));
  out[2] = u8(0x80 | ((cp >> 6) & 0x3F)), out[3] = u8(0x80 | (cp & 0x3F));
  return 4;
}

void wideToUtf8(const wchar16* src, char* out, int outBytes) {
  if (outBytes <= 0) return;
  int n = 0;
  for (size_t i = 0; src[i] != 0; i++) {
    u32 cp = src[i];
    // A high surrogate followed by a low one joins into one code point and any unpaired surrogate
    // becomes U+FFFD; at the end of the text the next unit is the terminator, which is never a low
    // surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    u8 b[4];
    const int len = encodeUtf8(cp, b);
    // A character is written only with room left for the terminator, so the output is cut at a
    // whole character.
    if (n + len + 1 > outBytes) break;
    memcpy(out + n, b, size_t(len));
    n += len;
  }
  out[n] = 0;
}

// At most units units go out as two bytes each, low byte first ('A' gives 41 00); the terminator
// is written and then the copy stops.
void wideToBytesLE(const wchar16* src, u8* out, int units) {
  for (int i = 0; i < units; i++) {
    out[2 * i] = u8(src[i]);
    out[2 * i + 1] = u8(src[i] >> 8);
    if (src[i] == 0) break;
  }
}

void bytesLEToWide(const u8* src, wchar16* out, int units) {
  for (int i = 0; i < units; i++) {
    out[i] = wchar16(src[2 * i] | src[2 * i + 1] << 8);
    if (out[i] == 0) break;
  }
}

void charToOemText(const char* src, char* out) {
  // The length includes the terminator so it is converted too; out must hold strlen(src) + 1
  // bytes.
  sys::charToOemBuff(src, out, u32(strlen(src)) + 1);
}

void oemToCharText(const char* src, char* out) {
  sys::oemToCharBuff(src, out, u32(strlen(src)) + 1);
}

// The buffer holds 1023 bytes and its terminator; a longer text is cut there.
const char* oemToCharStatic(const char* src) {
  // One shared buffer: each call overwrites the text returned by the previous one, and since only
  // n bytes are converted the zeroing supplies the terminator.
  static char buffer[1024];
  size_t n = strnlen(src, sizeof(buffer) - 1);
  memset(buffer, 0, sizeof(buffer));
  sys::oemToCharBuff(src, buffer, u32(n));
  return buffer;
}

bool isPrintableAscii(const char* s) {
  for (; *s; s++)
    if (u8(*s) < 0x20 || u8(*s) > 0x7F) return false;
  return true;
}

bool isPrintableAsciiW(const wchar16* s) {
  for (; *s; s++)
    if (*s < 0x20 || *s > 0x7F) return false;
  return true;
}

int compareNoCase(const char* a, const char* b) {
  // Subtracting 2 maps the call's result of 2 to 0, with smaller and larger results below and
  // above it.
  return sys::compareStringNoCase(a, -1, b, -1) - 2;
}

// The first n bytes of each, but never beyond a terminator.
int compareNoCaseN(const char* a, const char* b, int n) {
  size_t limit = n > 0 ? size_t(n) : 0;
  return sys::compareStringNoCase(a, int(strnlen(a, limit)), b, int(strnlen(b, limit))) - 2;
}

u8 upperOem(u8 c) {
  // The OEM byte is uppercased by a round trip through its ANSI form.
  char oem = char(c), ansi = 0, back = 0;
  sys::oemToCharBuff(&oem, &ansi, 1);
  sys::charUpperBuff(&ansi, 1);
  sys::charToOemBuff(&ansi, &back, 1);
  return u8(back);
}

size_t wcsLen(const wchar16* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

wchar16* wcsCopy(wchar16* dst, const wchar16* src) {
  size_t i = 0;
  while ((dst[i] = src[i]) != 0) i++;
  return dst;
}

wchar16* wcsCopyN(wchar16* dst, const wchar16* src, size_t n) {
  // Nothing is padded, and no terminator is added when src has n or more units.
  for (size_t i = 0; i < n; i++)
    if ((dst[i] = src[i]) == 0) break;
  return dst;
}

wchar16* wcsAppend(wchar16* dst, const wchar16* src) {
  wcsCopy(dst + wcsLen(dst), src);
  return dst;
}

const wchar16* wcsChar(const wchar16* s, wchar16 c) {
  for (;; s++) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const wchar16* wcsLastChar(const wchar16* s, wchar16 c) {
  const wchar16* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

const wchar16* wcsAnyOf(const wchar16* s, const wchar16* set) {
  for (; *s; s++)
    if (wcsChar(set, *s)) return s;
  return nullptr;
}

u32 wcsToUint(const wchar16* s) {
  u32 v = 0;
  // Reading stops at the first non-digit; an empty or non-numeric text gives 0, and overflow wraps
  // modulo 2^32.
  for (; *s >= '0' && *s <= '9'; s++) v = v * 10 + u32(*s - '0');
  return v;
}

int wcsCompare(const wchar16* a, const wchar16* b) {
  for (; *a && *a == *b; a++, b++) {
  }
  // Units compare by numeric value with no case folding; a shorter prefix sorts first because its
  // terminator 0 is the smaller unit.
  return int(*a) - int(*b);
}

}  // namespace zoq
