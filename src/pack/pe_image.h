// PeImage: the installer module as a 32-bit Windows executable, read from the
// bytes zoq writes in front of the archive. It tells whether the bytes are one
// of our modules (the mark resource), whether they carry a signature, and it
// rewrites the resource section: the resource tree is read into a list, changed
// (icon, version information, manifest) and written back as the image's last
// section but for the relocations, which move behind it; section and image
// sizes, the data directories and the checksum are brought up to date, and the
// image ends where its last section ends, so the archive still follows it.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"

namespace zoq {

// Resource types.
constexpr u16 ResourceIcon = 3, ResourceRcData = 10, ResourceGroupIcon = 14, ResourceVersion = 16,
              ResourceManifest = 24;
// Our modules carry an RCDATA resource of this name holding ModuleMarkText.
extern const char16_t ModuleMarkName[];
extern const char ModuleMarkText[];

// A resource type or name: a number, or a text when name is not empty.
struct ResourceKey {
  u16 id = 0;
  std::u16string name;
  bool operator==(const ResourceKey& o) const { return id == o.id && name == o.name; }
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  u16 language = 0;
  u32 codePage = 0;
  std::vector<u8> data;
};

class PeImage {
 public:
  // False, with error() set, when bytes are no 32-bit executable image whose
  // sections lie within it, or its resource tree cannot be read.
  bool read(const std::vector<u8>& bytes);

  // The module's mark resource is present and holds the mark.
  bool isOurModule() const;
  // The security directory (an appended signature) is present.
  bool isSigned() const { return signatureSize != 0; }

  std::vector<Resource> resources;

  // The image with resources written back in place of its resource section.
  // False, with error() set, when a section other than the relocations follows
  // the resources (it could not be moved) or the image has no resource section.
  bool write(std::vector<u8>& out);

  const std::string& error() const { return why; }

  // The PE checksum of image, the checksum field itself (at fieldOffset) taken as 0.
  static u32 checksum(const std::vector<u8>& image, size_t fieldOffset);

 private:
  bool fail(const std::string& text) {
    why = text;
    return false;
  }
  bool readDirectory(u32 offset, int depth, Resource& path);

  std::vector<u8> image;
  size_t peOffset = 0, sectionTable = 0;
  int sectionCount = 0;
  u32 sectionAlignment = 0, fileAlignment = 0;
  u32 resourceRva = 0, resourceRaw = 0, resourceRawSize = 0;
  u32 signatureSize = 0;
  std::string why;
};

}  // namespace zoq
