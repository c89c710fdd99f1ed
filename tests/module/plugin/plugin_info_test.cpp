#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/common/signature_cases.h"
#include "tests/common/stand_in_test.h"
#include "tests/common/temp_files.h"
#include "tests/common/tiny_maki.h"

namespace {

class PluginInfoTest : public StandInTest {};

struct InfoCase {
  int index;
  int length;
  int want_result;
  std::string want_bytes;  // what the buffer starts with afterwards
};

TEST_F(PluginInfoTest, CopiesWhatFitsAndEndsItWithAZero) {
  const InfoCase cases[] = {
      {0, 5, 4, std::string("00IN\0", 5)},
      {0, 4, 4, "00IN"},
      {0, 2, 2, "00"},
      {0, 0, 0, ""},
      {1, 128, 30, std::string("mki 1.0: MAKI v1 import filter\0", 31)},
      {2, 6, 5, std::string("*.MKI\0", 6)},
      {3, 256, 10, std::string("MAKI(4bit)\0", 11)},
      // A text cut short keeps its zero: the buffer's last character.
      {3, 10, 9, std::string("MAKI(4bit\0", 10)},
      {1, 4, 3, std::string("mki\0", 4)},
      {2, 5, 4, std::string("*.MK\0", 5)},
      {2, 1, 0, std::string("\0", 1)},
      {0, 1, 1, "0"},
      {4, 256, 0, ""},
      {-1, 256, 0, ""},
      {0, -5, 0, ""},
  };
  for (const InfoCase& c : cases) {
    std::vector<char> buffer(300, '\x7f');
    EXPECT_EQ(GetPluginInfo(c.index, buffer.data(), c.length), c.want_result)
        << "index " << c.index << " length " << c.length;
    EXPECT_EQ(std::string(buffer.data(), c.want_bytes.size()), c.want_bytes)
        << "index " << c.index << " length " << c.length;
    for (size_t i = c.want_bytes.size(); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], '\x7f') << "byte " << i << " written, index " << c.index
                                   << " length " << c.length;
    }
  }
}

ULONG_PTR AddressOf(const void* bytes) { return reinterpret_cast<ULONG_PTR>(bytes); }

TEST_F(PluginInfoTest, HeaderBytesAreJudgedByTheirFirstSix) {
  // The host's copy of the header is 2 KB, zeros after the file's bytes.
  for (const signature_cases::Case& c : signature_cases::All()) {
    std::vector<char> host_buffer(2048, 0);
    std::memcpy(host_buffer.data(), c.bytes.data(), c.bytes.size());
    const int want = c.is_maki ? -1 : 0;
    EXPECT_EQ(IsSupported("picture.mki", AddressOf(host_buffer.data())), want) << c.name;
    EXPECT_EQ(IsSupported("", AddressOf(host_buffer.data())), want) << c.name;
  }
  // Exactly six readable bytes are enough (a heap block of six, so a read
  // past them shows under the address sanitizer).
  std::unique_ptr<char[]> six(new char[6]);
  std::memcpy(six.get(), "MAKI01", 6);
  EXPECT_EQ(IsSupported("x.mki", AddressOf(six.get())), -1);
}

TEST_F(PluginInfoTest, HandleIsReadTenBytesFromWhereItStands) {
  const std::string picture = test_files::WriteFile("handle.mki", tiny_maki::Blank());
  const std::string nine = test_files::WriteFile("nine.mki", {'M', 'A', 'K', 'I', '0', '1', 'A', ' ', ' '});

  const int fd = open(picture.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(IsSupported("handle.mki", static_cast<ULONG_PTR>(fd)), -1);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10) << "a good read leaves the position 10 bytes on";
  // From byte 10 on the bytes are no signature: the position is not reset.
  EXPECT_EQ(IsSupported("handle.mki", static_cast<ULONG_PTR>(fd)), 0);
  close(fd);

  const int short_fd = open(nine.c_str(), O_RDONLY);
  ASSERT_GE(short_fd, 0);
  EXPECT_EQ(IsSupported("nine.mki", static_cast<ULONG_PTR>(short_fd)), 0);
  close(short_fd);

  EXPECT_EQ(IsSupported("bogus.mki", 4321), 0) << "a handle that is not open reads nothing";
}

// 65535 is still a handle and 65536 already an address. Read as an address,
// 65535 would point into the unmapped first page and crash; as a handle it is
// a descriptor that is not open and reads nothing.
TEST_F(PluginInfoTest, HandleAndAddressMeetAt65536) {
  EXPECT_EQ(IsSupported("edge.mki", 65535), 0);

  void* page = mmap(reinterpret_cast<void*>(0x10000), 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (page != reinterpret_cast<void*>(0x10000)) {
    if (page != MAP_FAILED) munmap(page, 4096);
    GTEST_SKIP() << "the address 65536 cannot be mapped on this system";
  }
  std::memcpy(page, "MAKI01A", 7);
  EXPECT_EQ(IsSupported("edge.mki", 0x10000), -1);
  munmap(page, 4096);
}

TEST_F(PluginInfoTest, DialogsAreNotImplemented) {
  ASSERT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
  for (int code : {0, 1, 2, -1}) {
    EXPECT_EQ(ConfigurationDlg(nullptr, code), -1) << "code " << code;
  }
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
}

TEST_F(PluginInfoTest, AttachCreatesOneSettingsObjectAndDetachDeletesIt) {
  const long live = stand_in::ReadCounters().live_heap_blocks;
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, live + 1);
    for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{99}}) {
      EXPECT_EQ(DllEntryPoint(nullptr, reason, nullptr), TRUE);
    }
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, live + 1);
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, live);
  }
}

TEST_F(PluginInfoTest, LoadIsRefusedWhenTheHeapIsFull) {
  stand_in::FailNthHeapAllocation(1);
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), FALSE);
  // The next load works.
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
}

}  // namespace
