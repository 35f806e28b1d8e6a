// Every constant, tie-break and memory rule here decides the coded bytes, so they
// follow the format to the letter; frequencies are bytes and totals 16-bit numbers,
// and they wrap as such.
//
// The model trusts nothing it reads back from the heap. Sound statistics never need
// the checks below, but a successor may point into the text area (a context that was
// never made), and a hostile stream can then walk the model through bytes that only
// look like contexts. Where such a position would lead outside the heap, or a loop
// would not end, the step fails and the stream counts as corrupt.
#include "unpack/ppm_context_model.h"

#include <string.h>

namespace zoq {

using namespace ppm;

namespace {

// restart seeds every hitProbs row from these: entry k fills columns k, k+8, ..., k+56, and row i
// takes ProbScale minus the entry divided by i + 2.
constexpr u16 hitProbInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// binaryMiss indexes this by the updated probability shifted right by 10 and keeps the entry as
// escapeInit, which updateModel adds to the total of a single-state context that grows a second
// state.
constexpr u8 escapeExpansion[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct Tables {
  u8 diffIndex[256];
  u8 suffixSizeIndex[256];
  u8 highBitTable[256];
};

// suffixSizeIndex maps a count minus one to 0, 2, 4 or 6 (for 0, 1, 2..10, 11 and up);
// highBitTable gives 0 below 0x40 and 8 from there, so both add straight into a column index.
constexpr Tables makeTables() {
  Tables t{};
  t.suffixSizeIndex[0] = 0;
  t.suffixSizeIndex[1] = 2;
  for (int i = 2; i < 11; i++) t.suffixSizeIndex[i] = 4;
  for (int i = 11; i < 256; i++) t.suffixSizeIndex[i] = 6;
  for (int i = 0; i < 3; i++) t.diffIndex[i] = u8(i);
  // From 3 on, value v stands v - 2 times.
  for (int i = 3, v = 3, left = 1; i < 256; i++) {
    // Trace: i=3 takes v=3, left drops to 0, so v becomes 4 with left 2; i=4,5 take 4, then 5
    // fills 6..8 and 6 starts at 9, as the static_assert checks.
    t.diffIndex[i] = u8(v);
    if (--left == 0) left = ++v - 2;
  }
  for (int i = 0; i < 256; i++) t.highBitTable[i] = i < 0x40 ? 0 : 8;
  return t;
}

constexpr Tables tables = makeTables();
static_assert(tables.diffIndex[3] == 3 && tables.diffIndex[4] == 4 && tables.diffIndex[5] == 4 &&
                  tables.diffIndex[6] == 5 && tables.diffIndex[8] == 5 && tables.diffIndex[9] == 6 &&
                  tables.diffIndex[255] == 24,
              "diffIndex");

// No sound chain of contexts is longer than the highest order and the order-0 one.
constexpr int ChainLimit = 256;

}  // namespace

PpmContextModel::PpmContextModel() {}

// escapeStamp is set here because restart leaves it alone; dummySee gets the full PeriodBits
// shift, so escapeHit never adapts it.
bool PpmContextModel::start(int order, u32 mb) {
  if (!alloc.startHeap(mb)) {
    release();
    return false;
  }
  mem = alloc.memory();
  escapeStamp = 1;
  maxOrder = order;
  memoryRestarts = 0;
  restart();
  dummySee.seeShift = PeriodBits;
  return true;
}

void PpmContextModel::release() {
  alloc.releaseHeap();
  mem = nullptr;
  currentContext = topContext = lastState = 0;
}

// Rebuilds the order-0 root: 256 states, symbol s with frequency 1 and no child, total 257, no
// shorter context; the adaptive tables are reseeded too.
void PpmContextModel::restart() {
  memset(symbolMask, 0, sizeof(symbolMask));
  alloc.resetHeap();
  // E.g. maxOrder 6 gives -7, any order from 12 up gives -13; binarySlot reads the sign of the run
  // counter.
  runInit = -(maxOrder < 12 ? maxOrder : 12) - 1;
  // A fresh heap always has room for these.
  const u32 c = alloc.allocContext();
  setShorter(c, 0);
  setCount(c, 256);
  setFreqTotal(c, 257);
  // Two states share a unit, so 256 states take 128 units; rescale and updateModel count units the
  // same way.
  const u32 st = alloc.allocUnits(256 / 2);
  setStates(c, st);
  for (u32 s = 0; s < 256; s++) storeState(st + s * StateSize, StateValue{u8(s), 1, 0});
  currentContext = topContext = c;
  lastState = st;
  orderDrop = maxOrder;
  runLength = runInit;
  prevHit = 0;
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) hitProbs[i][k + m] = u16(ProbScale - hitProbInit[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) seeContexts[i][k] = SeeContext{u16((5 * i + 10) << (PeriodBits - 4)), 3, 4};
}

// A zero stamp is what afterSymbol looks for: it then sets the stamp back to 1 and clears the
// mask.
void PpmContextModel::restartInUpdate() {
  memoryRestarts++;
  restart();
  escapeStamp = 0;
}

void PpmContextModel::storeState(u32 s, const StateValue& v) {
  mem[s + SymbolAt] = v.symbol;
  mem[s + FreqAt] = v.freq;
  setChild(s, v.child);
}

void PpmContextModel::swapStates(u32 a, u32 b) {
  u8 t[StateSize];
  memcpy(t, mem + a, StateSize);
  memcpy(mem + a, mem + b, StateSize);
  memcpy(mem + b, t, StateSize);
}

bool PpmContextModel::statesFit(u32 c) const {
  const u32 n = count(c);
  return n >= 2 && n <= 256 && alloc.fits(states(c), n * StateSize);
}

// Linear scan; 0 when no state holds s, which every caller treats as a broken model.
u32 PpmContextModel::findState(u32 c, u8 s) const {
  const u32 n = count(c);
  u32 p = states(c);
  for (u32 i = 0; i < n; i++, p += StateSize)
    if (symbol(p) == s) return p;
  return 0;
}

bool PpmContextModel::currentUsable() const {
  const u32 c = currentContext;
  if (!aboveText(c)) return false;
  if (count(c) == 1) return true;
  return aboveText(states(c)) && statesFit(c);
}

// ---- single-state contexts ----

u16* PpmContextModel::binarySlot() {
  // Row is the only state's frequency minus one (1..128, else nullptr); the column sums prevHit,
  // suffixSizeIndex of the shorter count, highBitFlag, twice the state's high-bit value and 0x20
  // for a negative runLength, e.g. 1+4+8+0+32 = 45; the largest, 63, fits the 64 columns.
  const u32 c = currentContext;
  const u32 r = c + OnlyStateAt;
  highBitFlag = tables.highBitTable[symbol(lastState)];
  const u32 s = shorter(c);
  const u32 f = freq(r);
  if (!contextFits(s) || f == 0 || f > 128) return nullptr;
  // Shifting right by 26 moves the sign bit to bit 5, so this term is 0x20 exactly when runLength
  // is negative.
  const u32 k = prevHit + tables.suffixSizeIndex[(count(s) - 1) & 255] + highBitFlag +
                2 * tables.highBitTable[symbol(r)] + ((u32(runLength) >> 26) & 0x20);
  return &hitProbs[f - 1][k];
}

// Frequency rises to at most 128, the probability moves up by Interval less a 2^-PeriodBits share,
// and the run counter grows, wrapping through u32.
void PpmContextModel::binaryHit(u16* slot) {
  const u32 r = currentContext + OnlyStateAt;
  const u32 p = *slot;
  lastState = r;
  if (freq(r) < 128) setFreq(r, freq(r) + 1u);
  *slot = u16(p + Interval - ((p + 32) >> PeriodBits));
  prevHit = 1;
  runLength = i32(u32(runLength) + 1);
}

// The probability decays by the same share; the symbol is masked for shorter contexts, and
// lastState 0 marks that no state was found.
void PpmContextModel::binaryMiss(u16* slot) {
  const u32 r = currentContext + OnlyStateAt;
  const u32 p = u16(*slot - ((*slot + 32) >> PeriodBits));
  *slot = u16(p);
  escapeInit = escapeExpansion[p >> 10];
  maskedCount = 1;
  symbolMask[symbol(r)] = escapeStamp;
  prevHit = 0;
  lastState = 0;
}

// ---- the first context of a step, with several states ----

void PpmContextModel::firstHit() {
  // prevHit becomes 1 only when the first state held more than half the total, e.g. 30 of 50.
  const u32 c = currentContext;
  const u32 s = states(c);
  const u32 hi = freq(s);
  prevHit = 2 * hi > freqTotal(c) ? 1 : 0;
  runLength = i32(u32(runLength) + prevHit);
  lastState = s;
  setFreq(s, hi + 4);
  setFreqTotal(c, freqTotal(c) + 4);
  if (hi + 4 > MaxFreq) rescale(c);
}

// s must not be the first state; after +4 it swaps one place forward if it now beats its
// neighbour, and rescale is checked only after such a swap.
void PpmContextModel::firstWalkHit(u32 s) {
  const u32 c = currentContext;
  lastState = s;
  setFreq(s, freq(s) + 4u);
  setFreqTotal(c, freqTotal(c) + 4);
  if (freq(s) > freq(s - StateSize)) {
    swapStates(s, s - StateSize);
    lastState = s - StateSize;
    if (freq(lastState) > MaxFreq) rescale(c);
  }
}

void PpmContextModel::firstEscape() {
  const u32 c = currentContext;
  highBitFlag = tables.highBitTable[symbol(lastState)];
  const u32 n = count(c);
  u32 p = states(c);
  for (u32 i = 0; i < n; i++, p += StateSize) symbolMask[symbol(p)] = escapeStamp;
  maskedCount = n;
  lastState = 0;
}

// ---- escaping to shorter contexts ----

bool PpmContextModel::escapeToShorter() {
  // Each link followed counts in orderDrop; contexts whose count equals maskedCount are passed
  // over. Fails after ChainLimit links or when a link leaves the context area, currentContext
  // still moving there.
  u32 c = currentContext;
  for (int steps = 0;; steps++) {
    if (steps == ChainLimit) return false;
    orderDrop++;
    c = shorter(c);
    if (!aboveText(c)) {
      currentContext = c;
      return false;
    }
    if (count(c) != maskedCount) break;
  }
  currentContext = c;
  return true;
}

// Returns d, the number of unmasked states, their positions in into and frequency sum in hi, plus
// an escape frequency from a SEE context; 0 means layout and mask disagree. The 256-state root
// uses dummySee and frequency 1.
u32 PpmContextModel::collectUnmasked(u32* into, u32& hi, u32& escFreq, SeeContext*& see) {
  const u32 c = currentContext;
  if (!statesFit(c)) return 0;
  const i32 n = i32(count(c));
  const i32 d = n - i32(maskedCount);
  if (d < 1) return 0;
  if (n != 256) {
    const u32 s = shorter(c);
    if (!contextFits(s)) return 0;
    // Worked: n 5, maskedCount 2, d 3; shorter count 9 gives 3 < 4, so 1; total 40 below 55 adds
    // 2; highBitFlag 8: column 11, row diffIndex[2] = 2.
    const u32 j = (d < i32(count(s)) - n ? 1 : 0) + (freqTotal(c) < 11 * u32(n) ? 2 : 0) +
                  (i32(maskedCount) > d ? 4 : 0) + highBitFlag;
    see = &seeContexts[tables.diffIndex[d - 1]][j];
    // The estimate leaves the sum here; escapeMiss adds the scale back.
    u32 e = see->seeSum >> see->seeShift;
    see->seeSum = u16(see->seeSum - e);
    escFreq = e == 0 ? 1 : e;
  } else {
    see = &dummySee;
    escFreq = 1;
  }
  u32 sum = 0, got = 0;
  u32 p = states(c);
  for (i32 i = 0; i < n && got < u32(d); i++, p += StateSize) {
    if (symbolMask[symbol(p)] == escapeStamp) continue;
    into[got++] = p;
    sum += freq(p);
  }
  if (got != u32(d)) return 0;
  hi = sum;
  return got;
}

// Each hit counts the SEE context down; at zero its sum doubles and its period grows one shift, up
// to PeriodBits. Raising escapeStamp unmasks every symbol without clearing the array.
void PpmContextModel::escapeHit(u32 s, SeeContext* see) {
  const u32 c = currentContext;
  if (see->seeShift < PeriodBits && --see->seeCount == 0) {
    see->seeSum = u16(see->seeSum * 2);
    see->seeCount = u8(3 << see->seeShift);
    see->seeShift++;
  }
  lastState = s;
  setFreq(s, freq(s) + 4u);
  setFreqTotal(c, freqTotal(c) + 4);
  if (freq(s) > MaxFreq) rescale(c);
  escapeStamp++;
  runLength = runInit;
}

void PpmContextModel::escapeMiss(const u32* collected, u32 n, u32 scale, SeeContext* see) {
  for (u32 i = 0; i < n; i++) symbolMask[symbol(collected[i])] = escapeStamp;
  see->seeSum = u16(see->seeSum + scale);
  maskedCount = count(currentContext);
}

// ---- after a symbol ----

bool PpmContextModel::afterSymbol() {
  // At the highest order with a child already a real context (above the text area) the step just
  // moves there.
  if (orderDrop == 0 && child(lastState) > alloc.textPos) {
    currentContext = topContext = child(lastState);
    return true;
  }
  if (!updateModel()) return false;
  if (escapeStamp == 0) {
    escapeStamp = 1;
    memset(symbolMask, 0, sizeof(symbolMask));
  }
  return true;
}

// Halves the frequencies of context c (lastState in it), drops states that reach 0,
// and gives the escape back a share.
void PpmContextModel::rescale(u32 c) {
  // esc ends as the total minus all state frequencies, the escape share; frequencies halve,
  // rounding up when orderDrop is not 0.
  const u32 oldCount = count(c);
  const u32 st = states(c);
  for (u32 p = lastState; p != st; p -= StateSize) swapStates(p, p - StateSize);
  setFreq(st, freq(st) + 4u);
  setFreqTotal(c, freqTotal(c) + 4);
  i32 esc = i32(freqTotal(c)) - freq(st);
  const u32 adder = orderDrop != 0 ? 1 : 0;
  setFreq(st, (freq(st) + adder) >> 1);
  u32 total = freq(st);
  for (u32 i = 1; i < oldCount; i++) {
    const u32 p = st + i * StateSize;
    esc -= freq(p);
    setFreq(p, (freq(p) + adder) >> 1);
    total += freq(p);
    if (freq(p) > freq(p - StateSize)) {
      // Forward past every predecessor with a smaller frequency, keeping ties in order.
      const StateValue moved = loadState(p);
      // Moves the state over every smaller predecessor; equal ones stay ahead, so ties keep their
      // order.
      u32 q = p;
      do {
        memcpy(mem + q, mem + q - StateSize, StateSize);
        q -= StateSize;
      } while (q != st && moved.freq > freq(q - StateSize));
      storeState(q, moved);
    }
  }
  setFreqTotal(c, total);
  u32 n = oldCount;
  if (freq(st + (n - 1) * StateSize) == 0) {
    u32 zeros = 0;
    while (n - zeros > 1 && freq(st + (n - 1 - zeros) * StateSize) == 0) zeros++;
    // States halved to 0 sit at the tail and go, each giving 1 to the escape; the first state
    // always stays.
    esc += i32(zeros);
    n -= zeros;
    setCount(c, n);
    if (n == 1) {
      StateValue only = loadState(st);
      // E.g. frequency 40 with esc 6 ends at 10 with esc 1; the array is freed and the state
      // stored inline.
      do {
        only.freq = u8(only.freq - (only.freq >> 1));
        esc >>= 1;
      } while (esc > 1);
      alloc.freeUnits(st, (oldCount + 1) / 2);
      lastState = c + OnlyStateAt;
      storeState(lastState, only);
      return;
    }
  }
  setFreqTotal(c, freqTotal(c) + u32(esc - (esc >> 1)));
  // Shrinks only when the unit count changes: 5 states to 4 goes from 3 units to 2; 4 to 3 stays
  // at 2.
  const u32 n0 = (oldCount + 1) / 2, n1 = (n + 1) / 2;
  if (n0 != n1) setStates(c, alloc.shrinkUnits(st, n0, n1));
  lastState = states(c);
}

// Raises the symbol in the shorter context, then makes successors (orderDrop 0) or writes the
// symbol to the text area, and gives each context from topContext down to currentContext a new
// state. False means inconsistent heap data; a full heap restarts and returns true.
bool PpmContextModel::updateModel() {
  const StateValue fs = loadState(lastState);
  const u32 current = currentContext;
  u32 found = 0;
  const u32 c = shorter(current);
  if (fs.freq < 31 && c != 0) {
    if (!contextFits(c)) return false;
    if (count(c) != 1) {
      if (!statesFit(c)) return false;
      u32 p = findState(c, fs.symbol);
      if (p == 0) return false;
      // found hands this state to makeSuccessors so it is not searched again.
      if (p != states(c) && freq(p) >= freq(p - StateSize)) {
        swapStates(p, p - StateSize);
        p -= StateSize;
      }
      if (freq(p) < MaxFreq - 9) {
        setFreq(p, freq(p) + 2u);
        setFreqTotal(c, freqTotal(c) + 2);
      }
      found = p;
    } else {
      found = c + OnlyStateAt;
      if (freq(found) < 32) setFreq(found, freq(found) + 1u);
    }
  }

  if (orderDrop == 0) {
    damaged = false;
    const u32 next = makeSuccessors(true, found);
    if (damaged) return false;
    currentContext = topContext = next;
    setChild(lastState, next);
    if (next == 0) restartInUpdate();
    return true;
  }

  mem[alloc.textPos++] = fs.symbol;
  u32 successor = alloc.textPos;
  if (alloc.textPos >= alloc.unitAreaStart) {
    restartInUpdate();
    return true;
  }

  u32 fsChild = fs.child;
  if (fsChild != 0) {
    // A child at or below textPos points into text, not at a context, so its contexts are built
    // now.
    if (fsChild <= alloc.textPos) {
      damaged = false;
      fsChild = makeSuccessors(false, found);
      if (damaged) return false;
      if (fsChild == 0) {
        restartInUpdate();
        return true;
      }
    }
    // At the highest order new states lead to fsChild itself; if topContext differs from
    // currentContext the byte just written is taken back.
    if (--orderDrop == 0) {
      successor = fsChild;
      if (topContext != currentContext) alloc.textPos--;
    }
  } else {
    setChild(lastState, successor);
    fsChild = currentContext;
  }

  const u32 ns = count(current);
  // E.g. total 50, 5 states, fs.freq 10 gives 36.
  const u32 s0 = freqTotal(current) - ns - (fs.freq - 1u);
  int steps = 0;
  for (u32 pc = topContext; pc != current; pc = shorter(pc)) {
    if (++steps > ChainLimit || !contextFits(pc)) return false;
    const u32 m = count(pc);
    if (m == 0 || m >= 256) return false;
    if (m != 1) {
      if (!alloc.fits(states(pc), m * StateSize)) return false;
      // An even count fills its units exactly, so the new state needs one more.
      if (m % 2 == 0) {
        const u32 grown = alloc.expandUnits(states(pc), m / 2);
        if (grown == 0) {
          restartInUpdate();
          return true;
        }
        setStates(pc, grown);
      }
      const u32 total = freqTotal(pc);
      setFreqTotal(pc, total + (2 * m < ns ? 1 : 0) + 2 * ((4 * m <= ns && total <= 8 * m) ? 1 : 0));
    } else {
      // The old state doubles its frequency (capped at MaxFreq - 4); the total starts from it plus
      // escapeInit, plus 1 when current has over 3 states.
      const u32 st = alloc.allocUnits(1);
      if (st == 0) {
        restartInUpdate();
        return true;
      }
      StateValue only = loadState(pc + OnlyStateAt);
      only.freq = only.freq < MaxFreq / 4 - 1 ? u8(only.freq * 2) : u8(MaxFreq - 4);
      storeState(st, only);
      setStates(pc, st);
      setFreqTotal(pc, only.freq + escapeInit + (ns > 3 ? 1 : 0));
    }
    // E.g. fs.freq 2, total 10, s0 20: cf 64, sf 30; 64 < 180, so cf is 2 and the total gains 3.
    // Higher ratios give 4..7, added as is.
    u32 cf = 2 * u32(fs.freq) * (freqTotal(pc) + 6);
    const u32 sf = s0 + freqTotal(pc);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      setFreqTotal(pc, freqTotal(pc) + 3);
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      setFreqTotal(pc, freqTotal(pc) + cf);
    }
    const u32 added = states(pc) + m * StateSize;
    if (!alloc.fits(added, StateSize)) return false;
    storeState(added, StateValue{fs.symbol, u8(cf), successor});
    setCount(pc, m + 1);
  }
  currentContext = topContext = fsChild;
  return true;
}

// Gathers, down the shorter links, states of lastState's symbol whose child is still up, stopping
// at one with another child, the base; then builds one single-state context per gathered state,
// shortest first, predicting the byte at up with child up + 1. skip omits lastState; p1 is a state
// already found.
u32 PpmContextModel::makeSuccessors(bool skip, u32 p1) {
  u32 pc = currentContext;
  const u32 up = child(lastState);
  const u8 sym = symbol(lastState);
  u32 collected[ChainLimit];
  int n = 0;
  bool walk = true;
  if (!skip) {
    collected[n++] = lastState;
    if (shorter(pc) == 0) walk = false;
  }
  while (walk) {
    u32 p;
    if (p1 != 0) {
      p = p1;
      p1 = 0;
      pc = shorter(pc);
    } else {
      pc = shorter(pc);
      if (!contextFits(pc)) return damaged = true, 0;
      if (count(pc) != 1) {
        if (!statesFit(pc)) return damaged = true, 0;
        p = findState(pc, sym);
        if (p == 0) return damaged = true, 0;
      } else {
        p = pc + OnlyStateAt;
      }
    }
    if (child(p) != up) {
      pc = child(p);
      break;
    }
    if (n == ChainLimit) return damaged = true, 0;
    collected[n++] = p;
    if (!contextFits(pc)) return damaged = true, 0;
    walk = shorter(pc) != 0;
  }
  if (n == 0) return pc;

  if (!alloc.fits(up, 1) || !contextFits(pc)) return damaged = true, 0;
  StateValue upState{mem[up], 0, up + 1};
  if (count(pc) != 1) {
    // A base inside the text area, or a full heap below, returns 0 without marking damage; the
    // caller restarts.
    if (pc <= alloc.textPos) return 0;
    if (!statesFit(pc)) return damaged = true, 0;
    const u32 p = findState(pc, upState.symbol);
    if (p == 0) return damaged = true, 0;
    // E.g. cf 9, s0 6 give (18 + 18 - 1) / 12 = 2, so 3; cf 2, s0 8 give 10 > 8, so 2.
    const u32 cf = freq(p) - 1u;
    const u32 s0 = freqTotal(pc) - count(pc) - cf;
    u32 f;
    if (2 * cf <= s0) {
      f = 5 * cf > s0 ? 1 : 0;
    } else {
      if (s0 == 0) return damaged = true, 0;
      f = (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    upState.freq = u8(1 + f);
  } else {
    upState.freq = freq(pc + OnlyStateAt);
  }
  while (n > 0) {
    const u32 c = alloc.allocContext();
    if (c == 0) return 0;
    setCount(c, 1);
    storeState(c + OnlyStateAt, upState);
    setShorter(c, pc);
    setChild(collected[--n], c);
    pc = c;
  }
  return pc;
}

}  // namespace zoq
