// The GoogleTest support of the tests (target orvik5_texture_test_support), on top of the oracle
// library (orvik5_texture_test_oracle: the vocabulary of bit patterns and rounding modes, the
// reference lookup, the huge images) and textures and test images (textures.h): a sampler and the
// fixture for a test under one rounding mode. They need no test seam: seam_support.h has the
// helpers of the tests that do.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <tuple>
#include <vector>

#include "orvik5/image.h"
#include "orvik5/object.h"
#include "orvik5/types.h"
#include "textures.h"
#include "toolkit/texture/simple_image_texture.h"
#include "vocabulary.h"

namespace texture_test {

inline int column_of(const OV_RGBA& c) { return int(std::lround(c.blue * 255.0)); }
inline int row_of(const OV_RGBA& c) { return int(std::lround(c.green * 255.0)); }

// A simple texture whose host tiling passes coordinates through unchanged.
class Sampler {
 public:
  explicit Sampler(const OV_Shared_Image& image) : texture_(make_texture({}, image)) {}
  OV_RGBA operator()(float s, float t, float r = 0.0f) const {
    const OV_Parameter parameter{s, t, r};
    return texture_->value(&parameter, nullptr, nullptr, nullptr);
  }
  OV_Simple_Image_Texture_Data& data() const {
    return static_cast<OV_Simple_Image_Texture_Data&>(*texture_.get());
  }

 private:
  OV_Texture texture_;
};

inline OV_Shared_Image opaque_white(int width = 1, int height = 1) {
  return make_image(width, height, [](int, int) { return 0xFFFFFFFFu; });
}

// The rounding modes a loop over modes goes through: all four, or round-to-nearest alone where
// the machine's arithmetic ignores the others.
inline std::vector<Rounding> working_roundings() {
  if (!rounding_modes_work()) return {Rounding::to_nearest};
  return {std::begin(all_roundings), std::end(all_roundings)};
}

// The rounding mode of a test's parameter: the parameter itself, the first of a tuple, or the
// `mode` of a table row.
inline Rounding rounding_of(Rounding mode) { return mode; }
template <class... Rest>
Rounding rounding_of(const std::tuple<Rounding, Rest...>& parameter) {
  return std::get<0>(parameter);
}
template <class Row>
Rounding rounding_of(const Row& row) {
  return row.mode;
}

// A parameterised test under the rounding mode its parameter names (rounding_of): the mode is set
// for the test and restored after it. Where the machine's arithmetic ignores rounding modes, only
// round-to-nearest runs and the other modes skip.
template <class Parameter = Rounding, class Base = testing::Test>
class Under_Rounding : public Base, public testing::WithParamInterface<Parameter> {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (mode() != Rounding::to_nearest && !rounding_modes_work()) {
      GTEST_SKIP() << "this machine's arithmetic ignores the rounding mode (valgrind?)";
    }
    rounding_.emplace(mode());
  }
  void TearDown() override {
    rounding_.reset();
    Base::TearDown();
  }
  static Rounding mode() { return rounding_of(testing::WithParamInterface<Parameter>::GetParam()); }

 private:
  std::optional<Rounding_Mode> rounding_;
};

}  // namespace texture_test

// gtest prints these through ADL.
void PrintTo(const OV_RGBA& colour, std::ostream* out);
