// VolumeSplitter: cuts a finished archive into the volumes of a set, each at most a
// given size: every volume gets the marker, the main block (flagged as a volume) and
// an end block that says whether the set goes on; a file's data that does not fit is
// carried on in the next volume as a further part of the entry, whose headers carry
// the part's packed size and flags and, for every part but the last, the CRC of the
// part's packed bytes. Volumes are named as the reader looks for them.
#pragma once

#include <vector>

#include "fs/base.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"

namespace zoq {

// Marker, main block with its encryption version, and end block: the least a volume
// holds besides its blocks.
constexpr u64 MinVolumeOverhead = 7 + 14 + 7;

struct VolumeSetOptions {
  u64 volumeSize = 0;
  // The extension-counter scheme (name.zoq, name.z00, ...); otherwise numbered parts
  // (name.part1.zoq, name.part2.zoq, ...), flagged NewNaming in every main block.
  bool extensionCounter = false;
  // Bytes in front of the archive's marker (an installer module): they stay in front
  // of the first volume and count towards its size.
  u64 moduleSize = 0;
};

// The first volume's name for the archive name, in out[PathSize]: the name itself in
// the extension-counter scheme, else ".part1" inserted before the extension
// (setup.exe: setup.part1.exe), its number with leading zeros to `digits` digits
// (".part001"), so the names of a large set sort; the reader counts on from there
// ("part009" to "part010"). False when the name part cannot be written in the ANSI
// code page (the reader derives the next names from that form) or is too long.
bool firstVolumeName(const wchar16* archiveName, bool extensionCounter, wchar16* out, int digits = 1);
// Volumes of a set: at least MinVolumeSize bytes each and at most MaxVolumeCount of them.
constexpr u64 MinVolumeSize = 4096;
constexpr u64 MaxVolumeCount = 9999;
// The name the reader looks for after `name`; false
// as for firstVolumeName.
bool nextVolumeNameW(const wchar16* name, bool extensionCounter, wchar16* out);

class VolumeSplitter {
 public:
  // Reads the archive file `source` (headers not encrypted) and writes its volumes,
  // the first under firstName. On failure every volume written is deleted.
  bool split(const wchar16* source, const wchar16* firstName, const VolumeSetOptions& options);

  const char* errorText() const { return error; }
  ExitCode errorCode() const { return code; }
  // The volumes written, in order.
  size_t volumeCount() const { return names.size(); }
  // Deletes the volumes written (to cut the archive again).
  void removeVolumes();

 private:
  struct Name {
    wchar16 text[PathSize];
  };
  bool fail(ExitCode c, const char* format, const char* arg = "");
  bool readAt(u64 pos, u8* buffer, size_t size);
  bool put(const void* data, size_t size);
  bool copyRange(u64 pos, u64 size, u32* crc);
  bool finishVolume(bool last);
  // Room left in the current volume for blocks (its end block kept aside).
  u64 room() const;

  VolumeSetOptions options;
  DiskFile input;
  DiskFile output;
  int volumeSlot = -1;  // the volume being written, for removal on interruption
  std::vector<Name> names;
  std::vector<u8> mainHeader;
  u64 used = 0;
  int blocksInVolume = 0;
  std::vector<u8> copyBuffer;
  char error[2 * PathSize] = {};
  ExitCode code = ExitCode::Success;
};

}  // namespace zoq
