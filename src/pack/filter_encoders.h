// Forward transforms of the seven standard filters: each turns a block of an
// entry's data into the bytes that the reader's built-in filter, given the same
// parameters, turns back into exactly that block. Pure functions over buffers; the
// writer chooses blocks and parameters and sends the record. Blocks must be shorter
// than the limits in unpack/standard_filter_ids.h to be transformed at all.
#pragma once

#include "fs/base.h"

namespace zoq {

// X86Call (jumps false) and X86CallJump (jumps true), in place. offset: the block's
// position in the entry's unpacked data (the reader's R6, its low 32 bits). False
// when some operand has no encoding (possible only for offsets near 2^31); the
// block is then partly changed and must be sent unfiltered.
bool encodeX86(u8* data, u32 size, u32 offset, bool jumps);

// ItaniumBranch, in place; offset as for encodeX86.
void encodeItanium(u8* data, u32 size, u32 offset);

// Delta, RgbImage and Audio copy a block of MaxBlockWithOutput bytes or more
// unchanged, as the reader passes it unchanged.

// Delta over `channels` interleaved channels (the reader's R0): out gets size
// bytes. False when channels is 0.
bool encodeDelta(const u8* in, u32 size, u32 channels, u8* out);

// RgbImage over 3-byte pixels: rowBytes is the distance to the pixel above (the
// reader's R0 is rowBytes + 3); from posR (R1) on, in steps of 3, the two bytes
// around each step's middle byte are sent minus that byte (red and blue minus
// green). out gets size bytes. False unless rowBytes is a positive multiple of 3:
// only then does the reader predict from bytes it has already decoded.
bool encodeRgb(const u8* in, u32 size, u32 rowBytes, u32 posR, u8* out);

// Audio over `channels` interleaved channels (R0): out gets size bytes. False when
// channels is 0.
bool encodeAudio(const u8* in, u32 size, u32 channels, u8* out);

// CaseText: upper-case letters go as byte 2 and the lower-case letter, byte 2 as 2 2.
// out must hold 2 * size bytes; returns the encoded length (the block length the
// record sends), or 0 when that would reach MaxBlockWithOutput: the reader would
// pass such a block unchanged, so it must be sent in smaller blocks.
u32 encodeCaseText(const u8* in, u32 size, u8* out);

}  // namespace zoq
