// Text conversion between the ANSI code page (possibly double-byte), the OEM
// code page, UTF-16 and UTF-8; the lead-byte table that every byte-wise name
// scan consults; case-insensitive comparison; UTF-16 string primitives.
#pragma once

#include "fs/base.h"

namespace zoq {

// Entries 0..255: the byte is a lead byte of the ANSI code page.
// Entry 256 (multiByteCodePage): the ANSI code page has characters of more than one byte.
struct LeadByteTable {
  u8 isLead[257];
};
extern LeadByteTable leadByteTable;
inline bool multiByteCodePage() {
  return leadByteTable.isLead[256] != 0;
}

void buildLeadByteTable();

// Next character start: p + 2 after a lead byte (in a double-byte code page), else p + 1.
inline const char* nextChar(const char* p) {
  return p + ((multiByteCodePage() && leadByteTable.isLead[u8(*p)] && p[1] != 0) ? 2 : 1);
}
inline char* nextChar(char* p) {
  return const_cast<char*>(nextChar(static_cast<const char*>(p)));
}

const char* findCharMb(const char* s, char c);
const char* findLastCharMb(const char* s, char c);
inline char* findCharMb(char* s, char c) {
  return const_cast<char*>(findCharMb(static_cast<const char*>(s), c));
}
inline char* findLastCharMb(char* s, char c) {
  return const_cast<char*>(findLastCharMb(static_cast<const char*>(s), c));
}

bool wideToAnsi(const wchar16* src, char* out, int outBytes);
bool ansiToWide(const char* src, wchar16* out, int outUnits);
void utf8ToWide(const char* src, wchar16* out, int outUnits);
// UTF-16 to UTF-8, surrogate pairs combined, an unpaired surrogate written as U+FFFD;
// cut at a whole character so that the result and its terminator fit in outBytes.
void wideToUtf8(const wchar16* src, char* out, int outBytes);
// The UTF-8 form of one code point (at most 0x10FFFF) into out[0..3]; returns its length.
int encodeUtf8(u32 cp, u8* out);
void wideToBytesLE(const wchar16* src, u8* out, int units);
void bytesLEToWide(const u8* src, wchar16* out, int units);
void charToOemText(const char* src, char* out);
void oemToCharText(const char* src, char* out);
const char* oemToCharStatic(const char* src);
bool isPrintableAscii(const char* s);
bool isPrintableAsciiW(const wchar16* s);
int compareNoCase(const char* a, const char* b);
int compareNoCaseN(const char* a, const char* b, int n);
u8 upperOem(u8 c);
inline const char* nonNull(const char* s) {
  return s ? s : "";
}

// UTF-16 primitives.
size_t wcsLen(const wchar16* s);
wchar16* wcsCopy(wchar16* dst, const wchar16* src);
wchar16* wcsCopyN(wchar16* dst, const wchar16* src, size_t n);  // no terminator added when n is reached
wchar16* wcsAppend(wchar16* dst, const wchar16* src);
const wchar16* wcsChar(const wchar16* s, wchar16 c);
const wchar16* wcsLastChar(const wchar16* s, wchar16 c);
const wchar16* wcsAnyOf(const wchar16* s, const wchar16* set);
u32 wcsToUint(const wchar16* s);
int wcsCompare(const wchar16* a, const wchar16* b);

}  // namespace zoq
