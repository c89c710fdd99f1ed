#include "converter/atomic_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "converter/error_reason.h"
#include "converter/interrupts.h"
#include "converter/write_all.h"

namespace mki_tool {
namespace {

// 0666 less the umask, which open applies.
constexpr mode_t kNewFileMode = 0666;
std::atomic<bool> unnamed_allowed{true};

std::string Failure(int error) { return "cannot write: " + ErrorReason(error); }

// 0 when the target may be replaced (nothing there, or a regular file),
// else a refusal beside the errno values the steps below answer: -1 less
// the state at the target.
int CheckReplaceable(int folder, const std::string& name) {
  const TargetState state = StateOfTarget(folder, name);
  if (state == TargetState::kFree || state == TargetState::kFile) return 0;
  return -1 - static_cast<int>(state);
}

TargetState StateOfRefusal(int error) { return static_cast<TargetState>(-1 - error); }

std::string TemporaryName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string name = ".mki-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Renames without replacing: renameat2's RENAME_NOREPLACE where the file
// system has it, else a hard link (which fails on an existing name), else a
// look before an ordinary rename for file systems that have neither.
int RenameNoReplace(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (linkat(folder, from, folder, to, 0) == 0) {
    unlinkat(folder, from, 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st;
  if (fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

// Links the unnamed file open as `fd` in as `name`; 0 or errno.
int LinkUnnamed(int fd, int folder, const std::string& name) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // No /proc: AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH.
  return linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Makes a fresh hidden name in the folder by `make(name)` (0 or errno),
// registered as a temporary in the same step.
int MakeTemporaryName(int folder, std::string* name, const std::function<int(const std::string&)>& make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryName();
    const int error = WhileTemporariesHeld([&] {
      const int result = make(candidate);
      if (result == 0) RegisterTemporary(folder, candidate);
      return result;
    });
    if (error != EEXIST) {
      if (error == 0) *name = candidate;
      return error;
    }
  }
  return EEXIST;
}

void Discard(int folder, const std::string& name) {
  WhileTemporariesHeld([&] {
    unlinkat(folder, name.c_str(), 0);
    UnregisterTemporary(folder, name);
    return 0;
  });
}

// Renames the registered temporary onto `name`; 0, errno or a refusal.
// Replacing, the target is looked at once more just before: only a regular
// file is renamed over.
int RenameIntoPlace(int folder, const std::string& temporary, const std::string& name,
                    bool overwrite) {
  return WhileTemporariesHeld([&] {
    int error = overwrite ? CheckReplaceable(folder, name) : 0;
    if (error == 0) {
      error = overwrite ? (renameat(folder, temporary.c_str(), folder, name.c_str()) == 0 ? 0 : errno)
                        : RenameNoReplace(folder, temporary.c_str(), name.c_str());
    }
    if (error == 0) UnregisterTemporary(folder, temporary);
    return error;
  });
}

WriteOutcome Finish(int error, bool interrupted) {
  if (error == EEXIST) return {WriteStatus::kExists, "output exists (-f replaces it)"};
  if (error == EISDIR) return {WriteStatus::kFailed, RefusalOf(TargetState::kFolder)};
  if (error < 0) return {WriteStatus::kFailed, RefusalOf(StateOfRefusal(error))};
  if (error != 0) return {WriteStatus::kFailed, Failure(error)};
  if (interrupted) return {WriteStatus::kInterrupted, "interrupted"};
  return {WriteStatus::kWritten, ""};
}

// The named way: write a hidden temporary, rename it into place.
WriteOutcome WriteThroughNamedTemporary(int folder, const std::string& name,
                                        const std::vector<uint8_t>& bytes, bool overwrite) {
  int fd = -1;
  std::string temporary;
  int error = MakeTemporaryName(folder, &temporary, [&](const std::string& candidate) {
    fd = openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    return fd < 0 ? errno : 0;
  });
  if (error != 0) return Finish(error, false);
  WriteAll(fd, bytes, &error);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && !StopRequested()) error = RenameIntoPlace(folder, temporary, name, overwrite);
  if (error != 0 || StopRequested()) Discard(folder, temporary);
  return Finish(error, error == 0 && StopRequested());
}

}  // namespace

TargetState StateOfTarget(int folder_fd, const std::string& name) {
  struct stat st;
  if (fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TargetState::kFree;
  if (S_ISREG(st.st_mode)) return TargetState::kFile;
  if (S_ISDIR(st.st_mode)) return TargetState::kFolder;
  return S_ISLNK(st.st_mode) ? TargetState::kLink : TargetState::kSpecial;
}

TargetState StateOfTarget(const std::string& path) { return StateOfTarget(AT_FDCWD, path); }

std::string RefusalOf(TargetState state) {
  switch (state) {
    case TargetState::kFree:
    case TargetState::kFile:
      return "";
    case TargetState::kFolder:
      return "is a directory";
    case TargetState::kLink:
      return "is a symbolic link; mki replaces only regular files";
    case TargetState::kSpecial:
      break;
  }
  return "is not a regular file; mki replaces only regular files (-o - writes to standard output)";
}

bool IsTemporaryName(const std::string& name) {
  return name.size() == kTemporaryNameBytes && name.rfind(".mki-", 0) == 0;
}

void AllowUnnamedTemporaries(bool allow) { unnamed_allowed.store(allow); }

WriteOutcome WriteFileInPlace(int folder, const std::string& name,
                              const std::vector<uint8_t>& bytes, bool overwrite) {
  if (StopRequested()) return {WriteStatus::kInterrupted, "interrupted"};
  if (const int refused = CheckReplaceable(folder, name)) return Finish(refused, false);

  const int fd = unnamed_allowed.load()
                     ? openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode)
                     : -1;
  if (fd < 0) {
    // EISDIR and EOPNOTSUPP: the kernel or the file system has no O_TMPFILE.
    if (unnamed_allowed.load() && errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
      return Finish(errno, false);
    }
    return WriteThroughNamedTemporary(folder, name, bytes, overwrite);
  }
  int error = 0;
  WriteAll(fd, bytes, &error);
  // Interrupted before the link: the unnamed file vanishes with its descriptor.
  const bool interrupted = error == 0 && StopRequested();
  if (error == 0 && !interrupted) {
    if (!overwrite) {
      error = LinkUnnamed(fd, folder, name);
    } else {
      // A link cannot replace: link under a hidden name and rename that
      // over, both in one hold of the lock, so the name lives only for the
      // two calls (a SIGKILL between them is the one way to leave it).
      error = WhileTemporariesHeld([&] {
        std::string temporary;
        int made = MakeTemporaryName(folder, &temporary, [&](const std::string& candidate) {
          return LinkUnnamed(fd, folder, candidate);
        });
        if (made != 0) return made;
        made = RenameIntoPlace(folder, temporary, name, true);
        if (made != 0) Discard(folder, temporary);
        return made;
      });
    }
  }
  close(fd);
  return Finish(error, interrupted);
}

WriteOutcome WriteFileInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                              bool overwrite) {
  const std::filesystem::path path(target);
  std::string folder_name = path.parent_path().string();
  if (folder_name.empty()) folder_name = ".";
  const int folder = open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Finish(errno, false);
  const WriteOutcome outcome = WriteFileInPlace(folder, path.filename().string(), bytes, overwrite);
  close(folder);
  return outcome;
}

}  // namespace mki_tool
