// ArchiveReader: one open archive (the module's own file with the archive
// appended, or a plain archive or volume). It finds the marker, reads and checks
// block headers one at a time into the latest record of each kind, walks the
// chain, and reads the archive comment and other service data.
#pragma once

#include "archive/block_format.h"
#include "archive/header_buffer.h"
#include "archive/packed_data_io.h"
#include "archive/password_decryptor.h"
#include "archive/reader_options.h"
#include "fs/base.h"
#include "fs/disk_file.h"
#include "fs/error_reporter.h"
#include "fs/growable_array.h"

namespace zoq {

// The marker is searched in this many bytes behind the first 7, so it must lie
// within the first MarkerSearchLimit bytes of the file.
constexpr int MarkerSearchSize = 524288 - 16;
constexpr int MarkerSearchLimit = MarkerSize + MarkerSearchSize;

// Blocks passed over by findBlock between two calls of the periodic hook.
constexpr int BlocksPerHook = 128;

class ArchiveReader : public DiskFile {
 public:
  // Without options the reader uses its own default ones (empty password).
  explicit ArchiveReader(ReaderOptions* options = nullptr);
  ~ArchiveReader() override;

  // Opens the file for reading and the archive in it. A file that cannot be opened
  // logs "Cannot open %s"; one without a readable archive logs "The archive is
  // either in unknown format or damaged" and is closed.
  bool openByName(const char* name, const wchar16* wideName);
  // Finds the marker (at offset 0 or by a search), reads the main block and notes
  // whether a comment follows; the file then stands on the first block behind the
  // main block. A main block with a bad CRC is reported, and refused unless tolerated.
  bool openArchive(bool tolerateBadMainCrc);
  // openArchive; a failure is logged and is a stop with exit code 2.
  bool openArchiveOrStop(bool tolerateBadMainCrc);

  // Reads the block at the current position: the header size, or 0 at the end of
  // the archive and on a fault (which is reported). A file or service block with a
  // bad CRC is reported and still returned.
  int readHeader();
  void seekToNextBlock();
  // Reads blocks until one of the type (its header size), the end of the archive or,
  // when another type is sought, an end block (0). The file stands behind the header
  // of the block found.
  int findBlock(u8 type);
  // The same for a service block of that name (compared byte for byte).
  int findService(const char* name);

  // The archive comment as zero-terminated text in the ANSI code page, and in UTF-16
  // when wideText is given. True when it is not empty.
  bool readComment(ByteArray& text, WideArray* wideText);
  // Unpacks the latest service block's data (the file stands on it) into targetFile
  // or, when none is given, into buffer. False on a header or data CRC fault (exit
  // code 3), on a method or version it cannot unpack, or encrypted data without a key.
  bool readServiceData(DiskFile* targetFile, ByteArray* buffer);

  bool isDirectory() const { return zoq::isDirectory(file); }
  bool isVolumeLabel() const { return file.HostOS <= 2 && (file.Attributes & AttrVolumeLabel); }
  // Entries from systems other than codes 0 to 2 get plain folder or file attributes.
  void normalizeAttributes();

  ReaderOptions& options;
  // Decrypts encrypted headers: headerKey once the header key setup has made it.
  BlockDecryptor* headerCipher = nullptr;
  PasswordDecryptor headerKey;
  u8 headerSalt[HeaderSaltSize] = {};
  PackedDataIO serviceIO;
  u8 markerBytes[MarkerSize] = {};
  u8 lastType = 0;
  BlockHeader prefix = {};
  MainBlock main = {};
  FileBlock file = {};
  ServiceBlock service = {};
  EndBlock end = {};
  u64 blockPos = 0;
  u64 nextBlockPos = 0;
  u32 archiveStart = 0;
  bool isSolid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  // Set by every reported header fault; never cleared.
  bool brokenHeader = false;
  u16 lastHeaderCrc = 0;

 private:
  bool findMarker();
  // Encrypted headers: the key for the header at blockPos from the password and
  // headerSalt. Without a password the user is asked for the archive password; a
  // declined or empty answer closes the file and is a stop with exit code 255.
  bool prepareHeaderDecryption();
  // Unpacks compressed service data through serviceIO; false when it cannot.
  bool unpackServiceData(u64 size);
  // Encrypted headers: whether the decrypted bytes held pass the header CRC (or are
  // an end block that the zero-padding rule lets pass).
  bool encryptedHeaderValid(const BlockHeader& head);
  // A decrypted header that fails its check: the password is wrong. Reported with
  // the archive name and exit code 3; the file is closed.
  int wrongPassword();
  // A header fault that ends the reading: id 104 with "???", exit code 3.
  int corruptHeader();
  void logHeaderError(int id, const char* arg);
  // Marks a reported header fault: brokenHeader and the exit code.
  void noteHeaderFault(ExitCode code);

  ReaderOptions defaultOptions;
  HeaderBuffer header;
  // Set while openArchive looks ahead for a comment: header faults are not reported.
  bool quiet = false;
};

}  // namespace zoq
