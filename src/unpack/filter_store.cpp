// A record registers its stored filter and its block before the rest of it is read,
// and a record that fails half-way leaves both registered. So a stored filter holds
// a runnable program (a lone return) from the moment it exists, and a block points
// at its program and carries its fixed global fields before anything can fail.
#include "unpack/filter_store.h"

#include <string.h>

#include <new>

#include "fs/error_reporter.h"
#include "unpack/filter_bit_reader.h"
#include "unpack/lz_tables.h"

namespace zoq {

namespace {

using lz::WindowMask;
using lz::WindowSize;

constexpr u32 StackTop = FilterVM::MemorySize;
// Initial R3 of every run: where the global area starts.
constexpr u32 InitialR3 = FilterVM::GlobalAddress;

// Record flags in the first byte.
constexpr u8 RecordNewNumber = 0x80;  // a filter number follows (0: reset all)
constexpr u8 RecordFarStart = 0x40;   // the start is 258 bytes further
constexpr u8 RecordBlockSize = 0x20;  // a block length follows
constexpr u8 RecordRegisters = 0x10;  // a mask of registers with values follows
constexpr u8 RecordExtraData = 0x08;  // extra data for the global area follows
constexpr u32 FarStartBias = 258;

inline void put32(u8* p, u32 v) {
  p[0] = u8(v), p[1] = u8(v >> 8), p[2] = u8(v >> 16), p[3] = u8(v >> 24);
}

template <class T>
T* make() {
  T* p = new (std::nothrow) T();
  if (p == nullptr) errorReporter().memoryError();
  return p;
}

// Copies size bytes to machine memory at pos, never past the memory's end.
void copyIn(u8* memory, u32 pos, const u8* from, u32 size) {
  if (pos >= FilterVM::MemorySize || size == 0) return;
  const u32 room = FilterVM::MemorySize - pos;
  if (size > room) size = room;
  memcpy(memory + pos, from, size);
}

}  // namespace

FilterStore::~FilterStore() {
  reset();
}

void FilterStore::reset() {
  for (size_t i = 0; i < stored.size(); i++) delete stored[i];
  for (size_t i = 0; i < pending.size(); i++) delete pending[i];
  stored.clear();
  pending.clear();
  lastFilterNo = 0;
}

u32 FilterStore::pendingCount() const {
  u32 n = 0;
  for (size_t i = 0; i < pending.size(); i++) n += pending[i] != nullptr;
  return n;
}

void FilterStore::compactPending() {
  size_t to = 0;
  for (size_t from = 0; from < pending.size(); from++)
    if (pending[from] != nullptr) pending[to++] = pending[from];
  for (size_t i = to; i < pending.size(); i++) pending[i] = nullptr;
}

bool FilterStore::addFilter(u8 firstByte, const u8* body, u32 length, u32 decodePos, u32 writePos) {
  if (!vm.allocate()) return false;
  decodePos &= WindowMask;
  writePos &= WindowMask;
  FilterBitReader in(body, length);

  u32 number = lastFilterNo;
  if (firstByte & RecordNewNumber) {
    const u32 n = readNumber(in);
    if (n == 0) {
      reset();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  if (number > stored.size()) return false;
  const bool isNew = number == stored.size();
  if ((isNew && stored.size() >= MaxStoredFilters) || pendingCount() >= MaxPendingBlocks) return false;
  lastFilterNo = number;

  if (isNew) {
    StoredFilter* f = make<StoredFilter>();
    if (f == nullptr) return false;
    f->program.makeEmpty();
    if (f->program.commands.empty()) {
      delete f;
      return false;
    }
    if (!stored.push(f)) {
      delete f;
      return false;
    }
  } else {
    stored[number]->execCount++;
  }
  StoredFilter& filter = *stored[number];

  FilterBlock* block = make<FilterBlock>();
  // A pending block always holds the fixed part of its global area.
  if (block == nullptr || !block->globalImage.resize(FilterVM::FixedGlobalSize)) {
    delete block;
    return false;
  }
  compactPending();
  size_t slot = 0;
  while (slot < pending.size() && pending[slot] != nullptr) slot++;
  if (slot < pending.size()) {
    pending[slot] = block;
  } else if (!pending.push(block)) {
    delete block;
    return false;
  }
  block->runCount = filter.execCount;
  block->program = &filter.program;

  u32 start = readNumber(in);
  if (firstByte & RecordFarStart) start += FarStartBias;
  block->windowStart = (decodePos + start) & WindowMask;
  block->blockSize = (firstByte & RecordBlockSize) ? readNumber(in) : filter.blockLength;
  filter.blockLength = block->blockSize;
  block->deferred = writePos != decodePos && start >= ((writePos - decodePos) & WindowMask);

  u32* regs = block->startRegs;
  regs[3] = InitialR3;
  regs[4] = block->blockSize;
  regs[5] = block->runCount;
  if (firstByte & RecordRegisters) {
    const u32 mask = in.readBits(7);
    for (u32 k = 0; k < 7; k++)
      if (mask & (1u << k)) regs[k] = readNumber(in);
  }

  GrowableArray<u8>& global = block->globalImage;
  memset(global.data(), 0, FilterVM::FixedGlobalSize);
  for (u32 k = 0; k < 7; k++) put32(global.data() + 4 * k, regs[k]);
  put32(global.data() + FilterVM::GlobalBlockLength, block->blockSize);
  put32(global.data() + FilterVM::GlobalRunCount, block->runCount);

  if (isNew) {
    const u32 codeSize = readNumber(in);
    if (codeSize == 0 || codeSize >= MaxCodeSize) return false;
    GrowableArray<u8> code;
    if (!code.resize(codeSize)) return false;
    for (u32 i = 0; i < codeSize; i++) code[i] = in.readByte();
    if (!vm.parse(code.data(), codeSize, filter.program)) return false;
  }
  const u32 staticSize = u32(filter.program.staticData.size());
  if (staticSize >= 1 && staticSize <= MaxConstData) {
    block->constData = filter.program.staticData.data();
    block->constSize = staticSize;
  }

  if (firstByte & RecordExtraData) {
    const u32 size = readNumber(in);
    if (size >= MaxExtraSize) return false;
    const u32 keep = size < FilterVM::GlobalAreaSize - FilterVM::FixedGlobalSize
                         ? size
                         : FilterVM::GlobalAreaSize - FilterVM::FixedGlobalSize;
    if (!global.resize(FilterVM::FixedGlobalSize + keep)) return false;
    for (u32 i = 0; i < keep; i++) global[FilterVM::FixedGlobalSize + i] = in.readByte();
  }
  return true;
}

u32 FilterStore::runBlock(FilterBlock& block, u64 producedSize, u32* size) {
  u8* const global = block.globalImage.data();
  put32(global + FilterVM::GlobalProducedLow, u32(producedSize));
  put32(global + FilterVM::GlobalProducedHigh, u32(producedSize >> 32));
  block.startRegs[6] = u32(producedSize);
  for (u32 k = 0; k < 7; k++) vm.R[k] = block.startRegs[k];
  vm.R[7] = StackTop;
  vm.flags = 0;

  const u32 globalSize = u32(block.globalImage.size());
  copyIn(vm.memory, FilterVM::GlobalAddress, global, globalSize);
  const u32 room = FilterVM::GlobalAreaSize - globalSize;
  copyIn(vm.memory, FilterVM::GlobalAddress + globalSize, block.constData,
         block.constSize < room ? block.constSize : room);

  // A run may spend the smaller of the machine's budget and what is left of the
  // entry's allowance; running out of the allowance damages the entry.
  const u64 allowance = WorkBase + WorkPerByte * (producedSize + block.blockSize);
  const u64 left = allowance > workSpent ? allowance - workSpent : 0;
  const i32 perRun = vm.budgetPerRun;
  const bool capped = left < u64(perRun);
  vm.budgetPerRun = capped ? i32(left) : perRun;
  bool ended = false;
  if (left > 0) {
    ended = vm.interpret(*block.program);
    workSpent += u64(vm.budgetPerRun - (vm.stepsLeft > 0 ? vm.stepsLeft : 0));
  }
  vm.budgetPerRun = perRun;
  if (!ended) {
    block.program->disable();
    if (capped) workExceeded = true;
  }

  u32 pos = vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalOutputPos) & FilterVM::MemoryMask;
  u32 n = vm.readWord(FilterVM::GlobalAddress + FilterVM::GlobalBlockLength) & FilterVM::MemoryMask;
  if (pos + n >= FilterVM::MemorySize) pos = n = 0;
  *size = n;
  return pos;
}

const u8* FilterStore::runChain(u32& i, const u8* window, u64 producedSize, u32* size) {
  FilterBlock* block = pending[i];
  const u32 start = block->windowStart;
  const u32 end = (start + block->blockSize) & WindowMask;
  if (start < end || end == 0) {
    copyIn(vm.memory, 0, window + start, block->blockSize);
  } else {
    const u32 first = WindowSize - start;
    copyIn(vm.memory, 0, window + start, first);
    copyIn(vm.memory, first, window, end);
  }
  u32 outSize;
  u32 outPos = runBlock(*block, producedSize, &outSize);
  delete block;
  pending[i] = nullptr;

  while (i + 1 < pending.size() && !workExceeded) {
    FilterBlock* next = pending[i + 1];
    if (next == nullptr || next->windowStart != start || next->blockSize != outSize || next->deferred) break;
    // The output lies inside the memory; it may overlap position 0.
    memmove(vm.memory, vm.memory + outPos, outSize);
    outPos = runBlock(*next, producedSize, &outSize);
    i++;
    delete next;
    pending[i] = nullptr;
  }
  *size = outSize;
  return vm.memory + outPos;
}

}  // namespace zoq
