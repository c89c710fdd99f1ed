// The commands of `mki`: each takes its own argv (argv[0] the command's
// name) and returns the exit status.
#pragma once

#include <string>

namespace mki_tool {

constexpr int kExitDone = 0;     // everything asked for was done
constexpr int kExitFailed = 1;   // some file failed or was skipped
constexpr int kExitUsage = 2;    // the command line was wrong

int RunInfo(int argc, char** argv);
int RunDecode(int argc, char** argv);
int RunEncode(int argc, char** argv);

// Prints "mki: MESSAGE" and where help is, returns kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// The message for what getopt_long refused: `result` is its answer (':' a
// missing argument, '?' an unknown option), `option` its optopt and `seen`
// the word it was reading.
std::string BadOptionMessage(int result, int option, const char* seen);

}  // namespace mki_tool
