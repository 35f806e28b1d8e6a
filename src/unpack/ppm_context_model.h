// PpmContextModel: the statistics of PPM blocks (contexts of up to 64 preceding bytes
// with their states, secondary escape estimation, single-state hit probabilities) and
// every rule that changes them, shared by the decoder (PpmModel) and the writer's
// encoder. A coding step is split where the coder chooses: the decoder finds the
// state from a count, the encoder from the byte, and both then call the same update,
// so the two sides stay in step. All records live in one UnitAllocator heap and are
// addressed by position; positions read back from the heap are checked before use.
#pragma once

#include "fs/base.h"
#include "unpack/unit_allocator.h"

namespace zoq {

namespace ppm {

constexpr u32 MaxFreq = 124;
constexpr u32 ProbBits = 14;
constexpr u32 ProbScale = 1u << ProbBits;  // single-state contexts code against this
constexpr u32 Interval = 128;
constexpr u32 PeriodBits = 7;
constexpr int MaxOrder = 64;
constexpr u32 ContextSize = 12, StateSize = 6;

// A context's fields, by offset: stateCount (u16), then either freqTotal (u16) and
// states (u32) or, with one state, that state itself; then shorterContext (u32).
constexpr u32 CountAt = 0, FreqTotalAt = 2, StatesAt = 4, OnlyStateAt = 2, ShorterAt = 8;
// A state's: symbol, freq, child (u32).
constexpr u32 SymbolAt = 0, FreqAt = 1, ChildAt = 2;

struct SeeContext {
  u16 seeSum;
  u8 seeShift;
  u8 seeCount;
};

// The coded interval of one step: [lowCount, highCount) of scale (of ProbScale for
// a single-state context).
struct CodedInterval {
  u32 lowCount;
  u32 highCount;
  u32 scale;
};

// A state copied out of the heap.
struct StateValue {
  u8 symbol;
  u8 freq;
  u32 child;
};

}  // namespace ppm

class PpmContextModel {
 public:
  PpmContextModel();

  // A model of the given order over a heap of mb MB (kept when the size is the same);
  // false when there is no memory for the heap (a memory error, a stop).
  bool start(int order, u32 mb);
  // Back to the initial statistics (also when memory runs out).
  void restart();
  void release();
  bool hasModel() const { return alloc.hasHeap(); }

  // ---- the parts of one coding step ----

  // Whether currentContext may be used: a context above the text and inside the heap,
  // with a state array there when it has several states.
  bool currentUsable() const;
  bool singleState() const { return count(currentContext) == 1; }

  // Single-state context: the slot of its hit probability (null: a damaged context).
  u16* binarySlot();
  void binaryHit(u16* slot);
  void binaryMiss(u16* slot);

  // First context (several states): its first (most frequent) state was coded, a
  // later one, or none of them (firstEscape). The caller clears prevHit before the
  // latter two.
  void firstHit();
  void firstWalkHit(u32 state);
  void firstEscape();

  // Escaping: moves currentContext down to the next context with unmasked symbols;
  // false when the chain leaves the heap.
  bool escapeToShorter();
  // Collects the unmasked states of currentContext into `into` and picks the SEE
  // context; returns their count (0: damaged) with their freq sum and the escape
  // frequency.
  u32 collectUnmasked(u32* into, u32& hi, u32& escFreq, ppm::SeeContext*& see);
  void escapeHit(u32 state, ppm::SeeContext* see);
  void escapeMiss(const u32* collected, u32 n, u32 scale, ppm::SeeContext* see);

  // After a symbol was found (lastState): climbs to its successor or updates the
  // model; false when a damaged heap stops the update.
  bool afterSymbol();

  // ---- heap access ----
  u32 count(u32 c) const { return heapLoad16(mem + c + ppm::CountAt); }
  u32 freqTotal(u32 c) const { return heapLoad16(mem + c + ppm::FreqTotalAt); }
  u32 states(u32 c) const { return heapLoad32(mem + c + ppm::StatesAt); }
  u32 shorter(u32 c) const { return heapLoad32(mem + c + ppm::ShorterAt); }
  u8 symbol(u32 s) const { return mem[s + ppm::SymbolAt]; }
  u8 freq(u32 s) const { return mem[s + ppm::FreqAt]; }
  u32 child(u32 s) const { return heapLoad32(mem + s + ppm::ChildAt); }
  void setCount(u32 c, u32 v) { heapStore16(mem + c + ppm::CountAt, v); }
  void setFreqTotal(u32 c, u32 v) { heapStore16(mem + c + ppm::FreqTotalAt, v); }
  void setStates(u32 c, u32 v) { heapStore32(mem + c + ppm::StatesAt, v); }
  void setShorter(u32 c, u32 v) { heapStore32(mem + c + ppm::ShorterAt, v); }
  void setFreq(u32 s, u32 v) { mem[s + ppm::FreqAt] = u8(v); }
  void setChild(u32 s, u32 v) { heapStore32(mem + s + ppm::ChildAt, v); }
  ppm::StateValue loadState(u32 s) const { return {symbol(s), freq(s), child(s)}; }
  void storeState(u32 s, const ppm::StateValue& v);
  void swapStates(u32 a, u32 b);

  // Model state, by the names of the format.
  u32 currentContext = 0;
  u32 topContext = 0;
  u32 lastState = 0;  // 0: none (escaping)
  u32 maskedCount = 0;
  u8 escapeStamp = 0;
  u8 symbolMask[256] = {};
  u32 escapeInit = 0;
  int orderDrop = 0;
  int maxOrder = 0;
  i32 runLength = 0;
  i32 runInit = 0;
  u8 prevHit = 0;
  u8 highBitFlag = 0;
  u16 hitProbs[128][64] = {};
  ppm::SeeContext seeContexts[25][16] = {};
  ppm::SeeContext dummySee = {};

  UnitAllocator alloc;
  // Restarts for want of memory since the model was made; for tests and statistics.
  u32 memoryRestarts = 0;

 private:
  bool updateModel();
  // 0 on failure; `damaged` tells a damaged heap from running out of memory.
  u32 makeSuccessors(bool skip, u32 p1);
  void rescale(u32 c);
  // Restart after running out of memory: the masks are cleared on the way out.
  void restartInUpdate();
  // A context position taken from the heap that a multi-state walk may use.
  bool contextFits(u32 c) const { return alloc.fits(c, ppm::ContextSize); }
  bool statesFit(u32 c) const;
  // The state of byte s in context c (several states), 0 when there is none.
  u32 findState(u32 c, u8 s) const;
  bool aboveText(u32 pos) const { return pos > alloc.textPos && pos <= alloc.heapEnd; }

  u8* mem = nullptr;
  bool damaged = false;
};

}  // namespace zoq
