// mki info: what the plug-in says about each file.
#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "converter/commands.h"
#include "converter/header_text.h"
#include "converter/json_text.h"
#include "converter/picture_decoding.h"
#include "converter/picture_output.h"
#include "converter/standard_output.h"

namespace mki_tool {
namespace {

const char kInfoHelp[] =
    "Usage: mki info [--json] FILE...\n"
    "Shows, for each FILE, whether it is a MAKI v1 picture, its variant, the\n"
    "picture record a viewer gets from the plug-in (left, top, width, height,\n"
    "densities, depth) and the header's text, read from the header alone: the\n"
    "picture is not decoded, and it is complete when the file is as long as its\n"
    "flags say. The text is stored in Shift_JIS and shown in UTF-8; bytes with\n"
    "no character are shown as \\xNN and a backslash as \\\\.\n"
    "\n"
    "  --json      one JSON object per file and line, for scripts\n"
    "  -h, --help  this help\n"
    "\n"
    "Exit status: 0 when every FILE is a whole MAKI v1 picture, 1 when one is\n"
    "not (or is truncated, or cannot be read), 2 for a usage error.\n";

// Goes through a string because HexBytes takes one; the length comes from the iterators, so zero
// bytes are kept.
std::string Hex(const std::vector<uint8_t>& bytes) {
  return HexBytes(std::string(bytes.begin(), bytes.end()));
}

// A space is escaped as well, so the variant stays visible: 'A' gives A, 0x20 gives \x20. The cast
// keeps a byte such as 0x81 from being sign-extended into a longer number.
std::string VariantText(char variant) {
  const uint8_t byte = static_cast<uint8_t>(variant);
  if (byte > 0x20 && byte < 0x7F) return std::string(1, variant);
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  return escape;
}

// Every file gets an object, even one that could not be read; keys whose value is not known are
// left out rather than filled with a default. A truncated picture has "maki" true, "complete"
// false and an "error".
std::string JsonLine(const std::string& path, const InfoOutcome& info) {
  JsonObject object;
  object.Add("file", path);
  // A name that is not UTF-8 shows U+FFFD in "file"; its bytes stay here.
  if (!IsUtf8(path)) object.Add("file_hex", HexBytes(path));
  object.Add("maki", info.supported);
  object.Add("complete", info.status == PictureStatus::kOk);
  if (info.status != PictureStatus::kUnreadable) {
    object.Add("file_bytes", static_cast<int64_t>(info.file_bytes));
  }
  if (info.supported) object.Add("variant", VariantText(info.variant));
  // "text" stops at the first zero byte and may hold replacement characters, so "text_hex" gives
  // all the stored bytes beside it.
  if (info.has_record) {
    object.Add("left", info.left)
        .Add("top", info.top)
        .Add("width", info.width)
        .Add("height", info.height)
        .Add("x_density", info.x_density)
        .Add("y_density", info.y_density)
        .Add("depth", info.depth)
        .Add("text", HeaderTextToUtf8(info.text.data(), info.text.size()))
        .Add("text_hex", Hex(info.text))
        .Add("picture_bytes", static_cast<int64_t>(info.picture_bytes));
  }
  if (info.status != PictureStatus::kOk) object.Add("error", info.error);
  return object.str();
}

// Called only for a supported file. A truncated one still gets its lines here, and its error goes
// to standard error from RunInfo.
void PrintRecord(const std::string& path, const InfoOutcome& info) {
  std::printf("%s: MAKI v1 picture, variant %s%s\n", Printable(path).c_str(), VariantText(info.variant).c_str(),
              info.status == PictureStatus::kTruncated ? ", truncated" : "");
  if (!info.has_record) return;
  std::printf("  left %d, top %d, width %d, height %d\n", info.left, info.top, info.width,
              info.height);
  std::printf("  density %d x %d, depth %d bits\n", info.x_density, info.y_density, info.depth);
  std::printf("  text \"%s\"\n",
              Printable(HeaderTextToUtf8(info.text.data(), info.text.size())).c_str());
}

}  // namespace

int RunInfo(int argc, char** argv) {
  static const option kOptions[] = {
      {"json", no_argument, nullptr, 'J'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  bool json = false;
  // Zero makes getopt start afresh, whatever an earlier scan in this process left behind; opterr
  // at zero keeps it from printing its own messages, since UsageError reports them.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'J':
        json = true;
        break;
      case 'h':
        std::fputs(kInfoHelp, stdout);
        return kExitDone;
      default:
        return UsageError("info", BadOptionMessage(c, optopt, argv[optind - 1]));
    }
  }
  // getopt_long has moved the options to the front by now, so the files are what stands from
  // optind on.
  if (optind >= argc) return UsageError("info", "no file given");

  // One bad file sets the exit status for the whole run, but the files after it are still shown.
  int status = kExitDone;
  for (int i = optind; i < argc; ++i) {
    const std::string path = argv[i];
    const InfoOutcome info = ReadInfo(path);
    if (json) {
      std::printf("%s\n", JsonLine(path, info).c_str());
    } else if (info.supported) {
      PrintRecord(path, info);
    }
    // Flushed for each file, so its lines go out before its error does. When output fails, the run
    // ends at once and the remaining files are not read.
    if (!FlushStandardOutput()) return kExitFailed;
    if (info.status != PictureStatus::kOk) {
      // Path and reason pass through Printable as one string; the line break stays in the format,
      // outside it. This line is written with --json too.
      std::fprintf(stderr, "%s\n", Printable("mki: " + path + ": " + info.error).c_str());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace mki_tool
