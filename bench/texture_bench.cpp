// Sampling speed against reference (b) of reference.h, thread scaling of `value`, and what the
// global reference lock costs handle churn. Ends with tables of the medians and ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference.h"
#include "textures.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using Complex_Data = OV_Complex_Image_Texture_Data;

// The same (s, t, r) in every argument, so that each coordinate source reads the same values.
struct Coordinates {
  OV_Parameter parameter;
  OV_Point point;
  OV_Vector vector;
};

constexpr std::size_t ring = 1 << 16;  // coordinates per set, cycled

std::vector<Coordinates> make_coordinates(int side, bool random) {
  std::vector<Coordinates> out(ring);
  std::mt19937 generator(12345);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (std::size_t i = 0; i < ring; ++i) {
    // In order: texel after texel along the rows, as a scanline renderer walks.
    const float s = random ? unit(generator) : float(i % std::size_t(side)) / float(side - 1);
    const float t = random ? unit(generator)
                           : float((i / std::size_t(side)) % std::size_t(side)) / float(side - 1);
    const float r = 0.5f;
    out[i] = {{s, t, r}, {s, t, r}, {s, t, r}};
  }
  return out;
}

struct Image_Set {
  OV_Shared_Image image;
  bench::Image_View view;
};

const Image_Set& image(int side) {
  static std::map<int, Image_Set> images;
  auto found = images.find(side);
  if (found == images.end()) {
    std::vector<std::uint8_t> texels(std::size_t(side) * std::size_t(side) * 4);
    std::mt19937 generator(7);
    for (std::uint8_t& byte : texels) byte = std::uint8_t(generator());
    OV_Shared_Image handle =
        OV_Shared_Image_Data::create(side, side, orvik5::pixel_format::bgra8, texels.data());
    const bench::Image_View view{handle->rows, handle->width, handle->height};
    found = images.emplace(side, Image_Set{handle, view}).first;
  }
  return found->second;
}

struct Subject {
  const char* name;
  int source;  // -1: the simple kind; else the complex kind's coordinate source
};

const Subject subjects[] = {{"simple", -1},     {"complex_u", 0},     {"complex_uv", 1},
                            {"complex_uvw", 2}, {"complex_point", 4}, {"complex_vector", 8}};

// A texture of the subject's kind on `image`, with `mode` on every axis (pass-through, or the
// host's default, repeat), and for the complex kind the mappings red, green, blue, alpha.
OV_Texture make_texture(const Subject& subject, const OV_Shared_Image& image,
                        OV_Tiling_Mode mode = OV_Tiling_Mode::none) {
  texture_test::Texture_Description description;
  description.complex = subject.source >= 0;
  if (description.complex) description.source = std::uint32_t(subject.source);
  description.tiling = {mode, mode, mode};
  return texture_test::make_texture(description, image);
}

enum class Implementation { value, value_repeat, reference };

void sample(benchmark::State& state, Subject subject, int side, bool random,
            Implementation implementation) {
  const Image_Set& images = image(side);
  const std::vector<Coordinates> coordinates = make_coordinates(side, random);
  const OV_Texture texture =
      make_texture(subject, images.image,
                   implementation == Implementation::value_repeat ? OV_Tiling_Mode::repeat
                                                                  : OV_Tiling_Mode::none);
  const std::unique_ptr<bench::Reference_Texture> reference =
      bench::make_reference(images.image, subject.source);
  const OV_Texture_Data& data = *texture.get();
  std::size_t i = 0;
  if (implementation == Implementation::reference) {
    for (auto _ : state) {
      const Coordinates& c = coordinates[i++ & (ring - 1)];
      benchmark::DoNotOptimize(reference->value(&c.parameter, &c.point, &c.vector, nullptr));
    }
  } else {
    for (auto _ : state) {
      const Coordinates& c = coordinates[i++ & (ring - 1)];
      benchmark::DoNotOptimize(data.value(&c.parameter, &c.point, &c.vector, nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// One texture sampled by every thread at once: `value` takes no lock.
void scaling(benchmark::State& state, Subject subject) {
  static OV_Texture shared;
  static std::vector<Coordinates> coordinates;
  if (state.thread_index() == 0) {
    shared = make_texture(subject, image(64).image);
    coordinates = make_coordinates(64, true);
  }
  // Google Benchmark starts the threads' timing together, after this setup.
  std::size_t i = std::size_t(state.thread_index()) * 7919;
  for (auto _ : state) {
    const Coordinates& c = coordinates[i++ & (ring - 1)];
    benchmark::DoNotOptimize(shared->value(&c.parameter, &c.point, &c.vector, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
}

// The same with reference (a): how far the machine itself scales, with no library call at all.
void scaling_inline(benchmark::State& state) {
  static std::vector<Coordinates> coordinates;
  if (state.thread_index() == 0) coordinates = make_coordinates(64, true);
  const bench::Image_View& view = image(64).view;
  std::size_t i = std::size_t(state.thread_index()) * 7919;
  for (auto _ : state) {
    const Coordinates& c = coordinates[i++ & (ring - 1)];
    benchmark::DoNotOptimize(
        bench::sample_inline(view, c.parameter.u, c.parameter.v, c.parameter.w));
  }
  state.SetItemsProcessed(state.iterations());
}

// Handle churn on one texture: each copy and release takes the global reference lock.
void copy_release(benchmark::State& state) {
  static OV_Simple_Image_Texture texture;
  for (auto _ : state) {
    OV_Texture copy = texture;
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// clone takes the number lock, shares two images (the base image here), and the release deletes.
void clone_release(benchmark::State& state) {
  static OV_Simple_Image_Texture texture;
  if (state.thread_index() == 0) texture.data()->base_image_ref = image(64).image;
  for (auto _ : state) {
    OV_Texture copy;
    copy.attach(texture->clone());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations());
}

// Collects each run's time per item and, at the end, prints the ratio table.
class Ratio_Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      // Real time per item; for threaded runs the wall time over all threads' items.
      const double ns = run.GetAdjustedRealTime();
      if (run.threads > 1 || run.run_name.function_name.rfind("scaling/", 0) == 0 ||
          run.run_name.function_name.rfind("churn/", 0) == 0) {
        items_per_second_[{run.run_name.function_name, int(run.threads)}] = ns > 0 ? 1e9 / ns : 0;
      } else {
        times_[run.run_name.function_name] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    std::printf("\nmedians of the repetitions, ns per sample; (b) the reference\n");
    std::printf("%-16s %-5s %-5s %9s %9s %9s %11s %12s\n", "subject", "image", "order", "value",
                "(b)", "value/(b)", "repeat", "repeat/(b)");
    for (const Subject& subject : subjects) {
      for (const char* size : {"L1", "big"}) {
        for (const char* order : {"walk", "jump"}) {
          const std::string key = std::string(subject.name) + "/" + size + "/" + order;
          const auto t = [&](const char* what) {
            const auto found = times_.find(std::string(what) + "/" + key);
            return found == times_.end() ? 0.0 : found->second;
          };
          const double value = t("value"), b = t("b"), repeat = t("repeat");
          if (value == 0 || b == 0 || repeat == 0) continue;
          std::printf("%-16s %-5s %-5s %9.2f %9.2f %9.2f %11.2f %12.2f\n", subject.name, size,
                      order, value, b, value / b, repeat, repeat / b);
        }
      }
    }
    std::printf("\nmedian time of the repetitions, as a rate\n%-30s %9s %14s %10s\n", "benchmark",
                "threads", "per second", "per core");
    for (const auto& [key, rate] : items_per_second_) {
      const auto single = items_per_second_.find({key.first, 1});
      const double efficiency = single == items_per_second_.end() || single->second == 0
                                    ? 0
                                    : rate / (key.second * single->second);
      std::printf("%-30s %9d %14.3e %10.2f\n", key.first.c_str(), key.second, rate, efficiency);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::pair<std::string, int>, double> items_per_second_;  // by name and threads
};

void register_all() {
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  for (const Subject& subject : subjects) {
    for (const auto& [size_name, side] : {std::pair{"L1", 64}, std::pair{"big", 4096}}) {
      for (const auto& [order, random] : {std::pair{"walk", false}, std::pair{"jump", true}}) {
        const std::string key = std::string(subject.name) + "/" + size_name + "/" + order;
        for (const auto& [prefix, implementation] :
             {std::pair{"value/", Implementation::value},
              std::pair{"repeat/", Implementation::value_repeat},
              std::pair{"b/", Implementation::reference}}) {
          benchmark::RegisterBenchmark((prefix + key).c_str(), sample, subject, side, random,
                                       implementation);
        }
      }
    }
  }
  image(64);  // made before any thread needs it
  for (const Subject& subject : {subjects[0], subjects[4], Subject{"inline_reference", -2}}) {
    auto* b = subject.source == -2
                  ? benchmark::RegisterBenchmark("scaling/inline_reference", scaling_inline)
                  : benchmark::RegisterBenchmark((std::string("scaling/") + subject.name).c_str(),
                                                 scaling, subject);
    for (int n = 1; n <= cores; n *= 2) b->Threads(n);
    if ((cores & (cores - 1)) != 0) b->Threads(cores);
    b->UseRealTime();
  }
  for (auto* b : {benchmark::RegisterBenchmark("churn/copy_release", copy_release),
                  benchmark::RegisterBenchmark("churn/clone_release", clone_release)}) {
    for (int n = 1; n <= cores; n *= 2) b->Threads(n);
    if ((cores & (cores - 1)) != 0) b->Threads(cores);
    b->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // Repetitions of different benchmarks run interleaved, so that a disturbance of the shared
  // machine does not fall on every repetition of one of them. The command line may override.
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=31";
  char min_time[] = "--benchmark_min_time=0.05";
  arguments.insert(arguments.begin() + 1, {interleave, repetitions, min_time});
  int count = int(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  Ratio_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
