// One nextSymbol is a coding step in the context where the last one left off, then
// escapes down the chain of shorter contexts until a state is found; each found
// interval is taken out of the range decoder and normalised before the next one is
// decoded, as the encoder put them in.
#include "unpack/ppm_model.h"

namespace zoq {

using namespace ppm;

PpmModel::PpmModel(BitReader& input_) : input(input_) {}

bool PpmModel::startBlock(int& escapeSymbol) {
  const u8 flags = input.readByte();
  u32 memMB = 0;
  if (flags & FlagNewModel) {
    memMB = input.readByte();
  } else if (!model.hasModel()) {
    return false;
  }
  if (flags & FlagEscape) escapeSymbol = input.readByte();
  coder.start(input);
  if (flags & FlagNewModel) {
    const int order = orderOfFlags(flags);
    if (order == 1) {
      model.release();
      return false;
    }
    if (!model.start(order, memMB + 1)) return false;
  }
  return model.currentContext != 0;
}

int PpmModel::nextSymbol() {
  PpmContextModel& m = model;
  if (!m.hasModel() || !m.currentUsable()) return -1;
  const u32 c = m.currentContext;
  if (m.singleState()) {
    u16* slot = m.binarySlot();
    if (slot == nullptr) return -1;
    const u32 p = *slot;
    u32 count;
    if (!coder.currentShiftCount(ProbBits, count)) return -1;
    if (count < p) {
      m.binaryHit(slot);
      coder.decode(0, p);
    } else {
      m.binaryMiss(slot);
      coder.decode(p, ProbScale);
    }
  } else {
    const u32 scale = m.freqTotal(c);
    u32 count;
    if (!coder.currentCount(scale, count) || count >= scale) return -1;
    u32 s = m.states(c);
    u32 hi = m.freq(s);
    if (count < hi) {
      m.firstHit();
      coder.decode(0, hi);
    } else {
      if (m.lastState == 0) return -1;
      m.prevHit = 0;
      const u32 n = m.count(c);
      u32 i = 1;
      for (; i < n; i++) {
        s += StateSize;
        hi += m.freq(s);
        if (count < hi) break;
      }
      if (i < n) {
        coder.decode(hi - m.freq(s), hi);
        m.firstWalkHit(s);
      } else {
        coder.decode(hi, scale);
        m.firstEscape();
      }
    }
  }
  while (m.lastState == 0) {
    coder.normalize(input);
    if (!m.escapeToShorter()) return -1;
    u32 collected[256];
    u32 hi, escFreq;
    SeeContext* see;
    const u32 n = m.collectUnmasked(collected, hi, escFreq, see);
    if (n == 0) return -1;
    const u32 scale = escFreq + hi;
    u32 count;
    if (!coder.currentCount(scale, count) || count >= scale) return -1;
    if (count < hi) {
      u32 i = 0, sum = m.freq(collected[0]);
      while (sum <= count) sum += m.freq(collected[++i]);
      coder.decode(sum - m.freq(collected[i]), sum);
      m.escapeHit(collected[i], see);
    } else {
      coder.decode(hi, scale);
      m.escapeMiss(collected, n, scale, see);
    }
  }
  const int symbol = m.symbol(m.lastState);
  if (!m.afterSymbol()) return -1;
  coder.normalize(input);
  return symbol;
}

}  // namespace zoq
