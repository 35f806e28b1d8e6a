// A small 32-bit executable image for the resource-rewriting tests: headers,
// .text, .rsrc (an empty resource tree) and .reloc, each one file-alignment unit
// long, followed by a few bytes of overlay, as an archive would follow a module.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "fs/base.h"
#include "pack/pe_image.h"

namespace zoq {

struct PeFixture {
  static constexpr u32 PeOffset = 0x40, Opt = PeOffset + 24, OptSize = 224, Sections = Opt + OptSize;
  static constexpr u32 FileAlign = 0x200, SectionAlign = 0x1000;
  static constexpr u32 RsrcRaw = 0x400, RsrcRva = 0x2000, RelocRaw = 0x600, RelocRva = 0x3000, End = 0x800;
  static constexpr size_t DirResource = Opt + 96 + 16, DirSecurity = Opt + 96 + 32, DirReloc = Opt + 96 + 40;

  static void put16(std::vector<u8>& b, size_t at, u32 v) {
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
  }
  static void put32(std::vector<u8>& b, size_t at, u32 v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
  }
  static u32 get32(const std::vector<u8>& b, size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
  }
  // The header of section i: its name, virtual size and address, raw size and pointer.
  static size_t section(int i) { return Sections + 40 * size_t(i); }

  static std::vector<u8> image() {
    std::vector<u8> b(End, 0);
    b[0] = 'M', b[1] = 'Z';
    put32(b, 0x3C, PeOffset);
    memcpy(&b[PeOffset], "PE\0\0", 4);
    put16(b, PeOffset + 4, 0x14C);
    put16(b, PeOffset + 6, 3);
    put16(b, PeOffset + 20, OptSize);
    put16(b, Opt, 0x10B);
    put32(b, Opt + 32, SectionAlign);
    put32(b, Opt + 36, FileAlign);
    put32(b, Opt + 56, 0x4000);
    put32(b, Opt + 60, FileAlign);
    put32(b, Opt + 92, 16);
    put32(b, DirResource, RsrcRva);
    put32(b, DirResource + 4, 16);
    put32(b, DirReloc, RelocRva);
    put32(b, DirReloc + 4, 8);
    const char* names[] = {".text", ".rsrc", ".reloc"};
    for (int i = 0; i < 3; i++) {
      memcpy(&b[section(i)], names[i], strlen(names[i]));
      put32(b, section(i) + 8, i == 1 ? 16 : 8);
      put32(b, section(i) + 12, 0x1000 * u32(i + 1));
      put32(b, section(i) + 16, FileAlign);
      put32(b, section(i) + 20, FileAlign * u32(i + 1));
    }
    memcpy(&b[0x200], "code", 4);
    memcpy(&b[RelocRaw], "\x00\x10\x00\x00\x0C\x00\x00\x00", 8);
    const char tail[] = "TAIL";
    b.insert(b.end(), tail, tail + 4);
    return b;
  }

  static Resource resource(u16 type, u16 id, const std::vector<u8>& data, u16 language = 0x409) {
    Resource r;
    r.type.id = type;
    r.name.id = id;
    r.language = language;
    r.data = data;
    return r;
  }
  static Resource mark() {
    Resource r =
        resource(ResourceRcData, 0, std::vector<u8>(ModuleMarkText, ModuleMarkText + strlen(ModuleMarkText)));
    r.name.name = ModuleMarkName;
    return r;
  }

  // The fixture with these resources written into it.
  static std::vector<u8> with(const std::vector<Resource>& resources) {
    PeImage pe;
    std::vector<u8> out;
    if (!pe.read(image())) return out;
    pe.resources = resources;
    pe.write(out);
    return out;
  }
};

}  // namespace zoq
