/*
 * Writes a file so that its target name shows either the old content or the complete new one.
 * WriteFileInPlace fills a hidden temporary in the target's folder, keeps it registered for
 * removal on an interrupt, and renames it as the last step, through RenameNoReplace when
 * overwriting is not allowed. CaptureFileMode sets the mode that later writes share.
 */
#include "tools/mki/atomic_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/mki/interrupts.h"

namespace mki_tool {
namespace {

mode_t new_file_mode = 0644;

std::string Failure(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes, int* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte was written is no error; a short write just moves `done` forward
    // and the loop goes on.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Renames without replacing: renameat2's RENAME_NOREPLACE where the file
// system has it, else a hard link (which fails on an existing name), else a
// look before an ordinary rename for file systems that have neither.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only errors that can mean "not supported here" fall through to the link; others, EEXIST among
  // them, are final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  struct stat st;
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

void CaptureFileMode() {
  // The mask can be read only by setting it, which affects the whole process for a moment, so call
  // this before other threads create files. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  new_file_mode = 0666 & ~mask;
}

std::string TemporaryPrefix(const std::string& target) {
  const std::filesystem::path path(target);
  const std::filesystem::path folder = path.parent_path();
  const std::string name = "." + path.filename().string() + ".part-";
  return folder.empty() ? name : (folder / name).string();
}

WriteOutcome WriteFileInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                              bool overwrite) {
  if (StopRequested()) return {WriteStatus::kInterrupted, "interrupted"};
  std::string temporary = TemporaryPrefix(target) + "XXXXXX";
  // Replaces the X's inside `temporary`, which from here on holds the real name.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {WriteStatus::kFailed, Failure("cannot write", errno)};
  RegisterTemporary(temporary);
  auto discard = [&temporary](WriteOutcome outcome) {
    // Unlinks first, so the name stays registered for as long as the file exists.
    unlink(temporary.c_str());
    UnregisterTemporary(temporary);
    return outcome;
  };

  int error = 0;
  // mkostemp creates the file with mode 0600, whatever the umask.
  if (fchmod(fd, new_file_mode) != 0) error = errno;
  if (error == 0) WriteAll(fd, bytes, &error);
  // close can report a write error that came late, so it counts too, unless an earlier error is
  // already held.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return discard({WriteStatus::kFailed, Failure("cannot write", error)});

  if (StopRequested()) return discard({WriteStatus::kInterrupted, "interrupted"});
  if (overwrite) {
    if (rename(temporary.c_str(), target.c_str()) != 0) {
      return discard({WriteStatus::kFailed, Failure("cannot write", errno)});
    }
  } else {
    error = RenameNoReplace(temporary.c_str(), target.c_str());
    if (error == EEXIST) return discard({WriteStatus::kExists, "output exists"});
    if (error != 0) return discard({WriteStatus::kFailed, Failure("cannot write", error)});
  }
  UnregisterTemporary(temporary);
  return {WriteStatus::kWritten, ""};
}

}  // namespace mki_tool
