// The folder an output goes into, held open so the file is made in it by
// descriptor. The folder the user named is taken as named (links and all);
// the folders below it that `mki decode -r -d OUT` makes again are entered
// one at a time without following links (openat with O_NOFOLLOW |
// O_DIRECTORY) and made when missing. A link planted inside OUT is then an
// error for the files below it, never a way out of OUT.
#pragma once

#include <string>

namespace mki_tool {

class OutputFolder {
 public:
  // `base` is the folder named by the user ("" for the current one), made
  // with its parents when `make` is set; `below` a relative path inside it.
  OutputFolder(const std::string& base, const std::string& below, bool make);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Why the folder cannot be used, e.g. "out/a is a symbolic link (outputs
  // stay inside out)".
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace mki_tool
