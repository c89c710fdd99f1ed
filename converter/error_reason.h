// The system's reason for a failed call, as mki prints it: strerror's text,
// with what to do where the text alone does not say.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace mki_tool {

inline std::string ErrorReason(int error) {
  std::string reason = std::strerror(error);
  if (error == EMFILE || error == ENFILE) reason += " (raise 'ulimit -n' or use fewer -j)";
  return reason;
}

}  // namespace mki_tool
