// The block parsers and the header buffer. Input: [mode] [header bytes...].
// The parsers run on the bytes as they are; then the bytes are read the way the
// reader reads them, through a HeaderBuffer over a file (mode bit 0: through a
// cipher, a plain XOR here, since only the unit handling is the buffer's), and the
// parsed file and service blocks go on to the name decoding and the output name.
#include "archive/block_format.h"
#include "archive/entry_name.h"
#include "archive/header_buffer.h"
#include "fs/disk_file.h"
#include "fuzz_support.h"

using namespace zoq;

namespace {

class XorDecryptor : public BlockDecryptor {
 public:
  void decryptBlocks(u8* data, size_t size) override {
    if (size % CipherUnitSize != 0) abort();
    for (size_t i = 0; i < size; i++) data[i] ^= 0x5A;
  }
};

// Records are large (a service block holds up to 64 KB of data): one of each.
MainBlock mainBlock;
FileBlock fileBlock;
ServiceBlock serviceBlock;
EndBlock endBlock;
BlockHeader otherBlock;
char outName[PathSize];
wchar16 outWide[PathSize];

void useFileBlock(FileBlock& block, const u8* bytes, size_t held) {
  headerCrcMatches(bytes, held, block);
  serviceDataLength(block.Flags, block.HeaderSize, block.NameSize);
  decodeStoredName(block);
  fixNameSeparators(block.Name, block.WideName);
  makeOutputName(block, outName, outWide);
}

// Each parser as the reader calls it, for the type the prefix names. (Calling the
// file and service parsers on a main block with an old-style comment reads past the
// bytes held: tests/fuzz/findings/block_parsers/short-form-overread.)
void parseAll(const u8* bytes, size_t held) {
  BlockHeader prefix;
  if (parseBlockPrefix(bytes, held, prefix) != ParseStatus::Ok) return;
  headerBytesToRead(prefix);
  u64 next;
  nextBlockPosition(held, prefix, held & 1, next);
  switch (prefix.BlockType) {
    case MainBlockType:
      if (parseMainBlock(bytes, held, mainBlock) == ParseStatus::Ok) headerCrcMatches(bytes, held, mainBlock);
      break;
    case FileBlockType:
      if (parseFileBlock(bytes, held, fileBlock) == ParseStatus::Ok) useFileBlock(fileBlock, bytes, held);
      break;
    case ServiceBlockType:
      if (parseServiceBlock(bytes, held, serviceBlock) == ParseStatus::Ok)
        useFileBlock(serviceBlock, bytes, held);
      break;
    case EndBlockType:
      if (parseEndBlock(bytes, held, endBlock) == ParseStatus::Ok) headerCrcMatches(bytes, held, endBlock);
      break;
  }
  parseOtherBlock(bytes, held, otherBlock);
}

// As the reader does: the prefix, then what the prefix says the header holds.
void readThroughBuffer(const std::string& path, bool encrypted) {
  static HeaderBuffer header;
  static XorDecryptor cipher;
  DiskFile file;
  if (!file.open(path.c_str(), nullptr)) abort();
  header.reset(&file);
  if (encrypted) header.setCipher(&cipher);
  if (header.fill(BlockPrefixSize) == 0) return;
  BlockHeader prefix;
  if (parseBlockPrefix(header.data(), header.size(), prefix) != ParseStatus::Ok) return;
  header.fill(headerBytesToRead(prefix) - BlockPrefixSize);
  parseAll(header.data(), header.size());
  header.crc(false);
  // The getters never read past the bytes held.
  u8 field[64];
  header.setPosition(0);
  while (header.position() < header.size() + 8) {
    header.get8();
    header.get16();
    header.get32();
    header.getBytes(field, sizeof(field));
  }
  header.crc(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = fuzz::writeScratchFile("header", data + 1, size - 1);
  fuzz::runInput([&] {
    parseAll(data + 1, size - 1);
    readThroughBuffer(path, data[0] & 1);
  });
  return 0;
}
