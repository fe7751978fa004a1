// Samples both kinds of texture through the library's public headers: built against the installed
// package (find_package, pkg-config) and as a part of another project (add_subdirectory).
#include <toolkit/texture/complex_image_texture.h>
#include <toolkit/texture/simple_image_texture.h>

#include <cstdio>

// The host headers need C++17 (inline variables). The CMake projects ask for no standard: under a
// compiler whose default is older (clang++ 14's is C++14), only the targets' cxx_std_17 makes
// this hold.
static_assert(__cplusplus >= 201703L, "the targets carry C++17");
#if defined(ORVIK5_TEXTURE_CONSUMER_STANDARD)
// Built with pkg-config's flags after a -std of its own, which they must leave alone.
static_assert(__cplusplus == ORVIK5_TEXTURE_CONSUMER_STANDARD,
              "the package's flags change the standard");
#endif

int main() {
  const unsigned char bgra[4] = {0, 0, 255, 255};  // opaque red
  const OV_Shared_Image image =
      OV_Shared_Image_Data::create(1, 1, orvik5::pixel_format::bgra8, bgra);
  OV_Simple_Image_Texture simple;
  OV_Complex_Image_Texture complex;
  if (!image || !simple || !complex) return 2;
  simple.data()->base_image_ref = image;
  complex.data()->base_image_ref = image;
  complex.data()->channel_mappings = {OV_Channel_Mapping::blue, OV_Channel_Mapping::green,
                                      OV_Channel_Mapping::red, OV_Channel_Mapping::alpha};

  const OV_Parameter uv{0.5f, 0.5f, 0.0f};
  const OV_RGBA a = simple.data()->value(&uv, nullptr, nullptr, nullptr);
  const OV_RGBA b = complex.data()->value(&uv, nullptr, nullptr, nullptr);
  const bool ok = a.red == 1.0f && a.green == 0.0f && a.alpha == 1.0f && b.blue == 1.0f &&
                  b.red == 0.0f && simple->type().code() == toolkit::texture::simple_image_type &&
                  complex->type().code() == toolkit::texture::complex_image_type;
  std::printf("consumer: %s\n", ok ? "ok" : "wrong colour");
  return ok ? 0 : 1;
}
