// The volume splitter works on the finished archive rather than inside the writer:
// the blocks are final there, so cutting one only rewrites its packed size, its two
// continuation flags, its CRC field and its header CRC. Headers and the blocks
// without file data are never cut; file data is cut anywhere (encrypted data too: the
// reader decrypts the parts as one stream).
#include "pack/volume_splitter.h"

#include <stdio.h>
#include <string.h>

#include "archive/block_format.h"
#include "archive/volume_name.h"
#include "crypt/crc32.h"
#include "fs/path_utils.h"
#include "fs/platform.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// Each read of the archive moves at most 64 KiB; split sizes copyBuffer to this.
constexpr size_t CopyStep = 1 << 16;
// room() keeps these bytes aside, so every volume can still be closed with its end block.
constexpr size_t EndBlockSize = 7;

// Little-endian, as the block headers store their fields.
u16 get16(const u8* p) {
  return u16(p[0] | p[1] << 8);
}
u32 get32(const u8* p) {
  return u32(get16(p)) | u32(get16(p + 2)) << 16;
}
void set16(u8* p, u32 v) {
  p[0] = u8(v), p[1] = u8(v >> 8);
}
void set32(u8* p, u32 v) {
  set16(p, v), set16(p + 2, v >> 16);
}

// The header CRC goes in the first two bytes and covers the whole header, so it must be redone
// after each change, as for every main block and every part header below.
void sealHeader(u8* header, size_t size) {
  set16(header, headerCrc16(header, size));
}

// The leaf of a wide name in the ANSI code page, when it converts both ways unchanged.
bool leafToAnsi(const wchar16* leaf, char* out) {
  // The leaf must come back unit for unit from the code page; a character the code page lacks
  // comes back changed and the name is refused.
  if (!wideToAnsi(leaf, out, PathSize)) return false;
  wchar16 back[PathSize];
  if (!ansiToWide(out, back, PathSize)) return false;
  return wcsLen(back) == wcsLen(leaf) && memcmp(back, leaf, wcsLen(leaf) * sizeof(wchar16)) == 0;
}

// folder + leaf into out[PathSize].
bool joinName(const wchar16* name, const char* leaf, wchar16* out) {
  // folder counts the units before the leaf; the size check keeps a unit free for the terminator.
  const size_t folder = size_t(pointToNameW(name) - name);
  wchar16 wideLeaf[PathSize];
  if (!ansiToWide(leaf, wideLeaf, PathSize) || folder + wcsLen(wideLeaf) >= size_t(PathSize)) return false;
  wcsCopyN(out, name, folder);
  wcsCopy(out + folder, wideLeaf);
  return true;
}

}  // namespace

bool firstVolumeName(const wchar16* archiveName, bool extensionCounter, wchar16* out, int digits) {
  char leaf[PathSize];
  if (!leafToAnsi(pointToNameW(archiveName), leaf)) return false;
  if (!extensionCounter) {
    char* dot = findExtension(leaf);
    char extension[PathSize] = "";
    if (dot != nullptr) {
      strcpy(extension, dot);
      *dot = 0;
    }
    char number[24];
    // digits is clamped to 1..9; with 3, "setup.exe" becomes "setup" + ".part001" + ".exe".
    snprintf(number, sizeof(number), ".part%0*d", digits < 1 ? 1 : digits > 9 ? 9 : digits, 1);
    if (strlen(leaf) + strlen(number) + strlen(extension) >= size_t(PathSize)) return false;
    strcat(leaf, number);
    strcat(leaf, extension);
  }
  return joinName(archiveName, leaf, out);
}

bool nextVolumeNameW(const wchar16* name, bool extensionCounter, wchar16* out) {
  char leaf[PathSize];
  if (!leafToAnsi(pointToNameW(name), leaf) || !nextVolumeName(leaf, extensionCounter)) return false;
  return joinName(name, leaf, out);
}

// Deletes the volumes named so far and forgets them.
void VolumeSplitter::removeVolumes() {
  for (const Name& n : names) sys::deleteFileW(n.text);
  names.clear();
}

// Keeps the message, deletes the open volume and every one named so far, and releases the
// interrupt slot; it returns false so that callers can end with return fail(...).
bool VolumeSplitter::fail(ExitCode c, const char* format, const char* arg) {
  snprintf(error, sizeof(error), format, arg);
  code = c;
  input.close();
  if (output.isOpen()) output.deleteFile();
  for (const Name& n : names) sys::deleteFileW(n.text);
  names.clear();
  sys::keepOnInterrupt(volumeSlot);
  volumeSlot = -1;
  return false;
}

// Seeks to an absolute position and reads until size bytes are in, since one read may deliver
// fewer; a read of 0 or less fails.
bool VolumeSplitter::readAt(u64 pos, u8* buffer, size_t size) {
  if (!input.rawSeek(i64(pos), sys::FileBegin)) return false;
  size_t done = 0;
  while (done < size) {
    const int n = input.directRead(buffer + done, int(size - done));
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// A short write counts as failure; used grows only for bytes fully written, and room() relies on
// it.
bool VolumeSplitter::put(const void* data, size_t size) {
  u32 done = 0;
  if (size > 0 && (!sys::writeFile(output.handle, data, u32(size), &done) || done != size)) {
    char shown[PathSize * 3];
    wideToUtf8(output.wideFileName, shown, sizeof(shown));
    return fail(ExitCode::WriteError, "cannot write %s", shown);
  }
  used += size;
  return true;
}

// Copies size bytes from the input at pos to the current volume, or (crc given) only
// takes their CRC-32.
bool VolumeSplitter::copyRange(u64 pos, u64 size, u32* crc) {
  // CRC-32 register starts at all ones and is inverted when done; in CRC mode nothing is written
  // to the volume.
  u32 reg = 0xFFFFFFFFu;
  while (size > 0) {
    const size_t chunk = size < CopyStep ? size_t(size) : CopyStep;
    if (!readAt(pos, copyBuffer.data(), chunk))
      return fail(ExitCode::FatalError, "%s", "cannot read the archive");
    if (crc != nullptr)
      reg = crc32Update(reg, copyBuffer.data(), chunk);
    else if (!put(copyBuffer.data(), chunk))
      return false;
    pos += chunk;
    size -= chunk;
  }
  if (crc != nullptr) *crc = ~reg;
  return true;
}

// With volumeSize 4096 and used 4000, taken is 4007 and room is 89; a full volume yields 0 instead
// of wrapping.
u64 VolumeSplitter::room() const {
  const u64 taken = used + EndBlockSize;
  return taken < options.volumeSize ? options.volumeSize - taken : 0;
}

bool VolumeSplitter::finishVolume(bool last) {
  // Bytes 2 and 5..6 are the type and the size 7; the flags at 3 always hold 0x4000, plus
  // NextVolume on every volume but the last.
  u8 end[EndBlockSize] = {0, 0, EndBlockType, 0, 0, u8(EndBlockSize), 0};
  set16(end + 3, 0x4000u | (last ? 0u : EndFlag::NextVolume));
  sealHeader(end, sizeof(end));
  if (!put(end, sizeof(end))) return false;
  if (!output.close()) return fail(ExitCode::WriteError, "%s", "cannot close a volume");
  return true;
}

bool VolumeSplitter::split(const wchar16* source, const wchar16* firstName, const VolumeSetOptions& opts) {
  options = opts;
  names.clear();
  copyBuffer.resize(CopyStep);
  if (!input.open(nullptr, source))
    return fail(ExitCode::OpenError, "%s", "cannot open the archive to split");
  input.reportErrors = false;
  const i64 length = input.fileLength();
  if (length < 0) return fail(ExitCode::FatalError, "%s", "cannot read the archive");

  // The marker and the main block, flagged for a set.
  u8 head[MarkerSize + BlockPrefixSize];
  // The marker follows the installer module bytes.
  const u64 start = options.moduleSize;
  // Reads the marker together with the main block's prefix, whose type byte sits at offset 2.
  if (!readAt(start, head, sizeof(head)) || !isArchiveMarker(head) || head[MarkerSize + 2] != MainBlockType)
    return fail(ExitCode::FatalError, "%s", "the archive to split is damaged");
  const u16 mainSize = get16(head + MarkerSize + 5);
  mainHeader.resize(mainSize);
  if (mainSize < MainBlockSize || !readAt(start + MarkerSize, mainHeader.data(), mainSize))
    return fail(ExitCode::FatalError, "%s", "the archive to split is damaged");
  // Volume goes in every main block; FirstVolume is added per volume in openVolume.
  u16 mainFlags = u16(get16(mainHeader.data() + 3) | MainFlag::Volume);
  if (mainFlags & MainFlag::HeadersEncrypted)
    return fail(ExitCode::FatalError, "%s", "an archive with encrypted headers cannot be split into volumes");
  if (!options.extensionCounter) mainFlags |= MainFlag::NewNaming;

  // The first volume must hold the module, marker, main block and end block before any other
  // block.
  const u64 fixed = options.moduleSize + MarkerSize + mainSize + EndBlockSize;
  if (options.volumeSize <= fixed)
    return fail(ExitCode::FatalError, "%s",
                "the volume size is too small for the marker, main block and end block");

  // Opens the next volume and writes what every volume starts with.
  auto openVolume = [&]() -> bool {
    // The first name is given; each later one is derived from the one before.
    Name name;
    if (names.empty())
      wcsCopy(name.text, firstName);
    else if (!nextVolumeNameW(names.back().text, options.extensionCounter, name.text))
      return fail(ExitCode::CreateError, "%s", "no name for the next volume");
    // The volume being written goes should the run be interrupted; the ones before are
    // complete.
    sys::keepOnInterrupt(volumeSlot);
    // The previous volume is complete, so only the new one is registered for removal on
    // interruption.
    volumeSlot = sys::removeOnInterrupt(name.text);
    if (!output.create(nullptr, name.text)) {
      char shown[PathSize * 3];
      wideToUtf8(name.text, shown, sizeof(shown));
      return fail(ExitCode::CreateError, "cannot create %s", shown);
    }
    names.push_back(name);
    used = 0;
    blocksInVolume = 0;
    // The module bytes come from the start of the input and stand only in the first volume.
    if (names.size() == 1 && !copyRange(0, options.moduleSize, nullptr)) return false;
    u8 marker[MarkerSize];
    copyArchiveMarker(marker);
    // The same main header is rewritten per volume with FirstVolume only on the first, then
    // resealed.
    set16(mainHeader.data() + 3, u16(mainFlags | (names.size() == 1 ? MainFlag::FirstVolume : 0)));
    sealHeader(mainHeader.data(), mainHeader.size());
    return put(marker, sizeof(marker)) && put(mainHeader.data(), mainHeader.size());
  };
  // Closes the current volume with a NextVolume end block, then opens the next.
  auto nextVolume = [&]() -> bool { return finishVolume(false) && openVolume(); };
  auto tooSmall = [&]() {
    return fail(ExitCode::FatalError, "%s",
                names.size() == 1 ? "the volume size is too small for the installer module and the headers "
                                    "that must stand in the first volume"
                                  : "the volume size is too small for a header");
  };

  if (!openVolume()) return false;
  // A header size is a u16, so every header fits in this buffer.
  std::vector<u8> header(65536);
  bool fileSeen = false;
  u64 pos = start + MarkerSize + mainSize;
  // The loop ends at the end block, at the end of the file, or when a prefix cannot be read.
  while (pos < u64(length)) {
    u8 prefix[BlockPrefixSize];
    if (!readAt(pos, prefix, sizeof(prefix))) break;
    const u8 type = prefix[2];
    const u16 flags = get16(prefix + 3);
    const u16 size = get16(prefix + 5);
    if (type == EndBlockType) break;
    if (size < BlockPrefixSize || !readAt(pos, header.data(), size))
      return fail(ExitCode::FatalError, "%s", "the archive to split is damaged");
    u64 dataSize = 0;
    const bool entry = type == FileBlockType || type == ServiceBlockType;
    // The packed size is at offset 7, with its high half at offset 32 when LargeSizes is set.
    if (entry && size >= FileBlockFixedSize) {
      dataSize = get32(header.data() + 7);
      if ((flags & FileFlag::LargeSizes) && size >= FileBlockFixedSize + 8)
        dataSize |= u64(get32(header.data() + 32)) << 32;
    } else if (!entry && (flags & LongBlock) && size >= 11) {
      dataSize = get32(header.data() + 7);
    }
    const u64 dataPos = pos + size;
    // pos moves past the block's data before it is written, so continue lands on the next block.
    pos = dataPos + dataSize;

    // Blocks without file data go whole into one volume, the next one if need be.
    if (type != FileBlockType || dataSize == 0) {
      // Until the first file block, every block must stand in the first volume; after that a block
      // that does not fit opens a new volume, unless the volume is still empty.
      if (size + dataSize > room()) {
        // The comment must stand in the first volume, where the installer reads it.
        if (blocksInVolume == 0 || !fileSeen) return tooSmall();
        if (!nextVolume()) return false;
        if (size + dataSize > room()) return tooSmall();
      }
      blocksInVolume++;
      fileSeen = fileSeen || type == FileBlockType;
      if (!put(header.data(), size) || !copyRange(dataPos, dataSize, nullptr)) return false;
      continue;
    }
    if (flags & FileFlag::ShortCrc)
      return fail(ExitCode::FatalError, "%s", "a header with a partial CRC cannot be split");

    // File data: as much as fits, the rest in the parts that follow.
    fileSeen = true;
    // The last part keeps the CRC of the whole data; every other part gets the CRC of its own
    // bytes.
    const u32 wholeCrc = get32(header.data() + 16);
    u64 done = 0;
    for (bool firstPart = true;; firstPart = false) {
      // A part needs its header and at least one data byte.
      if (room() < u64(size) + 1) {
        if (blocksInVolume == 0) return tooSmall();
        if (!nextVolume()) return false;
        if (room() < u64(size) + 1) return tooSmall();
      }
      const u64 left = dataSize - done;
      // With room 1000, a 50-byte header and 5000 bytes left, the part takes 950 bytes and is not
      // the last.
      const u64 part = left < room() - size ? left : room() - size;
      const bool lastPart = part == left;
      // Both continuation flags are cleared, then set from where the part stands.
      u16 partFlags = u16(flags & ~(FileFlag::ContinuedFromPrevious | FileFlag::ContinuedInNext));
      if (!firstPart) partFlags |= FileFlag::ContinuedFromPrevious;
      if (!lastPart) partFlags |= FileFlag::ContinuedInNext;
      u32 partCrc = wholeCrc;
      // The part's bytes are read once for its CRC, which must be in the header before the data,
      // then read again to be written.
      if (!lastPart && !copyRange(dataPos + done, part, &partCrc)) return false;
      if (part > 0xFFFFFFFFull && !(flags & FileFlag::LargeSizes))
        return fail(ExitCode::FatalError, "%s", "a part of 4 GiB or more needs large sizes");
      set16(header.data() + 3, partFlags);
      set32(header.data() + 7, u32(part));
      if (flags & FileFlag::LargeSizes) set32(header.data() + 32, u32(part >> 32));
      set32(header.data() + 16, partCrc);
      sealHeader(header.data(), size);
      blocksInVolume++;
      if (!put(header.data(), size) || !copyRange(dataPos + done, part, nullptr)) return false;
      done += part;
      if (lastPart) break;
    }
  }
  // The last volume's end block has no NextVolume; releasing the slot keeps it on interruption.
  if (!finishVolume(true)) return false;
  input.close();
  sys::keepOnInterrupt(volumeSlot);
  volumeSlot = -1;
  return true;
}

}  // namespace zoq
