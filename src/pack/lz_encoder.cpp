// Data flows: write() fills a buffer of the 4 MB window plus 1 MB of new bytes (4 MB
// at the levels whose search may run on a thread); when it is full, the parser takes
// positions up to a match length short of the end, the buffer slides so that the
// last 4 MB before the parse position stay, and parsing goes on. Parsed tokens come
// in segments of up to 64 K positions; a segment (at the best levels, each piece of
// 512 tokens) joins the current block unless its statistics differ enough that a
// table block of its own is estimated to be cheaper. Blocks are coded as they close
// and their bytes handed on.
#include "pack/lz_encoder.h"

#include <string.h>

#include <new>

#include "pack/filter_encoders.h"
#include "pack/ppm_encoder.h"
#include "pack/standard_filter_code.h"

namespace zoq {

namespace {

constexpr MatchFinder::Search Chains = MatchFinder::Search::HashChains;
constexpr MatchFinder::Search Trees = MatchFinder::Search::BinaryTrees;

struct LevelConfig {
  MatchFinder::Search search;
  int hashBits;
  int hashBytes;
  int depth;        // chain candidates or tree nodes per position
  u32 nice;         // a match this long ends the search
  u32 lazy;         // lazy parser: look one byte ahead below this length
  int passes;       // optimal parser passes; 0: lazy parser
  u32 insertLimit;  // lazy parser: positions of a match put into the finder (0: all)
};

constexpr LevelConfig Levels[LzEncoder::BestLevel + 1] = {
    {Chains, 0, 0, 0, 0, 0, 0, 0},     {Chains, 17, 4, 1, 16, 0, 0, 8}, {Chains, 18, 4, 6, 32, 8, 0, 32},
    {Chains, 18, 4, 16, 64, 32, 0, 0}, {Trees, 18, 4, 24, 64, 0, 1, 0}, {Trees, 18, 4, 48, 128, 0, 2, 0},
};

// New bytes read between two parses: at the levels with a search thread the larger
// refill keeps it searching ahead (the first chunk after a refill is searched alone).
constexpr u32 NewBytes = 1 << 20;
constexpr u32 OptimalNewBytes = 4 << 20;
u32 bufferSizeFor(const LevelConfig& c) {
  return lz::WindowSize + (c.passes > 0 ? OptimalNewBytes : NewBytes);
}
constexpr u32 SegmentPositions = OptimalParser::ChunkPositions;
constexpr size_t MaxBlockTokens = 1 << 18;
// At the best levels a segment joins the block in pieces of this many tokens.
constexpr size_t PieceTokens = 512;
// Estimated cost of a table block: its header and the end code before it.
constexpr double TableBlockBits = 600;
// Positions are 32-bit; well before they run out, everything moves down.
constexpr u32 RebaseAt = 0xC0000000u;

}  // namespace

LzEncoder::LzEncoder() = default;
LzEncoder::~LzEncoder() = default;

u64 LzEncoder::memoryUse(int lvl, int threads) {
  if (lvl < FastestLevel || lvl > BestLevel) return 0;
  const LevelConfig& c = Levels[lvl];
  u64 total = bufferSizeFor(c) + MatchFinder::memoryFor(c.hashBits, c.hashBytes, c.search);
  total += u64(SegmentPositions + MaxBlockTokens) * sizeof(LzToken) * 2;  // segment, block, coder scratch
  if (c.passes > 0) total += OptimalParser::memoryUse(threads > 1 ? 2 : 1);
  return total;
}

bool LzEncoder::init(int lvl, int threads) {
  if (lvl < FastestLevel || lvl > BestLevel) return false;
  level = lvl;
  const LevelConfig& c = Levels[lvl];
  optimal = c.passes > 0;
  bufferSize = bufferSizeFor(c);
  buffer.reset(new (std::nothrow) u8[bufferSize]);
  if (!buffer || !finder.init(c.hashBits, c.depth, c.nice, c.hashBytes, c.search)) return false;
  // Without a thread the search stays on the caller, with one pool.
  const bool searchThread = optimal && threads > 1 && searcher.start();
  if (optimal && !best.init(c.nice, c.passes, searchThread ? 2 : 1)) return false;
  ahead.parser = &best;
  lazy.configure(c.lazy, c.insertLimit);
  segment.reserve(SegmentPositions);
  block.reserve(MaxBlockTokens);
  prices.setDefaults();
  blockStats.clear();
  filtersOn = lvl >= FilterLevel;
  coder.setRecordBytes(&recordBytes);
  return true;
}

ParseWindow LzEncoder::window() const {
  return ParseWindow{const_cast<MatchFinder*>(&finder), buffer.get(), base, filteredEnd, entryStart};
}

void LzEncoder::startEntry(bool solid, PackedSink* out) {
  sink = out;
  packed = 0;
  sinkFailed = false;
  bits.clear();
  block.clear();
  blockStats.clear();
  coder.startEntry(solid);
  recordWriter.startEntry(solid);
  planner.startEntry();
  pendingFilters.clear();
  nextPending = 0;
  recordBytes.clear();
  filteredEnd = dataEnd;
  filteredOffset = 0;
  ppm = nullptr;
  ppmStretches.clear();
  nextStretch = 0;
  inPpm = ppmStarted = ppmGaveUp = false;
  if (!solid) {
    entryStart = dataEnd;
    parseState = LzMatchState();
    prices.setDefaults();
  }
  finder.setWindow(buffer.get(), base);
}

bool LzEncoder::write(const u8* data, size_t size) {
  while (size > 0 && !sinkFailed) {
    const u32 room = bufferSize - (dataEnd - base);
    if (room == 0) {
      if (!process(false)) return false;
      slide();
      continue;
    }
    const u32 n = size < room ? u32(size) : room;
    memcpy(buffer.get() + (dataEnd - base), data, n);
    dataEnd += n;
    data += n;
    size -= n;
  }
  return !sinkFailed;
}

void LzEncoder::slide() {
  u32 keepFrom = parsePos > base + lz::WindowSize ? parsePos - lz::WindowSize : base;
  const u32 shift = keepFrom - base;
  if (shift > 0) {
    memmove(buffer.get(), buffer.get() + shift, dataEnd - keepFrom);
    base = keepFrom;
  }
  if (dataEnd >= RebaseAt) {
    const u32 delta = ((base - 1) / lz::WindowSize) * lz::WindowSize;
    finder.rebase(delta);
    base -= delta;
    dataEnd -= delta;
    parsePos -= delta;
    filteredEnd -= delta;
    for (PendingFilter& f : pendingFilters) f.pos -= delta;
    entryStart = entryStart > delta ? entryStart - delta : 1;
  }
  finder.setWindow(buffer.get(), base);
}

// Plans the bytes not yet final and transforms the blocks found in place, so the
// parser sees what the decoder's window will hold.
void LzEncoder::applyFilters(bool final) {
  if (!filtersOn) {
    filteredOffset += dataEnd - filteredEnd;
    filteredEnd = dataEnd;
    return;
  }
  u8* data = buffer.get() + (filteredEnd - base);
  planned.clear();
  const u32 used = planner.plan(data, dataEnd - filteredEnd, final, planned);
  if (ppm != nullptr) keepFiltersOutOfPpm();
  for (const PlannedFilter& p : planned) {
    u8* block = data + p.at;
    if (filterScratch.size() < p.size) filterScratch.resize(p.size);
    u8* scratch = filterScratch.data();
    PendingFilter f{filteredEnd + p.at, p.size, p.type, false, {0, 0}};
    bool ok = true;
    switch (p.type) {
      case StandardFilter::X86Call:
      case StandardFilter::X86CallJump: {
        // The reader's offset is the low word of the block's position in the entry.
        // Far blocks run in the reader's machine, at a fraction of the built-in
        // filter's speed: only the best level sends them, the others keep the
        // built-in filter there (which gains a little even where it translates
        // no call to a position).
        const u32 at = u32(filteredOffset + p.at);
        f.far = level >= BestLevel && at >= FarX86From;
        memcpy(scratch, block, p.size);
        ok = encodeX86(block, p.size, f.far ? at % FarX86From : at, p.type == StandardFilter::X86CallJump);
        if (!ok) memcpy(block, scratch, p.size);
        break;
      }
      case StandardFilter::Audio:
        ok = encodeAudio(block, p.size, p.param, scratch);
        f.regs[0] = p.param;
        break;
      case StandardFilter::Delta:
        ok = encodeDelta(block, p.size, p.param, scratch);
        f.regs[0] = p.param;
        break;
      case StandardFilter::RgbImage:
        ok = encodeRgb(block, p.size, p.param, 0, scratch);
        f.regs[0] = p.param + 3;
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) continue;
    if (p.type != StandardFilter::X86Call && p.type != StandardFilter::X86CallJump)
      memcpy(block, scratch, p.size);
    pendingFilters.push_back(f);
  }
  filteredEnd += used;
  filteredOffset += used;
}

void LzEncoder::setPpmStretches(PpmEncoder* coder_, const std::vector<EntryStretch>& stretches) {
  ppm = stretches.empty() ? nullptr : coder_;
  ppmStretches = stretches;
  nextStretch = 0;
  if (ppm != nullptr) ppm->decoderEscape = lz::DefaultPpmEscape;
}

// The bytes of a PPM stretch reach the decoder's window as they are, so no filter
// block may cover them: x86 blocks keep their pieces outside the stretches (the
// transform works on any piece at its own offset), the media filters, whose blocks
// are whole rows or frames, are dropped where they meet one.
void LzEncoder::keepFiltersOutOfPpm() {
  std::vector<PlannedFilter> kept;
  for (const PlannedFilter& p : planned) {
    const u64 start = filteredOffset + p.at, end = start + p.size;
    const bool x86 = p.type == StandardFilter::X86Call || p.type == StandardFilter::X86CallJump;
    u64 from = start;
    bool whole = true;
    for (size_t i = nextStretch; i < ppmStretches.size() && from < end; i++) {
      const EntryStretch& s = ppmStretches[i];
      if (s.end <= from) continue;
      if (s.start >= end) break;
      whole = false;
      if (!x86) break;
      if (s.start > from)
        kept.push_back(PlannedFilter{u32(from - filteredOffset), u32(s.start - from), p.type, p.param});
      from = s.end;
    }
    if (whole)
      kept.push_back(p);
    else if (x86 && from < end)
      kept.push_back(PlannedFilter{u32(from - filteredOffset), u32(end - from), p.type, p.param});
  }
  planned.swap(kept);
}

LzEncoder::ChunkPlan LzEncoder::planChunk(const ParseWindow& w, u32 pos, u32 limit) const {
  ChunkPlan c{false, limit - pos > SegmentPositions ? pos + SegmentPositions : limit, w};
  if (ppm != nullptr && nextStretch < ppmStretches.size()) {
    const EntryStretch& s = ppmStretches[nextStretch];
    const u64 at = offsetOf(pos);
    if (at >= s.start) {
      c.ppm = true;
      c.to = s.end - at < u64(limit - pos) ? pos + u32(s.end - at) : limit;
      return c;
    }
    // The LZ part ends where the stretch starts, and no match reaches past it, also
    // none from a chunk that ends short of the stretch.
    if (s.start - at < u64(w.dataEnd - pos)) {
      c.part.dataEnd = pos + u32(s.start - at);
      if (c.to > c.part.dataEnd) c.to = c.part.dataEnd;
    }
  }
  return c;
}

u32 LzEncoder::parseOptimal(const ChunkPlan& c, const ParseWindow& w, u32 limit) {
  int pool;
  if (aheadRunning) {
    searcher.wait();
    aheadRunning = false;
    pool = ahead.pool;
  } else {
    pool = nextPool;
    best.search(c.part, parsePos, c.to, pool);
  }
  const u32 reached = best.searchedReach(pool);
  if (searcher.started()) {
    nextPool = pool ^ 1;
    if (reached < limit) {
      const ChunkPlan next = planChunk(w, reached, limit);
      if (!next.ppm) {
        ahead.part = next.part;
        ahead.from = reached;
        ahead.to = next.to;
        ahead.pool = nextPool;
        aheadRunning = true;
        searcher.runCall(ahead);
      }
    }
  }
  return best.parseSearched(c.part, pool, parseState, prices, segment);
}

bool LzEncoder::process(bool final) {
  applyFilters(final);
  const u32 end = filteredEnd;
  const u32 limit = final ? end : end - parsePos > lz::MaxMatchLength ? end - lz::MaxMatchLength : parsePos;
  const ParseWindow w = window();
  bool ok = true;
  while (parsePos < limit && !sinkFailed) {
    const ChunkPlan c = planChunk(w, parsePos, limit);
    if (c.ppm) {
      // With a search thread (idle before a stretch) the stretch's positions go into
      // the finder there while the model codes its bytes here; both only read them.
      struct Insert {
        const ParseWindow* w;
        u32 from, to;
        void operator()() { w->insertRange(from, to); }
      } insert{&w, parsePos, c.to};
      const bool aside = searcher.started();
      if (aside) searcher.runCall(insert);
      const bool coded = codePpm(parsePos, c.to);
      if (aside)
        searcher.wait();
      else
        insert();
      if (!coded) {
        ok = false;
        break;
      }
      parsePos = c.to;
      if (offsetOf(parsePos) >= ppmStretches[nextStretch].end) nextStretch++;
      continue;
    }
    if (inPpm && !closePpm(u8(lz::PpmEscNewTables))) {
      ok = false;
      break;
    }
    const LzMatchState from = parseState;
    const u32 segmentStart = parsePos;
    segment.clear();
    parsePos =
        optimal ? parseOptimal(c, w, limit) : lazy.parse(c.part, parsePos, c.to, parseState, prices, segment);
    if (!addSegment(from, segmentStart)) {
      ok = false;
      break;
    }
  }
  // A search ahead is left only when the loop stopped on a failure.
  if (aheadRunning) {
    searcher.wait();
    aheadRunning = false;
  }
  return ok && !sinkFailed;
}

bool LzEncoder::codePpm(u32 from, u32 to) {
  if (!inPpm) {
    if (!emitBlock()) return false;
    coder.endBeforePpm(bits);
    if (!drain()) return false;
    ppm->startBlock(!ppmStarted);
    ppmStarted = inPpm = true;
  }
  const u8* data = buffer.get() + (from - base);
  for (u32 i = 0; i < to - from; i++)
    if (!ppm->putByte(data[i])) {
      ppmGaveUp = sinkFailed = true;
      return false;
    }
  return putPpmBytes();
}

bool LzEncoder::closePpm(u8 code) {
  inPpm = false;
  if (!ppm->putEscape(code)) {
    ppmGaveUp = sinkFailed = true;
    return false;
  }
  ppm->endBlock();
  return putPpmBytes();
}

bool LzEncoder::putPpmBytes() {
  const std::vector<u8> b = ppm->takeBytes();
  if (b.empty() || sinkFailed) return !sinkFailed;
  if (!sink->put(b.data(), b.size())) sinkFailed = true;
  packed += b.size();
  return !sinkFailed;
}

bool LzEncoder::addSegment(const LzMatchState& from, u32 segmentStart) {
  if (nextPending < pendingFilters.size()) {
    // A block's record goes just before the token that holds its first byte: the
    // record's start is then below the longest match, so the decoder has the block
    // start in reach of its unwritten window when it reads the record.
    std::vector<LzToken> merged;
    merged.reserve(segment.size() + 8);
    u32 pos = segmentStart;
    for (const LzToken& t : segment) {
      while (nextPending < pendingFilters.size() && pendingFilters[nextPending].pos < pos + t.len) {
        const PendingFilter& f = pendingFilters[nextPending++];
        const u32 at = u32(recordBytes.size());
        recordWriter.makeRecord(f.type, f.far, f.pos - pos, f.size, f.regs, 2, recordBytes);
        merged.push_back(LzToken{at, 0, 0});
      }
      merged.push_back(t);
      pos += t.len;
    }
    segment.swap(merged);
    if (nextPending == pendingFilters.size()) {
      pendingFilters.clear();
      nextPending = 0;
    }
  }
  // At the best levels the segment joins the block piece by piece, so a block ends
  // close to where the data changes (worth 0.5% on programs).
  const size_t piece = optimal ? PieceTokens : segment.size();
  LzMatchState st = from;
  for (size_t at = 0; at < segment.size();) {
    const size_t n = segment.size() - at < piece ? segment.size() - at : piece;
    if (!addPiece(segment.data() + at, n, st)) return false;
    for (size_t i = at; i < at + n; i++)
      if (segment[i].len >= 2) advanceMatch(st, st, segment[i].len, segment[i].dist);
    at += n;
  }
  // The next segment is priced with the tables this block would get now.
  LzSymbolStats withEnd = blockStats;
  withEnd.freq[lz::SymEndOfBlock]++;
  LzCodeLengths lengths;
  LzBlockCoder::fitLengths(withEnd, lengths);
  prices.setFrom(lengths);
  return true;
}

bool LzEncoder::addPiece(const LzToken* tokens, size_t count, const LzMatchState& from) {
  LzSymbolStats stats;
  stats.clear();
  LzBlockCoder::countSymbols(tokens, count, from, stats);
  const double alone = stats.estimateBits();
  bool join = false;
  if (!block.empty() && block.size() + count <= MaxBlockTokens) {
    LzSymbolStats merged = blockStats;
    merged.add(stats);
    const double together = merged.estimateBits();
    join = together <= blockBits + alone + TableBlockBits;
    if (join) {
      blockStats = merged;
      blockBits = together;
    }
  }
  if (join) {
    block.insert(block.end(), tokens, tokens + count);
  } else {
    if (!emitBlock()) return false;
    blockStats = stats;
    blockBits = alone;
    block.assign(tokens, tokens + count);
  }
  return true;
}

bool LzEncoder::emitBlock() {
  if (!block.empty()) coder.writeBlock(block.data(), block.size(), bits);
  block.clear();
  blockStats.clear();
  return drain();
}

bool LzEncoder::drain() {
  if (bits.size() == 0 || sinkFailed) return !sinkFailed;
  if (!sink->put(bits.data(), bits.size())) sinkFailed = true;
  packed += bits.size();
  bits.dropBytes();
  return !sinkFailed;
}

bool LzEncoder::finishEntry() {
  if (!process(true)) return false;
  if (inPpm) return closePpm(u8(lz::PpmEscEndOfEntry));
  if (!emitBlock()) return false;
  coder.finishEntry(bits);
  return drain();
}

}  // namespace zoq
