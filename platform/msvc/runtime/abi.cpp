// Symbols that the compiler's and the linker's output refer to and that the SDK's static C
// runtime defines.
#include <windows.h>

#include <cstddef>

// Referenced by every object that uses floating point; its presence is all that is asked.
extern "C" {
extern const int _fltused;
const int _fltused = 0x9875;
}

namespace {

// The one virtual function of a type descriptor: its deleting destructor. Type descriptors are
// the compiler's static data and are never deleted; there is nothing to release.
void* __thiscall destroy_type_descriptor(void* self, unsigned) { return self; }

}  // namespace

// The vftable of type_info, which every type descriptor (run-time type information and
// exceptions alike) points to. Its decorated name is `const type_info::vftable'.
extern "C" {
extern const void* const type_info_vftable[1] __asm__("??_7type_info@@6B@");
const void* const type_info_vftable[1] = {reinterpret_cast<const void*>(&destroy_type_descriptor)};
}

// The load configuration, which the linker points the image's directory at. On 32-bit x86 it
// carries the table of the exception handlers that the image registers (the compiler lists them
// in each object's .sxdata; the linker gathers them under the two symbols below). Without it the
// linker marks the image as having no handlers at all, and Windows then refuses every exception
// handler in it, so that a C++ exception could not pass through the image.
extern "C" {
extern const void* const __safe_se_handler_table[];
extern const char __safe_se_handler_count;  // its address is the count
}

namespace {

// IMAGE_LOAD_CONFIG_DIRECTORY32, with the two fields that hold addresses typed so that the
// linker fills them in: the structure is constant data, nothing runs to make it.
struct Load_Config {
  DWORD size;
  unsigned char
      before_handlers[offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable) - sizeof(DWORD)];
  const void* const* handler_table;
  const void* handler_count;
};
static_assert(sizeof(Load_Config) == sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32) &&
                  offsetof(Load_Config, handler_table) ==
                      offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable) &&
                  offsetof(Load_Config, handler_count) ==
                      offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount),
              "the layout of IMAGE_LOAD_CONFIG_DIRECTORY32");

}  // namespace

extern "C" {
extern const Load_Config _load_config_used;
const Load_Config _load_config_used = {
    sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32), {}, __safe_se_handler_table, &__safe_se_handler_count};
}
