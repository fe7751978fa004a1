#include "reference.h"

namespace bench {
namespace {

// The host operations, as out-of-line calls either way.
struct Stub_Host {
  float tile(float x, int axis) const { return tile_value(x, std::uint32_t(axis)); }
  OV_Parameter tile(const OV_Parameter& p) const { return tile_parameter(p); }
  float map(const OV_RGBA& c, int channel) const { return map_value(c, std::uint32_t(channel)); }
};

struct Stand_In_Host {
  const OV_Texture_Data* data;
  float tile(float x, int axis) const { return data->tile_value(x, data->tiling_modes[axis]); }
  OV_Parameter tile(const OV_Parameter& p) const { return data->tile_parameter(p); }
  float map(const OV_RGBA& c, int channel) const {
    return data->map_value(c, OV_Channel_Mapping(std::uint32_t(OV_Channel_Mapping::red + channel)));
  }
};

template <class Host>
class Simple final : public Reference_Texture {
 public:
  Simple(const Image_View& image, Host host) : image_(image), host_(host) {}
  OV_RGBA value(const OV_Parameter* parameter, const OV_Point*, const OV_Vector*) const override {
    const OV_Parameter tiled = host_.tile(*parameter);
    return sample_inline(image_, tiled.u, tiled.v, tiled.w);
  }

 private:
  Image_View image_;
  Host host_;
};

template <class Host>
class Complex final : public Reference_Texture {
 public:
  Complex(const Image_View& image, int source, Host host)
      : image_(image), source_(source), host_(host) {}
  OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point,
                const OV_Vector* vector) const override {
    float s = 0, t = 0, r = 0;
    switch (source_) {
      case 0:
        s = host_.tile(parameter->u, 0);
        break;
      case 1:
        s = host_.tile(parameter->u, 0);
        t = host_.tile(parameter->v, 1);
        break;
      case 2: {
        const OV_Parameter tiled = host_.tile(*parameter);
        s = tiled.u;
        t = tiled.v;
        r = tiled.w;
        break;
      }
      case 4:
        s = host_.tile(point->x, 0);
        t = host_.tile(point->y, 1);
        r = host_.tile(point->z, 2);
        break;
      case 8:
        s = host_.tile(vector->x, 0);
        t = host_.tile(vector->y, 1);
        r = host_.tile(vector->z, 2);
        break;
      default:
        break;
    }
    if (!accepted(s, t, r)) return OV_RGBA{};
    const OV_RGBA texel = texel_at(image_, s, t);
    return OV_RGBA{host_.map(texel, 0), host_.map(texel, 1), host_.map(texel, 2),
                   host_.map(texel, 3)};
  }

 private:
  Image_View image_;
  int source_;
  Host host_;
};

template <class Host>
std::unique_ptr<Reference_Texture> make(const Image_View& image, int source, Host host) {
  if (source < 0) return std::make_unique<Simple<Host>>(image, host);
  return std::make_unique<Complex<Host>>(image, source, host);
}

}  // namespace

std::unique_ptr<Reference_Texture> call_reference(const Image_View& image, int source,
                                                  const OV_Texture_Data* host) {
  return host ? make(image, source, Stand_In_Host{host}) : make(image, source, Stub_Host{});
}

}  // namespace bench
