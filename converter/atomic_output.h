// Puts a finished file into place in one step. The bytes go to an unnamed
// file in the target's folder (O_TMPFILE), which is linked in under the
// target's name only when whole: without overwriting, the link itself fails
// on an existing name, so nothing is ever replaced by a race. Where the file
// system has no unnamed files, a hidden temporary of a short fixed-length
// name (".mki-XXXXXX", whatever the target's length) is renamed instead.
// An error, a refusal or an interrupt leaves the target as it was and no
// temporary file behind. Only a regular file is ever replaced: a folder, a
// symbolic link, a device, a FIFO or a socket at the target's name is
// refused, also when it appears while the file is being written (it is
// looked at again just before the rename).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mki_tool {

enum class WriteStatus {
  kWritten,
  kExists,       // the target exists and overwriting was not asked for
  kInterrupted,  // a stop was requested before the file was put in place
  kFailed,
};

struct WriteOutcome {
  WriteStatus status;
  std::string error;  // for kFailed: what went wrong, e.g. "cannot write: No space left on device"
};

// Writes `bytes` as `name` in the folder open as `folder_fd`. Without
// `overwrite` an existing target is left alone, also one that appears while
// the file is being written. Anything but a regular file at the name is
// never replaced (kFailed, with RefusalOf's message).
WriteOutcome WriteFileInPlace(int folder_fd, const std::string& name,
                              const std::vector<uint8_t>& bytes, bool overwrite);

// The same for a path, in the folder the path names.
WriteOutcome WriteFileInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                              bool overwrite);

// What stands at `name` in the folder, links not followed: nothing, a
// regular file (which -f replaces), or something nothing replaces: a folder,
// a symbolic link (replacing it would break the link, writing through it
// would write wherever it points), or a device, FIFO or socket (which a
// write must never turn into a file: think of /dev/null as root).
enum class TargetState { kFree, kFile, kFolder, kLink, kSpecial };
TargetState StateOfTarget(int folder_fd, const std::string& name);
TargetState StateOfTarget(const std::string& path);

// Why nothing may be written at a target in this state, "" when a write may
// go ahead (a free name, or a regular file).
std::string RefusalOf(TargetState state);

// Every temporary's name: a dot, "mki-", six characters.
constexpr size_t kTemporaryNameBytes = 11;
bool IsTemporaryName(const std::string& name);

// For tests: false makes every write take the named-temporary way, as on a
// file system without unnamed files.
void AllowUnnamedTemporaries(bool allow);

}  // namespace mki_tool
