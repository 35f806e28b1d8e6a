// ExtractSession: the extraction driver. It walks the blocks of each archive with
// a reader, decides per block what to do, names and creates the outputs, pumps
// the entry's data through the pipeline it is (PackedDataIO), checks the CRC,
// restores times and attributes, and reports through the log functions and the
// exit code. Outputs never leave the current folder; an output that fails its
// CRC is deleted.
#pragma once

#include "archive/packed_data_io.h"
#include "extract/extract_options.h"
#include "fs/base.h"
#include "unpack/lz_decoder.h"

namespace zoq {

class ArchiveReader;
class DiskFile;

class ExtractSession : public PackedDataIO {
 public:
  ExtractSession();
  // Wipes the password.
  ~ExtractSession();

  // Extracts every archive of the options; records exit code 1 when nothing at all
  // was extracted. A stop (errorReporter().stopped()) ends the run at once, with no
  // further line: the unfinished output is deleted, the program ends the process.
  void run(ExtractOptions& options);
  // One archive, with a reader of its own; false when it could not be opened or
  // after a stop.
  bool extractArchive(ExtractOptions& options, const char* name, const wchar16* wideName);
  // Handles the block just read (headerSize from readHeader); false ends the archive.
  bool processBlock(ExtractOptions& options, ArchiveReader& reader, int headerSize);

  // One decoder for all entries, so that solid entries continue; its window is
  // allocated at the first compressed entry.
  LzDecoder decoder;
  char archiveName[PathSize];
  wchar16 archiveWideName[PathSize];
  // For file data: from the options, else asked at the first encrypted entry.
  char password[PasswordSize];
  // Files and folders created or written (in test mode: checked) in this run.
  int extractedCount;
  // The latest file block produced an output; service blocks behind it apply to it.
  bool lastItemWritten;
  // The open output is a temporary file that replaces an existing one when done.
  bool outputReplaces = false;
  // An "AV" service block or an old block of type 0x76 or 0x79 was seen: the next
  // file block ends the archive.
  bool stopAtNextFile;
  char outputName[PathSize];
  wchar16 outputWideName[PathSize];

 private:
  // The length of the reader's current volume, and the reader's close count when
  // it was asked.
  u64 readerLength = 0;
  u32 lengthOfClose = 0;

  bool processNonFileBlock(ExtractOptions& options, ArchiveReader& reader);
  // Applies an "ACL" or "STM" service block to the latest output.
  void restoreEntryMetadata(ExtractOptions& options, ArchiveReader& reader);
  // Unpacks the reader's current file block into output (null: nothing written).
  void unpackEntry(ExtractOptions& options, ArchiveReader& reader, DiskFile* output, bool skipOnly,
                   const char* entryName);
};

// The selection rule of the installer's single mask "*": every entry but old
// versions and names whose last component begins with "__zoq_" (any case).
bool isEntrySelected(const char* name, u16 flags);

// Whether this build can unpack data of the method: stored (0x30) and the
// compressed methods 0x31 to 0x35.
bool canUnpackMethod(u8 method);

}  // namespace zoq
