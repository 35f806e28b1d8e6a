// Header serialisation. A FieldWriter lays the fields down little-endian and
// refuses to pass the end of the buffer; the header size and CRC go in last.
#include "pack/block_writer.h"

#include <string.h>

namespace zoq {

namespace {

// Collects fields into the caller's buffer; once a field does not fit, ok_ stays false and every
// later field is dropped, so finish returns 0 rather than a truncated header.
class FieldWriter {
 public:
  // Capacity is clamped to 0xFFFF, so a header too long for the 16-bit HeaderSize fails the same
  // way as one too long for the buffer.
  FieldWriter(u8* buf, size_t capacity) : buf_(buf), capacity_(capacity < 0xFFFF ? capacity : 0xFFFF) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }

  void put8(u32 v) {
    if (take(1)) buf_[pos_ - 1] = u8(v);
  }
  void put16(u32 v) {
    put8(v);
    put8(v >> 8);
  }
  void put32(u32 v) {
    put16(v);
    put16(v >> 16);
  }
  void putBytes(const void* src, size_t n) {
    if (n > 0 && take(n)) memcpy(buf_ + pos_ - n, src, n);
  }

 private:
  // Compares n with the room left rather than pos_ + n with capacity, so a huge n cannot wrap
  // around.
  bool take(size_t n) {
    if (!ok_ || n > capacity_ - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }

  u8* buf_;
  size_t capacity_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Seven-byte prefix: CRC at offsets 0..1, type at 2, flags at 3..4, HeaderSize at 5..6, the
// offsets finish patches.
void putPrefix(FieldWriter& w, u8 type, u16 flags) {
  w.put16(0);  // CRC, filled in by finish
  w.put8(type);
  w.put16(flags);
  w.put16(0);  // HeaderSize, filled in by finish
}

// HeaderSize is stored before the CRC is computed, so the CRC covers the final size bytes.
size_t finish(const FieldWriter& w, u8* out) {
  if (!w.ok()) return 0;
  const size_t size = w.pos();
  out[5] = u8(size);
  out[6] = u8(size >> 8);
  const u16 crc = headerCrc16(out, size);
  out[0] = u8(crc);
  out[1] = u8(crc >> 8);
  return size;
}

// Only the low 32 bits of each size go here; sizes of 4 GiB and above need LargeSizes set in Flags
// to keep their high halves.
void putFileFields(FieldWriter& w, const FileBlock& b) {
  w.put32(u32(b.packSize));
  w.put32(u32(b.unpSize));
  w.put8(b.HostOS);
  w.put32(b.FileCrc);
  w.put32(b.FileTime);
  w.put8(b.UnpVersion);
  w.put8(b.Method);
  w.put16(b.nameFieldSize);
  w.put32(b.Attributes);
  if (b.Flags & FileFlag::LargeSizes) {
    w.put32(u32(b.packSize >> 32));
    w.put32(u32(b.unpSize >> 32));
  }
  w.putBytes(b.nameField, b.nameFieldSize);
}

// Bytes needed for a remainder below 2^24, counted from its high end: 0x120000 needs 1, 0x123400
// needs 2, 0x123456 needs 3.
unsigned fractionBytes(u32 remainder) {
  if (remainder == 0) return 0;
  if ((remainder & 0xFFFF) == 0) return 1;
  if ((remainder & 0xFF) == 0) return 2;
  return 3;
}

// Time i takes nibble 3 - i of the flags, so index 0 sits in the top nibble; the modification time
// gets no DOS base here because FileTime already holds it.
void putExtendedTime(FieldWriter& w, const FileBlock& b) {
  u16 timeFlags = 0;
  for (int i = 0; i < 4; i++)
    if (b.times[i].year != 0) timeFlags |= u16(extendedTimeNibble(b.times[i]) << ((3 - i) * 4));
  w.put16(timeFlags);
  for (int i = 0; i < 4; i++) {
    const TimeRecord& t = b.times[i];
    if (t.year == 0) continue;
    if (i != ModificationTime) w.put32(t.getDos());
    const unsigned n = fractionBytes(t.remainder);
    // Writes the n high bytes of the 24-bit remainder, lowest first: 0x123400 with n = 2 gives
    // 0x34, then 0x12.
    for (unsigned k = 0; k < n; k++) w.put8(t.remainder >> (8 * (k + 3 - n)));
  }
}

}  // namespace

// Bit 3 marks the time present and the low two bits give the byte count: an odd second with
// remainder 0x120000 gives 8 | 4 | 1 = 13.
unsigned extendedTimeNibble(const TimeRecord& time) {
  return 8u | ((time.second & 1) ? 4u : 0u) | fractionBytes(time.remainder);
}

size_t writeMainBlock(const MainBlock& b, u8* out, size_t capacity) {
  FieldWriter w(out, capacity);
  const u16 flags = u16(b.Flags & ~MainFlag::OldComment);
  putPrefix(w, MainBlockType, flags);
  w.put16(b.Reserved1);
  w.put32(b.Reserved2);
  if (flags & MainFlag::HasEncryptVersion) w.put8(b.EncryptVersion);
  return finish(w, out);
}

size_t writeFileBlock(const FileBlock& b, u8* out, size_t capacity) {
  FieldWriter w(out, capacity);
  putPrefix(w, FileBlockType, b.Flags);
  putFileFields(w, b);
  if (b.Flags & FileFlag::HasSalt) w.putBytes(b.Salt, SaltSize);
  if (b.Flags & FileFlag::HasExtendedTime) putExtendedTime(w, b);
  return finish(w, out);
}

size_t writeServiceBlock(const ServiceBlock& b, u8* out, size_t capacity) {
  FieldWriter w(out, capacity);
  // Service blocks carry no extended time, and their data comes before the salt.
  const u16 flags = u16(b.Flags & ~FileFlag::HasExtendedTime);
  putPrefix(w, ServiceBlockType, flags);
  putFileFields(w, b);
  w.putBytes(b.ServiceData, b.serviceDataSize);
  if (flags & FileFlag::HasSalt) w.putBytes(b.Salt, SaltSize);
  return finish(w, out);
}

size_t writeEndBlock(const EndBlock& b, u8* out, size_t capacity) {
  FieldWriter w(out, capacity);
  putPrefix(w, EndBlockType, b.Flags);
  if (b.Flags & EndFlag::HasReserved1) w.put32(b.Reserved1);
  if (b.Flags & EndFlag::HasReserved2) w.put16(b.Reserved2);
  return finish(w, out);
}

}  // namespace zoq
