/*
 * Finds the texture module already loaded in this process and turns the version data embedded in
 * it into key and value strings. On Windows the system's version API looks the values up by name;
 * elsewhere dl_iterate_phdr hands loaded objects to a callback, which walks the module's ELF notes
 * in memory and parses the JSON text of the matching one. Both branches fill a Module_Version,
 * whose error text says why a record could not be read.
 */
#include "module_version.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <link.h>
#endif

namespace texture_demo {
namespace {

#if defined(_WIN32)

// Stops at the length or the first null, so a length that counts the terminator adds no null to
// the result.
std::string narrow(const wchar_t* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length && text[i]; ++i) out += text[i] < 0x80 ? char(text[i]) : '?';
  return out;
}

// The string names a VERSIONINFO resource may hold: the standard ones and the module's own two.
const wchar_t* const string_names[] = {
    L"CompanyName",    L"FileDescription",  L"FileVersion", L"InternalName",
    L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion",
    L"ModulePlatform", L"ModuleType",
};

std::string dotted(DWORD most, DWORD least) {
  return std::to_string(HIWORD(most)) + "." + std::to_string(LOWORD(most)) + "." +
         std::to_string(HIWORD(least)) + "." + std::to_string(LOWORD(least));
}

#else

// Parses the flat JSON object of the package note: string keys and string values.
bool parse_json(const std::string& text, std::vector<std::pair<std::string, std::string> >& out) {
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
  };
  const auto string = [&](std::string& s) {
    skip();
    if (i >= text.size() || text[i] != '"') return false;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      // Drops the backslash and takes the next character as it is, so an escaped quote does not
      // end the string.
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      s += text[i];
    }
    // Without a closing quote i has reached the size and this fails; otherwise it steps past the
    // quote.
    return i++ < text.size();
  };
  skip();
  if (i >= text.size() || text[i++] != '{') return false;
  for (;;) {
    std::string key, value;
    if (!string(key)) return false;
    skip();
    if (i >= text.size() || text[i++] != ':') return false;
    if (!string(value)) return false;
    out.emplace_back(key, value);
    skip();
    // A comma demands another key, so a trailing comma fails, as does an empty object.
    if (i < text.size() && text[i] == ',') {
      ++i;
      continue;
    }
    return i < text.size() && text[i] == '}';
  }
}

constexpr std::uint32_t package_note_type = 0xcafe1a7e;

// Finds the package note in the loaded texture module's PT_NOTE segments.
int visit(dl_phdr_info* info, std::size_t, void* data) {
  auto& result = *static_cast<Module_Version*>(data);
  const std::string name = info->dlpi_name ? info->dlpi_name : "";
  // Zero makes dl_iterate_phdr go on to the next object; the 1 returned below stops it and becomes
  // its result.
  if (name.find("libtexture.so") == std::string::npos) return 0;
  result.path = name;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* p = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + segment.p_vaddr);
    const std::uint8_t* const end = p + segment.p_memsz;
    while (end - p >= 12) {
      std::uint32_t name_size, desc_size, type;
      std::memcpy(&name_size, p, 4);
      std::memcpy(&desc_size, p + 4, 4);
      std::memcpy(&type, p + 8, 4);
      const std::uint8_t* const owner = p + 12;
      // Name and descriptor are padded to multiples of 4: a size of 5 takes 8 bytes, 4 stays 4.
      const std::uint8_t* const desc = owner + ((name_size + 3) & ~3u);
      if (desc + desc_size > end) break;
      // The size of 4 counts the terminating null, which memcmp compares too.
      if (type == package_note_type && name_size == 4 && std::memcmp(owner, "FDO", 4) == 0) {
        // Ends at the first null, so zero padding counted in desc_size stays out of the JSON.
        const std::string json(reinterpret_cast<const char*>(desc),
                               strnlen(reinterpret_cast<const char*>(desc), desc_size));
        if (!parse_json(json, result.entries)) result.error = "malformed package note";
        return 1;
      }
      p = desc + ((desc_size + 3) & ~3u);
    }
  }
  result.error = "no package note";
  return 1;
}

#endif

}  // namespace

Module_Version read_module_version() {
#if defined(_WIN32)
  Module_Version result;
  HMODULE module = GetModuleHandleW(L"texture.dll");
  wchar_t path[MAX_PATH];
  const DWORD length = module ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
  // A length of MAX_PATH means the path was truncated.
  if (length == 0 || length == MAX_PATH) return {"", {}, "texture.dll is not loaded"};
  result.path = narrow(path, length);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  std::vector<std::uint8_t> data(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data())) {
    result.error = "no version resource";
    return result;
  }
  void* value = nullptr;
  UINT value_length = 0;
  // On success value points into data, which must outlive its use; the entries hold copies.
  if (VerQueryValueW(data.data(), L"\\", &value, &value_length) &&
      value_length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    result.entries.emplace_back("FILEVERSION",
                                dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    result.entries.emplace_back("PRODUCTVERSION",
                                dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
  }
  for (const wchar_t* name : string_names) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A name the resource lacks is skipped without an error.
    if (VerQueryValueW(data.data(), query.c_str(), &value, &value_length) && value_length > 0) {
      result.entries.emplace_back(narrow(name, wcslen(name)),
                                  narrow(static_cast<const wchar_t*>(value), value_length));
    }
  }
  if (result.entries.empty()) result.error = "empty version resource";
  return result;
#else
  Module_Version result;
  // Zero means that visit matched no loaded object; otherwise it has set any error itself.
  if (dl_iterate_phdr(visit, &result) == 0) result.error = "libtexture.so is not loaded";
  return result;
#endif
}

}  // namespace texture_demo
