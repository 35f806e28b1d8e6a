// FilterStore: the filter state of one decoder: the programs sent so far (stored
// filters, referred to by number), the blocks of the window waiting for their
// filter (pending blocks), and the machine they run on. It reads filter records,
// runs a block (and the blocks chained behind it) over the machine's memory and
// hands back the output; the decoder's flush decides when. Whatever a record says,
// its block runs inside the machine's memory and its output lies within it.
#pragma once

#include "fs/base.h"
#include "fs/growable_array.h"
#include "unpack/filter_program.h"
#include "unpack/filter_vm.h"

namespace zoq {

// A program sent once and reused by later records.
struct StoredFilter {
  FilterProgram program;
  // 0 when sent; +1 for each later record that uses it.
  u32 execCount = 0;
  // Block length of the last record for this filter; a record without a length
  // takes it.
  u32 blockLength = 0;
};

// A stretch of the window waiting to be filtered.
struct FilterBlock {
  u32 windowStart = 0;
  u32 blockSize = 0;
  u32 runCount = 0;
  // The block started beyond the unwritten part of the window when its record was
  // read: one flush passes it over.
  bool deferred = false;
  // The stored filter's program (shared, never null) and static data.
  FilterProgram* program = nullptr;
  const u8* constData = nullptr;
  u32 constSize = 0;
  u32 startRegs[7] = {};
  // Fixed fields, then the record's extra data; only the part that fits the global
  // area is kept, since no more is ever copied into the machine.
  GrowableArray<u8> globalImage;
};

class FilterStore {
 public:
  // Limits a record must keep (a record past them fails): far beyond any real
  // stream, and they bound the memory and the time a forged stream can cost.
  static constexpr u32 MaxStoredFilters = 1024;
  static constexpr u32 MaxPendingBlocks = 8192;
  // Code and extra data of a record are shorter than this.
  static constexpr u32 MaxCodeSize = 0x10000;
  static constexpr u32 MaxExtraSize = 0x10000;
  // Static data longer than this is not copied into the machine.
  static constexpr u32 MaxConstData = 0x1FFF;
  // The steps interpreted programs may take in one entry, all runs together:
  // WorkBase plus WorkPerByte for every byte the entry has produced, the block
  // being filtered included. A filter written for this machine spends a few
  // dozen steps a byte (a byte loop with a prediction and a store); the one-run
  // budget itself comes to about 100 a byte over the largest block. Without a
  // bound per entry, every new program could spend a whole run's budget once.
  // The standard filters run natively and take two steps a run.
  static constexpr u64 WorkBase = u64(1) << 22;
  static constexpr u64 WorkPerByte = 256;

  FilterStore() = default;
  ~FilterStore();
  FilterStore(const FilterStore&) = delete;
  FilterStore& operator=(const FilterStore&) = delete;

  // Forgets all stored filters, pending blocks and lengths; lastFilterNo = 0.
  void reset();
  // The start of an entry's data: its work allowance begins afresh.
  void startEntry() {
    workSpent = 0;
    workExceeded = false;
  }

  // Registers a record (its first byte, then body[0..length)) read when the decoder
  // stood at decodePos with writePos unwritten. False when the record is bad; the
  // block and a new stored filter may stay registered.
  bool addFilter(u8 firstByte, const u8* body, u32 length, u32 decodePos, u32 writePos);

  // Runs the block in pending slot i over window data, then every block chained
  // behind it, and empties their slots; i moves to the last one run. producedSize:
  // the decoder's output count so far. Returns the output, which lies in the
  // machine's memory, and its size in *size.
  const u8* runChain(u32& i, const u8* window, u64 producedSize, u32* size);

  // Pending blocks in order; empty slots are null.
  GrowableArray<FilterBlock*> pending;
  GrowableArray<StoredFilter*> stored;
  u32 lastFilterNo = 0;
  // Steps interpreted in the current entry, and whether a run hit the entry's
  // allowance: the entry is then damaged, whatever its checksum says.
  u64 workSpent = 0;
  bool workExceeded = false;
  FilterVM vm;

 private:
  // Runs one block whose data is in memory from 0; returns the output position and
  // sets *size.
  u32 runBlock(FilterBlock& block, u64 producedSize, u32* size);
  void compactPending();
  u32 pendingCount() const;
};

}  // namespace zoq
