// The volume switch. The next name comes from the scheme the main block names; the
// other scheme's name is tried once before the user is asked, so a set renamed by
// hand is still found. The user may answer with any name; a cancel, or a question
// that cannot be asked, gives up and leaves the previous volume as it was.
#include "archive/volume_switcher.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "archive/packed_data_io.h"
#include "archive/volume_name.h"
#include "fs/log_output.h"
#include "fs/message_ids.h"
#include "fs/path_utils.h"
#include "fs/prompts.h"
#include "fs/text_conv.h"

namespace zoq {

namespace {

// Parts of entries older than this carry no CRC of their packed bytes.
constexpr u8 FirstPackedCrcVersion = 20;
constexpr u32 NoPackedCrc = 0xFFFFFFFFu;

// The UTF-16 name that goes with a volume name derived from the previous volume's:
// the previous UTF-16 folder and the new file-name part. A name in another folder
// (typed by the user) goes by its narrow form alone.
void wideCompanion(const char* name, const char* previous, const wchar16* previousWide, wchar16* out) {
  out[0] = 0;
  if (previousWide[0] == 0) return;
  const char* leaf = pointToName(name);
  const size_t folderLength = size_t(leaf - name);
  if (folderLength != size_t(pointToName(previous) - previous) || strncmp(name, previous, folderLength) != 0)
    return;
  const size_t wideFolder = size_t(pointToNameW(previousWide) - previousWide);
  if (wideFolder >= size_t(PathSize - 1)) return;
  wcsCopyN(out, previousWide, wideFolder);
  if (!ansiToWide(leaf, out + wideFolder, int(PathSize - wideFolder))) out[0] = 0;
}

bool openVolume(ArchiveReader& reader, const char* name, const char* previous, const wchar16* previousWide) {
  if (name[0] == 0) return false;
  wchar16 wide[PathSize];
  wideCompanion(name, previous, previousWide, wide);
  return reader.open(name, wide[0] != 0 ? wide : nullptr);
}

}  // namespace

bool switchVolume(ArchiveReader& reader, PackedDataIO* pipeline, int* headerSize) {
  if (headerSize != nullptr) *headerSize = 0;
  // A reader closed after a wrong header password has no volume to leave.
  if (!reader.isOpen()) return false;
  const bool serviceLatest = reader.lastType == ServiceBlockType;
  const u8 partType = serviceLatest ? ServiceBlockType : FileBlockType;
  const FileBlock& part = serviceLatest ? static_cast<const FileBlock&>(reader.service) : reader.file;
  const bool split =
      (serviceLatest || reader.lastType == FileBlockType) && (part.Flags & FileFlag::ContinuedInNext) != 0;

  // The part that ends here carries the CRC of its packed bytes, as stored.
  if (pipeline != nullptr && split && part.UnpVersion >= FirstPackedCrcVersion &&
      part.FileCrc != NoPackedCrc && part.FileCrc != ~pipeline->packedCrc)
    reportError(int(Msg::PackedCrcFailed), oemToCharStatic(part.Name));

  const i64 position = reader.tell();
  char previous[PathSize];
  wchar16 previousWide[PathSize];
  strcpy(previous, reader.fileName);
  wcsCopy(previousWide, reader.wideFileName);
  reader.close();

  char name[PathSize];
  strcpy(name, previous);
  // A name that cannot grow any further leaves nothing to try but the user's answer.
  if (!nextVolumeName(name, !(reader.main.Flags & MainFlag::NewNaming))) name[0] = 0;
  bool alternativeTried = false;
  while (!openVolume(reader, name, previous, previousWide)) {
    if (!alternativeTried) {
      alternativeTried = true;
      char alternative[PathSize];
      strcpy(alternative, previous);
      if (nextVolumeName(alternative, true) && strcmp(alternative, name) != 0 &&
          openVolume(reader, alternative, previous, previousWide)) {
        strcpy(name, alternative);
        break;
      }
    }
    // Only OK tries again: a cancel, or a question that cannot be shown, gives up.
    if (askNextVolume(name) != 1) {
      reportError(int(Msg::VolumeAbsent), name);
      if (reader.open(previous, previousWide[0] != 0 ? previousWide : nullptr))
        reader.seek(position, sys::FileBegin);
      return false;
    }
    name[PathSize - 1] = 0;
  }

  if (!reader.openArchiveOrStop(true)) return false;
  logMessage(int(Msg::ExtractingFrom), pointToName(name));

  const int h = split ? reader.findBlock(partType) : reader.readHeader();
  if (headerSize != nullptr) *headerSize = h;
  const bool continuation = h > 0 && reader.lastType == partType;
  if (h > 0 && (reader.lastType == FileBlockType || reader.lastType == ServiceBlockType)) {
    const FileBlock& found =
        reader.lastType == ServiceBlockType ? static_cast<const FileBlock&>(reader.service) : reader.file;
    if (reader.lastType == FileBlockType) reader.normalizeAttributes();
    reader.seek(i64(reader.nextBlockPos - found.packSize), sys::FileBegin);
  }
  if (pipeline != nullptr) {
    // Without its continuation the entry ends here; its CRC check tells the loss.
    const FileBlock& next = serviceLatest ? static_cast<const FileBlock&>(reader.service) : reader.file;
    pipeline->continuesInNextVolume = split && continuation && (next.Flags & FileFlag::ContinuedInNext) != 0;
    pipeline->packedLeft = split && continuation ? next.packSize : 0;
    pipeline->volumeLength = u64(reader.fileLength());
    pipeline->packedRead = 0;
    pipeline->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}

}  // namespace zoq
