// mki decode: MAKI v1 pictures to PNG or BMP, one or many, in parallel.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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
    "  -o, --output FILE     the output for a single input: a PNG or a BMP as its\n"
    "                        name ends in .png or .bmp (a PNG without an\n"
    "                        extension; another one only with --format); - for\n"
    "                        standard output (not a terminal), in --format\n"
    "  -d, --directory DIR   put the outputs in DIR (made when missing); with -r\n"
    "                        the folders under FOLDER are made again under DIR\n"
    "  -r, --recursive       decode every *.mki file under each FOLDER\n"
    "  -t, --format png|bmp  the output format for -d, -r, -o - and an -o name that\n"
    "                        ends in neither .png nor .bmp (default png)\n"
    "  -s, --size N          fit the PNG within N x N pixels, keeping the aspect:\n"
    "                        scaled down (area-averaged in linear light) into an\n"
    "                        RGB PNG, no longer 16 colours; never scaled up, so\n"
    "                        N of 640 or more keeps the 4-bit 640 x 400 PNG. For\n"
    "                        thumbnailers: mki decode --size %s -t png -f -o %o -- %i\n"
    "  -l, --level N         PNG compression from 0 (none, fastest) to 12 (smallest,\n"
    "                        about 10 times slower than the default). The default\n"
    "                        is 6 for photographs and 7 for flat pictures, where\n"
    "                        it gains more: no larger than libpng's default, in\n"
    "                        less than half its time\n"
    "  -f, --force           replace existing outputs (otherwise they are skipped,\n"
    "                        with an error); only regular files: a link, device,\n"
    "                        FIFO or socket in an output's place is an error,\n"
    "                        with -f or not\n"
    "  -n, --no-clobber      keep existing outputs as they are, quietly: they are\n"
    "                        counted as kept, and are no error\n"
    "  -u, --update          keep existing outputs modified at or after their\n"
    "                        input (counted as kept, no error); replace older ones\n"
    "  -j, --jobs N          decode N files at once (default: all cores)\n"
    "  -q, --quiet           report nothing but errors\n"
    "  -h, --help            this help\n"
    "\n"
    "Each output is written whole to an unnamed file and linked into place, so\n"
    "an error or an interrupt never leaves a partly written file. The folders\n"
    "under DIR are entered without following links: a link there is an error\n"
    "for the files below it, and nothing is written outside DIR.\n"
    "Exit status: 0 when every file was converted (or kept by -n or -u), 1 when\n"
    "one failed or was skipped, 2 for a usage error, 128 + N when stopped by signal N (130 for\n"
    "Ctrl-C).\n";

// What happens to an output that is already there.
enum class Existing {
  kSkip,     // an error: the file is skipped, the exit status 1
  kReplace,  // -f
  kKeep,     // -n: kept, quietly
  kUpdate,   // -u: kept when as new as the input, else replaced
};

struct DecodeSettings {
  DecodeRequest request;
  Existing existing = Existing::kSkip;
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
      {"no-clobber", no_argument, nullptr, 'n'},
      {"update", no_argument, nullptr, 'u'},
      {"jobs", required_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  DecodeRequest& request = settings->request;
  bool format_given = false;
  bool level_given = false;
  std::string existing_option;  // the option that set settings->existing
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":o:d:rt:s:l:fnuj:qh", kOptions, nullptr);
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
      case 'n':
      case 'u': {
        const std::string word = c == 'f' ? "-f" : c == 'n' ? "-n" : "-u";
        if (!existing_option.empty() && existing_option != word) {
          return UsageError("decode", existing_option + " and " + word + " do not go together");
        }
        existing_option = word;
        settings->existing = c == 'f' ? Existing::kReplace : c == 'n' ? Existing::kKeep : Existing::kUpdate;
        break;
      }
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
    // The name's extension picks the format when it is one mki writes; a
    // name without one is a PNG (thumbnailers' temporary names). Any other
    // extension (c.jpg) would be a PNG in disguise: refused, unless --format
    // says which format to write under that name. Standard output takes
    // --format.
    std::error_code ignored;
    if (request.output != kStandardOutputName && !*folder_named &&
        !std::filesystem::is_directory(request.output, ignored)) {  // that is reported as such
      const std::string extension = std::filesystem::path(request.output).extension().string();
      OutputFormat by_name = OutputFormat::kPng;
      const bool known = extension.empty() ||
                         ParseFormat(extension.substr(std::min<size_t>(1, extension.size())), &by_name);
      if (!known && !format_given) {
        return UsageError("decode", "mki writes PNG or BMP, not " + extension.substr(1) + ": name " +
                                        request.output + " .png or .bmp, or give --format to " +
                                        "write one under this name");
      }
      if (known && format_given && by_name != request.format && !extension.empty()) {
        return UsageError("decode", "--format disagrees with the name " + request.output);
      }
      if (known && !format_given) request.format = by_name;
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

// True when the output `name` in the folder was last modified before the
// input (to the nanosecond), as cp -u and make judge; an input that cannot
// be looked at counts as newer, so that its decode reports why.
bool OlderThanInput(int folder_fd, const std::string& name, const std::string& input) {
  struct stat output_status;
  struct stat input_status;
  if (fstatat(folder_fd, name.c_str(), &output_status, AT_SYMLINK_NOFOLLOW) != 0 ||
      stat(input.c_str(), &input_status) != 0) {
    return true;
  }
  const timespec& out = output_status.st_mtim;
  const timespec& in = input_status.st_mtim;
  return out.tv_sec < in.tv_sec || (out.tv_sec == in.tv_sec && out.tv_nsec < in.tv_nsec);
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
  bool replace = settings.existing == Existing::kReplace;
  if (target == TargetState::kFile) {
    switch (settings.existing) {
      case Existing::kSkip:
        report->Skipped(job.output, "output exists (-f replaces it, -n keeps it quietly)");
        return;
      case Existing::kKeep:
        report->Kept(job.output);
        return;
      case Existing::kUpdate:
        if (!OlderThanInput(folder.fd(), job.name, job.input)) {
          report->Kept(job.output);
          return;
        }
        replace = true;
        break;
      case Existing::kReplace:
        break;
    }
  }
  const std::vector<uint8_t> file = OutputOf(job, settings, report);
  if (file.empty()) return;
  const WriteOutcome written = WriteFileInPlace(folder.fd(), job.name, file, replace);
  switch (written.status) {
    case WriteStatus::kWritten:
      report->Converted(job.input, job.output);
      break;
    case WriteStatus::kExists:
      // Made by someone else while this one was decoded.
      if (settings.existing == Existing::kKeep || settings.existing == Existing::kUpdate) {
        report->Kept(job.output);
      } else {
        report->Skipped(job.output, written.error);
      }
      break;
    case WriteStatus::kInterrupted:
      break;
    case WriteStatus::kFailed:
      report->Failed(job.output, written.error);
      break;
  }
}

// Jobs handed from the walk to the workers, at most `capacity` at a time:
// Push waits while it is full, Pop while it is empty and open.
class JobQueue {
 public:
  explicit JobQueue(size_t capacity) : capacity_(capacity) {}

  void Push(DecodeJob job) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop wakes nobody: looked at every few milliseconds.
    while (jobs_.size() >= capacity_ && !StopRequested()) {
      room_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (StopRequested()) return;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }

  // False once the queue is closed and empty.
  bool Pop(DecodeJob* job) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return false;
    *job = std::move(jobs_.front());
    jobs_.pop_front();
    room_.notify_one();
    return true;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  const size_t capacity_;
  std::deque<DecodeJob> jobs_;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
};

constexpr size_t kQueuedJobs = 256;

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
  const bool batch = settings.request.inputs.size() > 1 || settings.request.recursive;
  BatchReport report(stderr, isatty(STDERR_FILENO) != 0, 0, batch, settings.quiet);

  // The walk plans, the workers decode what it has planned so far: at most
  // kQueuedJobs wait between them, so memory does not grow with the tree.
  unsigned workers = settings.jobs != 0 ? settings.jobs : std::thread::hardware_concurrency();
  workers = std::max(1u, workers);
  JobQueue queue(kQueuedJobs);
  auto work = [&] {
    DecodeJob job;
    while (!StopRequested() && queue.Pop(&job)) DecodeOne(job, settings, &report);
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
  size_t problems = 0;
  const PlanSink sink{[&](DecodeJob job) {
                        report.AddToTotal(1);
                        queue.Push(std::move(job));
                      },
                      [&](PlanProblem problem) {
                        ++problems;
                        report.AddToTotal(1);
                        report.Failed(problem.name, problem.message);
                      },
                      &StopFlag()};
  const size_t planned = PlanDecode(settings.request, sink);
  queue.Close();
  for (std::thread& thread : threads) thread.join();

  const bool interrupted = StopRequested();
  report.Finish(interrupted);
  if (interrupted) return 128 + StopSignal();
  const BatchCounts counts = report.counts();
  if (planned == 0 && problems == 0) {
    std::fprintf(stderr, "mki: no MAKI v1 files (*.mki) found\n");
    return kExitFailed;
  }
  return counts.failed + counts.skipped == 0 ? kExitDone : kExitFailed;
}

}  // namespace mki_tool
