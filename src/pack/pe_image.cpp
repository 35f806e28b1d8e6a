// PE reading and resource-section rewriting. Offsets are those of the PE32
// format: the DOS header's pointer at 0x3C leads to "PE\0\0", the file header
// (20 bytes) and the optional header (magic 0x10B), whose data directories hold
// the resource tree (entry 2), the signature (entry 4, a file offset) and the
// relocations (entry 5). Every read of the module is bounded by its size.
#include "pack/pe_image.h"

#include <string.h>

#include <algorithm>

namespace zoq {

// isOurModule recognizes the module by a resource of type ResourceRcData with this name whose data
// begins with this text; only the text's characters are compared, not its closing zero.
const char16_t ModuleMarkName[] = u"ZOQSFX";
const char ModuleMarkText[] = "Zoq installer module";

namespace {

constexpr u32 PeSignature = 0x00004550;
constexpr u16 MachineI386 = 0x14C, MagicPe32 = 0x10B;
constexpr size_t SectionHeaderSize = 40;
constexpr size_t DirResource = 2, DirSecurity = 4, DirRelocations = 5;
// Optional-header fields (offsets from its start).
constexpr size_t OptInitializedData = 8, OptSectionAlignment = 32, OptFileAlignment = 36, OptSizeOfImage = 56,
                 OptChecksum = 64, OptDirectoryCount = 92, OptDirectories = 96;
// Section-header fields.
constexpr size_t SecVirtualSize = 8, SecVirtualAddress = 12, SecRawSize = 16, SecRawPointer = 20;
// The resource tree has three levels: type, name, language.
constexpr int TreeDepth = 3;
// In a directory entry this bit marks the name field as the offset of a length-prefixed UTF-16
// name and the target as a subdirectory's offset; without it they hold a number and a data entry's
// offset, all counted from the resource section's start.
constexpr u32 HighBit = 0x80000000u;

// Little-endian, built a byte at a time so the host's byte order does not matter; callers check
// bounds first.
u16 get16(const std::vector<u8>& b, size_t at) {
  return u16(b[at] | b[at + 1] << 8);
}
u32 get32(const std::vector<u8>& b, size_t at) {
  return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}
void put16(std::vector<u8>& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void put32(std::vector<u8>& b, size_t at, u32 v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = u8(v >> (8 * i));
}
// Rounds v up to a multiple of a, which must be nonzero: alignUp(1300, 512) gives 1536.
u32 alignUp(u32 v, u32 a) {
  return (v + a - 1) / a * a;
}

// Named entries come first, ordered by name, then numbered ones by number.
bool keyLess(const ResourceKey& a, const ResourceKey& b) {
  // A named key sorts before any numbered one, as a directory lists its named entries first; write
  // counts those into the directory's first count.
  if (a.name.empty() != b.name.empty()) return !a.name.empty();
  return a.name.empty() ? a.id < b.id : a.name < b.name;
}

}  // namespace

// Each header field is checked before the fields it locates are read, and the first failure ends
// the read with its reason.
bool PeImage::read(const std::vector<u8>& bytes) {
  image = bytes;
  resources.clear();
  const size_t n = image.size();
  if (n < 0x40 || image[0] != 'M' || image[1] != 'Z') return fail("it is no Windows executable");
  peOffset = get32(image, 0x3C);
  if (peOffset > n || n - peOffset < 24 || get32(image, peOffset) != PeSignature)
    return fail("it is no Windows executable");
  if (get16(image, peOffset + 4) != MachineI386) return fail("it is no 32-bit x86 executable");
  sectionCount = get16(image, peOffset + 6);
  const size_t optSize = get16(image, peOffset + 20);
  const size_t opt = peOffset + 24;
  // The optional header must reach past the relocation directory entry, 96 + 8 * 6 = 144 bytes,
  // and lie wholly inside the file.
  if (optSize < OptDirectories + 8 * (DirRelocations + 1) || n - opt < optSize ||
      get16(image, opt) != MagicPe32)
    return fail("it is no 32-bit executable image");
  if (get32(image, opt + OptDirectoryCount) <= DirRelocations) return fail("its image header is incomplete");
  sectionAlignment = get32(image, opt + OptSectionAlignment);
  fileAlignment = get32(image, opt + OptFileAlignment);
  if (fileAlignment == 0 || sectionAlignment == 0 || fileAlignment > 0x10000 || sectionAlignment > 0x10000)
    return fail("its alignments are not usable");
  // The section table starts right after the optional header, at the size the file header gives.
  sectionTable = opt + optSize;
  if (n - sectionTable < SectionHeaderSize * size_t(sectionCount))
    return fail("its section table is cut short");
  signatureSize = get32(image, opt + OptDirectories + 8 * DirSecurity + 4);

  resourceRva = get32(image, opt + OptDirectories + 8 * DirResource);
  resourceRaw = resourceRawSize = 0;
  // Each section's raw range must lie in the file, tested by subtraction so raw + rawSize cannot
  // wrap; the resource section is the one whose virtual address equals the directory's address
  // exactly.
  for (int i = 0; i < sectionCount; i++) {
    const size_t h = sectionTable + SectionHeaderSize * size_t(i);
    const u32 raw = get32(image, h + SecRawPointer), rawSize = get32(image, h + SecRawSize);
    if (raw > n || rawSize > n - raw) return fail("a section lies beyond the end of the file");
    if (resourceRva != 0 && get32(image, h + SecVirtualAddress) == resourceRva)
      resourceRaw = raw, resourceRawSize = rawSize;
  }
  // An image without resources reads successfully with an empty list; write refuses it later.
  if (resourceRva == 0) return true;
  if (resourceRaw == 0) return fail("its resource tree does not start a section");
  Resource path;
  return readDirectory(0, 0, path);
}

bool PeImage::readDirectory(u32 offset, int depth, Resource& path) {
  const size_t base = resourceRaw;
  if (offset > resourceRawSize || resourceRawSize - offset < 16) return fail("its resource tree is damaged");
  const size_t dir = base + offset;
  // The 16-byte header holds the named count at 12 and the numbered count at 14; the 8-byte
  // entries after it must all fit in the section.
  const size_t count = size_t(get16(image, dir + 12)) + get16(image, dir + 14);
  if ((resourceRawSize - offset - 16) / 8 < count) return fail("its resource tree is damaged");
  for (size_t i = 0; i < count; i++) {
    const size_t entry = dir + 16 + 8 * i;
    const u32 nameField = get32(image, entry), target = get32(image, entry + 4);
    ResourceKey key;
    if (nameField & HighBit) {
      const u32 at = nameField & ~HighBit;
      // A name is a 16-bit unit count followed by that many UTF-16 units, all within the section.
      if (at > resourceRawSize || resourceRawSize - at < 2) return fail("its resource tree is damaged");
      const size_t length = get16(image, base + at);
      if ((resourceRawSize - at - 2) / 2 < length) return fail("its resource tree is damaged");
      for (size_t k = 0; k < length; k++) key.name += char16_t(get16(image, base + at + 2 + 2 * k));
    } else {
      key.id = u16(nameField);
    }
    if (depth == 0) path.type = key;
    if (depth == 1) path.name = key;
    if (depth == 2) path.language = key.id;
    const bool isDirectory = (target & HighBit) != 0;
    // Depths 0 and 1 must hold directories and depth 2 data entries, so recursion stops after
    // three levels even if a directory points back to an earlier one.
    if (isDirectory != (depth < TreeDepth - 1)) return fail("its resource tree is damaged");
    if (isDirectory) {
      if (!readDirectory(target & ~HighBit, depth + 1, path)) return false;
      continue;
    }
    if (target > resourceRawSize || resourceRawSize - target < 16)
      return fail("its resource tree is damaged");
    const u32 rva = get32(image, base + target), size = get32(image, base + target + 4);
    // The data's address becomes a section offset by subtracting resourceRva: with resourceRva
    // 0x5000, address 0x5230 is offset 0x230, and size bytes from there must stay inside the
    // section.
    if (rva < resourceRva || rva - resourceRva > resourceRawSize ||
        resourceRawSize - (rva - resourceRva) < size)
      return fail("a resource lies outside the resource section");
    Resource r = path;
    r.codePage = get32(image, base + target + 8);
    const size_t from = base + (rva - resourceRva);
    r.data.assign(image.begin() + ptrdiff_t(from), image.begin() + ptrdiff_t(from + size));
    resources.push_back(std::move(r));
  }
  return true;
}

bool PeImage::isOurModule() const {
  const size_t markSize = strlen(ModuleMarkText);
  for (const Resource& r : resources) {
    if (r.type.id == ResourceRcData && r.type.name.empty() && r.name.name == ModuleMarkName &&
        r.data.size() >= markSize && memcmp(r.data.data(), ModuleMarkText, markSize) == 0)
      return true;
  }
  return false;
}

// Sums 16-bit little-endian words, folding the carry back after each add and skipping the checksum
// field's two words, then adds the byte length; 0xFFFF then 0x0002 gives 0x10001, folded to
// 0x0002. A lone last byte counts as a low byte.
u32 PeImage::checksum(const std::vector<u8>& image, size_t fieldOffset) {
  u64 sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == fieldOffset || i == fieldOffset + 2) continue;
    sum += u32(image[i]) | (i + 1 < image.size() ? u32(image[i + 1]) << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return u32(sum) + u32(image.size());
}

// Rebuilds the resource section from resources, keeps the bytes before it, and moves the sections
// after it, which may only be relocations, to follow the new tree in file and memory.
bool PeImage::write(std::vector<u8>& out) {
  if (resourceRva == 0) return fail("it has no resource section");
  // The tree: types, each with its names, each with its languages.
  std::vector<Resource> sorted = resources;
  // Sorting by type, name and language groups each directory's children in order; the stable sort
  // keeps resources with equal keys in list order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return keyLess(a.type, b.type);
    if (!(a.name == b.name)) return keyLess(a.name, b.name);
    return a.language < b.language;
  });
  struct NameNode {
    ResourceKey key;
    std::vector<size_t> leaves;  // indexes into sorted
  };
  struct TypeNode {
    ResourceKey key;
    std::vector<NameNode> names;
  };
  std::vector<TypeNode> types;
  for (size_t i = 0; i < sorted.size(); i++) {
    if (types.empty() || !(types.back().key == sorted[i].type)) types.push_back({sorted[i].type, {}});
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !(names.back().key == sorted[i].name)) names.push_back({sorted[i].name, {}});
    names.back().leaves.push_back(i);
  }

  // Layout: directories, data entries, name strings, then the data.
  auto dirSize = [](size_t entries) { return u32(16 + 8 * entries); };
  // Directory space: root, one per type, one per name; one type with two names of one language
  // each takes 24 + 32 + 24 + 24 = 104 bytes, its two data entries 32 more.
  u32 size = dirSize(types.size());
  for (const TypeNode& t : types) {
    size += dirSize(t.names.size());
    for (const NameNode& nn : t.names) size += dirSize(nn.leaves.size());
  }
  const u32 dataEntries = size;
  size += u32(16 * sorted.size());
  const u32 strings = size;
  auto stringSize = [](const ResourceKey& k) { return k.name.empty() ? 0u : u32(2 + 2 * k.name.size()); };
  for (const TypeNode& t : types) {
    size += stringSize(t.key);
    for (const NameNode& nn : t.names) size += stringSize(nn.key);
  }
  u32 data = alignUp(size, 8);
  std::vector<u32> dataAt(sorted.size());
  for (size_t i = 0; i < sorted.size(); i++) {
    dataAt[i] = data;
    data = alignUp(data + u32(sorted[i].data.size()), 8);
  }
  // The vector starts zeroed, so padding and directory fields never written stay zero.
  std::vector<u8> rsrc(data);

  u32 nextDir = 0, nextEntry = dataEntries, nextString = strings;
  // A named key's string goes to the next free string slot and its offset is returned with the
  // high bit; a numbered key is its own field.
  auto keyField = [&](const ResourceKey& k) -> u32 {
    if (k.name.empty()) return k.id;
    const u32 at = nextString;
    put16(rsrc, at, u32(k.name.size()));
    for (size_t c = 0; c < k.name.size(); c++) put16(rsrc, at + 2 + 2 * c, k.name[c]);
    nextString += stringSize(k);
    return at | HighBit;
  };
  // Writes counts and key fields at the next free directory slot; callers fill each entry's target
  // half once the child's offset is known. The sizes add up to what the layout counted, so
  // directories end exactly at dataEntries.
  auto directory = [&](const std::vector<ResourceKey>& keys) -> u32 {
    const u32 at = nextDir;
    size_t named = 0;
    for (const ResourceKey& k : keys) named += k.name.empty() ? 0 : 1;
    put16(rsrc, at + 12, u32(named));
    put16(rsrc, at + 14, u32(keys.size() - named));
    nextDir += dirSize(keys.size());
    for (size_t i = 0; i < keys.size(); i++) put32(rsrc, at + 16 + 8 * i, keyField(keys[i]));
    return at;
  };
  std::vector<ResourceKey> typeKeys;
  for (const TypeNode& t : types) typeKeys.push_back(t.key);
  const u32 root = directory(typeKeys);
  for (size_t ti = 0; ti < types.size(); ti++) {
    std::vector<ResourceKey> nameKeys;
    for (const NameNode& nn : types[ti].names) nameKeys.push_back(nn.key);
    const u32 typeDir = directory(nameKeys);
    put32(rsrc, root + 16 + 8 * ti + 4, typeDir | HighBit);
    for (size_t ni = 0; ni < types[ti].names.size(); ni++) {
      const NameNode& nn = types[ti].names[ni];
      std::vector<ResourceKey> languages;
      for (size_t leaf : nn.leaves) languages.push_back({sorted[leaf].language, {}});
      const u32 nameDir = directory(languages);
      put32(rsrc, typeDir + 16 + 8 * ni + 4, nameDir | HighBit);
      for (size_t li = 0; li < nn.leaves.size(); li++) {
        const size_t leaf = nn.leaves[li];
        put32(rsrc, nameDir + 16 + 8 * li + 4, nextEntry);
        // A data entry holds an address, not an offset, so the section's unchanged virtual address
        // is added.
        put32(rsrc, nextEntry, resourceRva + dataAt[leaf]);
        put32(rsrc, nextEntry + 4, u32(sorted[leaf].data.size()));
        put32(rsrc, nextEntry + 8, sorted[leaf].codePage);
        if (!sorted[leaf].data.empty())
          memcpy(&rsrc[dataAt[leaf]], sorted[leaf].data.data(), sorted[leaf].data.size());
        nextEntry += 16;
      }
    }
  }

  // The sections: those before the resources stay, the relocations move behind them.
  const size_t opt = peOffset + 24;
  int resourceIndex = -1;
  u32 imageEnd = 0;
  // imageEnd is the furthest raw end of any section; bytes past it are carried over at the end.
  for (int i = 0; i < sectionCount; i++) {
    const size_t h = sectionTable + SectionHeaderSize * size_t(i);
    if (get32(image, h + SecVirtualAddress) == resourceRva) resourceIndex = i;
    imageEnd = std::max(imageEnd, get32(image, h + SecRawPointer) + get32(image, h + SecRawSize));
  }
  for (int i = 0; i < sectionCount; i++) {
    const size_t h = sectionTable + SectionHeaderSize * size_t(i);
    // Only a section named .reloc may follow the resources, and no earlier section's data may
    // reach past the resource section's start, since the output keeps the file only up to there.
    if (i > resourceIndex && memcmp(&image[h], ".reloc\0", 8) != 0)
      return fail("a section other than the relocations follows its resources");
    if (i < resourceIndex && get32(image, h + SecRawSize) != 0 &&
        get32(image, h + SecRawPointer) + get32(image, h + SecRawSize) > resourceRaw)
      return fail("its resources are not the last data before the relocations");
  }
  out.assign(image.begin(), image.begin() + resourceRaw);
  // The tree is padded to the file alignment: 0x1234 bytes with alignment 0x200 take 0x1400.
  const u32 rawSize = alignUp(u32(rsrc.size()), fileAlignment);
  out.insert(out.end(), rsrc.begin(), rsrc.end());
  out.resize(resourceRaw + rawSize);
  const size_t rh = sectionTable + SectionHeaderSize * size_t(resourceIndex);
  const u32 oldRawSize = get32(image, rh + SecRawSize);
  put32(out, rh + SecVirtualSize, u32(rsrc.size()));
  put32(out, rh + SecRawSize, rawSize);
  put32(out, opt + OptDirectories + 8 * DirResource, resourceRva);
  put32(out, opt + OptDirectories + 8 * DirResource + 4, u32(rsrc.size()));
  // Later sections start at the tree's end rounded to the section alignment, e.g. resourceRva
  // 0x6000 with 0x1234 bytes gives 0x8000, and their raw data is appended where the output ends.
  u32 virtualEnd = alignUp(resourceRva + u32(rsrc.size()), sectionAlignment);
  for (int i = resourceIndex + 1; i < sectionCount; i++) {
    const size_t h = sectionTable + SectionHeaderSize * size_t(i);
    const u32 oldVa = get32(image, h + SecVirtualAddress), vsize = get32(image, h + SecVirtualSize);
    const u32 raw = get32(image, h + SecRawPointer), rsize = get32(image, h + SecRawSize);
    put32(out, h + SecVirtualAddress, virtualEnd);
    put32(out, h + SecRawPointer, u32(out.size()));
    out.insert(out.end(), image.begin() + raw, image.begin() + raw + rsize);
    const size_t dir = opt + OptDirectories + 8 * DirRelocations;
    // When the relocation directory lay in this section, it moves by the same amount as the
    // section.
    if (get32(image, dir) >= oldVa && get32(image, dir) < oldVa + std::max(vsize, rsize))
      put32(out, dir, get32(image, dir) - oldVa + virtualEnd);
    virtualEnd = alignUp(virtualEnd + std::max(vsize, rsize), sectionAlignment);
  }
  put32(out, opt + OptSizeOfImage, virtualEnd);
  put32(out, opt + OptInitializedData, get32(image, opt + OptInitializedData) - oldRawSize + rawSize);
  // The checksum comes after every other header change, since those bytes are part of the sum.
  put32(out, opt + OptChecksum, checksum(out, opt + OptChecksum));
  // Bytes behind the image (none in our modules) keep their place behind it.
  if (imageEnd < image.size()) out.insert(out.end(), image.begin() + imageEnd, image.end());
  return true;
}

}  // namespace zoq
