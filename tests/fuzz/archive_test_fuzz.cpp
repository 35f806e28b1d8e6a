// The archive comment read as the installer reads it at start (zoq l reads it so
// too), then zoq t over the archive: marker search, headers, names, service data,
// LZ and PPM data, filters and their machine, encrypted entries and headers (the
// password "fuzz" is given, or answered when asked). Nothing is written. The input is put in a
// file on memory-backed storage because the reader is a DiskFile.
#include <stdlib.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "fuzz_support.h"

using namespace zoq;

// Nothing should be written; if something were, it lands in the scratch folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (fuzz::scratchRoot().empty() || chdir(fuzz::scratchRoot().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const std::string archive = fuzz::writeScratchFile("fuzz.zoq", data, size);
  fuzz::runInput([&] {
    ArchiveReader reader;
    if (!reader.openByName(archive.c_str(), nullptr)) return;
    ByteArray text;
    WideArray wide;
    reader.readComment(text, &wide);
  });
  fuzz::extractArchive(archive, true);
  return 0;
}
