// The archive comment (the installer script) as it is stored: the text of a comment
// file turned into single-byte text of the ANSI code page when that code page holds
// every character, and into UTF-16LE otherwise.
#pragma once

#include <vector>

#include "fs/base.h"

namespace zoq {

struct CommentText {
  std::vector<u8> bytes;
  bool utf16 = false;  // bytes are UTF-16LE (the "CMT" block's Attributes bit 0x01)
};

// The file's bytes may be UTF-16LE with its byte-order mark, UTF-8 (with or without
// a mark) or, when they are not valid UTF-8, single-byte text already in the ANSI
// code page, which is kept as it stands.
void prepareComment(const u8* data, size_t size, CommentText& out);

// Decodes strict UTF-8 into UTF-16 units; false on any invalid, overlong or
// surrogate sequence.
bool decodeUtf8(const u8* s, size_t n, std::vector<wchar16>& out);
// The ANSI form of units, only when it converts back to exactly these units.
bool toAnsiExactly(const std::vector<wchar16>& units, std::vector<u8>& out);

}  // namespace zoq
