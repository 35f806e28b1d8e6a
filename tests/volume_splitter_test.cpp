// The splitter's volumes checked field by field against the block format, from an
// archive laid out by hand (not by our writer).
#include "pack/volume_splitter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "fs/text_conv.h"

namespace zoq {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// Little-endian 16-bit read; the caller keeps at + 1 inside b.
u16 get16(const Bytes& b, size_t at) {
  return u16(b[at] | b[at + 1] << 8);
}
// Two little-endian halves, the low half first.
u32 get32(const Bytes& b, size_t at) {
  return u32(get16(b, at)) | u32(get16(b, at + 2)) << 16;
}

// Widens each byte to one unit, so only ASCII names convert correctly.
std::u16string wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}
// Keeps the low byte of each unit up to the zero terminator, the reverse of wide for ASCII.
std::string narrow(const wchar16* s) {
  std::string out;
  for (; *s != 0; s++) out += char(*s);
  return out;
}

Bytes readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One block of a volume as found by walking its chain.
struct Block {
  u8 type;
  u16 flags;
  std::string name;
  Bytes data;
  // The CRC field at header offset 16.
  u32 fileCrc = 0;
  // The unpacked size field at header offset 11.
  u32 unpSize = 0;
};

// Walks one volume: marker at `start`, main block, blocks, end block; every header CRC
// must match. Returns the main flags, the blocks and the end block's flags.
void walk(const Bytes& v, size_t start, u16& mainFlags, std::vector<Block>& blocks, u16& endFlags) {
  // A 7-byte marker plus at least 13 bytes of main block.
  ASSERT_GE(v.size(), start + 20);
  ASSERT_EQ(Bytes(v.begin() + long(start), v.begin() + long(start) + 7), markerBytes());
  size_t pos = start + 7;
  for (bool first = true;; first = false) {
    ASSERT_LE(pos + 7, v.size());
    // Every header starts with a CRC of 2 bytes, then a type byte, 2 flag bytes and a 2-byte
    // header size at offset 5.
    const u16 size = get16(v, pos + 5);
    ASSERT_LE(pos + size, v.size());
    // The stored CRC is the low 16 bits of a CRC32 over the header from its type byte to its end.
    EXPECT_EQ(get16(v, pos), u16(crc32(v.data() + pos + 2, size - 2u))) << "header CRC at " << pos;
    const u8 type = v[pos + 2];
    const u16 flags = get16(v, pos + 3);
    // The first block after the marker must be the main block; its flags are kept for the caller.
    if (first) {
      ASSERT_EQ(type, MainBlockType);
      mainFlags = flags;
      pos += size;
      continue;
    }
    if (type == EndBlockType) {
      endFlags = flags;
      // Nothing may follow the end block, so a volume's length is exactly its blocks.
      EXPECT_EQ(pos + size, v.size()) << "the end block ends the volume";
      return;
    }
    Block b{type, flags, "", {}};
    // The packed size at offset 7 counts the data bytes that follow the header.
    const u32 packed = get32(v, pos + 7);
    b.unpSize = get32(v, pos + 11);
    b.fileCrc = get32(v, pos + 16);
    // The name length sits at offset 26 and the name itself starts at offset 32.
    const u16 nameSize = get16(v, pos + 26);
    b.name.assign(v.begin() + long(pos) + 32, v.begin() + long(pos) + 32 + nameSize);
    ASSERT_LE(pos + size + packed, v.size());
    b.data.assign(v.begin() + long(pos + size), v.begin() + long(pos + size + packed));
    blocks.push_back(b);
    // The next header begins after this header and its packed data.
    pos += size + packed;
  }
}

TEST(VolumeSplitterTest, FirstVolumeNames) {
  struct Case {
    const char* archive;
    bool extensionCounter;
    int digits;
    const char* first;
    const char* second;
  } cases[] = {
      {"dir/setup.exe", false, 1, "dir/setup.part1.exe", "dir/setup.part2.zoq"},
      {"dir/setup.exe", true, 1, "dir/setup.exe", "dir/setup.z00"},
      {"data.zoq", false, 1, "data.part1.zoq", "data.part2.zoq"},
      {"data.zoq", true, 1, "data.zoq", "data.z00"},
      {"d1.x/plain", false, 1, "d1.x/plain.part1", "d1.x/plain.part2"},
      // Leading zeros, so a large set sorts; the reader counts on keeping the width.
      {"data.zoq", false, 3, "data.part001.zoq", "data.part002.zoq"},
      {"setup.exe", false, 2, "setup.part01.exe", "setup.part02.zoq"},
      {"data.zoq", true, 3, "data.zoq", "data.z00"},
  };
  // Each first name must lead to the expected second name through nextVolumeNameW, so both schemes
  // are checked one step on. The digit count sets the width of the part number, and a width of 3
  // gives "part001" and then "part002".
  for (const Case& c : cases) {
    wchar16 first[PathSize], second[PathSize];
    ASSERT_TRUE(firstVolumeName(wide(c.archive).c_str(), c.extensionCounter, first, c.digits)) << c.archive;
    EXPECT_EQ(narrow(first), c.first);
    ASSERT_TRUE(nextVolumeNameW(first, c.extensionCounter, second));
    EXPECT_EQ(narrow(second), c.second);
  }
}

class VolumeSplitterFiles : public ::testing::Test {
 protected:
  // source: the archive file (module + archive) to split.
  std::vector<Bytes> split(const Bytes& source, const VolumeSetOptions& options, const char* first,
                           bool expectOk = true) {
    // The source goes to a file in the scratch folder because split reads its input by name.
    const fs::path in = scratch.path / "whole.tmp";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
    VolumeSplitter splitter;
    const std::u16string inName = wide(in.string()), firstName = wide((scratch.path / first).string());
    EXPECT_EQ(splitter.split(inName.c_str(), firstName.c_str(), options), expectOk) << splitter.errorText();
    std::vector<Bytes> volumes;
    // A refused split returns no volumes; its callers check the folder instead.
    if (!expectOk) return volumes;
    wchar16 name[PathSize];
    wcsCopy(name, firstName.c_str());
    // Volume names are stepped with the same scheme the options give, so the names read here match
    // the ones the splitter wrote.
    for (size_t i = 0; i < splitter.volumeCount(); i++) {
      volumes.push_back(readAll(narrow(name)));
      wchar16 next[PathSize];
      nextVolumeNameW(name, options.extensionCounter, next);
      wcsCopy(name, next);
    }
    return volumes;
  }

  // The scratch folder holds the input file and every volume written.
  ScratchFolder scratch{"zoq-splitter"};
};

Entry stored(const std::string& name, const Bytes& data) {
  Entry e;
  e.name = bytesOf(name);
  e.data = data;
  return e;
}

TEST_F(VolumeSplitterFiles, PartsCarryTheirFlagsSizesAndCrcs) {
  // Bytes that differ from one position to the next, so a part joined in the wrong order or from
  // the wrong offset breaks the equality at the end.
  Bytes big(1000);
  for (size_t i = 0; i < big.size(); i++) big[i] = u8(i * 7 + 3);
  Entry folder = stored("dir", {});
  folder.flags |= FileFlag::DirectoryCode;
  const Bytes module = bytesOf("MZ pretend installer module");
  // Solid main block, a comment, a small file, a 1000-byte file and a directory entry.
  const Bytes archive = marker() + mainBlock(MainFlag::Solid) + entryBlock(comment(bytesOf("Silent=1"))) +
                        entryBlock(stored("a.txt", bytesOf("small"))) + entryBlock(stored("big.bin", big)) +
                        entryBlock(folder) + endBlock();
  for (bool extensionCounter : {false, true}) {
    SCOPED_TRACE(extensionCounter);
    VolumeSetOptions options;
    // 400 bytes is far below the archive's size, so big.bin has to be cut across several volumes;
    // at least 3 are checked below.
    options.volumeSize = 400;
    options.extensionCounter = extensionCounter;
    // The first moduleSize bytes of the source are copied ahead of the first volume's marker and
    // count toward that volume's 400 bytes.
    options.moduleSize = module.size();
    const std::vector<Bytes> volumes = split(module + archive, options, "set.exe");
    ASSERT_GE(volumes.size(), 3u);
    Bytes joined;
    std::vector<Block> all;
    for (size_t i = 0; i < volumes.size(); i++) {
      SCOPED_TRACE(i);
      const Bytes& v = volumes[i];
      EXPECT_LE(v.size(), 400u);
      const size_t start = i == 0 ? module.size() : 0;
      if (i == 0) {
        EXPECT_EQ(Bytes(v.begin(), v.begin() + long(start)), module);
      }
      u16 mainFlags = 0, endFlags = 0;
      std::vector<Block> blocks;
      walk(v, start, mainFlags, blocks, endFlags);
      // Solid carries over, Volume is on every volume, FirstVolume only on the first, and
      // NewNaming only with numbered parts.
      u16 want = MainFlag::Solid | MainFlag::Volume;
      if (i == 0) want |= MainFlag::FirstVolume;
      if (!extensionCounter) want |= MainFlag::NewNaming;
      EXPECT_EQ(mainFlags, want);
      // The end block's flags are always 0x4000, with NextVolume added on every volume but the
      // last.
      EXPECT_EQ(endFlags, u16(0x4000 | (i + 1 < volumes.size() ? EndFlag::NextVolume : 0)));
      // A part that goes on is the volume's last block; one that comes from before, its first.
      for (size_t k = 0; k < blocks.size(); k++) {
        // A part that goes on into the next volume must be that volume's last block.
        if (blocks[k].flags & FileFlag::ContinuedInNext) {
          EXPECT_EQ(k + 1, blocks.size());
        }
        // A part that comes from the previous volume must be that volume's first block.
        if (blocks[k].flags & FileFlag::ContinuedFromPrevious) {
          EXPECT_EQ(k, 0u);
        }
      }
      all.insert(all.end(), blocks.begin(), blocks.end());
    }
    // The comment stays in the first volume, ahead of every file.
    ASSERT_FALSE(all.empty());
    // The comment stays a service block named "CMT" and is never split.
    EXPECT_EQ(all[0].type, ServiceBlockType);
    EXPECT_EQ(all[0].name, "CMT");
    size_t parts = 0;
    for (const Block& b : all) {
      if (b.name != "big.bin") continue;
      parts++;
      joined.insert(joined.end(), b.data.begin(), b.data.end());
      EXPECT_EQ(b.unpSize, 1000u);
      // Only the first part of big.bin lacks ContinuedFromPrevious, and each part repeats the
      // whole file's unpacked size.
      EXPECT_EQ(bool(b.flags & FileFlag::ContinuedFromPrevious), parts > 1);
      const bool last = !(b.flags & FileFlag::ContinuedInNext);
      // Every part but the last: the CRC of its packed bytes; the last: the whole data's.
      EXPECT_EQ(b.fileCrc, last ? crc32(big.data(), big.size()) : crc32(b.data.data(), b.data.size()));
    }
    EXPECT_GE(parts, 3u);
    // The parts' data, joined in volume order, must rebuild the file byte for byte.
    EXPECT_EQ(joined, big);
    // The directory entry keeps its place after every file.
    EXPECT_EQ(all.back().name, "dir");
  }
}

TEST_F(VolumeSplitterFiles, SizesTooSmallAreRefusedAndLeaveNothing) {
  // With a moduleSize of 100, these bytes must stay whole at the front of the first volume.
  const Bytes module(100, 'M');
  const Bytes withComment = module + marker() + mainBlock() + entryBlock(comment(Bytes(200, 'c'))) +
                            entryBlock(stored("a.txt", Bytes(50, 'a'))) + endBlock();
  const Bytes longName = marker() + mainBlock() + entryBlock(stored("a.txt", Bytes(50, 'a'))) +
                         entryBlock(stored(std::string(300, 'n'), Bytes(50, 'b'))) + endBlock();
  struct Case {
    const char* what;
    Bytes source;
    u64 moduleSize, size;
  } cases[] = {
      {"not even the marker, main and end blocks", withComment, 100, 100 + 20},
      {"the comment does not fit beside the module", withComment, 100, 100 + 27 + 100},
      {"a header does not fit an empty volume", longName, 0, 27 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeSetOptions options;
    options.volumeSize = c.size;
    options.moduleSize = c.moduleSize;
    // Each case must fail with split returning false.
    split(c.source, options, "small.exe", false);
    size_t left = 0;
    // Every file but the input counts, so a refused split must delete any volume it had started.
    for (auto& e : fs::directory_iterator(scratch.path)) left += e.path().filename() != "whole.tmp";
    EXPECT_EQ(left, 0u);
  }
}

}  // namespace
}  // namespace zoq
