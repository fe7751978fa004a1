// The probe for many samples, end to end: `texture_demo --probe -` reads a file of samples on
// standard input and writes its explanations into a file, as text blocks and as JSON Lines. Each
// iteration is one run of the demo, its start included; items are samples.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "scratch_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// `count` samples S,T[,R], most of them inside the texture's [-0.5, 1.5] and some rejected:
// the same file for every run.
std::string samples_file(long count) {
  const fs::path path = bench::scratch_folder("probe_bench") / ("samples_" + std::to_string(count));
  if (fs::exists(path)) return path.string();
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> coordinate(-0.5f, 1.5f);
  std::FILE* file = std::fopen(path.c_str(), "wx");
  if (!file) {
    std::perror("probe_bench: samples");
    std::exit(1);
  }
  for (long i = 0; i < count; ++i) {
    if (i % 3 == 0) {
      std::fprintf(file, "%.9g,%.9g,%.9g\n", coordinate(random), coordinate(random),
                   coordinate(random));
    } else {
      std::fprintf(file, "%.9g,%.9g\n", coordinate(random), coordinate(random));
    }
  }
  std::fclose(file);
  return path.string();
}

// One run of the demo, standard input from `in`, standard output into `out`; its exit status.
int run_demo(const std::vector<std::string>& arguments, const std::string& in,
             const std::string& out) {
  std::vector<char*> argv;
  std::string program = ORVIK5_TEXTURE_DEMO_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void probe(benchmark::State& state, bool json) {
  const long count = long(state.range(0));
  const std::string in = samples_file(count);
  const std::string out = (bench::scratch_folder("probe_bench") / "explanations").string();
  std::vector<std::string> arguments = {"--probe",  "-",  "--kind",     "complex",
                                        "--source", "uv", "--mappings", "blue,green,red,one"};
  if (json) arguments.push_back("--json");
  for (auto _ : state) {
    if (run_demo(arguments, in, out) != 0) {
      state.SkipWithError("the demo failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["bytes_per_sample"] = double(fs::file_size(out)) / double(count);
}

BENCHMARK_CAPTURE(probe, text, false)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK_CAPTURE(probe, json, true)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
