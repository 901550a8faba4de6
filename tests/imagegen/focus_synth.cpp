// focus_synth: writes a synthetic focus stack to a folder.
//
//   focus_synth --out DIR [--frame WxH] [--planes N] [--seed S] [--drift]
//
// DIR receives frames/0000.png ..., reference.png (all in focus, the first
// frame's geometry), depth.png (heights 0 to 1 as 0 to 255) and truth.csv
// (frame,plane,shift_x,shift_y,scale,gain), the PNGs in their true colours.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "focus_stack.h"
#include "synth_tool.h"

namespace {

// With at most 1000 frames the names end at 0999.png, so four digits suffice and name order stays
// frame order.
constexpr int kMostPlanes = 1000;

// Returns the exit status for bad arguments, so main can return the call directly; failed writes
// exit with 1 instead.
int usage(const char* message) {
  std::fprintf(stderr,
               "focus_synth: %s\n"
               "usage: focus_synth --out DIR [--frame WxH] [--planes N] [--seed S] [--drift]\n",
               message);
  return 2;
}

// Accepts text only if strtoull consumed at least one digit and reached the end, so "12x" and ""
// fail. The minus test is needed because strtoull would take "-1" and wrap it to a huge value.
bool parseNumber(const char* text, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == 0 && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  imagegen::FocusStackOptions options;
  std::filesystem::path out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    unsigned long long number = 0;
    // Tested before hasValue because it is the one option without a value and may stand last.
    if (arg == "--drift") {
      options.drift = true;
    } else if (!hasValue) {
      return usage(("missing value or unknown option: " + arg).c_str());
    } else if (arg == "--out") {
      out = argv[++i];
    } else if (arg == "--frame") {
      // The minimum of 16 matches the assertion in FocusStack's constructor, so a small size ends
      // in a usage message rather than an exception. The product is taken in long long because two
      // large ints could overflow.
      if (!imagegen::parsePair(argv[++i], options.frame.width, options.frame.height) ||
          options.frame.width < 16 || options.frame.height < 16 ||
          static_cast<long long>(options.frame.width) * options.frame.height > 100000000) {
        return usage("--frame takes WxH, each at least 16, at most 100 Mpx");
      }
    } else if (arg == "--planes") {
      if (!parseNumber(argv[++i], number) || number < 1 || number > kMostPlanes) {
        return usage("--planes takes 1 to 1000");
      }
      options.planes = static_cast<int>(number);
    } else if (arg == "--seed") {
      if (!parseNumber(argv[++i], number)) return usage("--seed takes a number");
      options.seed = number;
    } else {
      return usage(("unknown option: " + arg).c_str());
    }
  }
  if (out.empty()) return usage("--out is required");

  // Runs only after all arguments have been accepted, so a usage error creates no folders, and
  // before the costly rendering.
  if (!imagegen::createFramesFolder(out, "focus_synth")) return 1;

  const imagegen::FocusStack stack(options);
  cv::Mat depth;
  // Scales heights to grey levels, so 0.2 becomes 51.
  stack.depth().convertTo(depth, CV_8U, 255);
  if (!imagegen::writePng(out / "reference.png", stack.reference()) ||
      !imagegen::writePng(out / "depth.png", depth)) {
    std::fprintf(stderr, "focus_synth: cannot write into %s\n", out.c_str());
    return 1;
  }
  std::ofstream truth(out / "truth.csv");
  truth << "frame,plane,shift_x,shift_y,scale,gain\n";
  char name[32];
  for (size_t i = 0; i < stack.size(); ++i) {
    // Frames are rendered and written one at a time, so memory holds one finished frame however
    // many planes there are. The named variable also keeps the bytes alive under the header that
    // image() returns.
    const imagegen::FocusFrame frame = stack.frame(i);
    std::snprintf(name, sizeof name, "%04zu.png", i);
    if (!imagegen::writePng(out / "frames" / name, frame.image())) {
      std::fprintf(stderr, "focus_synth: cannot write %s\n", (out / "frames" / name).c_str());
      return 1;
    }
    const imagegen::FocusTruth& t = frame.truth;
    char line[160];
    std::snprintf(line, sizeof line, "%zu,%.5f,%.4f,%.4f,%.5f,%.5f\n", i, t.plane, t.shiftX,
                  t.shiftY, t.scale, t.gain);
    truth << line;
  }
  // Closing flushes the buffered rows before the check. Stream errors stick, so this one test
  // covers a failed open, a failed write and a failed flush.
  truth.close();
  if (!truth) {
    std::fprintf(stderr, "focus_synth: cannot write %s\n", (out / "truth.csv").c_str());
    return 1;
  }
  std::printf("focus_synth: %zu frames of %dx%d in %s\n", stack.size(), options.frame.width,
              options.frame.height, out.c_str());
  return 0;
}
