// The entries called from many threads at once, as catalogue views of a
// viewer call them: each thread works on its own files and memory blocks,
// and every call answers exactly as the same call does on one thread; and
// many threads on one file. A file that a call in progress holds still opens
// for a second call, shown here without any race: the first call is held
// inside its progress function. The codec library on many threads at once,
// on one shared input. Every wait has a time limit, so a decode
// that never reports fails its test within seconds instead of hanging.
// Run under ThreadSanitizer in CI (label "concurrency").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maki/maki.h"
#include "plugin/exports.h"
#include "tests/common/dib_checksum.h"
#include "tests/common/temp_files.h"
#include "tests/common/stand_in_test.h"
#include "tests/module/robustness/picture_files.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 300;
constexpr unsigned kFileInput = 0;
constexpr unsigned kMemoryInput = 1;
// Far longer than any wait here takes, even under ThreadSanitizer.
constexpr std::chrono::seconds kWaitLimit{20};

enum class Entry { kIsSupportedHeader, kIsSupportedHandle, kInfo, kPicture, kPreview };
enum class Via { kMemory, kAnsiFile, kWideFile };

// One call and all that it answers: the result, and a checksum of every
// byte the host received (record, text block, DIB blocks).
struct Call {
  Entry entry;
  Via via;
  size_t input;  // index into the inputs
};

struct Answer {
  int result;
  uint64_t received;
  bool operator==(const Answer& other) const {
    return result == other.result && received == other.received;
  }
};

// The bytes a thread calls on: the committed pictures, and three that are
// refused (cut short, another format, a picture behind an offset past it).
struct Input {
  std::string label;
  std::vector<uint8_t> bytes;
  LONG_PTR offset;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (const picture_files::PictureFile& file : picture_files::All()) {
    inputs.push_back({file.name, file.bytes, LONG_PTR(file.offset)});
  }
  const std::vector<uint8_t>& first = inputs.front().bytes;
  inputs.push_back({"cut short", std::vector<uint8_t>(first.begin(), first.end() - 1), 0});
  std::vector<uint8_t> other = first;
  other[5] = '2';
  inputs.push_back({"MAKI02", other, 0});
  inputs.push_back({"offset past the end", first, LONG_PTR(first.size())});
  return inputs;
}

uint64_t Mix(uint64_t sum, const void* bytes, size_t size) {
  return sum * 31 + dib_checksum::Fnv1a64(bytes, size);
}

uint64_t MixBlock(uint64_t sum, HGLOBAL block) {
  if (block == nullptr) return Mix(sum, "null", 4);
  EXPECT_EQ(stand_in::GlobalLockCount(block), 0) << "handed over locked";
  const void* bytes = GlobalLock(block);
  sum = Mix(sum, bytes, GlobalSize(block));
  GlobalUnlock(block);
  EXPECT_EQ(LocalFree(block), nullptr);
  return sum;
}

// One thread's copies of the inputs: files of its own, memory of its own.
class Workspace {
 public:
  Workspace(int thread, const std::vector<Input>& inputs) : inputs_(inputs) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      paths_.push_back(test_files::WriteFile(
          "t" + std::to_string(thread) + "-" + std::to_string(i) + ".mki", inputs[i].bytes));
      wide_paths_.emplace_back(paths_.back().begin(), paths_.back().end());
      blocks_.push_back(inputs[i].bytes);
    }
  }

  Answer Run(const Call& call) {
    const Input& input = inputs_[call.input];
    const std::vector<uint8_t>& block = blocks_[call.input];
    const LPCSTR memory = reinterpret_cast<LPCSTR>(block.data() + input.offset);
    const LONG_PTR memory_size = LONG_PTR(block.size()) - input.offset;
    const std::string& path = paths_[call.input];
    const std::u16string& wide = wide_paths_[call.input];
    Answer answer = {0, 0};
    switch (call.entry) {
      case Entry::kIsSupportedHeader: {
        std::vector<uint8_t> header(2048, 0);
        std::memcpy(header.data(), block.data(), std::min(block.size(), header.size()));
        const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(header.data());
        answer.result = call.via == Via::kWideFile ? IsSupportedW(wide.c_str(), address)
                                                   : IsSupported(path.c_str(), address);
        break;
      }
      case Entry::kIsSupportedHandle: {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        answer.result = IsSupported(path.c_str(), ULONG_PTR(fd));
        close(fd);
        break;
      }
      case Entry::kInfo: {
        PictureInfo info;
        std::memset(&info, 0x5A, sizeof info);
        answer.result =
            call.via == Via::kMemory   ? GetPictureInfo(memory, memory_size, kMemoryInput, &info)
            : call.via == Via::kWideFile ? GetPictureInfoW(wide.c_str(), input.offset, kFileInput,
                                                         &info)
                                       : GetPictureInfo(path.c_str(), input.offset, kFileInput,
                                                        &info);
        HGLOBAL text = info.hInfo;
        info.hInfo = nullptr;
        answer.received = Mix(0, &info, sizeof info);
        if (answer.result == 0) answer.received = MixBlock(answer.received, text);
        break;
      }
      case Entry::kPicture:
      case Entry::kPreview: {
        const bool preview = call.entry == Entry::kPreview;
        HGLOBAL header = nullptr, pixels = nullptr;
        if (call.via == Via::kMemory) {
          answer.result = (preview ? GetPreview : GetPicture)(
              memory, memory_size, kMemoryInput, &header, &pixels, nullptr, 0);
        } else if (call.via == Via::kWideFile) {
          answer.result = (preview ? GetPreviewW : GetPictureW)(
              wide.c_str(), input.offset, kFileInput, &header, &pixels, nullptr, 0);
        } else {
          answer.result = (preview ? GetPreview : GetPicture)(
              path.c_str(), input.offset, kFileInput, &header, &pixels, nullptr, 0);
        }
        answer.received = MixBlock(MixBlock(0, header), pixels);
        break;
      }
    }
    return answer;
  }

 private:
  const std::vector<Input>& inputs_;
  std::vector<std::string> paths_;
  std::vector<std::u16string> wide_paths_;
  std::vector<std::vector<uint8_t>> blocks_;
};

// Every distinct call once, in a fixed order: the single-threaded answers.
std::vector<Call> EveryCall(size_t inputs) {
  std::vector<Call> calls;
  for (size_t i = 0; i < inputs; ++i) {
    for (Entry entry : {Entry::kIsSupportedHeader, Entry::kIsSupportedHandle, Entry::kInfo,
                        Entry::kPicture, Entry::kPreview}) {
      for (Via via : {Via::kMemory, Via::kAnsiFile, Via::kWideFile}) {
        calls.push_back({entry, via, i});
      }
    }
  }
  return calls;
}

class ConcurrencyTest : public StandInTest {};

TEST_F(ConcurrencyTest, EightThreadsAnswerAsOneDoes) {
  const std::vector<Input> inputs = Inputs();
  const std::vector<Call> every_call = EveryCall(inputs.size());
  std::vector<Answer> single;
  {
    Workspace workspace(99, inputs);
    for (const Call& call : every_call) single.push_back(workspace.Run(call));
  }
  // The reference itself: the pictures decode, the refused inputs do not.
  size_t decoded = 0;
  for (size_t i = 0; i < every_call.size(); ++i) {
    if (every_call[i].entry == Entry::kPicture && single[i].result == 0) ++decoded;
  }
  EXPECT_EQ(decoded, 3 * (inputs.size() - 3));

  // Each thread draws its own mix of calls, and waits for all the others
  // before its first, so that the calls overlap.
  std::mutex mutex;
  std::condition_variable all_ready;
  int ready = 0;
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Workspace workspace(t, inputs);
      std::mt19937 draw(1000u + unsigned(t));
      std::uniform_int_distribution<size_t> pick(0, every_call.size() - 1);
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        all_ready.notify_all();
        if (!all_ready.wait_for(lock, kWaitLimit, [&] { return ready == kThreads; })) {
          ADD_FAILURE() << "thread " << t << ": the others never got ready";
        }
      }
      for (int n = 0; n < kCallsPerThread; ++n) {
        const size_t which = pick(draw);
        const Answer answer = workspace.Run(every_call[which]);
        if (!(answer == single[which])) {
          wrong[t].push_back("call " + std::to_string(which) + " on " +
                             inputs[every_call[which].input].label + ": result " +
                             std::to_string(answer.result) + ", alone " +
                             std::to_string(single[which].result));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(wrong[t].empty()) << "thread " << t << ": " << wrong[t].size()
                                  << " answers differ, first: " << wrong[t].front();
  }
}

// A progress function that holds its decode at the first report until told
// to go on, or until the time limit.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool go_on = false;
  bool timed_out = false;
};

int WINAPI HoldAtFirstReport(int, int, LONG_PTR data) {
  Hold* hold = reinterpret_cast<Hold*>(data);
  std::unique_lock<std::mutex> lock(hold->mutex);
  if (!hold->inside) {
    hold->inside = true;
    hold->changed.notify_all();
    if (!hold->changed.wait_for(lock, kWaitLimit, [&] { return hold->go_on; })) {
      hold->timed_out = true;
    }
  }
  return 0;
}

// A GetPicture on its own thread, held inside its first progress report:
// while it waits there, it has the file open and mapped.
class HeldDecode {
 public:
  explicit HeldDecode(const std::string& path)
      : thread_([this, path] {
          result_ = GetPicture(path.c_str(), 0, kFileInput, &header_, &pixels_,
                               HoldAtFirstReport, reinterpret_cast<LONG_PTR>(&hold_));
        }) {}
  ~HeldDecode() { Finish(); }

  // True once the decode waits inside its progress function.
  bool Inside() {
    std::unique_lock<std::mutex> lock(hold_.mutex);
    return hold_.changed.wait_for(lock, kWaitLimit, [&] { return hold_.inside; });
  }
  // Lets the decode go on and waits for it; its result, and the checksum of
  // the blocks it handed over.
  int Finish(uint64_t* received = nullptr) {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(hold_.mutex);
        hold_.go_on = true;
        hold_.changed.notify_all();
      }
      thread_.join();
      EXPECT_FALSE(hold_.timed_out) << "the held decode was never let go";
      blocks_ = MixBlock(MixBlock(0, header_), pixels_);
    }
    if (received != nullptr) *received = blocks_;
    return result_;
  }

 private:
  Hold hold_;
  HGLOBAL header_ = nullptr;
  HGLOBAL pixels_ = nullptr;
  int result_ = -2;
  uint64_t blocks_ = 0;
  std::thread thread_;
};

uint64_t DecodeMemory(const std::vector<uint8_t>& picture) {
  HGLOBAL header = nullptr, pixels = nullptr;
  EXPECT_EQ(GetPicture(reinterpret_cast<LPCSTR>(picture.data()), LONG_PTR(picture.size()),
                       kMemoryInput, &header, &pixels, nullptr, 0),
            0);
  return MixBlock(MixBlock(0, header), pixels);
}

std::vector<uint8_t> Fixture() {
  return test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/gradient_a.mki");
}

TEST_F(ConcurrencyTest, AFileHeldByACallInProgressOpensForTheNextToo) {
  const std::vector<uint8_t> picture = Fixture();
  const std::string path = test_files::WriteFile("held.mki", picture);
  const std::u16string wide(path.begin(), path.end());
  const uint64_t from_memory = DecodeMemory(picture);

  HeldDecode held(path);
  ASSERT_TRUE(held.Inside()) << "the first decode never reported progress";
  for (bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16 entries" : "ANSI entries");
    PictureInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(utf16 ? GetPictureInfoW(wide.c_str(), 0, kFileInput, &info)
                    : GetPictureInfo(path.c_str(), 0, kFileInput, &info),
              0);
    EXPECT_EQ(info.width, 640);
    MixBlock(0, info.hInfo);
    HGLOBAL header = nullptr, pixels = nullptr;
    EXPECT_EQ(utf16 ? GetPictureW(wide.c_str(), 0, kFileInput, &header, &pixels, nullptr, 0)
                    : GetPicture(path.c_str(), 0, kFileInput, &header, &pixels, nullptr, 0),
              0);
    EXPECT_EQ(MixBlock(MixBlock(0, header), pixels), from_memory);
  }
  // A writer cannot get in meanwhile.
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  uint64_t received = 0;
  EXPECT_EQ(held.Finish(&received), 0);
  EXPECT_EQ(received, from_memory);
}

// `right(t, n)` for calls n = 0 to calls - 1 on each thread t at once,
// every one of them true.
template <typename Call>
void ExpectEveryCallRight(int calls, const Call& right) {
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < calls; ++n) {
        if (!right(t, n)) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t << " of " << kThreads << ", " << calls << " calls";
  }
}

TEST_F(ConcurrencyTest, EightThreadsDecodeOneFile) {
  const std::vector<uint8_t> picture = Fixture();
  const std::string path = test_files::WriteFile("one.mki", picture);
  const uint64_t from_memory = DecodeMemory(picture);
  ExpectEveryCallRight(50, [&](int, int) {
    HGLOBAL header = nullptr, pixels = nullptr;
    const int result = GetPicture(path.c_str(), 0, kFileInput, &header, &pixels, nullptr, 0);
    return result == 0 && MixBlock(MixBlock(0, header), pixels) == from_memory;
  });
}

// The library keeps no state and takes no lock: eight threads decoding the
// same bytes in every format, with their own progress counts and the
// library's own scratch, get what one thread gets.
int CountReport(int, int, void* reports) {
  ++*static_cast<int*>(reports);
  return 0;
}

uint64_t LibraryDecode(const std::vector<uint8_t>& picture, maki_format format) {
  std::vector<uint8_t> out(maki_row_bytes(format) * MAKI_HEIGHT);
  int reports = 0;
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = format;
  options.row_order = format % 2 == 0 ? MAKI_ROWS_TOP_DOWN : MAKI_ROWS_BOTTOM_UP;
  options.progress = CountReport;
  options.progress_user_data = &reports;
  const maki_status status =
      maki_decode(picture.data(), picture.size(), out.data(), out.size(), &options);
  if (status != MAKI_OK || reports != 64) return 0;
  return dib_checksum::Fnv1a64(out.data(), out.size());
}

TEST_F(ConcurrencyTest, EightThreadsDecodeThroughTheLibraryAsOneDoes) {
  const std::vector<uint8_t> picture = Fixture();
  const maki_format formats[] = {MAKI_FORMAT_PACKED4, MAKI_FORMAT_INDEX8, MAKI_FORMAT_RGBA8,
                                 MAKI_FORMAT_RGB8, MAKI_FORMAT_BGRA8};
  std::vector<uint64_t> alone;
  for (maki_format format : formats) {
    alone.push_back(LibraryDecode(picture, format));
    ASSERT_NE(alone.back(), 0u) << "format " << format;
  }
  ExpectEveryCallRight(20, [&](int t, int n) {
    const size_t f = static_cast<size_t>(t + n) % 5;
    return LibraryDecode(picture, formats[f]) == alone[f];
  });
}

}  // namespace
