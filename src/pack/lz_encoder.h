// LzEncoder: packs the bytes of archive entries into the LZ stream that the decoder
// unpacks, at levels 1 (fastest) to 5 (smallest). The window of the last 4 MB and, in a
// solid run, the tables and match memory carry over from one entry to the next.
// Memory is fixed at init (memoryUse): about 27 MB at level 1, 28 MB at levels 2-3
// (hash chains) and 55 MB at levels 4-5 (binary trees, 32 MB of them), whatever the
// size of the input; at levels 4 and 5 with a second thread (which searches the next
// chunk for matches while the parser works on this one) 8.3 MB more. The packed bytes
// do not depend on the threads.
#pragma once

#include <memory>
#include <vector>

#include "fs/worker_thread.h"
#include "pack/bit_writer.h"
#include "pack/filter_planner.h"
#include "pack/filter_record_writer.h"
#include "pack/lazy_parser.h"
#include "pack/lz_block_coder.h"
#include "pack/optimal_parser.h"

namespace zoq {

// Receives the packed bytes of an entry as they are made.
class PackedSink {
 public:
  virtual bool put(const u8* data, size_t size) = 0;

 protected:
  ~PackedSink() = default;
};

class PpmEncoder;

// A stretch of an entry, as offsets from its first byte: [start, end).
struct EntryStretch {
  u64 start;
  u64 end;
};

class LzEncoder {
 public:
  static constexpr int FastestLevel = 1;
  static constexpr int BestLevel = 5;
  static constexpr int DefaultLevel = 3;

  LzEncoder();
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Allocates everything the level needs; false when memory is short. Filters are on
  // from FilterLevel up. threads: 2 or more lets the best levels search on a thread of
  // their own (fewer when the system gives none); the same bytes come out either way.
  bool init(int level, int threads = 1);
  static constexpr int FilterLevel = 3;
  // Whether entries started from now on go through the standard filters where their
  // content calls for one (x86 code, PCM audio, 24-bit bitmaps).
  void setFilters(bool on) { filtersOn = on; }
  // Bytes init(level) allocates, to be stated to users and checked by tests.
  static u64 memoryUse(int level, int threads = 1);

  // Starts an entry whose packed bytes go to sink. A solid entry continues the stream
  // of the previous one (the decoder must be given the same order); the first entry,
  // or any entry that is not solid, starts afresh.
  void startEntry(bool solid, PackedSink* sink);
  // Adds bytes of the entry; false when the sink failed.
  bool write(const u8* data, size_t size);
  // Sends what is left and the end code; the entry's stream ends on a byte boundary.
  bool finishEntry();
  // Packed bytes of the current (or just finished) entry.
  u64 packedSize() const { return packed; }

  // A stream of both block kinds: the given stretches of the entry just started (not
  // solid; ascending, apart, not empty) go to ppm as PPM blocks, the rest is LZ. ppm
  // must be initialised with its order and heap; its first block starts a new model.
  // The LZ side still takes every byte into its window, so matches reach into the PPM
  // stretches as the decoder's do; no filter block covers a byte of them.
  void setPpmStretches(PpmEncoder* ppm, const std::vector<EntryStretch>& stretches);
  // The context model met a state it cannot code (write or finishEntry failed).
  bool ppmFailed() const { return ppmGaveUp; }

 private:
  bool process(bool final);
  // What the parse loop does at pos: a piece of the current PPM stretch up to `to`, or
  // an LZ chunk up to `to` over `part` (the window cut at the next stretch).
  struct ChunkPlan {
    bool ppm;
    u32 to;
    ParseWindow part;
  };
  ChunkPlan planChunk(const ParseWindow& w, u32 pos, u32 limit) const;
  // The LZ chunk at parsePos: searched (here, or collected from the worker), the next
  // chunk's search handed to the worker, then parsed.
  u32 parseOptimal(const ChunkPlan& c, const ParseWindow& w, u32 limit);
  void applyFilters(bool final);
  // Filter blocks cut to the bytes outside the PPM stretches.
  void keepFiltersOutOfPpm();
  u64 offsetOf(u32 pos) const { return filteredOffset - (filteredEnd - pos); }
  // Codes positions [from, to) as PPM symbols, opening a PPM block first if need be.
  bool codePpm(u32 from, u32 to);
  // Ends the open PPM block with code (new tables, or the end of the entry).
  bool closePpm(u8 code);
  bool putPpmBytes();
  void slide();
  bool addSegment(const LzMatchState& from, u32 segmentStart);
  bool addPiece(const LzToken* tokens, size_t count, const LzMatchState& from);
  bool emitBlock();
  bool drain();
  ParseWindow window() const;

  int level = 0;
  bool optimal = false;
  std::unique_ptr<u8[]> buffer;
  u32 bufferSize = 0;
  u32 base = 1;        // position of buffer[0]
  u32 dataEnd = 1;     // first position not yet written
  u32 parsePos = 1;    // first position not yet parsed
  u32 entryStart = 1;  // first position of the current non-solid run
  // Filters: bytes before filteredEnd are final (transformed where a block says so);
  // only they are parsed. Blocks wait in pendingFilters until the parser passes their
  // start, where their record goes into the token stream (a token of length 0 whose
  // dist is the record's offset in recordBytes).
  struct PendingFilter {
    u32 pos;
    u32 size;
    StandardFilter type;
    bool far;  // x86 at 16 MB or more into the entry: the program for far offsets
    u32 regs[2];
  };
  bool filtersOn = false;
  u32 filteredEnd = 1;
  u64 filteredOffset = 0;  // offset of filteredEnd in the current entry
  FilterPlanner planner;
  FilterRecordWriter recordWriter;
  std::vector<PlannedFilter> planned;
  std::vector<PendingFilter> pendingFilters;
  size_t nextPending = 0;
  std::vector<u8> recordBytes;
  std::vector<u8> filterScratch;
  MatchFinder finder;
  LazyParser lazy;
  OptimalParser best;
  // The search ahead: the worker runs best.search for the chunk after the one being
  // parsed. It is idle outside process(), so nothing else that moves or changes the
  // window or the finder (slide, rebase, filters, PPM stretches, a new entry) meets it.
  WorkerThread searcher;
  struct SearchAhead {
    OptimalParser* parser;
    ParseWindow part;
    u32 from, to;
    int pool;
    void operator()() { parser->search(part, from, to, pool); }
  };
  SearchAhead ahead{};
  bool aheadRunning = false;
  int nextPool = 0;
  LzMatchState parseState;
  LzPrices prices;
  std::vector<LzToken> segment;
  std::vector<LzToken> block;
  LzSymbolStats blockStats;
  double blockBits = 0;  // blockStats.estimateBits()
  LzBlockCoder coder;
  BitWriter bits;
  PackedSink* sink = nullptr;
  u64 packed = 0;
  bool sinkFailed = false;
  // Mixed streams.
  PpmEncoder* ppm = nullptr;
  std::vector<EntryStretch> ppmStretches;
  size_t nextStretch = 0;
  bool inPpm = false;       // a PPM block is open
  bool ppmStarted = false;  // the model was started in this entry
  bool ppmGaveUp = false;
};

}  // namespace zoq
