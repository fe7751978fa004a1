// The headers and tables of a DLL as the loader mapped it into this process: PE32 (32-bit x86).
#pragma once

#include <windows.h>

#include <cstdint>

namespace abi_test {

class Pe_Image {
 public:
  // The image of a DLL that this process has loaded, or an invalid one.
  explicit Pe_Image(const wchar_t* dll_name)
      : base_(reinterpret_cast<const unsigned char*>(GetModuleHandleW(dll_name))) {}

  bool valid() const {
    return base_ && dos().e_magic == IMAGE_DOS_SIGNATURE && nt().Signature == IMAGE_NT_SIGNATURE &&
           nt().OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  }
  const IMAGE_NT_HEADERS32& nt() const {
    return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos().e_lfanew);
  }
  // The data that a relative virtual address names.
  template <class T>
  const T* at(DWORD rva) const {
    return reinterpret_cast<const T*>(base_ + rva);
  }
  // A directory of the optional header, or null when the image has none.
  template <class T>
  const T* directory(int index) const {
    const IMAGE_DATA_DIRECTORY& entry = nt().OptionalHeader.DataDirectory[index];
    return entry.VirtualAddress != 0 && entry.Size != 0 ? at<T>(entry.VirtualAddress) : nullptr;
  }
  const unsigned char* base() const { return base_; }

 private:
  const IMAGE_DOS_HEADER& dos() const { return *reinterpret_cast<const IMAGE_DOS_HEADER*>(base_); }

  const unsigned char* base_;
};

}  // namespace abi_test
