// zoq t over an archive held in memory: everything the test command reads
// (marker search, headers, names, the comment and other service data, LZ and PPM
// data, filters and their machine, encrypted entries and headers with the
// password "fuzz") runs on the input, nothing is written. The input is put in a
// file on memory-backed storage because the reader is a DiskFile.
#include <stdlib.h>
#include <unistd.h>

#include "fuzz_support.h"

using namespace zoq;

// Nothing should be written; if something were, it lands in the scratch folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (fuzz::scratchRoot().empty() || chdir(fuzz::scratchRoot().c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const std::string archive = fuzz::writeScratchFile("fuzz.zoq", data, size);
  fuzz::extractArchive(archive, true);
  return 0;
}
