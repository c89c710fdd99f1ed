// Puts a finished file into place in one step. The bytes go to an unnamed
// file in the target's folder (O_TMPFILE), which is linked in under the
// target's name only when whole: without overwriting, the link itself fails
// on an existing name, so nothing is ever replaced by a race. Where the file
// system has no unnamed files, a hidden temporary of a short fixed-length
// name (".mki-XXXXXX", whatever the target's length) is renamed instead.
// An error, a refusal or an interrupt leaves the target as it was and no
// temporary file behind.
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
// the file is being written. A folder at the name is never replaced.
WriteOutcome WriteFileInPlace(int folder_fd, const std::string& name,
                              const std::vector<uint8_t>& bytes, bool overwrite);

// The same for a path, in the folder the path names.
WriteOutcome WriteFileInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                              bool overwrite);

// What stands at `name` in the folder, links not followed: nothing, a file
// or link (which -f replaces), or a folder (which nothing replaces).
enum class TargetState { kFree, kTaken, kFolder };
TargetState StateOfTarget(int folder_fd, const std::string& name);

// Every temporary's name: a dot, "mki-", six characters.
constexpr size_t kTemporaryNameBytes = 11;
bool IsTemporaryName(const std::string& name);

// For tests: false makes every write take the named-temporary way, as on a
// file system without unnamed files.
void AllowUnnamedTemporaries(bool allow);

}  // namespace mki_tool
