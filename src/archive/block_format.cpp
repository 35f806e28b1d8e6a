// Parsing of block headers from a byte buffer. Every field read goes through
// FieldReader, which stops at the end of the header's parsed range; that range is
// checked against the bytes available before any field beyond the prefix is read.
#include "archive/block_format.h"

#include <string.h>

#include "crypt/crc32.h"

namespace zoq {

namespace {

// The installer searches its own file for the marker, so the program must never hold
// the seven bytes in one piece: it would find itself instead of the archive behind it.
// The marker is kept masked, and the mask is read through a volatile so the compiler
// cannot fold the two back into a plain copy of the marker.
const u8 MaskedMarker[MarkerSize] = {0x5A ^ 0xA5, 0x6F ^ 0xA5, 0x71 ^ 0xA5, 0x21 ^ 0xA5,
                                     0x1A ^ 0xA5, 0x07 ^ 0xA5, 0x00 ^ 0xA5};
volatile u8 markerMask = 0xA5;

}  // namespace

void copyArchiveMarker(u8* out) {
  const u8 mask = markerMask;
  for (int i = 0; i < MarkerSize; i++) out[i] = u8(MaskedMarker[i] ^ mask);
}

bool isArchiveMarker(const u8* bytes) {
  const u8 mask = markerMask;
  for (int i = 0; i < MarkerSize; i++) {
    if (bytes[i] != u8(MaskedMarker[i] ^ mask)) return false;
  }
  return true;
}

namespace {

// Little-endian reads within [0, limit). The first read that would cross the limit
// marks the header corrupt; later reads then yield 0 and change nothing.
class FieldReader {
 public:
  FieldReader(const u8* buf, size_t limit, size_t pos) : buf_(buf), limit_(limit), pos_(pos) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }

  u8 get8() { return take(1) ? buf_[pos_ - 1] : 0; }
  u16 get16() {
    if (!take(2)) return 0;
    const u8* p = buf_ + pos_ - 2;
    return u16(p[0] | (p[1] << 8));
  }
  u32 get32() {
    if (!take(4)) return 0;
    const u8* p = buf_ + pos_ - 4;
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
  }
  // Copies the next n bytes into dst when dst is given; skips them otherwise.
  bool getBytes(u8* dst, size_t n) {
    if (!take(n)) return false;
    if (dst != nullptr && n > 0) memcpy(dst, buf_ + pos_ - n, n);
    return true;
  }

 private:
  bool take(size_t n) {
    if (!ok_ || n > limit_ - pos_) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }

  const u8* buf_;
  size_t limit_;
  size_t pos_;
  bool ok_ = true;
};

// Parses the prefix and checks that the header's parsed range is all in the buffer.
ParseStatus startHeader(const u8* buf, size_t available, BlockHeader& out) {
  ParseStatus status = parseBlockPrefix(buf, available, out);
  if (status != ParseStatus::Ok) return status;
  if (available < headerBytesToRead(out)) return ParseStatus::Truncated;
  return ParseStatus::Ok;
}

ParseStatus finish(const FieldReader& in) {
  return in.ok() ? ParseStatus::Ok : ParseStatus::Corrupt;
}

// The extended time field: u16 TimeFlags, then per time (modification first) the
// bytes its nibble announces. The modification time's base is FileTime.
void readExtendedTime(FieldReader& in, FileBlock& out) {
  const u16 timeFlags = in.get16();
  for (int i = 0; i < 4 && in.ok(); i++) {
    const unsigned nibble = (timeFlags >> ((3 - i) * 4)) & 0xF;
    if ((nibble & 8) == 0) continue;
    const u32 dos = i == ModificationTime ? out.FileTime : in.get32();
    TimeRecord t;
    t.setDos(dos);
    if (nibble & 4) t.second++;
    const unsigned n = nibble & 3;
    for (unsigned k = 0; k < n; k++) t.remainder |= u32(in.get8()) << (8 * (k + 3 - n));
    if (in.ok()) out.times[i] = t;
  }
}

// The fields file and service blocks share, up to and including the name.
void readFileFields(FieldReader& in, FileBlock& out) {
  out.PackSizeLow = in.get32();
  out.UnpSizeLow = in.get32();
  out.HostOS = in.get8();
  out.FileCrc = in.get32();
  out.FileTime = in.get32();
  out.UnpVersion = in.get8();
  out.Method = in.get8();
  out.NameSize = in.get16();
  out.Attributes = in.get32();
  if (out.Flags & FileFlag::LargeSizes) {
    out.PackSizeHigh = in.get32();
    out.UnpSizeHigh = in.get32();
  } else {
    out.PackSizeHigh = 0;
    out.UnpSizeHigh = 0;
    // A size not given in advance: both parts are replaced, so that UnpSizeLow never
    // reads as a real size of 4 GB - 1.
    if (out.UnpSizeLow == UnknownSizeLow) {
      out.UnpSizeLow = u32(UnknownUnpSize);
      out.UnpSizeHigh = u32(UnknownUnpSize >> 32);
    }
  }
  out.packSize = (u64(out.PackSizeHigh) << 32) | out.PackSizeLow;
  out.unpSize = (u64(out.UnpSizeHigh) << 32) | out.UnpSizeLow;
  out.dataAreaSize = out.packSize;

  // Only the first 4095 bytes of a longer name are kept, but the fields behind it are
  // read from where they really are.
  const size_t kept = out.NameSize < MaxNameFieldSize ? out.NameSize : MaxNameFieldSize;
  out.nameFieldSize = 0;
  out.oemNameLength = 0;
  out.nameCut = false;
  out.Name[0] = 0;
  out.WideName[0] = 0;
  if (!in.getBytes(out.nameField, kept) || !in.getBytes(nullptr, out.NameSize - kept)) return;
  out.nameField[kept] = 0;
  out.nameFieldSize = u16(kept);
  const void* zero = memchr(out.nameField, 0, kept);
  out.oemNameLength = u16(zero ? static_cast<const u8*>(zero) - out.nameField : kept);
  const size_t nameLength = out.oemNameLength < PathSize - 1 ? out.oemNameLength : PathSize - 1;
  out.nameCut = out.NameSize > kept || out.oemNameLength > nameLength;
  memcpy(out.Name, out.nameField, nameLength);
  out.Name[nameLength] = 0;

  out.times[ModificationTime] = TimeRecord();
  out.times[ModificationTime].setDos(out.FileTime);
  for (int i = CreationTime; i <= ArchivingTime; i++) out.times[i] = TimeRecord();
}

// The salt behind the name (and the service data).
void readFileTail(FieldReader& in, FileBlock& out) {
  if (out.Flags & FileFlag::HasSalt)
    in.getBytes(out.Salt, SaltSize);
  else
    memset(out.Salt, 0, SaltSize);
}

// Bytes behind the last parsed field are never read; ShortCrc leaves them out of the CRC.
void setFileCrcEnd(const FieldReader& in, FileBlock& out) {
  out.crcEnd = (out.Flags & FileFlag::ShortCrc) ? u16(in.pos()) : out.HeaderSize;
}

}  // namespace

ParseStatus parseBlockPrefix(const u8* buf, size_t available, BlockHeader& out) {
  if (available < BlockPrefixSize) return ParseStatus::Truncated;
  FieldReader in(buf, BlockPrefixSize, 0);
  out.HeaderCrc = in.get16();
  out.BlockType = in.get8();
  out.Flags = in.get16();
  out.HeaderSize = in.get16();
  out.DataSize = 0;
  out.dataAreaSize = 0;
  out.crcEnd = out.HeaderSize;
  if (out.HeaderSize < BlockPrefixSize) return ParseStatus::Corrupt;
  out.crcEnd = u16(headerBytesToRead(out));
  return ParseStatus::Ok;
}

size_t headerBytesToRead(const BlockHeader& prefix) {
  const bool shortForm = prefix.BlockType == CommentBlockType ||
                         (prefix.BlockType == MainBlockType && (prefix.Flags & MainFlag::OldComment));
  if (shortForm && prefix.HeaderSize > MainBlockSize) return MainBlockSize;
  return prefix.HeaderSize;
}

ParseStatus parseMainBlock(const u8* buf, size_t available, MainBlock& out) {
  ParseStatus status = startHeader(buf, available, out);
  if (status != ParseStatus::Ok) return status;
  FieldReader in(buf, headerBytesToRead(out), BlockPrefixSize);
  out.Reserved1 = in.get16();
  out.Reserved2 = in.get32();
  // An embedded old-style comment occupies offset 13, where EncryptVersion would be;
  // such archives predate encryption versions, so none is read.
  const bool hasVersion = (out.Flags & MainFlag::HasEncryptVersion) && !(out.Flags & MainFlag::OldComment);
  out.EncryptVersion = hasVersion ? in.get8() : 0;
  return finish(in);
}

ParseStatus parseFileBlock(const u8* buf, size_t available, FileBlock& out) {
  ParseStatus status = startHeader(buf, available, out);
  if (status != ParseStatus::Ok) return status;
  FieldReader in(buf, headerBytesToRead(out), BlockPrefixSize);
  readFileFields(in, out);
  readFileTail(in, out);
  if (out.Flags & FileFlag::HasExtendedTime) readExtendedTime(in, out);
  setFileCrcEnd(in, out);
  // Entries of old format versions mark folders only by their attribute.
  if (out.UnpVersion < 20 && (out.Attributes & AttrDirectory)) out.Flags |= FileFlag::DirectoryCode;
  return finish(in);
}

ParseStatus parseServiceBlock(const u8* buf, size_t available, ServiceBlock& out) {
  ParseStatus status = startHeader(buf, available, out);
  if (status != ParseStatus::Ok) return status;
  FieldReader in(buf, headerBytesToRead(out), BlockPrefixSize);
  readFileFields(in, out);
  const size_t length = serviceDataLength(out.Flags, out.HeaderSize, out.NameSize);
  out.serviceDataSize = in.getBytes(out.ServiceData, length) ? u16(length) : 0;
  readFileTail(in, out);
  setFileCrcEnd(in, out);
  return finish(in);
}

ParseStatus parseEndBlock(const u8* buf, size_t available, EndBlock& out) {
  ParseStatus status = startHeader(buf, available, out);
  if (status != ParseStatus::Ok) return status;
  FieldReader in(buf, headerBytesToRead(out), BlockPrefixSize);
  out.Reserved1 = (out.Flags & EndFlag::HasReserved1) ? in.get32() : 0;
  out.Reserved2 = (out.Flags & EndFlag::HasReserved2) ? in.get16() : 0;
  return finish(in);
}

ParseStatus parseOtherBlock(const u8* buf, size_t available, BlockHeader& out) {
  ParseStatus status = startHeader(buf, available, out);
  if (status != ParseStatus::Ok) return status;
  FieldReader in(buf, headerBytesToRead(out), BlockPrefixSize);
  const bool fixedLayout = out.BlockType == MainBlockType || out.BlockType == FileBlockType ||
                           out.BlockType == ServiceBlockType || out.BlockType == EndBlockType;
  if ((out.Flags & LongBlock) && !fixedLayout) {
    out.DataSize = in.get32();
    out.dataAreaSize = out.DataSize;
  }
  return finish(in);
}

u16 headerCrc16(const u8* buf, size_t end) {
  if (end < 3) return 0;
  return u16(crc32(buf + 2, end - 2));
}

bool headerCrcMatches(const u8* buf, size_t available, const BlockHeader& header) {
  if (header.crcEnd > available) return false;
  return headerCrc16(buf, header.crcEnd) == header.HeaderCrc;
}

size_t serviceDataLength(u16 flags, u16 headerSize, u16 nameSize) {
  long length = long(headerSize) - FileBlockFixedSize - long(nameSize);
  if (flags & FileFlag::HasSalt) length -= SaltSize;
  if (flags & FileFlag::LargeSizes) length -= 8;
  return length > 0 ? size_t(length) : 0;
}

bool nextBlockPosition(u64 start, const BlockHeader& header, bool encryptedHeader, u64& next) {
  if (header.HeaderSize < BlockPrefixSize) return false;
  const u64 headerPart =
      encryptedHeader ? HeaderSaltSize + u64(paddedHeaderSize(header.HeaderSize)) : u64(header.HeaderSize);
  const u64 step = headerPart + header.dataAreaSize;
  if (step < headerPart || start + step < start) return false;
  next = start + step;
  return true;
}

}  // namespace zoq
