// mki encode: a picture (PNG, JPEG, GIF, BMP, WebP, TIFF) of 640 x 400 and
// at most 16 colours, or made so on request, to a MAKI v1 file, through
// libmaki's writer.
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "converter/atomic_output.h"
#include "converter/colour_reduction.h"
#include "converter/commands.h"
#include "converter/header_text.h"
#include "converter/interrupts.h"
#include "converter/input_file.h"
#include "converter/json_text.h"
#include "converter/picture_fitting.h"
#include "converter/picture_reader.h"
#include "converter/standard_output.h"

namespace mki_tool {
namespace {

// Printed with fputs, so a percent sign in it would need no doubling. The sizes, limits and
// defaults are written out as plain words here and do not follow the constants or EncodeSettings:
// a change there, or a new option in ParseEncode, has to be made in this text too.
const char kEncodeHelp[] =
    "Usage: mki encode IN [-o OUT.mki] [--fit|--fill] [--variant A|B] [--text TEXT]\n"
    "                  [--double-width] [--quantize [--no-dither]] [-f|-n]\n"
    "Writes a picture as a MAKI v1 picture: a PNG, JPEG, GIF, BMP, WebP or TIFF\n"
    "of 640 x 400 pixels (any other size with --fit or --fill). A palette PNG of\n"
    "up to 16 entries keeps its palette as it is; otherwise the picture's own\n"
    "colours are used, in the order they first appear, and transparent pixels\n"
    "are laid over black. Nothing is lost without asking: a picture of another\n"
    "size, or of more than 16 colours, is refused unless an option says what to\n"
    "do with it.\n"
    "\n"
    "  -o, --output FILE   where to write (default: IN with the extension .mki);\n"
    "                      - for standard output (not a terminal)\n"
    "  --variant A|B       A differences each row with the row 2 above, B with the\n"
    "                      row 4 above (default A)\n"
    "  --text TEXT         the header's text (UTF-8), stored in Shift_JIS: at most\n"
    "                      23 bytes there (11 full-width characters)\n"
    "  --fit               scale the picture to the largest size within 640 x 400\n"
    "                      (its aspect kept, square pixels), centred on black\n"
    "  --fill              scale the picture to cover 640 x 400 (its aspect kept),\n"
    "                      the overhang cut off evenly on both sides\n"
    "  --double-width      mark the pixels as twice as wide as high (shown as\n"
    "                      640 x 200 by programs that honour the mark)\n"
    "  --quantize          reduce a picture of more than 16 colours to 16\n"
    "                      (libimagequant), dithered\n"
    "  --no-dither         with --quantize: map each pixel to its nearest colour\n"
    "  -f, --force         replace an existing output (a regular file only: a link,\n"
    "                      device, FIFO or socket there is an error, -f or not)\n"
    "  -n, --no-clobber    keep an existing output as it is, quietly (status 0)\n"
    "  -h, --help          this help\n"
    "\n"
    "Exit status: 0 when the file was written (or kept by -n), 1 when the picture was refused or\n"
    "could not be read or written, 2 for a usage error.\n";

// What the command line asked for, with the defaults that hold when an option is absent.
// `fit_mode` counts only while `fit` is true, which both --fit and --fill set; `force` and `keep`
// are never both true once ParseEncode has succeeded.
struct EncodeSettings {
  std::string input;
  std::string output;
  char variant = 'A';
  std::string text;  // Shift_JIS, checked
  bool double_width = false;
  bool quantize = false;
  bool dither = true;
  bool force = false;
  bool keep = false;  // -n
  bool fit = false;
  FitMode fit_mode = FitMode::kFit;
};

// Options without a short letter start at 256, above every character value, so that they cannot
// collide with 'o' or 'f', nor with the ':' and '?' that getopt_long returns for errors.
enum LongOnly : int { kVariant = 256, kText, kQuantize, kNoDither, kFit, kFill, kDoubleWidth };

// Returns kExitDone both for a good command line and after --help, so the caller must look at
// `help_shown` as well before it uses the settings.
int ParseEncode(int argc, char** argv, EncodeSettings* settings, bool* help_shown) {
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"variant", required_argument, nullptr, kVariant},
      {"text", required_argument, nullptr, kText},
      {"double-width", no_argument, nullptr, kDoubleWidth},
      {"quantize", no_argument, nullptr, kQuantize},
      {"no-dither", no_argument, nullptr, kNoDither},
      {"force", no_argument, nullptr, 'f'},
      {"no-clobber", no_argument, nullptr, 'n'},
      {"fit", no_argument, nullptr, kFit},
      {"fill", no_argument, nullptr, kFill},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  bool no_dither = false;
  // Zero makes getopt_long start afresh, whatever an earlier scan in the same process left behind.
  // `opterr` silences its own messages, since the default case below words them.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' instead of '?', which
    // BadOptionMessage needs to tell the two errors apart.
    const int c = getopt_long(argc, argv, ":o:fnh", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'o':
        // An empty name has to be refused here, because an empty `output` later means that -o was
        // not given and would quietly select the default name.
        if (*optarg == '\0') return UsageError("encode", "-o wants a file name, not \"\"");
        settings->output = optarg;
        break;
      case kVariant: {
        const std::string variant = optarg;
        if (variant != "A" && variant != "B" && variant != "a" && variant != "b") {
          return UsageError("encode", "--variant is A or B, not '" + variant + "'");
        }
        // The check above leaves exactly one letter, so the first character is the whole value:
        // "b" is stored as 'B'.
        settings->variant = static_cast<char>(std::toupper(static_cast<unsigned char>(variant[0])));
        break;
      }
      case kText: {
        // The limit applies to the converted bytes, not to the characters typed: 11 full-width
        // characters take 22 bytes and fit in 23, a twelfth would need 24.
        const EncodedHeaderText text = Utf8ToHeaderText(optarg, MAKI_TEXT_BYTES);
        if (!text.ok()) return UsageError("encode", "--text: " + text.error);
        settings->text = text.bytes;
        break;
      }
      case kDoubleWidth:
        settings->double_width = true;
        break;
      case kQuantize:
        settings->quantize = true;
        break;
      case kNoDither:
        no_dither = true;
        break;
      case 'f':
        settings->force = true;
        break;
      case 'n':
        settings->keep = true;
        break;
      case kFit:
      case kFill: {
        const FitMode mode = c == kFit ? FitMode::kFit : FitMode::kFill;
        // `fit` doubles as the sign that a mode was already chosen. Repeating --fit passes, --fit
        // followed by --fill is refused, and --fill alone is not held against the default kFit.
        if (settings->fit && settings->fit_mode != mode) {
          return UsageError("encode", "--fit and --fill do not go together");
        }
        settings->fit = true;
        settings->fit_mode = mode;
        break;
      }
      case 'h':
        std::fputs(kEncodeHelp, stdout);
        *help_shown = true;
        return kExitDone;
      default:
        return UsageError("encode", BadOptionMessage(c, optopt, argv[optind - 1]));
    }
  }
  // Combinations are judged after the loop, so the order of the options does not matter:
  // --no-dither may come before --quantize.
  if (no_dither && !settings->quantize) return UsageError("encode", "--no-dither goes with --quantize");
  if (settings->force && settings->keep) return UsageError("encode", "-n and -f do not go together");
  settings->dither = !no_dither;
  if (optind >= argc) return UsageError("encode", "no input given");
  if (argc - optind > 1) return UsageError("encode", "one input at a time");
  settings->input = argv[optind];
  // Only the last extension changes and the folder stays: "pics/a.b.png" gives "pics/a.b.mki".
  if (settings->output.empty()) {
    settings->output = std::filesystem::path(settings->input).replace_extension(".mki").string();
  }
  return kExitDone;
}

// Reports one file's failure and hands back the exit status, so that callers can end with `return
// Refuse(...)`.
int Refuse(const std::string& name, const std::string& message) {
  std::fprintf(stderr, "%s\n", Printable("mki: " + name + ": " + message).c_str());
  return kExitFailed;
}

// A size check for ReadPictureFile: an empty string accepts the picture, anything else is the
// error to show.
std::string RefuseOtherSizes(uint32_t width, uint32_t height) {
  if (width == MAKI_WIDTH && height == MAKI_HEIGHT) return "";
  return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
         "; MAKI v1 pictures are 640 x 400 (--fit or --fill scales it)";
}

// The check used with --fit or --fill; it has the same signature as RefuseOtherSizes so that
// either can be passed.
std::string AnySize(uint32_t, uint32_t) { return ""; }

// The picture as read, made 640 x 400 when it is another size (asked for
// with --fit or --fill; the size check refused it otherwise).
std::string MakeMakiSize(const EncodeSettings& settings, LoadedPng* picture) {
  if (picture->width == MAKI_WIDTH && picture->height == MAKI_HEIGHT) return "";
  // FitPicture takes colours rather than palette indexes, so a palette picture is expanded first.
  // Clearing `indexed` also matters later: RunEncode counts or quantizes the colours only of a
  // picture that is not indexed.
  if (picture->indexed) {
    picture->pixels.clear();
    for (uint8_t index : picture->indexes) picture->pixels.push_back(picture->palette[index]);
    picture->indexed = false;
    picture->indexes.clear();
  }
  std::vector<Colour> fitted;
  std::string error;
  if (!FitPicture(picture->pixels, picture->width, picture->height, settings.fit_mode, MAKI_WIDTH,
                  MAKI_HEIGHT, &fitted, &error)) {
    return error;
  }
  // The size changes together with the pixels and only after success, so width times height keeps
  // matching the pixel count.
  picture->pixels = std::move(fitted);
  picture->width = MAKI_WIDTH;
  picture->height = MAKI_HEIGHT;
  return "";
}

}  // namespace

// Settles what can be refused about the output first, then reads the picture, brings it to size,
// finds its 16 colours, encodes it in memory and writes it last. A failure at any earlier step
// therefore leaves an existing output untouched.
int RunEncode(int argc, char** argv) {
  EncodeSettings settings;
  bool help_shown = false;
  const int parsed = ParseEncode(argc, argv, &settings, &help_shown);
  if (parsed != kExitDone || help_shown) return parsed;
  StartInterruptWatch();
  const bool to_standard_output = settings.output == kStandardOutputName;
  if (to_standard_output) {
    if (RefuseTerminalOutput()) return kExitFailed;
  } else {
    const TargetState target = StateOfTarget(settings.output);
    if (target == TargetState::kFolder) {
      return Refuse(settings.output, "is a directory (-o names the file to write)");
    }
    if (const std::string refusal = RefusalOf(target); !refusal.empty()) {
      return Refuse(settings.output, refusal);
    }
    // With -n an existing output ends the run before the input is opened, so even a missing input
    // gives status 0 here.
    if (settings.keep && target == TargetState::kFile) return kExitDone;
    if (!settings.force && target == TargetState::kFile) {
      return Refuse(settings.output, "output exists (-f replaces it)");
    }
  }

  // Read as a stream: the signature, the size, then the pixels of a picture
  // of the right size only, however long the file is.
  const InputFile input(settings.input);
  if (!input.ok()) return Refuse(settings.input, input.error());
  LoadedPng png;
  // Scaling runs inside the try as well, as it too allocates whole pictures. After a failed
  // allocation the half-made picture is dropped for an empty one that carries only the error.
  try {
    png = ReadPictureFile(input.fd(), settings.fit ? AnySize : RefuseOtherSizes);
    // The scaling error goes into the picture's own error field, so the single check below covers
    // reading and scaling alike.
    if (png.ok()) png.error = MakeMakiSize(settings, &png);
  } catch (const std::bad_alloc&) {
    png = LoadedPng();
    png.error = "out of memory";
  }
  if (!png.ok()) return Refuse(settings.input, png.error);
  std::string error;
  SixteenColours colours;
  // Exact colours are tried first even with --quantize: a picture of 12 colours keeps them
  // unchanged, and only one with more than 16 reaches QuantizeColours.
  const maki_status exact = ExactColours(png, &colours);
  if (exact == MAKI_TOO_MANY_COLORS && !png.indexed) {
    if (!settings.quantize) {
      return Refuse(settings.input, "the picture has " + std::to_string(CountColours(png.pixels)) +
                                        " colours; MAKI v1 holds at most 16 (--quantize reduces them)");
    }
    error = QuantizeColours(png.pixels, png.width, png.height, settings.dither, &colours);
    if (!error.empty()) return Refuse(settings.input, error);
  } else if (exact != MAKI_OK) {
    return Refuse(settings.input,
                  std::string("cannot be written as MAKI v1: ") + maki_status_message(exact));
  }

  // The struct borrows its data: `indexes` points into `colours` and `text` into `settings`, so
  // both must stay alive and unchanged until maki_encode returns.
  maki_picture picture = {};
  picture.struct_size = sizeof picture;
  picture.indexes = colours.indexes.data();
  for (size_t i = 0; i < MAKI_COLORS; ++i) {
    picture.palette[i][0] = colours.palette[i].red;
    picture.palette[i][1] = colours.palette[i].green;
    picture.palette[i][2] = colours.palette[i].blue;
  }
  picture.variant = settings.variant;
  picture.text = settings.text.data();
  picture.text_length = settings.text.size();
  picture.double_width = settings.double_width ? 1 : 0;
  size_t length = 0;
  // Encoding takes two calls, one for the buffer size and one to fill it. If the first fails, the
  // buffer stays empty, the second is skipped and the same status reaches the check below.
  maki_status status = maki_encoded_size(&picture, &length);
  std::vector<uint8_t> file(status == MAKI_OK ? length : 0);
  size_t written = 0;
  if (status == MAKI_OK) status = maki_encode(&picture, file.data(), file.size(), &written);
  if (status != MAKI_OK) {
    return Refuse(settings.input,
                  std::string("cannot be written as MAKI v1: ") + maki_status_message(status));
  }
  file.resize(written);

  if (to_standard_output) {
    const std::string failure = WriteToStandardOutput(file);
    if (failure.empty()) return kExitDone;
    std::fprintf(stderr, "mki: %s\n", failure.c_str());
    return kExitFailed;
  }
  std::error_code same_error;
  // Compares the files themselves, not their names, so "./a.mki" and "a.mki" or a hard link count
  // as one. This guards -f, for instance when a PNG is named x.mki and the default output is x.mki
  // too. An output that does not exist yet yields false.
  if (std::filesystem::equivalent(settings.input, settings.output, same_error)) {
    return Refuse(settings.output, "the output would replace the input");
  }
  const WriteOutcome outcome = WriteFileInPlace(settings.output, file, settings.force);
  switch (outcome.status) {
    case WriteStatus::kWritten:
      return kExitDone;
    // StateOfTarget found no file earlier, so this one appeared during the encoding; -n still
    // counts it as kept.
    case WriteStatus::kExists:
      if (settings.keep) return kExitDone;
      return Refuse(settings.output, "output exists (-f replaces it)");
    case WriteStatus::kInterrupted:
      std::fprintf(stderr, "mki: interrupted\n");
      // The shell's convention for a death by signal: SIGINT is 2, which gives 130.
      return 128 + StopSignal();
    case WriteStatus::kFailed:
      break;
  }
  return Refuse(settings.output, outcome.error);
}

}  // namespace mki_tool
