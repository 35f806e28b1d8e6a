// Code lengths for a prefix code under a length limit (package-merge, so the result is
// the optimal limited code, complete whenever two or more symbols occur) and the
// canonical codes the decoder's tables assign to those lengths.
#pragma once

#include "fs/base.h"

namespace zoq {

// Largest alphabet the builder takes.
constexpr int MaxHuffmanSymbols = 512;

// lengths[i] = 0 for a symbol of frequency 0. A single used symbol gets length 1.
// limit must allow every used symbol: 2^limit >= number of used symbols.
void buildCodeLengths(const u32* freqs, int count, int limit, u8* lengths);

// Canonical codes: shorter codes first, within a length by symbol value; the code of
// symbol i is the low lengths[i] bits of codes[i], most significant bit sent first.
void assignCanonicalCodes(const u8* lengths, int count, u16* codes);

}  // namespace zoq
