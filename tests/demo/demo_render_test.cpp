// The demo's picture: its size, pixels that follow from the module's rules, threads that change
// nothing, the labelled panels, and the progress bar on a terminal only.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "demo_support.h"

namespace {

using namespace demo_test;

TEST_F(Demo, RendersTheBuiltInImageAtTheRequestedSize) {
  const Outcome r = run("--out '" + path("grid.png") + "' --size 200x100");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("solid texture"), std::string::npos) << "the legend: " << r.err;
  EXPECT_EQ(r.out, "") << "standard output is for the picture only";
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("grid.png"), picture), "");
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 100);
  EXPECT_EQ(files_except({"grid.png"}), std::vector<std::string>{});
}

// On a 64 × 32 picture each panel is 16 × 16 and its pixel (i, j) samples u = -0.5 + (i + 0.5) / 8,
// v likewise; with an opaque texture these pixels are texels exactly, or the background.
TEST_F(Demo, PixelsFollowFromTheTextureRules) {
  write_quad(path("quad.png"));
  const Outcome r =
      run("--image '" + path("quad.png") + "' --out '" + path("out.png") + "' --size 64x32");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  ASSERT_EQ(picture.width, 64);
  // repeat: u = -0.4375 wraps to 0.5625, which rounds to column 1 (and row 1).
  EXPECT_EQ(pixel(picture, 0, 0), opaque(c11));
  // clamp: below 0 is column 0, above 1 is column 1.
  EXPECT_EQ(pixel(picture, 16, 0), opaque(c00));
  EXPECT_EQ(pixel(picture, 31, 15), opaque(c11));
  EXPECT_EQ(pixel(picture, 31, 0), opaque(c10));
  // none: outside [0, 1] is transparent over the checkerboard (light square, 0.6 × 255 = 153);
  // inside, u = 0.0625 is column 0.
  EXPECT_EQ(pixel(picture, 48, 0), (std::array<int, 4>{153, 153, 153, 255}));
  EXPECT_EQ(pixel(picture, 52, 4), opaque(c00));
  // The swizzle (blue, green, red, one) of the texel at column 1, row 1.
  EXPECT_EQ(pixel(picture, 0, 16), (std::array<int, 4>{c11[2], c11[1], c11[0], 255}));
  // The broadcast of green under mirror tiling: u = -0.4375 folds to 0.4375, column 0.
  EXPECT_EQ(pixel(picture, 48, 16), (std::array<int, 4>{c00[1], c00[1], c00[1], 255}));
}

// The picture is written in bands of 64 rows at this width, five here, the last one shorter:
// the file is the same, byte for byte, however many threads make it, and it decodes to the same
// pixels without libpng.
TEST_F(Demo, TheNumberOfThreadsDoesNotChangeTheFile) {
  std::string first;
  for (const char* threads : {"1", "2", "7"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    const std::string out = path("out.png");
    ASSERT_EQ(run("--out '" + out + "' --size 4096x300 --threads " + threads).status, 0);
    const std::string file = slurp(out);
    if (first.empty()) first = file;
    EXPECT_TRUE(file == first);
  }
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  std::vector<std::uint8_t> outside;
  std::vector<std::size_t> chunks;
  ASSERT_EQ(decode_outside(path("out.png"), outside, chunks), "");
  EXPECT_TRUE(outside == rgba_of(picture));
}

// Each side may be up to 65535 pixels.
TEST_F(Demo, TakesSidesUpTo65535) {
  const Outcome r = run("--out '" + path("wide.png") + "' --size 65535x4");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("wide.png"), picture), "");
  EXPECT_EQ(picture.width, 65535);
  EXPECT_EQ(picture.height, 4);
  const Outcome refused = run("--out '" + path("tall.png") + "' --size 4x65536");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "texture_demo: --size wants WxH with each side from 4 to 65535, got '4x65536'\n");
}

// ---------------------------------------------------------------------------------------------
// The labelled picture.

// At the default size each panel is 256 × 256: a 2-pixel gap on each side, and a label strip of
// 62 rows along its bottom, white capitals on the texture darkened to 30 %.
TEST_F(Demo, LabelsEachPanelAndKeepsItsMapping) {
  write_quad(path("quad.png"));
  const Outcome r = run("--image '" + path("quad.png") + "' --out '" + path("out.png") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  ASSERT_EQ(picture.width, 1024);
  ASSERT_EQ(picture.height, 512);
  const std::array<int, 4> gap{16, 16, 16, 255}, white{255, 255, 255, 255};
  for (const int x : {0, 1, 254, 255, 256, 257, 510, 511, 512, 513, 766, 767, 768, 769, 1022}) {
    EXPECT_EQ(pixel(picture, x, 128), gap) << "column " << x;
  }
  for (const int y : {0, 1, 254, 255, 256, 257, 510, 511}) {
    EXPECT_EQ(pixel(picture, 100, y), gap) << "row " << y;
  }
  // Inside the gaps the mapping runs over 252 pixels: pixel i samples u = -0.5 + 2 (i + 0.5) /
  // 252. Pixel 64 is u = 0.01587, column 0; pixel 190 is u = 1.0159, which repeats to column 0
  // and clamps to column 1; rows likewise.
  EXPECT_EQ(pixel(picture, 2 + 64, 2 + 64), opaque(c00));
  EXPECT_EQ(pixel(picture, 2 + 190, 2 + 64), opaque(c00)) << "repeat";
  EXPECT_EQ(pixel(picture, 258 + 190, 2 + 64), opaque(c10)) << "clamp";
  EXPECT_EQ(pixel(picture, 258 + 64, 2 + 150), opaque(c01)) << "clamp";
  // Each strip holds text, and no two labels are alike.
  std::vector<std::vector<bool>> labels;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      std::vector<bool> text;
      int lit = 0;
      for (int y = row * 256 + 254 - 62; y < row * 256 + 254; ++y) {
        for (int x = column * 256 + 2; x < column * 256 + 254; ++x) {
          text.push_back(pixel(picture, x, y) == white);
          lit += text.back();
        }
      }
      EXPECT_GT(lit, 500) << "panel " << column << ", " << row;
      for (const std::vector<bool>& other : labels) EXPECT_NE(text, other);
      labels.push_back(text);
    }
  }
  // Above the strip nothing is white: the quad has no white texel.
  for (int x = 2; x < 254; ++x) EXPECT_NE(pixel(picture, x, 254 - 63), white) << x;
  EXPECT_NE(r.err.find("label"), std::string::npos) << "the legend says where the labels are";
}

// Under a label's text, and a little past its end, the strip is opaque: over an image of one
// strong colour, every pixel there is grey, the white of the text or the ground under it.
TEST_F(Demo, KeepsTheLabelsGroundOpaqueUnderTheText) {
  std::vector<std::uint8_t> red(4 * 3);
  for (std::size_t i = 0; i < red.size(); ++i) red[i] = c00[i % 3];
  write_test_png(path("red.png"), 2, 2, PNG_COLOR_TYPE_RGB, 8, red);
  const Outcome r = run("--image '" + path("red.png") + "' --out '" + path("out.png") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  ASSERT_EQ(picture.width, 1024);
  const std::array<int, 4> white{255, 255, 255, 255};
  int coloured_past = 0;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column) {
      const int x0 = column * 256 + 2, x1 = column * 256 + 254;
      const int y0 = row * 256 + 254 - 62, y1 = row * 256 + 254;
      int text_end = x0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          if (pixel(picture, x, y) == white) text_end = std::max(text_end, x + 1);
        }
      }
      ASSERT_GT(text_end, x0 + 100) << "panel " << column << ", " << row;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < std::min(x1, text_end + 3); ++x) {
          const std::array<int, 4> p = pixel(picture, x, y);
          ASSERT_TRUE(p[0] == p[1] && p[1] == p[2])
              << "panel " << column << ", " << row << ": (" << x << ", " << y << ") is " << p[0]
              << ", " << p[1] << ", " << p[2];
        }
        // Past the ground the texture shows, darkened.
        const std::array<int, 4> past = pixel(picture, x1 - 1, y);
        coloured_past += past[0] != past[1];
      }
    }
  }
  EXPECT_GT(coloured_past, 0) << "the strip is not opaque all across";
}

// The picture in the docs is what `./run.sh demo` draws now, pixel for pixel; after a change to
// the picture, `./run.sh demo --out docs/demo.png` makes it again.
TEST_F(Demo, DrawsThePictureInTheDocs) {
  const Outcome r = run("--out '" + path("out.png") + "' --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image drawn, docs;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), drawn), "");
  ASSERT_EQ(texture_demo::read_png(ORVIK5_TEXTURE_DOCS_PICTURE, docs), "");
  EXPECT_EQ(docs.width, drawn.width);
  EXPECT_EQ(docs.height, drawn.height);
  EXPECT_TRUE(docs.texels == drawn.texels) << "docs/demo.png is not what the demo draws";
  // As the demo writes it: RGB, without an alpha channel.
  const std::string file = slurp(ORVIK5_TEXTURE_DOCS_PICTURE);
  ASSERT_GT(file.size(), 26u);
  EXPECT_EQ(int(file[25]), PNG_COLOR_TYPE_RGB) << "colour type";
}

// ---------------------------------------------------------------------------------------------
// The progress bar: on a terminal only, and never in the picture.

// One thread on a large picture takes a few seconds, well over the bar's delay of one: the bar
// shows on the terminal, counting rows in the file, and its last state, drawn when every row is
// written, says that the file is being finished; no state says that no time is left. The same
// render with standard error on a pipe, or with --quiet, shows nothing; they are stopped once
// they have begun to write.
TEST_F(Demo, ShowsProgressOnATerminalOnly) {
  const std::vector<std::string> slow = {"--size", "16384x4096", "--threads", "1"};
  const auto with = [&](const fs::path& out, std::vector<std::string> more) {
    std::vector<std::string> arguments = slow;
    arguments.push_back("--out");
    arguments.push_back(out.string());
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  {
    const Terminal terminal;
    ASSERT_FALSE(terminal.slave.empty()) << "no pseudo-terminal";
    const pid_t pid =
        start_demo(with(dir / "shown.png", {}), on_terminal, on_terminal, terminal.slave);
    const std::string shown = read_all(terminal.master);  // until the demo has closed it
    EXPECT_EQ(wait_for(pid), exit_status(0));
    EXPECT_NE(shown.find("\rrendering ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("/4096 rows written, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" rows/s, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("4096/4096 rows written, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("finishing the file"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" 0.0 s left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("texture_demo: wrote "), std::string::npos) << shown;
  }
  fs::create_directory(dir / "piped");
  fs::create_directory(dir / "quiet");
  const Watched_Folder piped_folder(dir / "piped"), quiet_folder(dir / "quiet");
  ASSERT_TRUE(piped_folder.ready() && quiet_folder.ready());
  const Terminal terminal;
  Pipe err;
  const pid_t piped =
      start_demo(with(dir / "piped" / "out.png", {}), on_terminal, err.writer, terminal.slave);
  const pid_t quiet = start_demo(with(dir / "quiet" / "out.png", {"--quiet"}), on_terminal,
                                 on_terminal, terminal.slave);
  err.close_writer();
  Ending early{};
  EXPECT_TRUE(piped_folder.wait_for_new_name(piped, early)) << early;
  EXPECT_TRUE(quiet_folder.wait_for_new_name(quiet, early)) << early;
  // Past the bar's delay of a second, into the writing.
  usleep(1500 * 1000);
  kill(piped, SIGTERM);
  kill(quiet, SIGTERM);
  EXPECT_EQ(wait_for(piped), exit_status(128 + SIGTERM));
  EXPECT_EQ(wait_for(quiet), exit_status(128 + SIGTERM));
  EXPECT_EQ(read_all(err.reader), "") << "into a pipe";
  // Both children are gone, so the terminal reads to its end.
  const std::string on_screen = read_all(terminal.master);
  EXPECT_EQ(on_screen.find("rendering"), std::string::npos) << on_screen;
}

// ---------------------------------------------------------------------------------------------
// A texture of one's own: the texture options without --probe render one panel of it.

std::array<int, 4> swizzled(const std::uint8_t* c) { return {c[2], c[1], c[0], 255}; }

// 64 × 32 is too small for a label, so the panel is the whole picture: pixel (i, j) samples
// S = low + (high - low)(i + 0.5) / 64 and T likewise over 32 rows.
TEST_F(Demo, RendersOnePanelOfOnesOwnTextureOverTheRange) {
  write_quad(path("quad.png"));
  const std::string image = "--image '" + path("quad.png") + "' --size 64x32 ";
  const Outcome r = run(image + "--out '" + path("own.png") +
                        "' --kind complex --source uv --tiling none --mappings "
                        "blue,green,red,one --range 0,1");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("own.png"), picture), "");
  ASSERT_EQ(picture.width, 64);
  ASSERT_EQ(picture.height, 32);
  // Over [0, 1] S below 0.5 is column 0 and above it column 1, rows likewise.
  EXPECT_EQ(pixel(picture, 0, 0), swizzled(c00));
  EXPECT_EQ(pixel(picture, 31, 15), swizzled(c00));
  EXPECT_EQ(pixel(picture, 32, 0), swizzled(c10));
  EXPECT_EQ(pixel(picture, 0, 16), swizzled(c01));
  EXPECT_EQ(pixel(picture, 63, 31), swizzled(c11));
  EXPECT_NE(r.err.find("from 0 to 1"), std::string::npos) << "the legend: " << r.err;

  // The default range is the demo panels' [-0.5, 1.5]: under none, S = -0.4921875 is clear over
  // the dark square (0.4 × 255 = 102); S = 0.015625, T = 0.03125 is texel (0, 0).
  const Outcome simple =
      run(image + "--out '" + path("simple.png") + "' --kind simple --tiling none");
  ASSERT_EQ(simple.status, 0) << simple.err;
  ASSERT_EQ(texture_demo::read_png(path("simple.png"), picture), "");
  EXPECT_EQ(pixel(picture, 0, 0), (std::array<int, 4>{102, 102, 102, 255}));
  EXPECT_EQ(pixel(picture, 16, 8), opaque(c00));
  EXPECT_EQ(pixel(picture, 47, 23), opaque(c11));
  EXPECT_EQ(pixel(picture, 48, 8), (std::array<int, 4>{153, 153, 153, 255})) << "S above 1";
}

// The panel's input (S, T, 0) is the parameter, the point or the vector, whichever the texture
// reads; so uv, point and vector draw the same picture, and u (row 0 only) another.
TEST_F(Demo, FeedsThePanelsInputToEverySource) {
  std::vector<texture_demo::Bgra_Image> pictures;
  for (const char* source : {"uv", "point", "vector", "u"}) {
    const std::string out = path((std::string(source) + ".png").c_str());
    const Outcome r = run("--size 40x20 --kind complex --tiling mirror --source " +
                          std::string(source) + " --out '" + out + "'");
    ASSERT_EQ(r.status, 0) << source << ": " << r.err;
    pictures.emplace_back();
    ASSERT_EQ(texture_demo::read_png(out, pictures.back()), "") << source;
  }
  EXPECT_TRUE(pictures[0].texels == pictures[1].texels) << "point";
  EXPECT_TRUE(pictures[0].texels == pictures[2].texels) << "vector";
  EXPECT_FALSE(pictures[0].texels == pictures[3].texels) << "u";
}

// At the default size the one panel fills the picture inside a 4-pixel gap, its label in a strip
// of 124 rows along its bottom, as large as the font goes.
TEST_F(Demo, LabelsTheOwnPanelAcrossThePicture) {
  write_quad(path("quad.png"));
  const auto render = [&](const std::string& name, const std::string& options) {
    const Outcome r =
        run("--image '" + path("quad.png") + "' --out '" + path(name.c_str()) + "' " + options);
    EXPECT_EQ(r.status, 0) << r.err;
    texture_demo::Bgra_Image picture;
    EXPECT_EQ(texture_demo::read_png(path(name.c_str()), picture), "");
    return picture;
  };
  const texture_demo::Bgra_Image mirror = render("mirror.png", "--kind complex --tiling mirror");
  ASSERT_EQ(mirror.width, 1024);
  ASSERT_EQ(mirror.height, 512);
  const std::array<int, 4> gap{16, 16, 16, 255}, white{255, 255, 255, 255};
  for (const int x : {0, 3, 1020, 1023}) EXPECT_EQ(pixel(mirror, x, 200), gap) << "column " << x;
  for (const int y : {0, 3, 508, 511}) EXPECT_EQ(pixel(mirror, 500, y), gap) << "row " << y;
  for (const int x : {4, 255, 256, 511, 512, 767, 768}) {
    EXPECT_NE(pixel(mirror, x, 200), gap) << "no gaps of the eight panels at " << x;
  }
  const auto strip = [&](const texture_demo::Bgra_Image& picture) {
    std::vector<bool> text;
    for (int y = 508 - 124; y < 508; ++y) {
      for (int x = 4; x < 1020; ++x) text.push_back(pixel(picture, x, y) == white);
    }
    return text;
  };
  const std::vector<bool> label = strip(mirror);
  EXPECT_GT(std::count(label.begin(), label.end(), true), 2000);
  for (int x = 4; x < 1020; ++x) EXPECT_NE(pixel(mirror, x, 508 - 125), white) << x;
  // The label tells the textures apart.
  EXPECT_NE(strip(render("clamp.png", "--kind complex --tiling clamp")), label);
  EXPECT_NE(strip(render("simple.png", "--tiling mirror")), label);
}

// The picture is opaque, the checkerboard showing through where the texture is clear, so it is
// written as RGB: colour type 2 in the header.
TEST_F(Demo, WritesAnOpaquePictureAsRgb) {
  const Outcome r = run("--out '" + path("out.png") + "' --size 64x32");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = slurp(path("out.png"));
  ASSERT_GT(file.size(), 26u);
  EXPECT_EQ(file.compare(12, 4, "IHDR"), 0);
  EXPECT_EQ(int(std::uint8_t(file[24])), 8) << "bits a sample";
  EXPECT_EQ(int(std::uint8_t(file[25])), 2) << "RGB";
}

// The frame and the labels grow with the panel, limited only by the strip taking at most a
// quarter of it: one panel of 4096 × 1024 has a frame of 8 pixels, the font at 8 times its size,
// and a strip of 31 × 8 rows.
TEST_F(Demo, GrowsTheFrameAndTheLabelWithThePanel) {
  write_quad(path("quad.png"));
  const Outcome r = run("--image '" + path("quad.png") + "' --out '" + path("out.png") +
                        "' --size 4096x1024 --kind complex --tiling mirror");
  ASSERT_EQ(r.status, 0) << r.err;
  texture_demo::Bgra_Image picture;
  ASSERT_EQ(texture_demo::read_png(path("out.png"), picture), "");
  const std::array<int, 4> gap{16, 16, 16, 255}, white{255, 255, 255, 255};
  for (const int x : {0, 7, 4088, 4095}) EXPECT_EQ(pixel(picture, x, 300), gap) << "column " << x;
  for (const int x : {8, 4087}) EXPECT_NE(pixel(picture, x, 300), gap) << "column " << x;
  for (const int y : {0, 7, 1016, 1023}) EXPECT_EQ(pixel(picture, 300, y), gap) << "row " << y;
  int lit = 0;
  for (int y = 1016 - 248; y < 1016; ++y) {
    for (int x = 8; x < 4088; ++x) lit += pixel(picture, x, y) == white;
  }
  EXPECT_GT(lit, 64 * 100) << "text at 8 times the font's size";
  for (int x = 8; x < 4088; ++x) EXPECT_NE(pixel(picture, x, 1016 - 249), white) << x;
}

}  // namespace
