// Reading UTF-8 one sequence at a time, for the header text and the JSON
// and terminal output alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mki_tool {

// Length of the UTF-8 sequence at `s` (at most `size` bytes, at least 1),
// its value in `code_point`; 0 when it is not a well-formed one (overlong
// forms, surrogates and values past U+10FFFF too), `code_point` untouched.
size_t Utf8SequenceLength(const uint8_t* s, size_t size, uint32_t* code_point);

}  // namespace mki_tool
