// The host's texture framework: the numbered object base, texture data and the texture handle.
#pragma once

#include <array>
#include <cstdint>

#include "orvik5/counted.h"
#include "orvik5/export.h"
#include "orvik5/image.h"
#include "orvik5/inline_hooks.h"
#include "orvik5/object.h"
#include "orvik5/types.h"

// The host's base between OV_Object and OV_Texture_Data: a counted object with a number of its
// own, which can be copied through `clone`. Owns nothing that needs releasing. Inline as a whole,
// so that it is part of every binary that builds one: nothing of it is imported from the host.
class ORVIK5_CLASS OV_Numbered_Object : public OV_Object {
 public:
  ~OV_Numbered_Object() override { orvik5::inline_hooks::numbered_object_destroyed(this); }

  // A new, unowned (count 0) copy of this object with a newly issued number, or null when the host
  // allocator has no storage.
  virtual OV_Numbered_Object* clone() const = 0;

  std::uint32_t object_number;

 protected:
  // Issues a number for the new object.
  OV_Numbered_Object() : object_number(orvik5::issue_object_number()) {}
  // A copy never takes its source's number: it is issued one of its own. If issuing raises, the
  // OV_Object part is destroyed by its (the host's) destructor.
  OV_Numbered_Object(const OV_Numbered_Object& source)
      : OV_Object(source), object_number(orvik5::issue_object_number()) {}
};

// Abstract texture data, shared by counted references (OV_Texture).
//
// `value` may be called by any number of threads at once while nobody changes the object, and so
// may the tiling and mapping operations below, which take no lock and read only their arguments
// and, for tile_parameter, the object's tiling_modes.
class ORVIK5_CLASS OV_Texture_Data : public OV_Numbered_Object {
 public:
  // Releases shared_ref; the storage is kept (the release that deletes returns it).
  ORVIK5_API ~OV_Texture_Data() override;

  OV_Texture_Data* clone() const override = 0;
  // The host's answer is the generic texture, code 0.
  ORVIK5_API virtual OV_Texture_Type type() const;
  // The colour at a sample. Which of the pointers a kind reads is the kind's to say.
  virtual OV_RGBA value(const OV_Parameter* parameter, const OV_Point* point,
                        const OV_Vector* vector, const OV_Rendition* rendition) const = 0;
  virtual OV_Shared_Image base_image() const = 0;
  // The host's answer is an empty handle: generic texture data has no images of its own.
  ORVIK5_API virtual OV_Shared_Image image(int level, int index) const;
  // The host's answer is 0 (false).
  ORVIK5_API virtual std::uint8_t is_simple_image() const;

  // `x` folded into the unit range under `mode` (orvik5/types.h says how): in [0, 1] for every
  // finite x under repeat, clamp and mirror, whatever the rounding mode; x itself under none.
  ORVIK5_API float tile_value(float x, OV_Tiling_Mode mode) const;
  // u, v and w tiled under the first, second and third of tiling_modes, each bit for bit as
  // tile_value tiles it.
  ORVIK5_API OV_Parameter tile_parameter(const OV_Parameter& parameter) const;
  // One output channel made from `colour` under `mapping` (orvik5/types.h says how).
  ORVIK5_API float map_value(const OV_RGBA& colour, OV_Channel_Mapping mapping) const;

  std::array<OV_Tiling_Mode, 3> tiling_modes;  // s, t and r axes; repeat by default
  std::array<std::uint8_t, 2> base_flags;      // the host's own; 0 by default
  OV_Shared_Image shared_ref;                  // a further image of the host's; empty by default

 protected:
  // Builds the host parts with reference_count 0 and a new object number. May raise (issuing the
  // number, or the host's own work); the parts already built are then destroyed.
  ORVIK5_API OV_Texture_Data();
  // Copies the host parts in order: a new number, the tiling modes, the flags, then a share of
  // shared_ref. Each part is complete before the next begins, so an exception destroys exactly
  // the parts already built. Inline, so that a module's clone takes these steps itself.
  OV_Texture_Data(const OV_Texture_Data& source)
      : OV_Numbered_Object(source),
        tiling_modes(source.tiling_modes),
        base_flags(source.base_flags),
        shared_ref(source.shared_ref) {}
};

// Counted handle to texture data. Not polymorphic.
class ORVIK5_CLASS OV_Texture : public OV_Handle<OV_Texture_Data> {
 public:
  // What the host leaves in a new handle is the host's affair: the stand-in leaves it empty in its
  // release build. May raise.
  ORVIK5_API OV_Texture();
};
