// scan_synth: writes a synthetic microscope scan to a folder.
//
//   scan_synth --out DIR [--frame WxH] [--grid CxR] [--seed N]
//              [--path serpentine|freehand] [--large-blank]
//              [--defocused SHARE] [--motion-blurred SHARE]
//
// DIR receives specimen.png, frames/0000.png ... and truth.csv
// (frame,x,y,gain,flags), the PNGs in their true colours.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "scan.h"
#include "synth_tool.h"

namespace {

using imagegen::parsePair;
using imagegen::writePng;

// Returns the exit code for a bad command line, 2, so that main can return the call directly;
// failures while writing exit with 1.
int usage(const char* message) {
  std::fprintf(stderr,
               "scan_synth: %s\n"
               "usage: scan_synth --out DIR [--frame WxH] [--grid CxR] [--seed N]\n"
               "                  [--path serpentine|freehand] [--large-blank]\n"
               "                  [--defocused SHARE] [--motion-blurred SHARE]\n",
               message);
  return 2;
}

// The whole text must be one number: an empty text leaves `end` at its start, and "0.5x" leaves it
// before the x. NaN fails the range comparisons. `share` is overwritten even when the result is
// false.
bool parseShare(const char* text, double& share) {
  char* end = nullptr;
  errno = 0;
  share = std::strtod(text, &end);
  return errno == 0 && end != text && *end == 0 && share >= 0 && share <= 1;
}

}  // namespace

int main(int argc, char** argv) {
  imagegen::ScanOptions options;
  std::filesystem::path out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // Tested before the value check because it is the one option without a value; it may stand
    // last. Every branch after that check can then read argv[++i] without going past the
    // arguments.
    if (arg == "--large-blank") {
      options.largeBlank = true;
    } else if (!hasValue) {
      return usage(("missing value or unknown option: " + arg).c_str());
    } else if (arg == "--out") {
      out = argv[++i];
    } else if (arg == "--frame") {
      if (!parsePair(argv[++i], options.frame.width, options.frame.height) ||
          options.frame.width < 16 || options.frame.height < 16) {
        return usage("--frame takes WxH, each at least 16");
      }
    } else if (arg == "--grid") {
      // The product is widened to long before multiplying. A grid of 400x250 is exactly 100000
      // frames and still accepted.
      if (!parsePair(argv[++i], options.columns, options.rows) ||
          static_cast<long>(options.columns) * options.rows > 100000) {
        return usage("--grid takes CxR, at most 100000 frames");
      }
    } else if (arg == "--seed") {
      char* end = nullptr;
      options.seed = std::strtoull(argv[++i], &end, 10);
      if (*end != 0) return usage("--seed takes a number");
    } else if (arg == "--path") {
      const std::string path = argv[++i];
      if (path == "serpentine") {
        options.path = imagegen::PathKind::serpentine;
      } else if (path == "freehand") {
        options.path = imagegen::PathKind::freehand;
      } else {
        return usage("--path takes serpentine or freehand");
      }
    } else if (arg == "--defocused") {
      if (!parseShare(argv[++i], options.defocusedShare)) return usage("--defocused takes 0..1");
    } else if (arg == "--motion-blurred") {
      if (!parseShare(argv[++i], options.motionBlurredShare)) {
        return usage("--motion-blurred takes 0..1");
      }
    } else {
      return usage(("unknown option: " + arg).c_str());
    }
  }
  // Checked after the loop, since options may come in any order.
  if (out.empty()) return usage("--out is required");

  // Done before the scan is built, so a folder that cannot be made ends the run early.
  if (!imagegen::createFramesFolder(out, "scan_synth")) return 1;

  const imagegen::Scan scan(options);
  if (!writePng(out / "specimen.png", scan.specimen())) {
    std::fprintf(stderr, "scan_synth: cannot write %s\n", (out / "specimen.png").c_str());
    return 1;
  }
  // A failed open is not reported here: the stream keeps its error state, and the check after
  // close() catches it.
  std::ofstream truth(out / "truth.csv");
  truth << "frame,x,y,gain,flags\n";
  char name[32];
  for (size_t i = 0; i < scan.size(); ++i) {
    // Frames are rendered and written one at a time, so memory use does not grow with the length
    // of the scan.
    const imagegen::ScanFrame frame = scan.frame(i);
    // Four digits are a minimum: frame 7 becomes 0007.png and frame 10000 becomes 10000.png, which
    // no longer sorts by name.
    std::snprintf(name, sizeof name, "%04zu.png", i);
    if (!writePng(out / "frames" / name, frame.image())) {
      std::fprintf(stderr, "scan_synth: cannot write %s\n", (out / "frames" / name).c_str());
      return 1;
    }
    char line[128];
    // Flags are written as the decimal sum of the FrameFlag bits: 5 is a defocused frame (1) of
    // the excursion (4).
    std::snprintf(line, sizeof line, "%zu,%.4f,%.4f,%.5f,%u\n", i, frame.truth.x, frame.truth.y,
                  frame.truth.gain, frame.truth.flags);
    truth << line;
  }
  // Closing flushes the buffered rows, so an error such as a full disk may show only now; the
  // stream must be tested after this call, not before.
  truth.close();
  if (!truth) {
    std::fprintf(stderr, "scan_synth: cannot write %s\n", (out / "truth.csv").c_str());
    return 1;
  }
  std::printf("scan_synth: %zu frames of %dx%d, specimen %dx%d, in %s\n", scan.size(),
              options.frame.width, options.frame.height, scan.specimen().cols,
              scan.specimen().rows, out.c_str());
  return 0;
}
