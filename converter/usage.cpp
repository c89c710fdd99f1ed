/*
 * Words and prints command-line errors: BadOptionMessage names the rejected option, and UsageError
 * prints a message with a help hint and returns the usage exit status.
 */
#include <cstdio>

#include "converter/commands.h"
#include "converter/json_text.h"

namespace mki_tool {

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "%s\n",
               Printable("mki: " + command + (command.empty() ? "" : ": ") + message).c_str());
  std::fprintf(stderr, "Try 'mki %s%s--help'.\n", command.c_str(), command.empty() ? "" : " ");
  return kExitUsage;
}

std::string BadOptionMessage(int result, int option, const char* seen) {
  std::string word = seen != nullptr ? seen : "";
  if (word.rfind("--", 0) == 0) {
    // "--size=3" becomes "--size"; without '=', find gives npos and the whole word stays.
    word = word.substr(0, word.find('='));
  } else if (option > 0 && option < 128) {
    word = std::string("-") + static_cast<char>(option);  // the letter, also from a group
  }
  if (result == ':') return "option " + word + " needs an argument";
  return "unknown option " + word;
}

}  // namespace mki_tool
