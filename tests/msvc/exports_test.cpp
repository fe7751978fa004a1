// texture.dll's export table, read from the loaded image, against the operations that a host
// built with MSVC links against, under their MSVC-decorated names; and what the image says of
// itself: the machine, no entry point, and its exception handlers registered.
#include <string.h>

#include "check.h"
#include "pe_image.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

// The default constructors of both handles, and type, value and base_image of both data
// classes: public (Q, U virtual), __thiscall (E), const where the operation is (B); class results
// by value (?AV), the colour a struct (?AU), pointers to const structs (PBU).
const char* const exported[] = {
    "??0OV_Complex_Image_Texture@@QAE@XZ",
    "??0OV_Simple_Image_Texture@@QAE@XZ",
    "?base_image@OV_Complex_Image_Texture_Data@@UBE?AVOV_Shared_Image@@XZ",
    "?base_image@OV_Simple_Image_Texture_Data@@UBE?AVOV_Shared_Image@@XZ",
    "?type@OV_Complex_Image_Texture_Data@@UBE?AVOV_Texture_Type@@XZ",
    "?type@OV_Simple_Image_Texture_Data@@UBE?AVOV_Texture_Type@@XZ",
    "?value@OV_Complex_Image_Texture_Data@@UBE?AUOV_RGBA@@PBUOV_Parameter@@PBUOV_Point@@"
    "PBUOV_Vector@@PBUOV_Rendition@@@Z",
    "?value@OV_Simple_Image_Texture_Data@@UBE?AUOV_RGBA@@PBUOV_Parameter@@PBUOV_Point@@"
    "PBUOV_Vector@@PBUOV_Rendition@@@Z",
};
constexpr int exported_count = sizeof exported / sizeof exported[0];

bool listed(const char* name) {
  for (const char* expected : exported) {
    if (strcmp(name, expected) == 0) return true;
  }
  return false;
}

}  // namespace

TEST_CASE(exports, exactly_the_listed_operations) {
  const OV_Simple_Image_Texture keep_loaded;  // the program links the module; use it
  const abi_test::Pe_Image image(L"texture.dll");
  if (!CHECK(image.valid())) return;
  const auto* table = image.directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (!CHECK(table != nullptr)) return;
  CHECK(strcmp(image.at<char>(table->Name), "texture.dll") == 0);
  CHECK_EQ(table->NumberOfNames, exported_count);
  // Every exported address has a name: nothing is exported by ordinal alone. (lld-link leaves
  // ordinal 0 unused, as an entry without an address.)
  const DWORD* const addresses = image.at<DWORD>(table->AddressOfFunctions);
  DWORD with_address = 0;
  for (DWORD i = 0; i < table->NumberOfFunctions; ++i) with_address += addresses[i] != 0;
  CHECK_EQ(with_address, table->NumberOfNames);

  const DWORD* const names = image.at<DWORD>(table->AddressOfNames);
  for (DWORD i = 0; i < table->NumberOfNames; ++i) {
    const char* const name = image.at<char>(names[i]);
    abi_test::note("export %lu: %s", static_cast<unsigned long>(i), name);
    abi_test::context("export %s", name);
    CHECK(listed(name));
  }
  const HMODULE module = GetModuleHandleW(L"texture.dll");
  for (const char* expected : exported) {
    abi_test::context("listed %s", expected);
    CHECK(GetProcAddress(module, expected) != nullptr);
  }
}

TEST_CASE(exports, image_runs_nothing_on_loading_and_registers_its_handlers) {
  const OV_Simple_Image_Texture keep_loaded;
  const abi_test::Pe_Image image(L"texture.dll");
  if (!CHECK(image.valid())) return;
  const IMAGE_NT_HEADERS32& nt = image.nt();
  CHECK_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  CHECK((nt.FileHeader.Characteristics & IMAGE_FILE_DLL) != 0);
  // Loading and unloading the module runs none of its code.
  CHECK_EQ(nt.OptionalHeader.AddressOfEntryPoint, 0u);
  // On 32-bit x86 Windows calls only the exception handlers that an image lists; an image marked
  // as having none could not let a C++ exception pass through its frames.
  CHECK((nt.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH) == 0);
  const auto* config =
      image.directory<IMAGE_LOAD_CONFIG_DIRECTORY32>(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
  if (!CHECK(config != nullptr)) return;
  CHECK(config->Size >= offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount) + sizeof(DWORD));
  CHECK(config->SEHandlerTable != 0);
  CHECK(config->SEHandlerCount > 0);
  abi_test::note("entry point %lu, %lu registered exception handlers",
                 static_cast<unsigned long>(nt.OptionalHeader.AddressOfEntryPoint),
                 static_cast<unsigned long>(config->SEHandlerCount));
}
