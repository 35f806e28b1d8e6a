// The message-file reader: any bytes as the author's translation file (UTF-8 with
// or without a mark, UTF-16LE with one). A file that is accepted makes a block
// whose only zero byte is its last: the module stops reading at the first one.
#include <stdlib.h>
#include <string.h>

#include "pack/message_file.h"

using namespace zoq;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  MessageFile file;
  if (readMessageFile(data, size, file)) {
    if (file.block.empty() || memchr(file.block.data(), 0, file.block.size()) != &file.block.back()) abort();
  }
  return 0;
}
