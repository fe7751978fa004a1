// Many threads at once on one texture of each kind: samplers check every colour while others
// copy, release and clone handles to the textures and their image. Afterwards every count and
// the allocator's live figure are exactly what the surviving handles account for. Built with
// ThreadSanitizer, a data race fails it too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "documented_codes.h"
#include "orvik5/seam.h"
#include "seam_support.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_test::bits_of;
using texture_test::Colour_Bits;

constexpr int sampler_threads = 4, churn_threads = 4;
constexpr int samples_per_thread = 200000, churns_per_thread = 20000, keep_every = 1000;

TEST(Stress, SamplingWhileHandlesChurn) {
  const std::size_t live_before = orvik5::seam::live_allocations();
  {
    OV_Shared_Image image = texture_test::make_position_image(8, 8);
    OV_Simple_Image_Texture simple;
    OV_Complex_Image_Texture complex;
    simple.data()->base_image_ref = image;
    complex.data()->base_image_ref = image;
    complex.data()->coordinate_source = texture_test::documented::point_xyz;
    complex.data()->channel_mappings = {OV_Channel_Mapping::blue, OV_Channel_Mapping::green,
                                        OV_Channel_Mapping::red, OV_Channel_Mapping::one};

    // Expected colours, one per coordinate, taken before any other thread runs.
    std::vector<float> coordinates;
    for (int i = 0; i < 64; ++i) coordinates.push_back(float(i) / 40.0f - 0.2f);
    const auto sample = [&](const OV_Texture& texture, float x) {
      const OV_Parameter p{x, 1.0f - x, 0.5f};
      const OV_Point q{x, 1.0f - x, 0.5f};
      return bits_of(texture->value(&p, &q, nullptr, nullptr));
    };
    std::vector<Colour_Bits> expected_simple, expected_complex;
    for (const float x : coordinates) {
      expected_simple.push_back(sample(simple, x));
      expected_complex.push_back(sample(complex, x));
    }

    std::atomic<int> wrong{0};
    std::vector<std::vector<OV_Texture>> kept_textures(churn_threads);
    std::vector<std::vector<OV_Shared_Image>> kept_images(churn_threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < sampler_threads; ++i) {
      threads.emplace_back([&, i] {
        const OV_Texture& texture = i % 2 ? static_cast<const OV_Texture&>(complex) : simple;
        const auto& expected = i % 2 ? expected_complex : expected_simple;
        for (int n = 0; n < samples_per_thread; ++n) {
          const std::size_t k = std::size_t(n + i) % coordinates.size();
          if (!(sample(texture, coordinates[k]) == expected[k])) ++wrong;
        }
      });
    }
    for (int i = 0; i < churn_threads; ++i) {
      threads.emplace_back([&, i] {
        for (int n = 0; n < churns_per_thread; ++n) {
          const OV_Texture& source = n % 2 ? static_cast<const OV_Texture&>(complex) : simple;
          OV_Texture copy = source;  // share
          OV_Shared_Image base = copy->base_image();
          OV_Texture clone;
          clone.attach(copy->clone());  // a new object sharing the image
          if (n % keep_every == 0) {
            kept_textures[i].push_back(clone);
            kept_images[i].push_back(base);
          }
        }  // release, and delete the clone
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);

    std::size_t kept = 0;
    for (int i = 0; i < churn_threads; ++i) kept += kept_textures[i].size();
    // The image: the test's handle, the two textures' and every kept clone's base image, and the
    // kept image handles.
    EXPECT_EQ(image->reference_count, 3 + 2 * kept);
    EXPECT_EQ(simple->reference_count, 1u);
    EXPECT_EQ(complex->reference_count, 1u);
    for (const auto& textures : kept_textures) {
      for (const OV_Texture& texture : textures) EXPECT_EQ(texture->reference_count, 1u);
    }
    // Image (object, rows, texels), two textures, one object per kept clone.
    EXPECT_EQ(orvik5::seam::live_allocations(), live_before + 3 + 2 + kept);
    EXPECT_EQ(orvik5::seam::depth(ORVIK.reference_lock), 0);
    EXPECT_EQ(orvik5::seam::depth(ORVIK.number_lock), 0);
  }
  EXPECT_EQ(orvik5::seam::live_allocations(), live_before);
}

}  // namespace
