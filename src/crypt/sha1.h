// SHA-1 with the standard arithmetic, initial values and padding, for the
// password key derivation. Unlike a textbook hash, complete blocks that update
// takes straight from the caller's buffer are transformed where they lie when
// copyBlocks is false, and end up overwritten there; older archives' keys depend on it.
#pragma once

#include "fs/base.h"

namespace zoq {

class Sha1 {
 public:
  void init();
  // With copyBlocks false, every complete 64-byte block taken directly from data
  // (all but the first block of a call, which is completed in `block`) is
  // overwritten by the schedule words W[64..79], little-endian, in word positions 0..15.
  void update(u8* data, size_t size, bool copyBlocks);
  // For data that must stay unchanged (the same as copyBlocks true).
  void update(const void* data, size_t size) {
    update(static_cast<u8*>(const_cast<void*>(data)), size, true);
  }
  // Pads, delivers H0..H4 and clears the whole state; a new message needs init.
  void final(u32 digest[5], bool copyBlocks);
  // One compression step on H. With copyBlocks false the 64 bytes end as W[64..79] as above.
  void transform(u8* data, bool copyBlocks);

  u32 H[5];
  u32 bitCountLow;
  u32 bitCountHigh;
  u8 block[64];
};

// The digest in the standard byte form: H0..H4, each most significant byte first.
void sha1DigestBytes(const u32 digest[5], u8 out[20]);

// The processor's SHA instructions are used when present; both ways give the
// same digests and leave the same bytes in the caller's buffer. Tests and the
// benchmark switch between them; useHardware(true) has no effect without them.
bool sha1HardwareAvailable();
void sha1UseHardware(bool use);

}  // namespace zoq
