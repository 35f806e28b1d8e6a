// encodeSymbol is nextSymbol turned around: the same checks in the same order, the
// state chosen by the byte instead of a count, the same model calls. Where the
// decoder would reject a step (an interval beyond the scale, a damaged context) the
// encoder gives up too rather than write what cannot be read back.
#include "pack/ppm_encoder.h"

#include "unpack/lz_tables.h"
#include "unpack/ppm_model.h"

namespace zoq {

using namespace ppm;

namespace {
// Packed bytes are handed on in pieces of about this size.
constexpr size_t DrainSize = 1 << 16;
// Any escape code the decoder reads as "the escape byte itself".
constexpr u8 EscLiteral = 1;
}  // namespace

// Orders 2 to 16 pass as they are; above 16 only every third order up to MaxOrder passes, so 19
// passes ((19-16)%3 is 0) and 20 fails.
bool PpmEncoder::validOrder(int o) {
  return (o >= 2 && o <= 16) || (o > 16 && o <= MaxOrder && (o - 16) % 3 == 0);
}

bool PpmEncoder::init(int order_, u32 memoryMB_, int escape_) {
  if (!validOrder(order_) || memoryMB_ < 1 || memoryMB_ > MaxMemoryMB) return false;
  if (escape_ > 255) return false;
  order = order_;
  memoryMB = memoryMB_;
  escape = escape_ < 0 ? lz::DefaultPpmEscape : escape_;
  return true;
}

void PpmEncoder::startBlock(bool newModel) {
  u8 flags = lz::HeaderPpmFlag;
  if (newModel) {
    // The order is folded into the flag bits: order 6 stays 6 and is stored as 5; order 22 becomes
    // 16+(22-16)/3 = 18 and is stored as 17.
    const int spread = order > 16 ? 16 + (order - 16) / 3 : order;
    flags |= FlagNewModel | u8(spread - 1);
  }
  // The escape byte goes into the header only when it differs from the decoder's. decoderEscape
  // then follows it, so later blocks of a solid run leave it out.
  const bool newEscape = escape != decoderEscape;
  if (newEscape) flags |= FlagEscape;
  out.push_back(flags);
  if (newModel) out.push_back(u8(memoryMB - 1));
  if (newEscape) {
    out.push_back(u8(escape));
    decoderEscape = escape;
  }
  // The range coder restarts in every block, but the model restarts only with a new-model header,
  // so a solid block continues the model's statistics.
  coder.start();
  if (newModel) model.start(order, memoryMB);
}

bool PpmEncoder::putByte(u8 b) {
  // A byte equal to the escape byte goes out as the escape byte followed by EscLiteral, the pair
  // the decoder turns back into that byte.
  if (b == escape) return encodeSymbol(b) && encodeSymbol(EscLiteral);
  return encodeSymbol(b);
}

bool PpmEncoder::putEscape(u8 code) {
  return encodeSymbol(u8(escape)) && encodeSymbol(code);
}

void PpmEncoder::endBlock() {
  coder.flush(out);
}

std::vector<u8> PpmEncoder::takeBytes() {
  std::vector<u8> b;
  b.swap(out);
  return b;
}

void PpmEncoder::startEntry(bool solid, PackedSink* sink_) {
  sink = sink_;
  packed = 0;
  failed = false;
  out.clear();
  // A non-solid entry makes the decoder fall back to the default escape byte, so the copy kept
  // here must do the same. A solid entry still gets a new model when none exists yet.
  if (!solid) decoderEscape = lz::DefaultPpmEscape;
  startBlock(!solid || !model.hasModel());
}

bool PpmEncoder::write(const u8* data, size_t size) {
  if (failed) return false;
  for (size_t i = 0; i < size; i++) {
    // !(failed = true) marks the entry failed and returns false, so every later write or
    // finishEntry fails at once.
    if (!putByte(data[i])) return !(failed = true);
  }
  return drain(false);
}

bool PpmEncoder::finishEntry() {
  if (failed || !putEscape(lz::PpmEscEndOfEntry)) return !(failed = true);
  endBlock();
  return drain(true);
}

bool PpmEncoder::drain(bool all) {
  // Bytes collect until DrainSize is reached, unless all is set. With no sink the bytes are
  // counted in packed and then dropped.
  if (out.empty() || (!all && out.size() < DrainSize)) return true;
  packed += out.size();
  const bool ok = sink == nullptr || sink->put(out.data(), out.size());
  out.clear();
  if (!ok) failed = true;
  return ok;
}

bool PpmEncoder::encodeSymbol(u8 sym) {
  PpmContextModel& m = model;
  if (!m.hasModel() || !m.currentUsable()) return false;
  const u32 c = m.currentContext;
  // A context with a single state codes a binary probability by shifting: a hit takes [0, p) and a
  // miss takes [p, ProbScale).
  if (m.singleState()) {
    u16* slot = m.binarySlot();
    if (slot == nullptr) return false;
    const u32 p = *slot;
    if (m.symbol(c + OnlyStateAt) == sym) {
      m.binaryHit(slot);
      coder.encodeShift(0, p, ProbBits);
    } else {
      m.binaryMiss(slot);
      coder.encodeShift(p, ProbScale, ProbBits);
    }
  } else {
    const u32 scale = m.freqTotal(c);
    u32 s = m.states(c);
    u32 hi = m.freq(s);
    if (m.symbol(s) == sym) {
      if (hi == 0 || hi > scale || !coder.encode(0, hi, scale)) return false;
      m.firstHit();
    } else {
      if (m.lastState == 0) return false;
      m.prevHit = 0;
      const u32 n = m.count(c);
      u32 i = 1;
      // The frequencies are summed while walking, so when the symbol is found hi is the total up
      // to and including it, and its interval is [hi-f, hi).
      for (; i < n; i++) {
        s += StateSize;
        hi += m.freq(s);
        if (m.symbol(s) == sym) break;
      }
      if (i < n) {
        const u32 f = m.freq(s);
        if (hi > scale || f == 0 || !coder.encode(hi - f, hi, scale)) return false;
        m.firstWalkHit(s);
      } else {
        // When the symbol is not found, the escape takes [hi, scale), which needs hi below scale.
        if (hi >= scale || !coder.encode(hi, scale, scale)) return false;
        m.firstEscape();
      }
    }
  }
  // After an escape (lastState 0) the search moves to shorter contexts until the symbol is coded.
  // Each step normalises first, in the order the decoder uses.
  while (m.lastState == 0) {
    coder.normalize(out);
    if (!m.escapeToShorter()) return false;
    u32 collected[256];
    u32 hi, escFreq;
    SeeContext* see;
    // The collected states are those not masked by the longer contexts. The scale is their total
    // frequency plus the escape frequency from the SEE context.
    const u32 n = m.collectUnmasked(collected, hi, escFreq, see);
    if (n == 0) return false;
    const u32 scale = escFreq + hi;
    u32 i = 0, sum = 0;
    for (; i < n; i++) {
      sum += m.freq(collected[i]);
      if (m.symbol(collected[i]) == sym) break;
    }
    if (i < n) {
      const u32 f = m.freq(collected[i]);
      if (f == 0 || !coder.encode(sum - f, sum, scale)) return false;
      m.escapeHit(collected[i], see);
    } else {
      if (!coder.encode(hi, scale, scale)) return false;
      m.escapeMiss(collected, n, scale, see);
    }
  }
  // The model is updated only after the symbol is fully coded, keeping it in step with the
  // decoder.
  if (!m.afterSymbol()) return false;
  coder.normalize(out);
  return true;
}

}  // namespace zoq
