// mki: MAKI v1 pictures on the command line, through libmaki, the MAKI v1
// codec library every door of this project is built on.
#include <cstdio>
#include <cstring>
#include <string>

#include "converter/commands.h"
#include "maki/maki.h"
#include "converter/standard_output.h"

#ifndef MKI_VERSION
// Stands in when the build defines no MKI_VERSION, so --version still has a word to print for mki.
#define MKI_VERSION "unknown"
#endif

namespace {

const char kHelp[] =
    "Usage: mki COMMAND [OPTION]... FILE...\n"
    "Shows, decodes and writes MAKI v1 pictures (640 x 400, 16 colours, from\n"
    "PC-98 computers) with libmaki, the library that reads and writes them.\n"
    "\n"
    "Commands:\n"
    "  info FILE...          variant, picture record and header text of each file\n"
    "  decode FILE.mki...    MAKI v1 to 4-bit PNG (or BMP); -r for whole folders\n"
    "  encode IN             a PNG, JPEG, GIF, BMP, WebP or TIFF to MAKI v1\n"
    "\n"
    "  -h, --help            this help; 'mki COMMAND --help' for a command's own\n"
    "  -V, --version         the versions of mki and of libmaki\n"
    "\n"
    "Errors go to stderr as 'mki: FILE: what is wrong'. Exit status: 0 when\n"
    "everything asked for was done, 1 when some file failed, 2 for a usage\n"
    "error.\n";

// Chooses the command from the first argument alone and returns the exit status. An option placed
// before the command, other than the help and version ones, is therefore reported as an unknown
// command.
int Run(int argc, char** argv) {
  if (argc < 2) {
    // Help nobody asked for goes to stderr with the usage status, so a script reading stdout gets
    // nothing from it.
    std::fputs(kHelp, stderr);
    return mki_tool::kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kHelp, stdout);
    return mki_tool::kExitDone;
  }

  if (command == "-V" || command == "--version") {
    std::printf("mki %s\nlibmaki %s\n", MKI_VERSION, maki_version_string());
    return mki_tool::kExitDone;
  }
  // The command's own name becomes its argv[0]: for "mki info a.mki" RunInfo gets argc 2 and finds
  // the file at argv[1].
  if (command == "info") return mki_tool::RunInfo(argc - 1, argv + 1);
  if (command == "decode") return mki_tool::RunDecode(argc - 1, argv + 1);
  if (command == "encode") return mki_tool::RunEncode(argc - 1, argv + 1);
  return mki_tool::UsageError("", "unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  // The flush comes first in the condition so that it runs whatever the status. A failed one turns
  // success into failure, but a status that already tells of an error is kept.
  if (!mki_tool::FlushStandardOutput() && status == mki_tool::kExitDone) {
    return mki_tool::kExitFailed;
  }
  return status;
}
