// mki decode: MAKI v1 pictures to PNG or BMP, one or many, in parallel.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "converter/atomic_output.h"
#include "converter/batch_report.h"
#include "converter/commands.h"
#include "converter/decode_plan.h"
#include "converter/interrupts.h"
#include "converter/json_text.h"
#include "converter/picture_decoding.h"
#include "converter/output_folder.h"
#include "converter/picture_output.h"
#include "converter/standard_output.h"

namespace mki_tool {
namespace {

const char kDecodeHelp[] =
    "Usage: mki decode FILE.mki [-o OUT.png|OUT.bmp] [--size N] [--level N]\n"
    "       mki decode FILE.mki... [-d DIR]\n"
    "       mki decode -r FOLDER... [-d DIR]\n"
    "Decodes MAKI v1 pictures into 4-bit palette PNGs with their 16 colours (or\n"
    "BMPs). Each PNG keeps the header text: an iTXt chunk \"Title\" in UTF-8 and\n"
    "a tEXt chunk \"MAKI header text\" with the stored bytes in hex. Without -o\n"
    "or -d each output goes beside its input, with the new extension. Several\n"
    "files are decoded in parallel, with a progress bar on a terminal (a line\n"
    "per file otherwise) and a closing summary.\n"
    "\n"
    "  -o, --output FILE     the output for a single input: a BMP when FILE ends\n"
    "                        in .bmp, else a PNG whatever its extension; - for\n"
    "                        standard output (not a terminal), in --format\n"
    "  -d, --directory DIR   put the outputs in DIR (made when missing); with -r\n"
    "                        the folders under FOLDER are made again under DIR\n"
    "  -r, --recursive       decode every *.mki file under each FOLDER\n"
    "  -t, --format png|bmp  the output format for -d, -r and -o - (default png)\n"
    "  -s, --size N          fit the PNG within N x N pixels, keeping the aspect:\n"
    "                        scaled down (area-averaged in linear light) into an\n"
    "                        RGB PNG, no longer 16 colours; never scaled up, so\n"
    "                        N of 640 or more keeps the 4-bit 640 x 400 PNG. For\n"
    "                        thumbnailers: mki decode --size %s -f -o %o -- %i\n"
    "  -l, --level N         PNG compression from 0 (none, fastest) to 12 (smallest,\n"
    "                        about 10 times slower than the default). The default\n"
    "                        is 6 for photographs and 7 for flat pictures, where\n"
    "                        it gains more: no larger than libpng's default, in\n"
    "                        less than half its time\n"
    "  -f, --force           replace existing outputs (otherwise they are skipped);\n"
    "                        only regular files: a link, device, FIFO or socket\n"
    "                        in an output's place is an error, with -f or not\n"
    "  -j, --jobs N          decode N files at once (default: all cores)\n"
    "  -q, --quiet           report nothing but errors\n"
    "  -h, --help            this help\n"
    "\n"
    "Each output is written whole to an unnamed file and linked into place, so\n"
    "an error or an interrupt never leaves a partly written file. The folders\n"
    "under DIR are entered without following links: a link there is an error\n"
    "for the files below it, and nothing is written outside DIR.\n"
    "Exit status: 0 when every file was converted, 1 when one failed or was\n"
    "skipped, 2 for a usage error, 128 + N when stopped by signal N (130 for\n"
    "Ctrl-C).\n";

struct DecodeSettings {
  DecodeRequest request;
  bool force = false;
  bool quiet = false;
  unsigned jobs = 0;
  uint32_t size = 0;  // --size: 0 for none
  int level = kDefaultPngLevel;  // --level
};

// A whole decimal number from `low` to `high`, nothing before or after it.
bool ParseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= low && *value <= high;
}

bool ParseFormat(const std::string& word, OutputFormat* format) {
  std::string lower = word;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "png") {
    *format = OutputFormat::kPng;
  } else if (lower == "bmp") {
    *format = OutputFormat::kBmp;
  } else {
    return false;
  }
  return true;
}

// 0 on success, else the exit status (help shown, or a usage error).
int ParseDecode(int argc, char** argv, DecodeSettings* settings, bool* help_shown,
                bool* folder_named) {
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"directory", required_argument, nullptr, 'd'},
      {"recursive", no_argument, nullptr, 'r'},
      {"format", required_argument, nullptr, 't'},
      {"size", required_argument, nullptr, 's'},
      {"level", required_argument, nullptr, 'l'},
      {"force", no_argument, nullptr, 'f'},
      {"jobs", required_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  DecodeRequest& request = settings->request;
  bool format_given = false;
  bool level_given = false;
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":o:d:rt:s:l:fj:qh", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'o':
        if (*optarg == '\0') return UsageError("decode", "-o wants a file name, not \"\"");
        request.output = optarg;
        break;
      case 'd':
        if (*optarg == '\0') return UsageError("decode", "-d wants a folder name, not \"\"");
        request.directory = optarg;
        break;
      case 's': {
        long size = 0;
        if (!ParseNumber(optarg, 1, 100000, &size)) {
          return UsageError("decode", std::string("--size wants a number of pixels from 1 to "
                                                  "100000, not '") + optarg + "'");
        }
        settings->size = static_cast<uint32_t>(size);
        break;
      }
      case 'l': {
        long level = 0;
        if (!ParseNumber(optarg, kMinPngLevel, kMaxPngLevel, &level)) {
          return UsageError("decode", std::string("--level wants a number from 0 to 12, not '") +
                                          optarg + "'");
        }
        settings->level = static_cast<int>(level);
        level_given = true;
        break;
      }
      case 'r':
        request.recursive = true;
        break;
      case 't':
        if (!ParseFormat(optarg, &request.format)) {
          return UsageError("decode", std::string("unknown format '") + optarg + "' (png or bmp)");
        }
        format_given = true;
        break;
      case 'f':
        settings->force = true;
        break;
      case 'j': {
        long jobs = 0;
        if (!ParseNumber(optarg, 1, 1024, &jobs)) {
          return UsageError("decode", std::string("-j wants a number from 1 to 1024, not '") +
                                          optarg + "'");
        }
        settings->jobs = static_cast<unsigned>(jobs);
        break;
      }
      case 'q':
        settings->quiet = true;
        break;
      case 'h':
        std::fputs(kDecodeHelp, stdout);
        *help_shown = true;
        return kExitDone;
      default:
        return UsageError("decode", BadOptionMessage(c, optopt, argv[optind - 1]));
    }
  }
  for (int i = optind; i < argc; ++i) request.inputs.push_back(argv[i]);
  if (request.inputs.empty()) return UsageError("decode", "no input given");

  if (!request.output.empty()) {
    if (request.inputs.size() > 1 || request.recursive) {
      return UsageError("decode", "-o names the output of a single file; use -d for several");
    }
    if (!request.directory.empty()) return UsageError("decode", "-o and -d do not go together");
    // "out/", "." or "..": a folder's name, where -o wants a file's.
    const std::string last = std::filesystem::path(request.output).filename().string();
    *folder_named = last.empty() || last == "." || last == "..";
    // A thumbnailer names its output as it likes: only .bmp means a BMP.
    // Standard output takes --format.
    if (request.output != kStandardOutputName && !*folder_named) {
      const std::string extension = std::filesystem::path(request.output).extension().string();
      OutputFormat by_name = OutputFormat::kPng;
      if (!ParseFormat(extension.substr(std::min<size_t>(1, extension.size())), &by_name)) {
        by_name = OutputFormat::kPng;
      }
      if (format_given && by_name != request.format) {
        return UsageError("decode", "--format disagrees with the name " + request.output);
      }
      request.format = by_name;
    }
  }
  if (settings->size != 0 && request.format == OutputFormat::kBmp) {
    return UsageError("decode", "--size makes PNGs; it does not go with BMP output");
  }
  if (level_given && request.format == OutputFormat::kBmp) {
    return UsageError("decode", "--level is for PNGs; it does not go with BMP output");
  }
  return kExitDone;
}

// The job's picture decoded and made into its output file; empty when the
// decode or the file failed (reported here) or the run was interrupted.
std::vector<uint8_t> OutputOf(const DecodeJob& job, const DecodeSettings& settings,
                              BatchReport* report) {
  const DecodeOutcome decoded = DecodeFile(job.input, &StopFlag());
  if (decoded.status == PictureStatus::kInterrupted) return {};
  if (!decoded.ok()) {
    report->Failed(job.input, decoded.error);
    return {};
  }
  std::string error;
  std::vector<uint8_t> file =
      OutputFile(decoded.picture, settings.request.format, settings.size, &error, settings.level);
  if (file.empty()) report->Failed(job.input, error);
  return file;
}

// -o -: the picture's file on standard output.
void DecodeToStandardOutput(const DecodeJob& job, const DecodeSettings& settings,
                            BatchReport* report) {
  const std::vector<uint8_t> file = OutputOf(job, settings, report);
  if (file.empty()) return;
  const std::string error = WriteToStandardOutput(file);
  if (error.empty()) {
    report->Converted(job.input, job.output);
  } else {
    report->Failed(job.input, error);
  }
}

void DecodeOne(const DecodeJob& job, const DecodeSettings& settings, BatchReport* report) {
  if (job.to_standard_output) {
    DecodeToStandardOutput(job, settings, report);
    return;
  }
  // The folder first: a link in the way fails the file before any work.
  const OutputFolder folder(job.base, job.below, job.make_base);
  if (!folder.ok()) {
    report->Failed(job.output, folder.error());
    return;
  }
  // Anything but a regular file is refused, -f or not: it is never
  // replaced, and never written into either (a FIFO would wait for a
  // reader, a device do whatever its writes do).
  const TargetState target = StateOfTarget(folder.fd(), job.name);
  if (const std::string refusal = RefusalOf(target); !refusal.empty()) {
    report->Failed(job.output, refusal);
    return;
  }
  if (target == TargetState::kFile && !settings.force) {
    report->Skipped(job.output, "output exists (-f replaces it)");
    return;
  }
  const std::vector<uint8_t> file = OutputOf(job, settings, report);
  if (file.empty()) return;
  const WriteOutcome written = WriteFileInPlace(folder.fd(), job.name, file, settings.force);
  switch (written.status) {
    case WriteStatus::kWritten:
      report->Converted(job.input, job.output);
      break;
    case WriteStatus::kExists:
      report->Skipped(job.output, written.error);
      break;
    case WriteStatus::kInterrupted:
      break;
    case WriteStatus::kFailed:
      report->Failed(job.output, written.error);
      break;
  }
}

}  // namespace

int RunDecode(int argc, char** argv) {
  DecodeSettings settings;
  bool help_shown = false;
  bool folder_named = false;
  const int parsed = ParseDecode(argc, argv, &settings, &help_shown, &folder_named);
  if (parsed != kExitDone || help_shown) return parsed;
  const std::string& output = settings.request.output;
  if (folder_named) {
    std::error_code ignored;
    const bool folder = std::filesystem::is_directory(output, ignored);
    std::fprintf(stderr, "%s\n",
                 Printable("mki: " + output + ": " +
                           (folder ? "is a directory (-o names the file to write; -d a folder)"
                                   : "names a folder, not a file (-o names the file to write)"))
                     .c_str());
    return kExitFailed;
  }
  if (output == kStandardOutputName && RefuseTerminalOutput()) return kExitFailed;

  StartInterruptWatch();
  const DecodePlan plan = PlanDecode(settings.request);
  const bool batch = settings.request.inputs.size() > 1 || settings.request.recursive;
  BatchReport report(stderr, isatty(STDERR_FILENO) != 0, plan.jobs.size() + plan.problems.size(),
                     batch, settings.quiet);
  for (const PlanProblem& problem : plan.problems) report.Failed(problem.name, problem.message);

  unsigned workers = settings.jobs != 0 ? settings.jobs : std::thread::hardware_concurrency();
  workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(plan.jobs.size())));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      if (StopRequested()) return;
      const size_t index = next.fetch_add(1);
      if (index >= plan.jobs.size()) return;
      DecodeOne(plan.jobs[index], settings, &report);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

  const bool interrupted = StopRequested();
  report.Finish(interrupted);
  if (interrupted) return 128 + StopSignal();
  const BatchCounts counts = report.counts();
  if (plan.jobs.empty() && plan.problems.empty()) {
    std::fprintf(stderr, "mki: no MAKI v1 files (*.mki) found\n");
    return kExitFailed;
  }
  return counts.failed + counts.skipped == 0 ? kExitDone : kExitFailed;
}

}  // namespace mki_tool
