// Standard output that cannot be written (a full disk, /dev/full, a closed
// pipe) is an error like any other: a message and a failing exit status,
// never a silent success with the output cut short.
#pragma once

namespace mki_tool {

// Flushes standard output. True when everything written so far reached it;
// else prints "mki: cannot write to standard output: REASON" on stderr.
bool FlushStandardOutput();

}  // namespace mki_tool
