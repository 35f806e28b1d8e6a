// FilterPlanner: decides, from the content alone, which stretches of an entry's data
// go through a standard filter and with what parameters: PCM audio (the data chunk of
// a RIFF WAVE header, Audio over the bytes of one frame), 24-bit uncompressed bitmaps
// (RgbImage with the row stride, or Delta over three bytes when the stride is not a
// multiple of 3), and x86 machine code (stretches where call and jump operands look
// like nearby relative targets). Headers are looked for everywhere, so files inside a
// container are found too. Every block it returns is below its filter's size limit.
#pragma once

#include <vector>

#include "fs/base.h"
#include "unpack/standard_filter_ids.h"

namespace zoq {

struct PlannedFilter {
  u32 at;    // block start, relative to the data given to plan()
  u32 size;  // bytes
  StandardFilter type;
  u32 param;  // Audio, Delta: channels; RgbImage: row stride in bytes
};

class FilterPlanner {
 public:
  // Forgets everything about the previous entry.
  void startEntry();
  // Looks at the entry's next bytes (those after what earlier calls decided) and
  // appends the blocks among them to out. Returns how many of the bytes are decided;
  // the rest (a possible header cut by the end of the data) must be given again with
  // what follows. final: no more data follows, and every byte is decided.
  u32 plan(const u8* data, u32 size, bool final, std::vector<PlannedFilter>& out);

 private:
  struct Region {
    StandardFilter type = StandardFilter::None;
    u64 left = 0;  // bytes of the region still to come
    u32 param = 0;
    u32 unit = 1;  // blocks are whole multiples of this
    u32 maxBlock = 0;
  };
  // A media header at data[at]: fills region and sets skip to the bytes between the
  // header's start and its samples or pixels. -1: more bytes are needed to tell.
  static int parseHeader(const u8* data, u32 size, u32 at, Region& region, u32& skip);
  u32 planRegion(u32 size, bool final, std::vector<PlannedFilter>& out);
  void planCode(const u8* data, u32 from, u32 to, std::vector<PlannedFilter>& out);

  Region region;
  u64 skipLeft = 0;  // header bytes before a region, sent unfiltered
};

}  // namespace zoq
