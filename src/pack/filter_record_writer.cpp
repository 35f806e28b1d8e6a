// Record body: [number] start [size] [register mask and values] [code size and code];
// the first byte's flags say which of the optional fields are there. The reader
// selects the program by number n - 1 (n = 0 would also discard every stored program,
// which a writer never needs), so n = count + 1 defines a new one.
#include "pack/filter_record_writer.h"

#include "pack/bit_writer.h"
#include "pack/standard_filter_code.h"

namespace zoq {

namespace {

constexpr u8 HasNumber = 0x80;
constexpr u8 FarStart = 0x40;
constexpr u8 HasSize = 0x20;
constexpr u8 HasRegisters = 0x10;
constexpr u32 FarStartBias = 258;
constexpr int RegisterCount = 7;

// A variable-length number in its shortest form.
void putNumber(BitWriter& out, u32 v) {
  if (v < 16) {
    out.put(0, 2), out.put(v, 4);
  } else if (v < 256) {
    out.put(1, 2), out.put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    out.put(1, 2), out.put(0, 4), out.put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    out.put(2, 2), out.put(v, 16);
  } else {
    out.put(3, 2), out.put(v >> 16, 16), out.put(v & 0xFFFF, 16);
  }
}

}  // namespace

void FilterRecordWriter::startEntry(bool solid) {
  if (solid) return;
  stored.clear();
  lastNo = 0;
}

void FilterRecordWriter::makeRecord(StandardFilter type, bool far, u32 start, u32 size, const u32* regs,
                                    int regCount, std::vector<u8>& out) {
  u32 no = 0;
  while (no < stored.size() && (stored[no].type != type || stored[no].far != far)) no++;
  const bool isNew = no == stored.size();
  if (isNew) stored.push_back(Stored{type, far, 0});
  u8 first = 0;
  BitWriter body;
  if (isNew || no != lastNo) {
    first |= HasNumber;
    putNumber(body, no + 1);
  }
  lastNo = no;
  if (start >= FarStartBias) {
    first |= FarStart;
    start -= FarStartBias;
  }
  putNumber(body, start);
  if (isNew || size != stored[no].lastSize) {
    first |= HasSize;
    putNumber(body, size);
    stored[no].lastSize = size;
  }
  u32 mask = 0;
  for (int k = 0; k < regCount && k < RegisterCount; k++)
    if (regs[k] != 0) mask |= 1u << k;
  if (mask != 0) {
    first |= HasRegisters;
    body.put(mask, RegisterCount);
    for (int k = 0; k < RegisterCount; k++)
      if (mask & (1u << k)) putNumber(body, regs[k]);
  }
  if (isNew) {
    u8 code[MaxStandardFilterCode];
    const u32 length =
        far ? farX86Code(type == StandardFilter::X86CallJump, code) : makeStandardFilterCode(type, code);
    putNumber(body, length);
    for (u32 i = 0; i < length; i++) body.put(code[i], 8);
  }
  body.alignToByte();
  const u32 n = u32(body.size());
  if (n <= 6) {
    out.push_back(u8(first | (n - 1)));
  } else if (n < 7 + 256) {
    out.push_back(u8(first | 6));
    out.push_back(u8(n - 7));
  } else {
    out.push_back(u8(first | 7));
    out.push_back(u8(n >> 8));
    out.push_back(u8(n));
  }
  out.insert(out.end(), body.data(), body.data() + n);
}

}  // namespace zoq
