// The demo's picture end to end, from sampling to a complete file, at 16384 × 16384: the banded
// writer of png_writer.h on 1 to 15 threads against the way the demo wrote before it, the whole
// picture rendered on 15 threads and then handed to libpng, which filters and compresses it on
// one. Both write through Output_File, so both end in fsync and rename.
//
//   ./run.sh bench --benchmark_filter='^writer/'
//
// And the writer near the compressor's limit, on the demo's own picture at 16384²: the demo end to
// end (render, filters, deflate, the file) against pigz compressing the demo's filtered rows
// (the inflated IDAT data, 805 MB) into a zlib stream, with no rendering at all, on N threads
// each; and the writer alone, from the demo's pixels in memory, to the same bytes as the demo's.
// CPU time is the programs' (or the writer's threads'), from getrusage. Pin the cores:
//
//   taskset -c 1-8 build/release/bench/texture_bench
//     --benchmark_filter='^writer/(demo|pigz|demo_pixels)/threads:8/'
//
// pigz is not one of the project's packages: without it, its benchmarks say so and are skipped.
// The demo's pixels take 1 GiB of memory, its filtered rows 805 MB in the scratch folder.
//
// texture_bench's main runs repetitions interleaved; each of these has five of one iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "composite.h"
#include "png_writer.h"
#include "safe_output.h"
#include "scratch_folder.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

constexpr int side = 16384;

// A picture like the demo's: eight panels, the simple kind under repeat, clamp, mirror and none
// above, the complex kind with swizzles below, u and v from -0.5 to 1.5 in each, over a
// checkerboard, of an image of coloured cells with dark lines and an alpha ramp.
class Scene {
 public:
  Scene() {
    constexpr int size = 256, cell = 32;
    std::vector<std::uint8_t> texels(size * size * 4);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        std::uint8_t* t = &texels[std::size_t(y * size + x) * 4];
        const bool line = x % cell == 0 || y % cell == 0;
        t[0] = std::uint8_t(line ? 24 : 230 - (x / cell + y / cell) * 13);
        t[1] = std::uint8_t(line ? 24 : 40 + y / cell * 30);
        t[2] = std::uint8_t(line ? 24 : 40 + x / cell * 30);
        t[3] = std::uint8_t(y < size * 3 / 4 ? 255 : 255 - x);
      }
    }
    image_ = OV_Shared_Image_Data::create(size, size, orvik5::pixel_format::bgra8, texels.data());
    using M = OV_Channel_Mapping;
    using T = OV_Tiling_Mode;
    using Data = OV_Complex_Image_Texture_Data;
    for (const T mode : {T::repeat, T::clamp, T::mirror, T::none}) {
      OV_Simple_Image_Texture texture;
      texture.data()->base_image_ref = image_;
      texture.data()->tiling_modes = {mode, mode, mode};
      panels_.push_back(texture);
    }
    const struct {
      std::uint32_t source;
      T mode;
      std::array<M, 4> mappings;
    } complex[] = {{Data::parameter_uv, T::repeat, {M::blue, M::green, M::red, M::one}},
                   {Data::parameter_uv, T::clamp, {M::red, M::green, M::blue, M::one}},
                   {Data::parameter_uvw, T::mirror, {M::green, M::green, M::green, M::alpha}},
                   {Data::parameter_u, T::none, {M::red, M::green, M::blue, M::alpha}}};
    for (const auto& c : complex) {
      OV_Complex_Image_Texture texture;
      texture.data()->base_image_ref = image_;
      texture.data()->coordinate_source = c.source;
      texture.data()->tiling_modes = {c.mode, c.mode, c.mode};
      texture.data()->channel_mappings = c.mappings;
      panels_.push_back(texture);
    }
  }

  // Rows [first, first + count) of a width × height picture, RGBA.
  void rows(int width, int height, int first, int count, std::uint8_t* out) const {
    for (int y = first; y < first + count; ++y) {
      const int row = y * 2 / height, y0 = int(std::int64_t(height) * row / 2);
      const int h = int(std::int64_t(height) * (row + 1) / 2) - y0;
      for (int x = 0; x < width; ++x, out += 4) {
        const int column = x * 4 / width, x0 = int(std::int64_t(width) * column / 4);
        const int w = int(std::int64_t(width) * (column + 1) / 4) - x0;
        const OV_Parameter p{-0.5f + 2.0f * (float(x - x0) + 0.5f) / float(w),
                             -0.5f + 2.0f * (float(y - y0) + 0.5f) / float(h), 0.0f};
        texture_demo::composite(
            panels_[std::size_t(row * 4 + column)]->value(&p, nullptr, nullptr, nullptr), x, y,
            out);
      }
    }
  }

 private:
  OV_Shared_Image image_;
  std::vector<OV_Texture> panels_;
};

const Scene& scene() {
  static const Scene made;
  return made;
}

std::string scratch_file() {
  return (bench::scratch_folder("writer_bench") / "picture.png").string();
}

// The writer as it was: libpng's defaults, one zlib stream on the calling thread.
std::string write_with_libpng(const std::string& path, int width, int height,
                              const std::vector<std::uint8_t>& pixels) {
  texture_demo::Output_File file;
  if (std::string error = file.open(path); !error.empty()) return error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[std::size_t(y)] = &pixels[std::size_t(y) * width * 4];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "libpng failed";
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* out = static_cast<texture_demo::Output_File*>(png_get_io_ptr(p));
        if (!out->write(data, size).empty()) png_error(p, "write error");
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.commit();
}

void finish(benchmark::State& state, const std::string& path) {
  state.SetItemsProcessed(std::int64_t(state.iterations()) * side * side);
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}

// The picture rendered whole on `threads` threads, then libpng.
void whole_then_libpng(benchmark::State& state) {
  const int threads = int(state.range(0));
  const std::string path = scratch_file();
  scene();
  for (auto _ : state) {
    std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        const int first = int(std::int64_t(side) * i / threads);
        const int last = int(std::int64_t(side) * (i + 1) / threads);
        scene().rows(side, side, first, last - first, &pixels[std::size_t(first) * side * 4]);
      });
    }
    for (std::thread& thread : pool) thread.join();
    if (const std::string error = write_with_libpng(path, side, side, pixels); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  finish(state, path);
}

// Bands rendered, filtered and compressed on `threads` threads, written as they are done.
void banded(benchmark::State& state) {
  const int threads = int(state.range(0));
  const std::string path = scratch_file();
  scene();
  for (auto _ : state) {
    const std::string error = texture_demo::write_png(
        path, side, side, threads, [](int first, int count, std::vector<std::uint8_t>& rgba) {
          scene().rows(side, side, first, count, rgba.data());
        });
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  finish(state, path);
}

// ---------------------------------------------------------------------------------------------
// The demo's picture against pigz.

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs `arguments` (the program first, looked up on PATH) with standard output into `out`;
// whether it ran and exited with status 0.
bool run(std::vector<std::string> arguments, const std::string& out) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo's picture at side², made once by the demo itself: the file, its pixels (RGBA) and its
// filtered rows (the IDAT data inflated) in a file of their own for pigz.
struct Demo_Picture {
  std::string png, filtered_rows, error;
  std::string bytes;  // of the PNG
  std::vector<std::uint8_t> rgba;
};

std::string inflate_idat(const std::string& png, const std::string& out) {
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return "cannot write " + out;
  z_stream z{};
  inflateInit(&z);
  std::vector<std::uint8_t> buffer(std::size_t(1) << 20);
  int result = Z_OK;
  for (std::size_t at = 8; at + 12 <= png.size() && result == Z_OK;) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(png[at + i])); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (png.compare(at + 4, 4, "IDAT") == 0) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(&png[at + 8]));
      z.avail_in = length;
      while (z.avail_in > 0 && result == Z_OK) {
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        result = inflate(&z, Z_NO_FLUSH);
        std::fwrite(buffer.data(), 1, buffer.size() - z.avail_out, file);
      }
    }
    at += 12 + std::size_t(length);
  }
  inflateEnd(&z);
  return std::fclose(file) == 0 && result == Z_STREAM_END ? "" : "cannot inflate the demo's IDAT";
}

Demo_Picture make_demo_picture() {
  Demo_Picture p;
  const std::filesystem::path& dir = bench::scratch_folder("writer_bench");
  p.png = (dir / "demo.png").string();
  p.filtered_rows = (dir / "filtered_rows").string();
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  if (!run({ORVIK5_TEXTURE_DEMO_PATH, "--size", size, "--quiet", "--out", p.png}, "/dev/null")) {
    p.error = "the demo failed";
    return p;
  }
  p.bytes = slurp(p.png);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  p.rgba.resize(std::size_t(side) * side * 4);
  if (!png_image_begin_read_from_file(&image, p.png.c_str()) ||
      (image.format = PNG_FORMAT_RGBA,
       !png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr))) {
    p.error = "libpng cannot read the demo's picture";
    return p;
  }
  p.error = inflate_idat(p.bytes, p.filtered_rows);
  return p;
}

const Demo_Picture& demo_picture() {
  static const Demo_Picture made = make_demo_picture();
  return made;
}

// The demo end to end on `threads` threads.
void demo(benchmark::State& state) {
  const Demo_Picture& picture = demo_picture();
  if (!picture.error.empty()) {
    state.SkipWithError(picture.error.c_str());
    return;
  }
  const std::string out = scratch_file(), size = std::to_string(side) + "x" + std::to_string(side);
  const std::string threads = std::to_string(state.range(0));
  const double cpu = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!run({ORVIK5_TEXTURE_DEMO_PATH, "--size", size, "--threads", threads, "--quiet", "--out",
              out},
             "/dev/null")) {
      state.SkipWithError("the demo failed");
      return;
    }
  }
  state.counters["cpu_s"] = cpu_seconds(RUSAGE_CHILDREN) - cpu;
  finish(state, out);
}

// pigz -6 (zlib's level 6, its default strategy, blocks of 128 KiB each primed with the 32 KiB
// before it) on the demo's filtered rows, into a zlib stream.
void pigz(benchmark::State& state) {
  const Demo_Picture& picture = demo_picture();
  if (!picture.error.empty()) {
    state.SkipWithError(picture.error.c_str());
    return;
  }
  const std::string out = scratch_file() + ".zz", threads = std::to_string(state.range(0));
  const double cpu = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!run({"pigz", "-6", "-p", threads, "-z", "-c", picture.filtered_rows}, out)) {
      state.SkipWithError("pigz failed or is not installed");
      return;
    }
  }
  state.counters["cpu_s"] = cpu_seconds(RUSAGE_CHILDREN) - cpu;
  finish(state, out);
}

// The writer alone on `threads` threads, from the demo's pixels in memory: the demo's own file.
void demo_pixels(benchmark::State& state) {
  const Demo_Picture& picture = demo_picture();
  if (!picture.error.empty()) {
    state.SkipWithError(picture.error.c_str());
    return;
  }
  const std::string out = scratch_file();
  const double cpu = cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    const std::string error = texture_demo::write_png(
        out, side, side, int(state.range(0)),
        [&](int first, int, std::vector<std::uint8_t>& rgba) {
          std::memcpy(rgba.data(), &picture.rgba[std::size_t(first) * side * 4], rgba.size());
        },
        {}, texture_demo::Colour::rgb);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["cpu_s"] = cpu_seconds(RUSAGE_SELF) - cpu;
  if (slurp(out) != picture.bytes) state.SkipWithError("not the demo's bytes");
  finish(state, out);
}

// The scene is made on first use, on the benchmark's thread, before any thread of its own.
const bool registered = [] {
  auto* reference = benchmark::RegisterBenchmark("writer/whole_then_libpng", whole_then_libpng);
  reference->Arg(15);
  auto* streamed = benchmark::RegisterBenchmark("writer/banded", banded);
  for (const int threads : {1, 2, 4, 8, 15}) streamed->Arg(threads);
  auto* demo_end_to_end = benchmark::RegisterBenchmark("writer/demo", demo);
  auto* pigz_alone = benchmark::RegisterBenchmark("writer/pigz", pigz);
  auto* writer_alone = benchmark::RegisterBenchmark("writer/demo_pixels", demo_pixels);
  for (auto* b : {demo_end_to_end, pigz_alone, writer_alone}) b->Arg(4)->Arg(8);
  for (auto* b : {reference, streamed, demo_end_to_end, pigz_alone, writer_alone}) {
    b->ArgName("threads")->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
