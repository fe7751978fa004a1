// texture_demo: renders one picture that shows what the two image-texture kinds do, using the
// module through its public interface, or explains how a texture decides one sample (--probe).
//
// The picture is a 4 × 2 grid of panels over a checkerboard, so that transparency shows:
//   top row, the simple kind, (u, v) running over [-0.5, 1.5] under repeat, clamp, mirror and
//   none (coordinates outside [0, 1] give transparent black);
//   bottom row, the complex kind: a swizzle of the parameter (blue, green, red, one), a solid
//   texture on a sphere (coordinates from the point), a mirror sphere that looks the image up by
//   its reflection direction (coordinates from the vector), and a broadcast of green from the
//   whole parameter under mirror tiling.
// With --kind, --source, --tiling, --mappings or --range it renders one panel instead, of the
// texture those describe, its input (S, T) running over the range across and down.
// When the panels are large enough to hold them, each has its label drawn into a strip along its
// bottom edge, and a thin gap separates the panels.
#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module_version.h"
#include "picture.h"
#include "png_reader.h"
#include "png_writer.h"
#include "probe.h"
#include "progress.h"
#include "safe_output.h"
#include "toolkit/texture/complex_image_texture.h"
#include "toolkit/texture/simple_image_texture.h"

namespace {

using texture_demo::Bgra_Image;
using texture_demo::Layout;
using texture_demo::Panel;

constexpr int max_output_side = texture_demo::max_png_side;
constexpr int max_threads = 256;
constexpr unsigned default_threads_at_most = 64;

struct Options {
  std::string image;  // empty: the built-in grid
  std::string out = "texture_demo.png";
  int width = 1024;
  int height = 512;
  int threads = 0;  // 0: one per core, at most default_threads_at_most
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool verbose = false;
  bool probe = false;
  texture_demo::Probe_Request request;
  float low = -0.5f, high = 1.5f;  // the range of S and T over a panel of one's own texture
  std::string picture_option;      // the first option given that only a render uses
  std::string probe_option;        // the first option given that only a probe uses
  std::string complex_option;      // the first option given that only the complex kind uses
  std::string texture_option;      // the first option given that describes a texture of one's own
};

void print_help() {
  std::printf(
      "usage: texture_demo [options] [texture options]\n"
      "       texture_demo --probe S,T[,R] [texture options] [--json]\n"
      "       texture_demo --probe - [texture options] [--json] < samples\n"
      "Renders the simple and complex image textures side by side into a PNG, or\n"
      "one texture that the texture options describe, or explains how a texture\n"
      "decides a sample. An option's value follows it, or follows '='\n"
      "(--size=64x64); a long option may be shortened; -- ends the options.\n\n"
      "  --image FILE.png  texture image: grey of 1 to 16 bits, grey-alpha, RGB,\n"
      "                    RGBA or palette, at most 2^26 texels; - or a pipe is\n"
      "                    read as it comes; default: a built-in coloured grid\n"
      "  --out FILE.png    output picture (default texture_demo.png): a new file or\n"
      "                    a regular file you may write; a symbolic link is\n"
      "                    followed; /dev/null takes it and keeps nothing; - writes\n"
      "                    it to standard output, which must not be a terminal\n"
      "  --size WxH        output size in pixels, each side from 4 to %d\n"
      "                    (default 1024x512)\n"
      "  --threads N       render and compress on N threads, from 1 to %d\n"
      "                    (default: one per core this process may use, at most\n"
      "                    %d); fewer where the writer would need more than %d MiB\n"
      "                    for them (at width 65535, at most %d); the picture is\n"
      "                    the same\n"
      "  --quiet           no progress bar (it shows on a terminal for renders over\n"
      "                    a second), no legend, and no line naming the file\n"
      "                    written\n"
      "  --version         print the texture module's file and product versions;\n"
      "                    with --verbose, the module's whole version record\n"
      "  -h, --help        print this help\n\n"
      "The picture is an opaque RGB PNG: where the texture is transparent, a\n"
      "checkerboard of two greys shows through. Each pixel samples the texture at\n"
      "its centre. The legend, on standard error, says what each panel shows.\n\n"
      "Texture options: any of them renders one panel of that texture instead of\n"
      "the eight, or, with --probe, describes the texture probed:\n"
      "  --kind K          simple (default) or complex\n"
      "  --source SRC      complex kind: u, uv (default), uvw, point, vector or a\n"
      "                    code\n"
      "  --tiling M[,M,M]  tiling of s, t and r: none, repeat (default), clamp,\n"
      "                    mirror or a code; one mode stands for all three\n"
      "  --mappings M,M,M,M\n"
      "                    complex kind: the mappings of red, green, blue and alpha\n"
      "                    (default red,green,blue,alpha): zero, one, red, green,\n"
      "                    blue, alpha, luminance, inverse_red, inverse_green,\n"
      "                    inverse_blue, inverse_alpha or a code\n"
      "  --range LOW,HIGH  the panel's S and T run from LOW to HIGH across and\n"
      "                    down, R is 0 (default -0.5,1.5); not with --probe\n\n"
      "Probe, with the same --image:\n"
      "  --probe S,T[,R]   the sample's input: the parameter (u, v, w), or the\n"
      "                    point or vector for those sources; R is 0 unless given.\n"
      "                    Decimal or hex floats, inf, nan, -0, spaces around\n"
      "                    them; a decimal beyond the float range is marked as\n"
      "                    overflowed to infinity or underflowed to zero\n"
      "  --probe -         one sample S,T[,R] a line from standard input, each\n"
      "                    explained in turn, as soon as it is read; CRLF line\n"
      "                    ends are taken, blank lines and lines starting with #\n"
      "                    are skipped; a bad line gets an error naming its line\n"
      "                    number and is skipped, and the rest go on\n"
      "  --json            print each explanation as one JSON object on one line\n\n"
      "Exit status:\n"
      "  0      done: the picture is complete under its name (from then on\n"
      "         nothing, not even a signal, changes the status), or each sample\n"
      "         was explained\n"
      "  1      an error, told in one line: bad options or input, a file that\n"
      "         could not be read or written, memory that ran out, a bad line\n"
      "         for --probe -; an existing output file is left as it was\n"
      "  2      the probe's steps disagreed with the colour the texture gave\n"
      "  128+N  stopped by signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT) before\n"
      "         the picture was complete: its temporary file is removed, an\n"
      "         existing output left as it was\n",
      max_output_side, max_threads, int(default_threads_at_most),
      int(texture_demo::writer_memory_bytes >> 20),
      texture_demo::writer_threads(max_output_side, max_output_side, max_threads));
}

using texture_demo::shown_text;

// The cores this process may run on: those of its CPU mask (taskset, cgroups' cpusets), or all
// of the machine's where the mask cannot be read.
unsigned usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) {
    return unsigned(CPU_COUNT(&mask));
  }
  return std::thread::hardware_concurrency();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "texture_demo: %s\n", message.c_str());
  std::exit(1);
}

// The shortest decimal that reads back as the same float.
std::string shortest(float x) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// A decimal number of digits only (no sign, no spaces) from 1 to `most`; false otherwise.
bool parse_count(const std::string& text, int most, int& count) {
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > most) return false;
  count = int(value);
  return true;
}

// LOW,HIGH: finite, LOW below HIGH, and HIGH - LOW finite too.
bool parse_range(const std::string& text, float& low, float& high) {
  texture_demo::Sample sample;
  if (text.find(',') != text.rfind(',') || !texture_demo::parse_coordinates(text, sample)) {
    return false;
  }
  const float l = sample.input[0], h = sample.input[1];
  if (!std::isfinite(l) || !std::isfinite(h) || !(l < h) || !std::isfinite(h - l)) return false;
  low = l;
  high = h;
  return true;
}

bool parse_size(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  int w, h;
  if (!parse_count(text.substr(0, x), max_output_side, w) ||
      !parse_count(text.substr(x + 1), max_output_side, h) || w < 4 || h < 4) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

// The options, for getopt_long, in the order of `Option`: each long option's code is its index
// plus `first_code`.
enum class Option {
  help,
  version,
  verbose,
  image,
  out,
  size,
  threads,
  quiet,
  probe,
  range,
  kind,
  source,
  tiling,
  mappings,
  json,
};
struct Option_Name {
  const char* name;
  bool takes_value;
};
constexpr Option_Name option_names[] = {
    {"help", false}, {"version", false}, {"verbose", false}, {"image", true},    {"out", true},
    {"size", true},  {"threads", true},  {"quiet", false},   {"probe", true},    {"range", true},
    {"kind", true},  {"source", true},   {"tiling", true},   {"mappings", true}, {"json", false}};
constexpr int first_code = 256;
constexpr std::size_t option_count = sizeof option_names / sizeof option_names[0];
static_assert(std::size_t(Option::json) + 1 == option_count, "a name for every Option");

// Reads every option first: --help and --version then act alike wherever they stand, and any
// error wins over them. Options are getopt_long's: "--size 64x64" or "--size=64x64", -h for
// --help, "--" ends them; the demo takes no other arguments.
Options parse(int argc, char** argv) {
  Options options;
  const auto note = [](std::string& first, const std::string& option) {
    if (first.empty()) first = option;
  };
  std::vector<option> longs;
  for (std::size_t i = 0; i < option_count; ++i) {
    longs.push_back({option_names[i].name,
                     option_names[i].takes_value ? required_argument : no_argument, nullptr,
                     first_code + int(i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  bool given[option_count] = {};
  opterr = 0;  // the messages are ours
  for (;;) {
    const int code = getopt_long(argc, argv, ":h", longs.data(), nullptr);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      const int which = optopt - first_code;
      if (code == ':' && which >= 0 && std::size_t(which) < option_count) {
        fail(std::string("option --") + option_names[which].name + " needs a value");
      }
      if (which >= 0 && std::size_t(which) < option_count) {
        fail(std::string("option --") + option_names[which].name + " takes no value");
      }
      const std::string text =
          optopt > 0 && optopt < first_code ? std::string("-") + char(optopt) : argv[optind - 1];
      const std::string given = text.substr(0, text.find('='));
      // getopt_long takes any unambiguous start of a long option: one that starts two or more is
      // named with them.
      if (given.size() > 2 && given.compare(0, 2, "--") == 0) {
        std::string candidates;
        int count = 0;
        for (const Option_Name& o : option_names) {
          if (std::string(o.name).compare(0, given.size() - 2, given, 2) == 0) {
            candidates += std::string(count++ ? ", --" : "--") + o.name;
          }
        }
        if (count > 1) {
          fail("option " + shown_text(given) + " is ambiguous: it may be " + candidates +
               " (see --help)");
        }
      }
      fail("unknown option " + shown_text(given) + " (see --help)");
    }
    const std::size_t index =
        code == 'h' ? std::size_t(Option::help) : std::size_t(code - first_code);
    const std::string arg = std::string("--") + option_names[index].name;
    if (given[index]) fail(arg + " is given twice");
    given[index] = true;
    const std::string value = option_names[index].takes_value ? optarg : "";
    switch (Option(index)) {
      case Option::help:
        options.help = true;
        break;
      case Option::version:
        options.version = true;
        break;
      case Option::verbose:
        options.verbose = true;
        break;
      case Option::image:
        options.image = value;
        if (options.image.empty()) fail("--image needs a file name");
        break;
      case Option::out:
        options.out = value;
        if (options.out.empty()) fail("--out needs a file name");
        note(options.picture_option, arg);
        break;
      case Option::size:
        if (!parse_size(value, options.width, options.height)) {
          fail("--size wants WxH with each side from 4 to " + std::to_string(max_output_side) +
               ", got " + shown_text(value));
        }
        note(options.picture_option, arg);
        break;
      case Option::threads:
        if (!parse_count(value, max_threads, options.threads)) {
          fail("--threads wants a number from 1 to " + std::to_string(max_threads) + ", got " +
               shown_text(value));
        }
        note(options.picture_option, arg);
        break;
      case Option::quiet:
        options.quiet = true;
        break;
      case Option::probe:
        if (value == "-") {
          options.request.from_input = true;
        } else if (!texture_demo::parse_sample(value, options.request.sample)) {
          fail("--probe wants S,T or S,T,R, each a number, or -, got " + shown_text(value));
        }
        options.probe = true;
        break;
      case Option::range:
        if (!parse_range(value, options.low, options.high)) {
          fail("--range wants LOW,HIGH, two finite numbers with LOW below HIGH, got " +
               shown_text(value));
        }
        note(options.picture_option, arg);
        note(options.texture_option, arg);
        break;
      case Option::kind:
        if (value != "simple" && value != "complex") {
          fail("--kind wants simple or complex, got " + shown_text(value));
        }
        options.request.texture.complex = value == "complex";
        note(options.texture_option, arg);
        break;
      case Option::source:
        if (!texture_demo::parse_source(value, options.request.texture.source)) {
          fail("--source wants u, uv, uvw, point, vector or a code, got " + shown_text(value));
        }
        note(options.texture_option, arg);
        note(options.complex_option, arg);
        break;
      case Option::tiling:
        if (!texture_demo::parse_tiling(value, options.request.texture.tiling)) {
          fail("--tiling wants one or three of none, repeat, clamp, mirror or a code, got " +
               shown_text(value));
        }
        note(options.texture_option, arg);
        break;
      case Option::mappings:
        if (!texture_demo::parse_mappings(value, options.request.texture.mappings)) {
          fail("--mappings wants four mappings (see --help), got " + shown_text(value));
        }
        note(options.texture_option, arg);
        note(options.complex_option, arg);
        break;
      case Option::json:
        options.request.json = true;
        note(options.probe_option, arg);
        break;
    }
  }
  if (optind < argc) {
    fail("unexpected argument " + shown_text(argv[optind]) + " (see --help)");
  }
  if (options.help) return options;
  if (options.verbose && !options.version) fail("--verbose goes with --version");
  if (options.version) return options;
  if (!options.request.texture.complex && !options.complex_option.empty()) {
    fail(options.complex_option + " goes with --kind complex");
  }
  if (!options.probe && !options.probe_option.empty()) {
    fail(options.probe_option + " goes with --probe");
  }
  if (options.probe && options.request.from_input &&
      options.image == texture_demo::standard_input) {
    fail("--image - and --probe - cannot both read standard input");
  }
  if (options.probe && !options.picture_option.empty()) {
    fail(options.picture_option + " has no use with --probe, which writes no picture");
  }
  return options;
}

// One line: the program and the module's versions; with `verbose`, the whole record after it.
void print_version(bool verbose) {
  const texture_demo::Module_Version version = texture_demo::read_module_version();
  if (!version.error.empty()) fail("no version record: " + version.error);
  const auto entry = [&](const char* key) {
    for (const auto& [name, text] : version.entries) {
      if (name == key) return text;
    }
    return std::string("unknown");
  };
  std::printf("texture_demo: texture module file version %s, product version %s (%s)\n",
              entry("FileVersion").c_str(), entry("ProductVersion").c_str(),
              texture_demo::quoted(version.path).c_str());
  if (!verbose) return;
  std::printf("\nthe module's version record:\n");
  for (const auto& [key, text] : version.entries) {
    std::printf("  %-16s %s\n", key.c_str(), text.c_str());
  }
}

// One panel of the user's own texture, S and T over [low, high].
std::vector<Panel> own_panel(const texture_demo::Texture_Description& description,
                             const OV_Shared_Image& image, float low, float high) {
  Panel own = texture_demo::make_panel("the panel", description, image,
                                       texture_demo::texture_legend(description) +
                                           "; S and T, the first two of " +
                                           "the input as --probe takes it, from " + shortest(low) +
                                           " to " + shortest(high) + " across and down, R = 0");
  own.low = low;
  own.high = high;
  return {own};
}

// "  place  text\n", the text wrapped at word boundaries within 80 columns.
std::string legend_text(const char* place, const std::string& text) {
  constexpr std::size_t indent = 18, columns = 80;
  std::string lines;
  std::string line = "  " + std::string(place);
  line.resize(indent, ' ');
  std::size_t start = 0;
  bool first_word = true;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!first_word && line.size() + 1 + word.size() > columns) {
      lines += line + "\n";
      line = std::string(indent, ' ');
      first_word = true;
    }
    line += (first_word ? "" : " ") + word;
    first_word = false;
    start = end + 1;
  }
  return lines + line + "\n";
}

int run(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (options.help || options.version) {
    const char* what = options.help ? "the help" : "the version";
    if (options.help) {
      print_help();
    } else {
      print_version(options.verbose);
    }
    // Output that went nowhere (a full disc, a closed standard output) is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      fail(std::string("cannot write ") + what + ": " + std::strerror(errno));
    }
    return 0;
  }
  texture_demo::clean_up_on_signals();
  // A long render should not end in an output that could never be written.
  if (!options.probe) {
    if (const std::string error = texture_demo::check_output(options.out); !error.empty()) {
      fail(error);
    }
  }

  Bgra_Image source;
  if (options.image.empty()) {
    source = texture_demo::default_image();
  } else if (const std::string error = texture_demo::read_png(options.image, source);
             !error.empty()) {
    fail(error);
  }
  const OV_Shared_Image image = OV_Shared_Image_Data::create(
      source.width, source.height, orvik5::pixel_format::bgra8, source.texels.data());
  if (!image) fail("the host has no storage for the image");
  const texture_demo::Image_Name image_name =
      options.image.empty() ? texture_demo::Image_Name{"the built-in grid", "the built-in grid"}
      : options.image == texture_demo::standard_input
          ? texture_demo::Image_Name{"standard input", "standard input"}
          : texture_demo::Image_Name{texture_demo::quoted(options.image), options.image};

  if (options.probe) return texture_demo::run_probe(options.request, image, image_name);

  const std::vector<Panel> panels =
      options.texture_option.empty()
          ? texture_demo::make_panels(image)
          : own_panel(options.request.texture, image, options.low, options.high);
  for (const Panel& panel : panels) {
    if (!panel.texture) fail("the host has no storage for a texture");
  }
  const int width = options.width, height = options.height;
  const Layout layout = texture_demo::layout_for(width, height, panels);
  const texture_demo::Picture picture(panels, layout, width, height);
  const int threads = options.threads > 0
                          ? options.threads
                          : int(std::clamp(usable_cores(), 1u, default_threads_at_most));
  // Everything printed once the picture is in place is made before it is written: after the
  // rename nothing may fail, so that status 0 always means that the new file is there, and 1 that
  // the old one is (the signals are held from just before the rename, see safe_output.h).
  // Standard output carries only the picture, when it goes there: the rest is for the person.
  const std::string out_of_memory =
      "texture_demo: out of memory writing " + texture_demo::shown_name(options.out) + "\n";
  std::string report;
  if (!options.quiet) {
    report = "texture_demo: wrote " + texture_demo::shown_name(options.out) + " (" +
             std::to_string(width) + " x " + std::to_string(height) + ") from " + image_name.text +
             " (" + std::to_string(source.width) + " x " + std::to_string(source.height) + ")\n";
    if (layout.scale > 0) report += "  each panel's label is in the strip along its bottom\n";
    for (const Panel& panel : panels) report += legend_text(panel.place, panel.legend);
  }
  // The picture is rendered in bands on the threads and written as they are done; the bar
  // counts the rows in the file.
  std::string error;
  try {
    texture_demo::Progress_Bar bar(height, !options.quiet);
    error = texture_demo::write_png(
        options.out, width, height, threads,
        [&](int first, int count, std::vector<std::uint8_t>& band) {
          picture.rows(first, count, band.data());
        },
        [&](int rows) { bar.update(rows); }, texture_demo::Colour::rgb);
  } catch (const std::bad_alloc&) {
    // The writer has removed its temporary file.
    std::fputs(out_of_memory.c_str(), stderr);
    return 1;
  }
  if (!error.empty()) fail(error);
  // Unbuffered, standard error takes this without a buffer of its own.
  std::fputs(report.c_str(), stderr);
  return 0;
}
}  // namespace

// Memory that runs out anywhere on this thread before the writer starts ends the run as it does in
// the writer: one line and status 1. Unwinding to here removes a temporary file. Once the picture
// is in place nothing allocates (see run).
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("texture_demo: out of memory\n", stderr);
    return 1;
  }
}
