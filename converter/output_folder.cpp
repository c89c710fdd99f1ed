/*
 * Opens the base folder by name, then walks the path below it part by part, each part made and
 * opened relative to the descriptor of the folder before it. The constructor ends with either an
 * open descriptor or a message: on every failure fd_ stays -1 and error_ says why. The destructor
 * closes what the walk left open.
 */
#include "converter/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "converter/error_reason.h"

namespace mki_tool {
namespace {

namespace fs = std::filesystem;

std::string Why(const char* what, const std::string& folder, int error) {
  return std::string("cannot ") + what + " the folder " + folder + ": " + ErrorReason(error);
}

}  // namespace

OutputFolder::OutputFolder(const std::string& base, const std::string& below, bool make) {
  const std::string base_name = base.empty() ? "." : base;
  if (make) {
    std::error_code error;
    fs::create_directories(base_name, error);
    if (error) {
      error_ = "cannot make the folder " + base_name + ": " + error.message();
      return;
    }
  }
  int fd = open(base_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = Why("open", base_name, errno);
    return;
  }
  fs::path reached(base_name);
  for (const fs::path& part : fs::path(below)) {
    const std::string name = part.string();
    // "./a/" splits into ".", "a" and an empty last part; only "a" is a step.
    if (name.empty() || name == ".") continue;
    reached /= part;
    // O_NOFOLLOW would not stop "..", which is a real folder and not a link.
    if (name == "..") {
      error_ = reached.string() + " leaves " + base_name;
      close(fd);
      return;
    }
    // EEXIST says only that the name is taken, perhaps by a file or a link; the openat below
    // decides.
    if (mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
      error_ = Why("make", reached.string(), errno);
      close(fd);
      return;
    }
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, because fstatat may overwrite errno.
    const int open_error = errno;
    if (next < 0) {
      struct stat st;
      // The error code alone may not tell a link from a plain file, so the entry itself is asked.
      if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        error_ = reached.string() + " is a symbolic link (outputs stay inside " + base_name + ")";
      } else if (open_error == ENOTDIR) {
        error_ = reached.string() + " is not a folder";
      } else {
        error_ = Why("open", reached.string(), open_error);
      }
      close(fd);
      return;
    }
    close(fd);
    fd = next;
  }
  fd_ = fd;
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace mki_tool
