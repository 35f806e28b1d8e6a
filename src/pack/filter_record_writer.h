// FilterRecordWriter: makes the filter records (what follows symbol 257) that attach
// a standard filter to a block of the window. It keeps the reader's view of the
// stored programs, the remembered block length per program and the last program used,
// so a program's code goes once per stream and later records name it by number, or
// not at all when it is the last one used.
#pragma once

#include <vector>

#include "fs/base.h"
#include "unpack/standard_filter_ids.h"

namespace zoq {

class FilterRecordWriter {
 public:
  // A non-solid entry starts with the reader's filters discarded; a solid one keeps them.
  void startEntry(bool solid);
  // Appends to out the record of a block of `size` bytes that starts `start` bytes
  // after the reader's decode position, with initial registers R0..R(regCount - 1) as
  // given (0 stays unsent). The record's first byte comes first, then its length and
  // body, all as whole bytes. With far, an x86 type runs as the program for blocks
  // 16 MB or more into an entry (farX86Code).
  void makeRecord(StandardFilter type, bool far, u32 start, u32 size, const u32* regs, int regCount,
                  std::vector<u8>& out);

 private:
  struct Stored {
    StandardFilter type;
    bool far;
    u32 lastSize;
  };
  std::vector<Stored> stored;
  u32 lastNo = 0;
};

}  // namespace zoq
