/*
 * Checks that brandInstallerModule rewrites a marked installer module's icons, version resource
 * and manifest execution level, and refuses bad input with a reason in `why`. It also checks that
 * checkInstallerModule accepts only marked, unsigned executables. Each test builds a fresh module
 * with module(), brands it in memory, then reads the bytes back through PeImage and inspects
 * resources with find. defaultExecutionLevel is checked against short setup scripts.
 */
#include "pack/installer_branding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe_fixture.h"

namespace zoq {
namespace {

using F = PeFixture;

// Stored without its terminating zero (sizeof - 1), so the manifest resource holds exactly the
// text.
const char manifestText[] =
    "<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel level=\"asInvoker\" "
    "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>";

// A module as our build makes one: mark, icon group 100 with two images, manifest.
std::vector<u8> module() {
  // Group header: reserved 0, type 1 (icon), count 2. Each 14-byte entry gives 16x16, one plane,
  // 32 bits, 4 bytes of data and the image id, matching icon resources 1 and 2.
  std::vector<u8> group = {0, 0, 1, 0, 2, 0};
  for (u8 id = 1; id <= 2; id++) {
    const u8 entry[14] = {16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, id, 0};
    group.insert(group.end(), entry, entry + 14);
  }
  return F::with({F::mark(), F::resource(ResourceIcon, 1, {1, 1, 1, 1}),
                  F::resource(ResourceIcon, 2, {2, 2, 2, 2}), F::resource(ResourceIcon, 9, {9}),
                  F::resource(ResourceGroupIcon, 100, group),
                  F::resource(ResourceManifest, 1,
                              std::vector<u8>(manifestText, manifestText + sizeof(manifestText) - 1))});
}

// Matches numeric type and id only: a resource named by a string is skipped, and the first match
// wins.
const Resource* find(const PeImage& pe, u16 type, u16 id) {
  for (const Resource& r : pe.resources)
    if (r.type.id == type && r.name.id == id && r.name.name.empty()) return &r;
  return nullptr;
}

std::u16string utf16Of(const std::vector<u8>& data) {
  std::u16string out;
  // Reads little-endian pairs; an odd final byte is dropped.
  for (size_t i = 0; i + 1 < data.size(); i += 2) out += char16_t(data[i] | data[i + 1] << 8);
  return out;
}

TEST(InstallerBranding, IconReplacesTheGroupAndItsImages) {
  // An icon file of two images: 8 and 12 bytes of image data.
  std::vector<u8> ico = {0, 0, 1, 0, 2, 0};
  // File entries are 16 bytes and end in a length and a 32-bit offset. 38 is the 6-byte header
  // plus two entries, so image one is bytes 38..45 and image two (width 0) is bytes 46..57 of the
  // 58-byte file.
  const u8 e1[16] = {32, 32, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 38, 0, 0, 0};
  const u8 e2[16] = {0, 0, 0, 0, 1, 0, 32, 0, 12, 0, 0, 0, 46, 0, 0, 0};
  ico.insert(ico.end(), e1, e1 + 16);
  ico.insert(ico.end(), e2, e2 + 16);
  for (int i = 0; i < 20; i++) ico.push_back(u8(0xA0 + i));
  std::vector<u8> m = module();
  BrandingOptions options;
  options.icon = ico;
  std::string why;
  ASSERT_TRUE(brandInstallerModule(m, options, why)) << why;
  PeImage pe;
  ASSERT_TRUE(pe.read(m));
  // The old images 1 and 2 are gone; 9 belonged to no group and stays; the new ones follow it.
  EXPECT_EQ(find(pe, ResourceIcon, 1), nullptr);
  EXPECT_EQ(find(pe, ResourceIcon, 2), nullptr);
  ASSERT_NE(find(pe, ResourceIcon, 9), nullptr);
  ASSERT_NE(find(pe, ResourceIcon, 10), nullptr);
  ASSERT_NE(find(pe, ResourceIcon, 11), nullptr);
  EXPECT_EQ(find(pe, ResourceIcon, 10)->data, std::vector<u8>(ico.begin() + 38, ico.begin() + 46));
  EXPECT_EQ(find(pe, ResourceIcon, 11)->data, std::vector<u8>(ico.begin() + 46, ico.begin() + 58));
  const Resource* group = find(pe, ResourceGroupIcon, 100);
  ASSERT_NE(group, nullptr);
  // In the group, each file entry keeps its first 12 bytes, and its 4-byte offset becomes the
  // 2-byte resource id.
  std::vector<u8> expected = {0, 0, 1, 0, 2, 0};
  expected.insert(expected.end(), e1, e1 + 12);
  expected.insert(expected.end(), {10, 0});
  expected.insert(expected.end(), e2, e2 + 12);
  expected.insert(expected.end(), {11, 0});
  EXPECT_EQ(group->data, expected);
  EXPECT_TRUE(pe.isOurModule());

  // Type 2 marks a cursor file, and the second case claims three entries in 7 bytes.
  const struct {
    std::vector<u8> ico;
    const char* why;
  } bad[] = {
      {{0, 0, 2, 0, 1, 0}, "no .ico file"},
      {{0, 0, 1, 0, 3, 0, 1}, "cut short"},
      {[&] {
         std::vector<u8> b = ico;
         // Byte 14 is the low byte of the first entry's length: 200 bytes from offset 38 would end
         // at 238, past the 58-byte file.
         b[14] = 200;  // the first image's offset beyond the end
         return b;
       }(),
       "beyond its end"},
  };
  for (const auto& c : bad) {
    std::vector<u8> copy = module();
    options.icon = c.ico;
    EXPECT_FALSE(brandInstallerModule(copy, options, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(InstallerBranding, VersionInformationIsLaidOutAsWindowsReadsIt) {
  std::vector<u8> m = module();
  BrandingOptions options;
  options.versionInfo = {{"FileDescription", "Demo setup"},
                         {"FileVersion", "1.2.3.4"},
                         {"ProductVersion", "5.6"},
                         {"LegalCopyright", "\xC2\xA9 2026"}};
  std::string why;
  ASSERT_TRUE(brandInstallerModule(m, options, why)) << why;
  PeImage pe;
  ASSERT_TRUE(pe.read(m));
  const Resource* v = find(pe, ResourceVersion, 1);
  ASSERT_NE(v, nullptr);
  const std::vector<u8>& d = v->data;
  // 40 bytes of header and key plus the 52-byte fixed part: anything shorter cannot hold what is
  // read below.
  ASSERT_GT(d.size(), 92u);
  // The root block: its length is the whole resource, its value the 52-byte fixed part.
  EXPECT_EQ(size_t(d[0] | d[1] << 8), d.size());
  EXPECT_EQ(d[2] | d[3] << 8, 52);
  EXPECT_EQ(utf16Of(std::vector<u8>(d.begin() + 6, d.begin() + 36)), u"VS_VERSION_INFO");
  // Key (15 units and a zero) ends at 38, padded to 40: the fixed part starts there.
  EXPECT_EQ(F::get32(d, 40), 0xFEEF04BDu);
  EXPECT_EQ(F::get32(d, 48), 0x00010002u);  // 1.2
  EXPECT_EQ(F::get32(d, 52), 0x00030004u);  // 3.4
  EXPECT_EQ(F::get32(d, 56), 0x00050006u);  // 5.6
  EXPECT_EQ(F::get32(d, 60), 0x00000000u);
  const std::u16string all = utf16Of(d);
  for (const char16_t* s : {u"StringFileInfo", u"040904B0", u"FileDescription", u"Demo setup", u"\u00A9 2026",
                            u"VarFileInfo", u"Translation"})
    EXPECT_NE(all.find(s), std::u16string::npos);

  const struct {
    std::pair<std::string, std::string> kv;
    const char* why;
  } bad[] = {{{"Comments", "x"}, "knows no key 'Comments'"},
             {{"FileVersion", "v1"}, "must begin with up to four numbers"},
             {{"ProductVersion", "70000"}, "must begin with up to four numbers"},
             {{"ProductName", "\xFF"}, "not UTF-8"}};
  // 70000 does not fit a 16-bit part, so it fails like "v1"; a lone 0xFF byte is not UTF-8.
  for (const auto& c : bad) {
    std::vector<u8> copy = module();
    options.versionInfo = {c.kv};
    EXPECT_FALSE(brandInstallerModule(copy, options, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(InstallerBranding, ExecutionLevel) {
  std::vector<u8> m = module();
  EXPECT_EQ(moduleExecutionLevel(m), "asInvoker");
  // The same module is rebranded each round, so each level replaces the one before, ending where
  // it began.
  for (const char* level : {"requireAdministrator", "highestAvailable", "asInvoker"}) {
    BrandingOptions options;
    options.executionLevel = level;
    std::string why;
    ASSERT_TRUE(brandInstallerModule(m, options, why)) << why;
    EXPECT_EQ(moduleExecutionLevel(m), level);
  }
  BrandingOptions options;
  options.executionLevel = "root";
  std::string why;
  EXPECT_FALSE(brandInstallerModule(m, options, why));
  EXPECT_NE(why.find("not 'root'"), std::string::npos);

  // A Path naming a bare folder or one under Program Files asks for administrator. A relative,
  // other or per-user path, no Path, a space before '=', or TempMode keeps asInvoker. The key
  // matches in any case, and the value may be quoted.
  const struct {
    const char* script;
    const char* level;
  } defaults[] = {
      {"", "asInvoker"},
      {"Silent=1\n", "asInvoker"},
      {"Path=Demo\n", "requireAdministrator"},
      {"path=\"Demo App\"\n", "requireAdministrator"},
      {"Path=%ProgramFiles%\\Demo\n", "requireAdministrator"},
      {"Path=C:\\Program Files\\Demo\n", "requireAdministrator"},
      {"Path=.\\Demo\n", "asInvoker"},
      {"Path=C:\\Tools\n", "asInvoker"},
      {"Path=%APPDATA%\\Demo\n", "asInvoker"},
      {"Path=Demo\nPath=.\\Demo\n", "asInvoker"},  // the last Path decides
      {"Path =Demo\n", "asInvoker"},               // names no command
      {"Path=Demo\nTempMode\n", "asInvoker"},      // the files go to the temporary folder
  };
  for (const auto& c : defaults) EXPECT_STREQ(defaultExecutionLevel(c.script), c.level) << c.script;
}

TEST(InstallerBranding, OnlyOurUnsignedModulesAreTaken) {
  std::string why;
  EXPECT_TRUE(checkInstallerModule(module(), "m.exe", why)) << why;
  std::vector<u8> text(1000, 'a');
  EXPECT_FALSE(checkInstallerModule(text, "notes.txt", why));
  EXPECT_EQ(why,
            "notes.txt is not a Zoq installer module (it is no Windows executable); use zoqsfx.exe as it was "
            "built");
  EXPECT_FALSE(checkInstallerModule(F::image(), "other.exe", why));
  EXPECT_NE(why.find("other.exe is not a Zoq installer module (it lacks the module's mark)"),
            std::string::npos);
  std::vector<u8> signedModule = module();
  // A non-zero word four bytes into the security directory entry is enough for the module to count
  // as signed.
  F::put32(signedModule, F::DirSecurity + 4, 0x100);
  EXPECT_FALSE(checkInstallerModule(signedModule, "s.exe", why));
  EXPECT_NE(why.find("s.exe carries a signature"), std::string::npos);
}

}  // namespace
}  // namespace zoq
