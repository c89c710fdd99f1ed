// Puts a finished file into place in one step: the bytes go to a temporary
// file beside the target, which is renamed onto the target only when whole.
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

// Writes `bytes` to `target`. Without `overwrite` an existing target is left
// alone, also one that appears while the file is being written.
WriteOutcome WriteFileInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                              bool overwrite);

// The name of the temporary file for `target` starts with this (hidden, in
// the target's folder), followed by six random characters.
std::string TemporaryPrefix(const std::string& target);

// Sets the mode new files get (0666 less the umask); call once at start.
void CaptureFileMode();

}  // namespace mki_tool
