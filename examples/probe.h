// The probe: how a texture decides one sample, step by step, as text or as one JSON object.
//
// The probe builds the texture the user describes and retraces `value` with the module's own
// lookup steps (texel_lookup.h: the coordinates of a source, the texel index, address and decode)
// and the host's mapping calls on the same data object, so that it does no arithmetic of its own
// on the way to the colour; it then prints the colour that `value` itself returns. Should the
// retraced steps ever give another colour, it says so and fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "texture_options.h"
#include "toolkit/texture/complex_image_texture.h"

namespace texture_demo {

struct Probe_Request {
  Texture_Description texture;
  bool from_input = false;  // --probe -: one sample a line from standard input
  Sample sample;            // otherwise the one sample
  bool json = false;
};

// What the probe calls its image: `text` in its explanations, where a path is quoted as messages
// quote it, and `json` in JSON, where a path is as it is and JSON's escapes keep it safe.
struct Image_Name {
  std::string text;
  std::string json;
};

// Explains the request's sample, or every sample that `in` holds, on `out` for `image`, which
// `image_name` describes. Each line of `in` is read as parse_sample reads a sample; blank lines
// and lines whose first character other than a space or a tab is '#' are skipped. A line that is
// not S,T[,R] gets an error on standard error naming its line number and showing it as
// shown_text does, and the probe goes on with the next line.  What has been answered is flushed
// before each read of `in` that may wait, so that a program that writes a line and waits gets its
// answer. `in` is read through its file descriptor, from where that stands. Returns the exit
// status: 2 if the retraced steps disagree with `value` for any sample, else 1 if a line was bad or
// `out` could not be written, else 0.
int run_probe(const Probe_Request& request, const OV_Shared_Image& image,
              const Image_Name& image_name, std::FILE* in = stdin, std::FILE* out = stdout);

}  // namespace texture_demo
