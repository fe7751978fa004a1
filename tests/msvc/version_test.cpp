// texture.dll's version resource, read with the system's own functions: every entry of the
// version record, and the figures that a host reads, whatever the record's file says.
#include <windows.h>

#include <stdio.h>

#include "check.h"
#include "toolkit/texture/simple_image_texture.h"
#include "version_record.h"

namespace {

unsigned char resource[16384];

// The string `key` of the resource's US English, Unicode block, as ASCII; "" when it is missing
// or not ASCII.
const char* string_value(const char* key) {
  static char value[256];
  wchar_t query[128];
  swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\040904B0\\%hs", key);
  void* found = nullptr;
  UINT length = 0;
  value[0] = '\0';
  if (!VerQueryValueW(resource, query, &found, &length)) return value;
  const auto* text = static_cast<const wchar_t*>(found);
  UINT i = 0;
  for (; i < length && i + 1 < sizeof value && text[i] != 0; ++i) {
    if (text[i] >= 0x80) return "";
    value[i] = static_cast<char>(text[i]);
  }
  value[i] = '\0';
  return value;
}

bool same(const char* a, const char* b) { return strcmp(a, b) == 0; }

}  // namespace

TEST_CASE(version, the_resource_holds_the_record) {
  const OV_Simple_Image_Texture keep_loaded;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(GetModuleHandleW(L"texture.dll"), path, MAX_PATH);
  if (!CHECK(length > 0 && length < MAX_PATH)) return;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (!CHECK(size > 0 && size <= sizeof resource)) return;
  if (!CHECK(GetFileVersionInfoW(path, 0, size, resource))) return;

  void* found = nullptr;
  UINT found_length = 0;
  if (!CHECK(VerQueryValueW(resource, L"\\", &found, &found_length))) return;
  if (!CHECK(found_length >= sizeof(VS_FIXEDFILEINFO))) return;
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(found);
  CHECK_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // 5.0.15.1 and 0.5.0.0, as two 16-bit halves to each word.
  CHECK_EQ(fixed.dwFileVersionMS, 5u << 16 | 0);
  CHECK_EQ(fixed.dwFileVersionLS, 15u << 16 | 1);
  CHECK_EQ(fixed.dwProductVersionMS, 0u << 16 | 5);
  CHECK_EQ(fixed.dwProductVersionLS, 0u);
  CHECK_EQ(fixed.dwFileType, VFT_DLL);

  for (const texture_version::Entry& entry : texture_version::record) {
    abi_test::context("%s", entry.key);
    const char* const value = string_value(entry.key);
    CHECK(same(value, entry.value));
    abi_test::note("%s = %s", entry.key, value);
  }
  abi_test::context("the fixed entries");
  CHECK(same(string_value("FileVersion"), "5.0.15.1"));
  CHECK(same(string_value("ProductVersion"), "0.5.0.0"));
  CHECK(same(string_value("InternalName"), "texture"));
  CHECK(same(string_value("ModulePlatform"), "1"));
  CHECK(same(string_value("ModuleType"), "00000000"));
}
