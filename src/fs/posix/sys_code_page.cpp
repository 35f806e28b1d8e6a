// Code pages of the POSIX backend: the ANSI and OEM code pages are settings
// (1252 and 437 built in; the other single-byte pages of the Windows family and
// the double-byte pages 932, 936, 949 and 950 through the system's converter;
// 65001), held as lookup tables in both directions, and the
// Windows conversion calls are answered from them with the Windows rules for
// sizes, terminators and the '?' default character.
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include "fs/platform.h"
#include "fs/posix/posix_internal.h"
#include "fs/text_conv.h"

namespace zoq {
namespace {

constexpr u32 ErrorInvalidParameter = 87;
constexpr u32 ErrorInsufficientBuffer = 122;
constexpr u8 DefaultChar = '?';

// 0x80..0x9F of code page 1252; the five unassigned bytes map to the C1 control of the same value.
const u16 cp1252Low[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// 0x80..0xFF of code page 437.
const u16 cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// One code page in both directions. For 65001 the tables are unused.
struct CodePage {
  u32 number;
  u32 maxCharSize;
  wchar16 defaultUnit;  // what an undefined byte sequence becomes
  u8 trailLast;         // trail bytes of a double-byte page run from 0x40 to this (0x7F excepted)
  bool lead[256];       // lead bytes of a double-byte page
  wchar16 single[256];  // byte -> unit
  wchar16* pairs;       // (lead << 8 | trail) -> unit, 0 when undefined
  u16* fromWide;        // unit -> byte or (lead << 8 | trail); 0 when unmappable
};

wchar16 pairStore[2][65536];
u16 fromWideStore[2][65536];
CodePage pages[2];  // [0] ANSI, [1] OEM
bool pagesReady = false;

bool isTrailByte(const CodePage& page, u8 b) {
  return b >= 0x40 && b <= page.trailLast && b != 0x7F;
}

// The pages read through the system's converter; lead bytes of the double-byte ones.
bool isConvertedPage(u32 number) {
  const u32 pagesKnown[] = {437, 737, 775,  850,  852,  855,  857,  862,  866,  874,  932, 936,
                            949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
  for (u32 n : pagesKnown)
    if (n == number) return true;
  return false;
}
bool isLeadByte(u32 number, int b) {
  if (number == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return (number == 936 || number == 949 || number == 950) && b >= 0x81 && b <= 0xFE;
}

// Fills a page's tables through the system's converter.
bool loadThroughConverter(CodePage& page) {
  char name[16];
  snprintf(name, sizeof(name), "CP%u", unsigned(page.number));
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  auto convert = [&](const u8* bytes, size_t n) -> wchar16 {
    char in[2] = {char(bytes[0]), n > 1 ? char(bytes[1]) : '\0'};
    char out[8];
    char* inP = in;
    char* outP = out;
    size_t inLeft = n, outLeft = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inP, &inLeft, &outP, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != sizeof(out) - 2)
      return 0;
    return wchar16(u8(out[0]) | u8(out[1]) << 8);
  };
  for (int b = 0; b < 256; b++) {
    page.lead[b] = isLeadByte(page.number, b);
    if (page.lead[b]) {
      page.single[b] = page.defaultUnit;
      continue;
    }
    u8 byte = u8(b);
    wchar16 u = b == 0 ? 0 : convert(&byte, 1);
    // Bytes the converter leaves undefined get the values Windows gives them.
    if (u == 0 && b != 0 && page.number == 932)
      u = b == 0x80 ? 0x0080 : b == 0xA0 ? 0xF8F0 : b >= 0xFD ? wchar16(0xF8F1 + b - 0xFD) : 0;
    page.single[b] = u ? u : (b == 0 ? 0 : page.defaultUnit);
  }
  for (int lead = 0; lead < 256; lead++) {
    if (!page.lead[lead]) continue;
    for (int trail = 0x40; trail <= page.trailLast; trail++) {
      if (!isTrailByte(page, u8(trail))) continue;
      u8 bytes[2] = {u8(lead), u8(trail)};
      page.pairs[lead << 8 | trail] = convert(bytes, 2);
    }
  }
  iconv_close(cd);
  return true;
}

bool loadPage(CodePage& page, u32 number, int slot) {
  page.number = number;
  page.maxCharSize = 1;
  page.defaultUnit = '?';
  page.trailLast = 0xFE;
  memset(page.lead, 0, sizeof(page.lead));
  page.pairs = pairStore[slot];
  page.fromWide = fromWideStore[slot];
  memset(page.pairs, 0, sizeof(pairStore[slot]));
  memset(page.fromWide, 0, sizeof(fromWideStore[slot]));
  for (int b = 0; b < 128; b++) page.single[b] = wchar16(b);
  switch (number) {
    case 1252:
      for (int b = 0x80; b < 0x100; b++) page.single[b] = b < 0xA0 ? cp1252Low[b - 0x80] : wchar16(b);
      break;
    case 437:
      for (int b = 0x80; b < 0x100; b++) page.single[b] = cp437High[b - 0x80];
      break;
    case 65001:
      page.maxCharSize = 4;
      page.defaultUnit = 0xFFFD;
      return true;
    default:
      if (!isConvertedPage(number)) return false;
      if (isLeadByte(number, 0x81)) page.maxCharSize = 2;
      if (number == 932) page.defaultUnit = 0x30FB, page.trailLast = 0xFC;
      if (!loadThroughConverter(page)) return false;
      break;
  }
  // Reverse direction: the first byte sequence of a unit wins. The rows 0xED and
  // 0xEE of 932 duplicate characters that also have a canonical code and are never produced.
  for (int b = 1; b < 256; b++) {
    wchar16 u = page.single[b];
    if (!page.lead[b] && u != 0 && page.fromWide[u] == 0) page.fromWide[u] = u16(b);
  }
  for (int code = 0x8100; code < 0x10000; code++) {
    if (page.number == 932 && ((code >> 8) == 0xED || (code >> 8) == 0xEE)) continue;
    wchar16 u = page.pairs[code];
    if (u != 0 && page.fromWide[u] == 0) page.fromWide[u] = u16(code);
  }
  return true;
}

void ensurePages() {
  if (pagesReady) return;
  loadPage(pages[0], 1252, 0);
  loadPage(pages[1], 437, 1);
  pagesReady = true;
}

const CodePage* pageFor(u32 codePage) {
  ensurePages();
  if (codePage == sys::CpAcp || codePage == pages[0].number) return &pages[0];
  if (codePage == sys::CpOem || codePage == pages[1].number) return &pages[1];
  return nullptr;
}

// --- UTF-8 -------------------------------------------------------------------

// One UTF-8 sequence at s (avail >= 1): bytes used, *cp the code point, or
// U+FFFD for one byte of an invalid, overlong, surrogate or truncated form.
int decodeUtf8(const u8* s, int avail, u32* cp) {
  u8 b = s[0];
  int need;
  u32 value, min;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    need = 1, value = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 2, value = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 3, value = b & 0x07, min = 0x10000;
  } else {
    *cp = 0xFFFD;
    return 1;
  }
  if (avail < need + 1) {
    *cp = 0xFFFD;
    return 1;
  }
  for (int i = 1; i <= need; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      return 1;
    }
    value = value << 6 | (s[i] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  *cp = value;
  return need + 1;
}

// --- one character in a code page ---------------------------------------------

// Decodes one character of the page at s (avail >= 1); returns bytes used.
int decodeChar(const CodePage& page, const u8* s, int avail, u32* cp) {
  if (page.number == 65001) return decodeUtf8(s, avail, cp);
  u8 b = s[0];
  if (!page.lead[b]) {
    *cp = page.single[b];
    return 1;
  }
  if (avail >= 2 && isTrailByte(page, s[1])) {
    wchar16 u = page.pairs[b << 8 | s[1]];
    *cp = u ? u : page.defaultUnit;
    return 2;
  }
  // A lead byte without a trail byte stands for one undefined character; the next byte is read anew.
  *cp = page.defaultUnit;
  return 1;
}

// Encodes one code point; unmappable ones become the default character.
int encodeChar(const CodePage& page, u32 cp, u8* out, bool* defaulted) {
  *defaulted = false;
  if (page.number == 65001) return encodeUtf8(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp, out);
  u16 code = cp == 0 ? 0 : cp < 0x10000 ? page.fromWide[cp] : 0;
  if (cp != 0 && code == 0) {
    *defaulted = true;
    out[0] = DefaultChar;
    return 1;
  }
  if (code > 0xFF) {
    out[0] = u8(code >> 8);
    out[1] = u8(code);
    return 2;
  }
  out[0] = u8(code);
  return 1;
}

// Reads the next code point of a UTF-16 text for a page: pairs combine only for UTF-8 output.
int readUnits(const CodePage& page, const wchar16* s, int avail, u32* cp) {
  wchar16 u = s[0];
  if (page.number == 65001 && u >= 0xD800 && u <= 0xDBFF && avail >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
    *cp = 0x10000 + ((u32(u) - 0xD800) << 10) + (s[1] - 0xDC00);
    return 2;
  }
  *cp = u;
  return 1;
}

// Walks a byte string of a page as UTF-16 units.
struct UnitReader {
  const CodePage* page;
  const u8* p;
  const u8* end;
  wchar16 pending = 0;
  bool hasPending = false;

  bool next(wchar16* u) {
    if (hasPending) {
      hasPending = false;
      *u = pending;
      return true;
    }
    if (p >= end) return false;
    u32 cp;
    p += decodeChar(*page, p, int(end - p), &cp);
    if (cp >= 0x10000) {
      *u = wchar16(0xD800 + ((cp - 0x10000) >> 10));
      pending = wchar16(0xDC00 + (cp & 0x3FF));
      hasPending = true;
    } else {
      *u = wchar16(cp);
    }
    return true;
  }
};

// Converts len bytes from one page to another, character by character, writing
// at most len bytes; in-place use is safe while no character grows.
void convertBuff(const CodePage& from, const CodePage& to, const char* src, char* dst, u32 len) {
  const u8* s = reinterpret_cast<const u8*>(src);
  u32 i = 0, j = 0;
  while (i < len && j < len) {
    u32 cp;
    i += u32(decodeChar(from, s + i, int(len - i < 8 ? len - i : 8), &cp));
    u8 bytes[4];
    bool defaulted;
    int n = encodeChar(to, cp, bytes, &defaulted);
    if (j + u32(n) > len) break;
    memcpy(dst + j, bytes, size_t(n));
    j += u32(n);
  }
}

}  // namespace

// --- shared helpers -------------------------------------------------------------

namespace posix_detail {

int utf16ToUtf8(const wchar16* src, int srcLen, char* out, int outSize) {
  if (srcLen < 0) {
    srcLen = 0;
    while (src[srcLen]) srcLen++;
  }
  int j = 0;
  for (int i = 0; i < srcLen;) {
    u32 cp = src[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < srcLen && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      i += 2;
    } else {
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      i++;
    }
    u8 bytes[4];
    int n = encodeUtf8(cp, bytes);
    if (j + n >= outSize) return -1;
    memcpy(out + j, bytes, size_t(n));
    j += n;
  }
  if (j >= outSize) return -1;
  out[j] = 0;
  return j;
}

int utf8ToUtf16(const char* src, wchar16* out, int outUnits) {
  const u8* s = reinterpret_cast<const u8*>(src);
  int avail = int(strlen(src));
  int j = 0;
  for (int i = 0; i < avail;) {
    u32 cp;
    i += decodeUtf8(s + i, avail - i, &cp);
    int n = cp >= 0x10000 ? 2 : 1;
    if (j + n >= outUnits) return -1;
    if (n == 2) {
      out[j++] = wchar16(0xD800 + ((cp - 0x10000) >> 10));
      out[j++] = wchar16(0xDC00 + (cp & 0x3FF));
    } else {
      out[j++] = wchar16(cp);
    }
  }
  if (j >= outUnits) return -1;
  out[j] = 0;
  return j;
}

wchar16 upperUnit(wchar16 c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? wchar16(c - 0x20) : c;
  if (c < 0x100) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return wchar16(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    return c;
  }
  if (c < 0x180) {
    // Latin Extended-A alternates upper/lower in pairs; the pair parity flips at 0x139 and 0x179.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    bool oddLower = c < 0x139 || (c >= 0x14A && c < 0x179);
    if (oddLower) return (c & 1) ? wchar16(c - 1) : c;
    return (c & 1) ? c : wchar16(c - 1);
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return wchar16(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return wchar16(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return wchar16(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return wchar16(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return wchar16(c - 0x50);
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? wchar16(c - 1) : c;
  if (c >= 0x561 && c <= 0x586) return wchar16(c - 0x30);
  if (c >= 0xFF41 && c <= 0xFF5A) return wchar16(c - 0x20);
  return c;
}

}  // namespace posix_detail

// --- the Windows calls -----------------------------------------------------------

namespace sys {

int multiByteToWideChar(u32 codePage, const char* src, int srcLen, wchar16* out, int outSize) {
  const CodePage* page = pageFor(codePage);
  if (!page || !src || srcLen == 0 || srcLen < -1 || outSize < 0 || (outSize > 0 && !out)) {
    setLastError(ErrorInvalidParameter);
    return 0;
  }
  int len = srcLen == -1 ? int(strlen(src)) + 1 : srcLen;
  UnitReader reader{page, reinterpret_cast<const u8*>(src), reinterpret_cast<const u8*>(src) + len};
  int count = 0;
  wchar16 u;
  while (reader.next(&u)) {
    if (outSize > 0) {
      if (count >= outSize) {
        setLastError(ErrorInsufficientBuffer);
        return 0;
      }
      out[count] = u;
    }
    count++;
  }
  return count;
}

int wideCharToMultiByte(u32 codePage, const wchar16* src, int srcLen, char* out, int outSize) {
  const CodePage* page = pageFor(codePage);
  if (!page || !src || srcLen == 0 || srcLen < -1 || outSize < 0 || (outSize > 0 && !out)) {
    setLastError(ErrorInvalidParameter);
    return 0;
  }
  int len = srcLen;
  if (len == -1) {
    len = 0;
    while (src[len]) len++;
    len++;
  }
  int count = 0;
  for (int i = 0; i < len;) {
    u32 cp;
    i += readUnits(*page, src + i, len - i, &cp);
    u8 bytes[4];
    bool defaulted;
    int n = encodeChar(*page, cp, bytes, &defaulted);
    if (outSize > 0) {
      if (count + n > outSize) {
        setLastError(ErrorInsufficientBuffer);
        return 0;
      }
      memcpy(out + count, bytes, size_t(n));
    }
    count += n;
  }
  return count;
}

bool isDbcsLeadByte(u8 byte) {
  ensurePages();
  return pages[0].number != 65001 && pages[0].lead[byte];
}

u32 ansiMaxCharSize() {
  ensurePages();
  return pages[0].maxCharSize;
}

u32 ansiCodePage() {
  ensurePages();
  return pages[0].number;
}

int compareStringNoCase(const char* a, int aLen, const char* b, int bLen) {
  if (!a || !b) {
    setLastError(ErrorInvalidParameter);
    return 0;
  }
  ensurePages();
  if (aLen < 0) aLen = int(strlen(a));
  if (bLen < 0) bLen = int(strlen(b));
  UnitReader ra{&pages[0], reinterpret_cast<const u8*>(a), reinterpret_cast<const u8*>(a) + aLen};
  UnitReader rb{&pages[0], reinterpret_cast<const u8*>(b), reinterpret_cast<const u8*>(b) + bLen};
  for (;;) {
    wchar16 ua, ub;
    bool moreA = ra.next(&ua), moreB = rb.next(&ub);
    if (!moreA || !moreB) return moreA ? 3 : moreB ? 1 : 2;
    ua = posix_detail::upperUnit(ua);
    ub = posix_detail::upperUnit(ub);
    if (ua != ub) return ua < ub ? 1 : 3;
  }
}

void charUpperBuff(char* text, u32 len) {
  if (!text) return;
  ensurePages();
  const CodePage& page = pages[0];
  u8* s = reinterpret_cast<u8*>(text);
  for (u32 i = 0; i < len;) {
    u32 cp;
    int used = decodeChar(page, s + i, int(len - i < 8 ? len - i : 8), &cp);
    if (cp < 0x10000) {
      wchar16 up = posix_detail::upperUnit(wchar16(cp));
      u8 bytes[4];
      bool defaulted;
      // A character is replaced only by an upper case of the same length that the page can hold.
      if (up != cp && encodeChar(page, up, bytes, &defaulted) == used && !defaulted)
        memcpy(s + i, bytes, size_t(used));
    }
    i += u32(used);
  }
}

void oemToCharBuff(const char* src, char* dst, u32 len) {
  if (!src || !dst) return;
  ensurePages();
  convertBuff(pages[1], pages[0], src, dst, len);
}

void charToOemBuff(const char* src, char* dst, u32 len) {
  if (!src || !dst) return;
  ensurePages();
  convertBuff(pages[0], pages[1], src, dst, len);
}

}  // namespace sys

namespace posix {

bool setCodePages(u32 ansiCodePage, u32 oemCodePage) {
  ensurePages();
  // Both pages are checked before anything changes, so a refused pair leaves the old settings.
  auto supported = [](u32 n) {
    if (n == 1252 || n == 437 || n == 65001) return true;
    if (!isConvertedPage(n)) return false;
    char name[16];
    snprintf(name, sizeof(name), "CP%u", unsigned(n));
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
  };
  if (!supported(ansiCodePage) || !supported(oemCodePage)) return false;
  if (pages[0].number != ansiCodePage) loadPage(pages[0], ansiCodePage, 0);
  if (pages[1].number != oemCodePage) loadPage(pages[1], oemCodePage, 1);
  // The lead-byte table of the text layer follows the ANSI page at once.
  buildLeadByteTable();
  return true;
}

}  // namespace posix
}  // namespace zoq
