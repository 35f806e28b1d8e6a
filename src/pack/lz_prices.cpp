/*
 * Turns code lengths into bit prices for the parsers. setDefaults supplies guessed lengths and
 * setFrom the lengths of a table set. Both hand four per-alphabet price arrays to fill, which adds
 * each slot's extra bits to its symbol price and lays the results out by length or distance, so
 * LzPrices::match prices a code by lookups alone.
 */
#include "pack/lz_prices.h"

namespace zoq {

namespace {

// Prices of one alphabet: code lengths, absent symbols at the longest length + 2.
void alphabetPrices(const u8* lengths, int count, u32 fallback, u32* out) {
  u32 longest = 0;
  for (int i = 0; i < count; i++)
    if (lengths[i] > longest) longest = lengths[i];
  // An alphabet with no used symbol gets the caller's fallback; otherwise unused symbols cost
  // longest + 2, e.g. 13 when the longest code is 11.
  const u32 absent = longest == 0 ? fallback : longest + 2;
  for (int i = 0; i < count; i++) out[i] = lengths[i] != 0 ? lengths[i] : absent;
}

void fill(LzPrices& p, const u32* main, const u32* dist, const u32* low, const u32* repLen) {
  for (int c = 0; c < 256; c++) p.literal[c] = main[c];
  p.lastMatch = main[lz::SymRepeatLastMatch];
  for (int r = 0; r < lz::RecentDistanceCount; r++) p.recent[r] = main[lz::SymRecentDistance + r];
  for (u32 v = 0; v < 256; v++) {
    const u32 slot = lengthSlot(v);
    p.recentLength[v] = repLen[slot] + lz::LengthExtraBits[slot];
    p.longLength[v] = main[lz::SymLengthSlot + slot] + lz::LengthExtraBits[slot];
  }
  for (u32 v = 0; v < ShortMaxDistance; v++) {
    const u32 k = shortDistanceIndex(v);
    p.shortDistance[v] = main[lz::SymShortDistance + k] + lz::ShortDistanceExtraBits[k];
  }
  for (int s = 0; s < lz::DistanceSymbols; s++) {
    const u32 bits = lz::Distance.extraBits[s];
    // From LowBitsSlot up, the lowest LowBitsCount extra bits are priced by lowBits in
    // longDistance, so they are taken off the plain bits here.
    p.slotPrice[s] = dist[s] + (s < lz::LowBitsSlot ? bits : bits - u32(lz::LowBitsCount));
  }
  for (int v = 0; v < 16; v++) p.lowBits[v] = low[v];
  // Expected literal length: sum of len * 2^-len over the literals, normalised.
  double weighted = 0, mass = 0;
  for (int c = 0; c < 256; c++) {
    // A code of length L stands for probability 2^-L; the shift is capped at 40 so it stays within
    // 64 bits.
    const double w = 1.0 / double(u64(1) << (main[c] > 40 ? 40 : main[c]));
    weighted += w * main[c];
    mass += w;
  }
  p.averageLiteral = mass > 0 ? u32(weighted / mass + 0.5) : 8;
}

}  // namespace

void LzPrices::setDefaults() {
  u32 main[lz::MainSymbols], dist[lz::DistanceSymbols], low[lz::LowDistanceSymbols],
      repLen[lz::RepeatLengthSymbols];
  for (int i = 0; i < lz::MainSymbols; i++)
    main[i] = i < 256 ? 8 : i < int(lz::SymLengthSlot) ? 6 : 6 + (i - 271) / 6;
  for (int i = 0; i < lz::DistanceSymbols; i++) dist[i] = 6;
  for (int i = 0; i < lz::LowDistanceSymbols; i++) low[i] = 4;
  for (int i = 0; i < lz::RepeatLengthSymbols; i++) repLen[i] = 2 + i / 4;
  fill(*this, main, dist, low, repLen);
}

void LzPrices::setFrom(const LzCodeLengths& lengths) {
  u32 main[lz::MainSymbols], dist[lz::DistanceSymbols], low[lz::LowDistanceSymbols],
      repLen[lz::RepeatLengthSymbols];
  alphabetPrices(lengths.main(), lz::MainSymbols, 12, main);
  alphabetPrices(lengths.distance(), lz::DistanceSymbols, 7, dist);
  alphabetPrices(lengths.lowDistance(), lz::LowDistanceSymbols, 5, low);
  alphabetPrices(lengths.repeatLength(), lz::RepeatLengthSymbols, 5, repLen);
  fill(*this, main, dist, low, repLen);
}

}  // namespace zoq
