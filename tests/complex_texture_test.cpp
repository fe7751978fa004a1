// The complex kind's own behaviour: where coordinates come from, which host calls sample them,
// which axes the range test sees before any mapping, and the four channel mappings.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "documented_codes.h"
#include "orvik5/seam.h"
#include "reference_lookup.h"
#include "seam_support.h"
#include "test_names.h"
#include "toolkit/texture/complex_image_texture.h"

namespace {

using Data = OV_Complex_Image_Texture_Data;
namespace documented = texture_test::documented;
using orvik5::seam::Event;
using orvik5::seam::Session;
using orvik5::seam::Site;
using texture_test::bits_of;
using texture_test::column_of;
using texture_test::events_of;
using texture_test::from_bits;
using texture_test::make_image;
using texture_test::make_position_image;
using texture_test::row_of;
using texture_test::transparent_black;

const OV_Channel_Mapping identity[4] = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                                        OV_Channel_Mapping::blue, OV_Channel_Mapping::alpha};

// A complex texture over an 11 × 11 position image (column = round(10 s), row = round(10 t)),
// with identity mappings and three tiling modes that the host does not know, so that it passes
// coordinates through and each axis's mode is told apart in the record. Their low bytes are
// repeat, clamp and mirror (1, 2, 3): a mode passed on through a narrower type shows.
class Complex : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(texture);
    data().base_image_ref = make_position_image(11, 11);
    data().tiling_modes = {OV_Tiling_Mode(0x101u), OV_Tiling_Mode(0x102u), OV_Tiling_Mode(0x103u)};
    data().channel_mappings = {identity[0], identity[1], identity[2], identity[3]};
  }
  Data& data() const { return *texture.data(); }
  OV_RGBA sample(std::uint32_t source, const OV_Parameter* p, const OV_Point* q,
                 const OV_Vector* v) const {
    data().coordinate_source = source;
    return data().value(p, q, v, nullptr);
  }
  OV_RGBA sample_point(float x, float y, float z) const {
    const OV_Point point{x, y, z};
    return sample(documented::point_xyz, nullptr, &point, nullptr);
  }
  OV_Complex_Image_Texture texture;
};

TEST_F(Complex, NewTextureHasTheDefaults) {
  OV_Complex_Image_Texture fresh;
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh.data()->coordinate_source, 0u);
  EXPECT_EQ(fresh.data()->reserved_word, 0u);
  for (const OV_Channel_Mapping mapping : fresh.data()->channel_mappings) {
    EXPECT_EQ(mapping.code(), 0u);
  }
}

struct Source_Case {
  const char* name;
  std::uint32_t source;
  bool parameter, point, vector;  // which arguments are passed; the rest are null
  std::vector<std::pair<Event::Kind, std::vector<float>>> tiling;  // in order, with arguments
  std::vector<std::uint32_t> modes;                                // of the tile_value calls
  int column, row;
  friend void PrintTo(const Source_Case& c, std::ostream* out) { *out << c.name; }
};

const OV_Parameter parameter{0.1f, 0.2f, 0.3f};
const OV_Point point{0.4f, 0.5f, 0.6f};
const OV_Vector direction{0.7f, 0.8f, 0.9f};

// clang-format off
const Source_Case source_cases[] = {
    // name, source, the arguments passed (parameter, point, vector), the tiling calls, their
    // modes, and the texel's column and row
    {"parameter_u", documented::parameter_u, true, false, false,
     {{Event::Kind::tile_value, {0.1f}}},
     {0x101}, 1, 0},
    {"parameter_uv", documented::parameter_uv, true, false, false,
     {{Event::Kind::tile_value, {0.1f}}, {Event::Kind::tile_value, {0.2f}}},
     {0x101, 0x102}, 1, 2},
    {"parameter_uvw", documented::parameter_uvw, true, false, false,
     {{Event::Kind::tile_parameter, {0.1f, 0.2f, 0.3f}}},
     {}, 1, 2},
    {"point_xyz", documented::point_xyz, false, true, false,
     {{Event::Kind::tile_value, {0.4f}}, {Event::Kind::tile_value, {0.5f}},
      {Event::Kind::tile_value, {0.6f}}},
     {0x101, 0x102, 0x103}, 4, 5},
    {"vector_xyz", documented::vector_xyz, false, false, true,
     {{Event::Kind::tile_value, {0.7f}}, {Event::Kind::tile_value, {0.8f}},
      {Event::Kind::tile_value, {0.9f}}},
     {0x101, 0x102, 0x103}, 7, 8},
    // Codes outside the five feed no axis: s = t = r = +0.0, and nothing is read or tiled. The
    // whole 32-bit code counts: one whose low byte or low half is a known code is not that code.
    {"code_3", 3, false, false, false, {}, {}, 0, 0},
    {"code_5", 5, false, false, false, {}, {}, 0, 0},
    {"code_16", 16, false, false, false, {}, {}, 0, 0},
    {"code_0x100", 0x100, false, false, false, {}, {}, 0, 0},
    {"code_0x101", 0x101, false, false, false, {}, {}, 0, 0},
    {"code_0x102", 0x102, false, false, false, {}, {}, 0, 0},
    {"code_0x104", 0x104, false, false, false, {}, {}, 0, 0},
    {"code_0x108", 0x108, false, false, false, {}, {}, 0, 0},
    {"code_0x10004", 0x10004, false, false, false, {}, {}, 0, 0},
    {"code_0x80000008", 0x80000008u, false, false, false, {}, {}, 0, 0},
    {"code_all_ones", 0xFFFFFFFFu, false, false, false, {}, {}, 0, 0},
};
// clang-format on

class CoordinateSource : public Complex, public testing::WithParamInterface<Source_Case> {};

TEST_P(CoordinateSource, ReadsOnlyItsArgumentAndTilesEachAxisInOrder) {
  const Source_Case& c = GetParam();
  Session session;
  const texture_test::Snapshot before = texture_test::Snapshot::now();
  const OV_RGBA colour = sample(c.source, c.parameter ? &parameter : nullptr,
                                c.point ? &point : nullptr, c.vector ? &direction : nullptr);
  EXPECT_EQ(texture_test::Snapshot::now(), before) << "value takes no lock and allocates nothing";
  EXPECT_EQ(column_of(colour), c.column);
  EXPECT_EQ(row_of(colour), c.row);

  const std::vector<Event> tiling =
      events_of(session, {Event::Kind::tile_value, Event::Kind::tile_parameter});
  ASSERT_EQ(tiling.size(), c.tiling.size());
  std::size_t next_mode = 0;
  for (std::size_t i = 0; i < tiling.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tiling[i].kind, c.tiling[i].first);
    EXPECT_EQ(tiling[i].object, texture.get());
    for (std::size_t k = 0; k < c.tiling[i].second.size(); ++k) {
      EXPECT_EQ(bits_of(tiling[i].arguments[k]), bits_of(c.tiling[i].second[k]));
    }
    if (tiling[i].kind == Event::Kind::tile_value) {
      EXPECT_EQ(tiling[i].code, c.modes[next_mode++]);
    }
  }
  EXPECT_EQ(events_of(session, {Event::Kind::map_value}).size(), 4u);
  EXPECT_EQ(session.events().back().kind, Event::Kind::map_value) << "mapping comes last";
}

INSTANTIATE_TEST_SUITE_P(Sources, CoordinateSource, testing::ValuesIn(source_cases),
                         [](const testing::TestParamInfo<Source_Case>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

TEST_F(Complex, TileValueReceivesTheComponentBitForBit) {
  Session session;
  const OV_Point odd{from_bits(0x7FC01234), from_bits(0x80000000), from_bits(0x00000001)};
  sample(documented::point_xyz, nullptr, &odd, nullptr);
  const std::vector<Event> tiled = events_of(session, {Event::Kind::tile_value});
  ASSERT_EQ(tiled.size(), 3u);
  EXPECT_EQ(bits_of(tiled[0].arguments[0]), 0x7FC01234u);
  EXPECT_EQ(bits_of(tiled[1].arguments[0]), 0x80000000u);
  EXPECT_EQ(bits_of(tiled[2].arguments[0]), 0x00000001u);
}

// Every axis that a source feeds takes part in the range test, r too, and the axes it does not
// feed never reject. The host's answers are scripted (`tiled`, one per tiling call, or the one
// tile_parameter answer for parameter_uvw), and every argument holds values outside [0, 1], so
// that only the host's answers can pass: the unfed axes are +0.0 whatever the arguments hold. A
// rejected sample is transparent black with no mapping applied, although under these mappings
// alpha would be 1.
struct Axis_Case {
  const char* name;
  std::uint32_t source;
  std::vector<float> tiled;
  bool accepted;
  friend void PrintTo(const Axis_Case& c, std::ostream* out) { *out << c.name; }
};

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

const Axis_Case axis_cases[] = {
    {"u_in", documented::parameter_u, {0.5f}, true},
    {"u_s_above", documented::parameter_u, {1.5f}, false},
    {"uv_in", documented::parameter_uv, {0.5f, 0.5f}, true},
    {"uv_s_below", documented::parameter_uv, {-0.25f, 0.5f}, false},
    {"uv_t_above", documented::parameter_uv, {0.5f, 1.5f}, false},
    {"uv_t_below", documented::parameter_uv, {0.5f, -0.25f}, false},
    {"uvw_in", documented::parameter_uvw, {0.5f, 0.5f, 1.0f}, true},
    {"uvw_s_nan", documented::parameter_uvw, {not_a_number, 0.5f, 0.5f}, false},
    {"uvw_s_below", documented::parameter_uvw, {-0.25f, 0.5f, 0.5f}, false},
    {"uvw_t_below", documented::parameter_uvw, {0.5f, -0.25f, 0.5f}, false},
    {"uvw_t_above", documented::parameter_uvw, {0.5f, 1.5f, 0.5f}, false},
    {"uvw_r_above", documented::parameter_uvw, {0.5f, 0.5f, 1.5f}, false},
    {"uvw_r_below", documented::parameter_uvw, {0.5f, 0.5f, -0.25f}, false},
    {"point_in", documented::point_xyz, {0.5f, 0.5f, -0.0f}, true},
    {"point_s_above", documented::point_xyz, {1.5f, 0.5f, 0.5f}, false},
    {"point_s_nan", documented::point_xyz, {not_a_number, 0.5f, 0.5f}, false},
    {"point_t_below", documented::point_xyz, {0.5f, -0.25f, 0.5f}, false},
    {"point_r_above", documented::point_xyz, {0.5f, 0.5f, 1.5f}, false},
    {"point_r_below", documented::point_xyz, {0.5f, 0.5f, -0.25f}, false},
    {"point_r_nan", documented::point_xyz, {0.5f, 0.5f, not_a_number}, false},
    {"vector_in", documented::vector_xyz, {0.5f, 0.5f, 0.0f}, true},
    {"vector_s_above", documented::vector_xyz, {1.5f, 0.5f, 0.5f}, false},
    {"vector_t_below", documented::vector_xyz, {0.5f, -0.25f, 0.5f}, false},
    {"vector_r_above", documented::vector_xyz, {0.5f, 0.5f, 1.5f}, false},
    {"vector_r_below", documented::vector_xyz, {0.5f, 0.5f, -0.25f}, false},
    // Another code feeds no axis and tiles nothing: all three are +0.0, which pass. The whole
    // code counts, not its low byte or half.
    {"code_3_none", 3, {}, true},
    {"code_0x100_none", 0x100, {}, true},
    {"code_0x101_none", 0x101, {}, true},
    {"code_0x102_none", 0x102, {}, true},
    {"code_0x104_none", 0x104, {}, true},
    {"code_0x10008_none", 0x10008, {}, true},
};

class TestedAxis : public Complex, public testing::WithParamInterface<Axis_Case> {};

TEST_P(TestedAxis, EveryFedAxisIsTestedAndNoOtherRejects) {
  const Axis_Case& c = GetParam();
  data().channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::green,
                             OV_Channel_Mapping::blue, OV_Channel_Mapping::one};
  const OV_Parameter parameter_out{7.0f, -7.0f, 7.0f};
  const OV_Point point_out{7.0f, -7.0f, 7.0f};
  const OV_Vector vector_out{7.0f, -7.0f, 7.0f};
  Session session;
  if (c.source == documented::parameter_uvw) {
    session.script_tile_parameter({c.tiled[0], c.tiled[1], c.tiled[2]});
  } else {
    for (const float tiled : c.tiled) session.script_tile_value(tiled);
  }
  const OV_RGBA colour = sample(c.source, &parameter_out, &point_out, &vector_out);

  EXPECT_EQ(events_of(session, {Event::Kind::tile_value, Event::Kind::tile_parameter}).size(),
            c.source == documented::parameter_uvw ? 1u : c.tiled.size());
  const std::size_t mapping_calls = events_of(session, {Event::Kind::map_value}).size();
  if (c.accepted) {
    // The centre texel of the 11 × 11 image (row 0 with one axis, the first texel with none):
    // blue = column, green = row.
    EXPECT_EQ(column_of(colour), c.tiled.empty() ? 0 : 5);
    EXPECT_EQ(row_of(colour), c.tiled.size() > 1 ? 5 : 0);
    EXPECT_EQ(colour.alpha, 1.0f);
    EXPECT_EQ(mapping_calls, 4u);
  } else {
    EXPECT_EQ(bits_of(colour), transparent_black);
    EXPECT_EQ(mapping_calls, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, TestedAxis, testing::ValuesIn(axis_cases),
                         [](const testing::TestParamInfo<Axis_Case>& info) {
                           return texture_test::parameter_name(info.param.name);
                         });

TEST_F(Complex, RejectedCoordinatesNeverReadTheImage) {
  data().base_image_ref.reset();
  EXPECT_EQ(bits_of(sample_point(0.5f, 2.0f, 0.5f)), transparent_black);
}

// Every mapping sees the decoded texel, whatever the earlier calls returned, and what it returns
// goes into the result unchanged.
TEST_F(Complex, EachMappingSeesTheSameTexelAndIsNotClamped) {
  data().base_image_ref = make_image(1, 1, [](int, int) { return 0xFF000000u; });
  Session session;
  for (const float result : {5.0f, -1.0f, 0.5f, 2.0f}) session.script_map_value(result);
  const OV_RGBA colour = sample_point(0.0f, 0.0f, 0.0f);
  EXPECT_EQ(bits_of(colour), bits_of(OV_RGBA{5.0f, -1.0f, 0.5f, 2.0f}));

  const std::vector<Event> mapped = events_of(session, {Event::Kind::map_value});
  ASSERT_EQ(mapped.size(), 4u);
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mapped[i].object, texture.get());
    EXPECT_EQ(mapped[i].code, identity[i].code()) << "red, green, blue, alpha in order";
    const auto& a = mapped[i].arguments;
    EXPECT_EQ(bits_of(OV_RGBA{a[0], a[1], a[2], a[3]}), bits_of(OV_RGBA{0, 0, 0, 1}));
  }
}

TEST_F(Complex, SwizzleAndBroadcastThroughTheHostMappings) {
  data().base_image_ref = make_image(1, 1, [](int, int) { return 0x80402010u; });  // a r g b
  data().channel_mappings = {OV_Channel_Mapping::blue, OV_Channel_Mapping::green,
                             OV_Channel_Mapping::red, OV_Channel_Mapping::one};
  const texture_test::Colour_Bits texel =
      reference::decode_texel(0x80402010u, texture_test::Rounding::to_nearest);
  EXPECT_EQ(bits_of(sample_point(0, 0, 0)),
            (texture_test::Colour_Bits{texel.blue, texel.green, texel.red, bits_of(1.0f)}));
  data().channel_mappings = {OV_Channel_Mapping::green, OV_Channel_Mapping::green,
                             OV_Channel_Mapping::green, OV_Channel_Mapping::alpha};
  EXPECT_EQ(bits_of(sample_point(0, 0, 0)),
            (texture_test::Colour_Bits{texel.green, texel.green, texel.green, texel.alpha}));
}

// Each mapping reaches the host whole: a code the host does not know gives 0 even where its low
// byte is a known code (0x102 is not red, 0x101 not one).
TEST_F(Complex, MappingCodesReachTheHostWhole) {
  data().base_image_ref = make_image(1, 1, [](int, int) { return 0xFFFFFFFFu; });
  const OV_Channel_Mapping whole[4] = {OV_Channel_Mapping(0x102u), OV_Channel_Mapping(0x101u),
                                       OV_Channel_Mapping(0x10005u),
                                       OV_Channel_Mapping(0x80000001u)};
  data().channel_mappings = {whole[0], whole[1], whole[2], whole[3]};
  Session session;
  EXPECT_EQ(bits_of(sample_point(0.0f, 0.0f, 0.0f)), transparent_black);
  const std::vector<Event> mapped = events_of(session, {Event::Kind::map_value});
  ASSERT_EQ(mapped.size(), 4u);
  for (std::size_t i = 0; i < mapped.size(); ++i) EXPECT_EQ(mapped[i].code, whole[i].code()) << i;
}

// With coordinates in range but no texels to read, the mappings still run, on transparent black.
TEST_F(Complex, AnUnusableImageIsMappedAsTransparentBlack) {
  data().base_image_ref->pixel_format = orvik5::pixel_format::grey8;
  data().channel_mappings = {OV_Channel_Mapping::red, OV_Channel_Mapping::one,
                             OV_Channel_Mapping::inverse_alpha, OV_Channel_Mapping::zero};
  Session session;
  EXPECT_EQ(bits_of(sample_point(0.5f, 0.5f, 0.5f)), bits_of(OV_RGBA{0, 1, 1, 0}));
  for (const Event& event : events_of(session, {Event::Kind::map_value})) {
    EXPECT_EQ(bits_of(OV_RGBA{event.arguments[0], event.arguments[1], event.arguments[2],
                              event.arguments[3]}),
              transparent_black);
  }
}

// An exception from any tiling or mapping call passes on to the caller, and the texture is as
// before.
struct Failing_Call {
  std::uint32_t source;
  Site site;
  unsigned skip;
  friend void PrintTo(const Failing_Call& c, std::ostream* out) {
    *out << "source " << c.source << ", site " << c.site << ", skip " << c.skip;
  }
};

class FailingHostCall : public Complex, public testing::WithParamInterface<Failing_Call> {};

TEST_P(FailingHostCall, PassesOn) {
  const Failing_Call c = GetParam();
  const OV_Shared_Image_Data* const image = data().base_image_ref.get();
  Session session;
  session.fail_after(c.skip, c.site);
  EXPECT_THROW(sample(c.source, &parameter, &point, &direction), orvik5::seam::Injected_Fault);
  EXPECT_TRUE(session.fault_injected());
  EXPECT_EQ(texture->reference_count, 1u);
  EXPECT_EQ(data().base_image_ref.get(), image);
  EXPECT_EQ(image->reference_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingHostCall,
    testing::Values(Failing_Call{documented::parameter_u, Site::tile_value, 0},
                    Failing_Call{documented::parameter_uv, Site::tile_value, 1},
                    Failing_Call{documented::parameter_uvw, Site::tile_parameter, 0},
                    Failing_Call{documented::point_xyz, Site::tile_value, 2},
                    Failing_Call{documented::vector_xyz, Site::tile_value, 0},
                    Failing_Call{documented::point_xyz, Site::map_value, 0},
                    Failing_Call{documented::point_xyz, Site::map_value, 3}));

TEST_F(Complex, CloneKeepsTheKindsFieldsAndSamplesAlike) {
  data().coordinate_source = documented::vector_xyz;
  data().reserved_word = 0xA5A5F00Du;
  data().channel_mappings = {OV_Channel_Mapping::alpha, OV_Channel_Mapping::blue,
                             OV_Channel_Mapping::one, OV_Channel_Mapping::luminance};
  OV_Shared_Image_Data* const image = data().base_image_ref.get();
  {
    OV_Complex_Image_Texture copy_handle;
    copy_handle.attach(data().clone());
    const Data& copy = *copy_handle.data();
    EXPECT_EQ(copy.type(), OV_Texture_Type(documented::complex_image_type));
    EXPECT_EQ(copy.coordinate_source, documented::vector_xyz);
    EXPECT_EQ(copy.reserved_word, 0xA5A5F00Du);
    EXPECT_EQ(copy.channel_mappings, data().channel_mappings);
    EXPECT_EQ(copy.base_image_ref.get(), image);
    EXPECT_EQ(image->reference_count, 2u);
    for (const OV_Vector& v :
         {OV_Vector{0.3f, 0.9f, 0.0f}, OV_Vector{1.0f, 0.0f, 1.0f}, OV_Vector{0.5f, 0.5f, 7.0f}}) {
      EXPECT_EQ(bits_of(copy.value(nullptr, nullptr, &v, nullptr)),
                bits_of(data().value(nullptr, nullptr, &v, nullptr)));
    }
  }
  EXPECT_EQ(image->reference_count, 1u);
}

// The result is written once, after the fourth map_value call has returned: when call 2, 3 or 4
// raises, the caller's storage for the result is as it was. The colour is built in storage of
// the test's own (a prvalue initialises it in place), which on 32-bit x86 is where the result is
// returned: the caller passes its address.
class FailingMapValue : public Complex, public testing::WithParamInterface<unsigned> {};

TEST_P(FailingMapValue, LeavesTheResultStorageAsItWas) {
  const unsigned call = GetParam();  // 2, 3 or 4
  const std::uint8_t fill = 0xA5;
  alignas(OV_RGBA) std::uint8_t storage[sizeof(OV_RGBA)];
  std::memset(storage, fill, sizeof storage);
  data().coordinate_source = Data::point_xyz;
  Session session;
  session.fail_after(call - 1, Site::map_value);
  EXPECT_THROW(::new (static_cast<void*>(storage))
                   OV_RGBA(data().value(nullptr, &point, nullptr, nullptr)),
               orvik5::seam::Injected_Fault);
  EXPECT_TRUE(session.fault_injected());
  EXPECT_EQ(events_of(session, {Event::Kind::map_value}).size(), call);
  std::size_t written = 0;
  for (const std::uint8_t byte : storage) written += byte != fill;
  EXPECT_EQ(written, 0u) << "bytes of the result storage written";
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingMapValue, testing::Values(2u, 3u, 4u));

}  // namespace
