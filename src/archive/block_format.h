// On-disk archive blocks: marker, block types and flags, the in-memory records of
// main, file, service and end blocks, and their parsers. Parsers read only from
// the buffer they are given, never past `available` nor past the header's own size.
//
// The file, from its first byte (all numbers little-endian):
//
//   [module]              an installer: the executable image of zoqsfx.exe, then
//   [message block]       optionally "***messages**" and the translations
//   marker                "Zoq!" 1A 07 00
//   main block            flags: solid, volume, encrypted headers, ...
//   [CMT service block]   the comment (the installer's script), packed or not
//   { file block, its packed data, [ACL / STM service blocks of that entry] }
//   end block             [flag: the archive goes on in the next volume]
//
// Every block starts with a 7-byte prefix: HeaderCrc (u16, the low half of the
// CRC-32 of the header from BlockType on), BlockType (u8), Flags (u16) and
// HeaderSize (u16, the prefix included). With LongBlock in the flags a data area
// follows the header: its size is DataSize (u32 behind the prefix) for blocks
// without a layout of their own, the packed size for file and service blocks.
// A reader that does not know a type skips HeaderSize + data area.
//
// A file block (a service block has the same layout, its "name" is the service's):
//   PackSizeLow u32, UnpSizeLow u32, HostOS u8, FileCrc u32, FileTime u32 (DOS),
//   UnpVersion u8, Method u8 (0x30 stored, 0x31..0x35 packed), NameSize u16,
//   Attributes u32, [PackSizeHigh u32, UnpSizeHigh u32 with LargeSizes],
//   name field (NameSize bytes: the OEM name, then with UnicodeName a zero and a
//   packed Unicode form, or the whole field in UTF-8), [service data],
//   [salt, 8 bytes, with HasSalt], [extended times with HasExtendedTime].
// A folder has all three DirectoryCode bits. An entry split over volumes carries
// ContinuedFromPrevious / ContinuedInNext, and its parts' FileCrc is the CRC of
// their packed bytes; the last part's is that of the whole unpacked entry.
//
// Solid archives continue the decoder's state from entry to entry (SolidEntry).
// With encrypted headers every block behind the main block is stored as an
// 8-byte salt and the header encrypted in whole 16-byte units; entry data is
// encrypted in whole 16-byte units too, the packed size counting the padding.
#pragma once

#include "fs/base.h"
#include "fs/time_record.h"

namespace zoq {

// "Zoq!" 1A 07 00: starts every archive; the first block header follows directly.
constexpr int MarkerSize = 7;
constexpr u8 MarkerFirstByte = 0x5A;
void copyArchiveMarker(u8* out);        // writes exactly MarkerSize bytes
bool isArchiveMarker(const u8* bytes);  // reads exactly MarkerSize bytes

constexpr int BlockPrefixSize = 7;
// A main block without optional parts; also all that is parsed (and covered by the
// header CRC) of a main block with an embedded old-style comment and of a type 0x75 block.
constexpr int MainBlockSize = 13;
// Marker plus a plain main block: blocks from here on are stored encrypted when the
// main block says headers are encrypted.
constexpr int EncryptedHeadersStart = MarkerSize + MainBlockSize;
constexpr int HeaderSaltSize = 8;
constexpr int SaltSize = 8;

constexpr u8 MainBlockType = 0x73;
constexpr u8 FileBlockType = 0x74;
constexpr u8 CommentBlockType = 0x75;  // old style: 7-byte prefix and 6 uninterpreted bytes
constexpr u8 OldBlock76Type = 0x76;    // old style, skipped; stops extraction before the next file
constexpr u8 OldBlock77Type = 0x77;    // old style, skipped
constexpr u8 OldBlock78Type = 0x78;    // old style, skipped
constexpr u8 OldBlock79Type = 0x79;    // old style, skipped; stops extraction before the next file
constexpr u8 ServiceBlockType = 0x7A;
constexpr u8 EndBlockType = 0x7B;

// Bit 0x8000 of every block's flags: a u32 DataSize follows the prefix (for types
// without a fixed layout; file and service blocks carry their packed size instead).
constexpr u16 LongBlock = 0x8000;

namespace MainFlag {
constexpr u16 Volume = 0x0001;
constexpr u16 OldComment = 0x0002;
constexpr u16 Locked = 0x0004;
constexpr u16 Solid = 0x0008;
constexpr u16 NewNaming = 0x0010;
constexpr u16 HeadersEncrypted = 0x0080;
constexpr u16 FirstVolume = 0x0100;
constexpr u16 HasEncryptVersion = 0x0200;
}  // namespace MainFlag

// Archives whose EncryptVersion is above this cannot be read.
constexpr u8 MaxEncryptVersion = 36;

namespace FileFlag {
constexpr u16 ContinuedFromPrevious = 0x0001;
constexpr u16 ContinuedInNext = 0x0002;
constexpr u16 Encrypted = 0x0004;
constexpr u16 ShortCrc = 0x0008;
constexpr u16 SolidEntry = 0x0010;
constexpr u16 DirectoryCode = 0x00E0;  // all three bits: a folder
constexpr u16 LargeSizes = 0x0100;
constexpr u16 UnicodeName = 0x0200;
constexpr u16 HasSalt = 0x0400;
constexpr u16 OldVersion = 0x0800;
constexpr u16 HasExtendedTime = 0x1000;
constexpr u16 LongBlock = zoq::LongBlock;
}  // namespace FileFlag

namespace EndFlag {
constexpr u16 NextVolume = 0x0001;
constexpr u16 HasReserved1 = 0x0002;
// Lets an encrypted end block with a bad header CRC pass when the 7 bytes in
// front of it are zero (the reader's wrong-password check).
constexpr u16 ZeroTailTolerated = 0x0004;
constexpr u16 HasReserved2 = 0x0008;
}  // namespace EndFlag

// Attribute bits the format gives a meaning to.
constexpr u32 AttrVolumeLabel = 0x08;
constexpr u32 AttrDirectory = 0x10;
constexpr u32 AttrArchive = 0x20;

// Fixed part of a file or service block; 8 more with LargeSizes.
constexpr int FileBlockFixedSize = 32;
// The name field is read up to this many bytes; Name keeps at most PathSize - 1.
constexpr int MaxNameFieldSize = 4095;
// Without LargeSizes an unpacked size of 0xFFFFFFFF means "not known in advance".
constexpr u32 UnknownSizeLow = 0xFFFFFFFFu;
constexpr u64 UnknownUnpSize = 0x7FFFFFFF00000000ull;
// Service data lies inside a header of at most 65535 bytes behind the fixed part.
constexpr int MaxServiceDataSize = 65535 - FileBlockFixedSize;

// Every block starts with this prefix. The camelCase members are derived while parsing.
struct BlockHeader {
  u16 HeaderCrc;
  u8 BlockType;
  u16 Flags;
  u16 HeaderSize;
  u32 DataSize;  // only for blocks of other types with LongBlock; else 0

  u64 dataAreaSize;  // bytes that follow the header: packed size, DataSize, or 0
  u16 crcEnd;        // the header CRC covers bytes [2, crcEnd)
};

struct MainBlock : BlockHeader {
  u16 Reserved1;
  u32 Reserved2;
  u8 EncryptVersion;  // 0 unless HasEncryptVersion
};

enum HeaderTimeIndex { ModificationTime = 0, CreationTime = 1, AccessTime = 2, ArchivingTime = 3 };

struct FileBlock : BlockHeader {
  u32 PackSizeLow;
  u32 UnpSizeLow;
  u8 HostOS;
  u32 FileCrc;
  u32 FileTime;  // MS-DOS date and time, local
  u8 UnpVersion;
  u8 Method;
  u16 NameSize;
  u32 Attributes;
  u32 PackSizeHigh;  // 0 without LargeSizes
  u32 UnpSizeHigh;   // 0 without LargeSizes, except for an unknown size (UnknownUnpSize:
                     // UnpSizeLow then reads 0, UnpSizeHigh 0x7FFFFFFF)

  u64 packSize;
  u64 unpSize;

  // The first min(NameSize, 4095) bytes of the name field, zero-terminated in memory.
  u8 nameField[MaxNameFieldSize + 1];
  u16 nameFieldSize;
  // Bytes of nameField before its first zero (nameFieldSize when there is none).
  u16 oemNameLength;
  // The name as stored, up to the first zero, at most PathSize - 1 bytes. With a
  // UTF-8 field this is the raw field until the name decoder replaces it.
  char Name[PathSize];
  // Filled by the name decoder; empty after parsing.
  wchar16 WideName[PathSize];
  // The name did not fit and was cut (the field beyond 4095 bytes, or the name
  // beyond PathSize - 1 units): it names something else than the entry, which must
  // not be written under it.
  bool nameCut;

  u8 Salt[SaltSize];
  // By HeaderTimeIndex; year 0 when absent. The modification time always comes from
  // FileTime; the others only from the extended time field of a file block.
  TimeRecord times[4];
};

struct ServiceBlock : FileBlock {
  u8 ServiceData[MaxServiceDataSize];
  u16 serviceDataSize;
};

struct EndBlock : BlockHeader {
  u32 Reserved1;  // with HasReserved1
  u16 Reserved2;  // with HasReserved2
};

// Ok: all fields read. Truncated: the buffer ends before the header does (the file
// ended early). Corrupt: the header contradicts itself (HeaderSize below 7, or a field
// that runs past HeaderSize). After Truncated or Corrupt the record is incomplete.
enum class ParseStatus { Ok, Truncated, Corrupt };

// The 7-byte prefix alone, enough to learn how many bytes the header has.
ParseStatus parseBlockPrefix(const u8* buf, size_t available, BlockHeader& out);

// How many header bytes the reader must hold to parse a block with this prefix:
// HeaderSize, except MainBlockSize for a main block with OldComment and for a type
// 0x75 block (never more than HeaderSize).
size_t headerBytesToRead(const BlockHeader& prefix);

ParseStatus parseMainBlock(const u8* buf, size_t available, MainBlock& out);
// Type 0x74. Applies the folder rule of old entries (see isDirectory).
ParseStatus parseFileBlock(const u8* buf, size_t available, FileBlock& out);
// Type 0x7A. ServiceData is the bytes between the name (and the high size fields) and
// the salt. LargeSizes: the high sizes are read and their 8 bytes are not counted as
// service data. HasExtendedTime: the bytes stay in ServiceData; service blocks keep
// only their modification time from FileTime.
ParseStatus parseServiceBlock(const u8* buf, size_t available, ServiceBlock& out);
ParseStatus parseEndBlock(const u8* buf, size_t available, EndBlock& out);
// Any other type (0x75 included): the prefix and, with LongBlock, DataSize.
ParseStatus parseOtherBlock(const u8* buf, size_t available, BlockHeader& out);

// Low 16 bits of the CRC-32 over bytes [2, end); 0 when end < 3.
u16 headerCrc16(const u8* buf, size_t end);
// Whether the stored HeaderCrc matches the CRC over the block's CRC range. The range
// must lie within `available` (it does after a successful parse).
bool headerCrcMatches(const u8* buf, size_t available, const BlockHeader& header);

// Length of ServiceData by the format's rule: HeaderSize - 32 - NameSize, 8 less with
// HasSalt, 8 less again with LargeSizes; 0 when that is not positive.
size_t serviceDataLength(u16 flags, u16 headerSize, u16 nameSize);

// Position of the block after the one starting at `start` (for an encrypted header,
// the position of its salt): start + HeaderSize + dataAreaSize, plus the salt and the
// padding of the header to whole 16-byte units when encryptedHeader. False when
// HeaderSize is below 7 or the position is not beyond start (the sum overflows).
bool nextBlockPosition(u64 start, const BlockHeader& header, bool encryptedHeader, u64& next);

// Bytes an encrypted header occupies after its salt: HeaderSize rounded up to 16.
inline u32 paddedHeaderSize(u16 headerSize) {
  return (u32(headerSize) + 15) & ~15u;
}

inline bool isDirectory(const FileBlock& block) {
  return (block.Flags & FileFlag::DirectoryCode) == FileFlag::DirectoryCode;
}

// With UnicodeName the name field carries a Unicode form: the whole kept field is
// UTF-8 when it holds no zero byte, else the bytes behind the first zero are the packed
// form (size 0 when there is none).
inline bool nameIsUtf8(const FileBlock& block) {
  return (block.Flags & FileFlag::UnicodeName) && block.oemNameLength == block.nameFieldSize;
}
inline const u8* packedUnicodeName(const FileBlock& block) {
  return block.nameField + block.oemNameLength + 1;
}
inline size_t packedUnicodeNameSize(const FileBlock& block) {
  if (!(block.Flags & FileFlag::UnicodeName) || block.oemNameLength == block.nameFieldSize) return 0;
  return block.nameFieldSize - block.oemNameLength - 1u;
}

}  // namespace zoq
