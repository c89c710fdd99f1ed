// Standard output that cannot be written (a full disk, /dev/full, a closed
// pipe) is an error like any other: a message and a failing exit status,
// never a silent success with the output cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mki_tool {

// The name -o takes for standard output.
constexpr const char* kStandardOutputName = "-";

// For -o -: true when standard output is a terminal, where a picture's
// bytes would only garble the screen, and then "mki: standard output is a
// terminal; redirect it to a file or a pipe for -o -" on stderr.
bool RefuseTerminalOutput();

// Writes a whole file to standard output (-o -): "" when it all went out,
// else "cannot write to standard output: REASON".
std::string WriteToStandardOutput(const std::vector<uint8_t>& bytes);

// Flushes standard output. True when everything written so far reached it;
// else prints "mki: cannot write to standard output: REASON" on stderr.
bool FlushStandardOutput();

}  // namespace mki_tool
