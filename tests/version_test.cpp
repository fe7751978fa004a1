// The version record, read back from the loaded module, holds every key of the version file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "module_version.h"
#include "toolkit/texture/simple_image_texture.h"
#include "version_record.h"

namespace {

TEST(VersionRecord, TheLoadedModuleCarriesEveryKey) {
  OV_Simple_Image_Texture keep_loaded;  // the test links the module; make sure it is used
  const texture_demo::Module_Version version = texture_demo::read_module_version();
  ASSERT_TRUE(version.error.empty()) << version.error << " (" << version.path << ")";
  std::map<std::string, std::string> found(version.entries.begin(), version.entries.end());
  for (const texture_version::Entry& entry : texture_version::record) {
    EXPECT_EQ(found[entry.key], entry.value) << entry.key;
  }
  // The fixed part of the record, whatever the version file says.
  EXPECT_EQ(found["FileVersion"], "5.0.15.1");
  EXPECT_EQ(found["ProductVersion"], "0.5.0.0");
  EXPECT_EQ(found["InternalName"], "texture");
  EXPECT_EQ(found["ModulePlatform"], "1");
  EXPECT_EQ(found["ModuleType"], "00000000");
#if defined(_WIN32)
  EXPECT_EQ(found["FILEVERSION"], "5.0.15.1") << "VS_FIXEDFILEINFO";
  EXPECT_EQ(found["PRODUCTVERSION"], "0.5.0.0") << "VS_FIXEDFILEINFO";
#else
  EXPECT_EQ(found["name"], "texture");
  EXPECT_EQ(found["version"], "5.0.15.1");
  EXPECT_NE(version.path.find("libtexture.so.5"), std::string::npos) << version.path;
#endif
}

}  // namespace
