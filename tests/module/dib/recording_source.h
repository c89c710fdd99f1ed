// A PixelSource for tests: answers from tables the test fills in, keeps rows
// in memory, and records every call the toolkit makes to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "dib/pixel_source.h"

inline bool operator==(const ColorSample& a, const ColorSample& b) {
  return a.channel0 == b.channel0 && a.channel1 == b.channel1 &&
         a.channel2 == b.channel2 && a.bits == b.bits;
}

inline std::ostream& operator<<(std::ostream& out, const ColorSample& s) {
  return out << "{" << s.channel0 << ", " << s.channel1 << ", " << s.channel2
             << ", bits " << s.bits << "}";
}

namespace dib_test {

enum class Op { kToColor, kRow, kPixel };

// One call other than Depth; unused arguments stay 0.
struct Call {
  Op op;
  int32_t x;
  int32_t y;
  int32_t depth;
  bool operator==(const Call& other) const {
    return op == other.op && x == other.x && y == other.y && depth == other.depth;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
  static const char* const kNames[] = {"ToColor", "Row", "Pixel"};
  return out << kNames[static_cast<int>(call.op)] << "(" << call.x << ", " << call.y
             << ", " << call.depth << ")";
}

inline Call PixelCall(int32_t x, int32_t y, int32_t depth) { return {Op::kPixel, x, y, depth}; }
inline Call RowCall(int32_t y) { return {Op::kRow, 0, y, 0}; }
inline Call ToColorCall() { return {Op::kToColor, 0, 0, 0}; }

class RecordingSource final : public PixelSource {
 public:
  // Depth answers `own_bits` to -1, a request listed with AnswerDepth with
  // its answer, and every other request with the request itself.
  explicit RecordingSource(int32_t own_bits) : own_bits_(own_bits) {}

  void AnswerDepth(int32_t request, int32_t answer) {
    answers_[request] = answer;
    answers_[answer] = answer;  // answers are fixed points
  }

  // Rows of `bytes` bytes each, every byte `fill`.
  void MakeRows(int32_t count, size_t bytes, uint8_t fill) {
    rows.assign(count, std::vector<uint8_t>(bytes, fill));
  }

  ColorSample ToColor(const RawPixel& raw) override {
    calls.push_back(ToColorCall());
    to_color_argument = raw;
    return to_color;
  }
  uint8_t* Row(int32_t y) override {
    calls.push_back(RowCall(y));
    return rows.at(y).data();
  }
  RawPixel Pixel(int32_t x, int32_t y, int32_t depth) override {
    calls.push_back(PixelCall(x, y, depth));
    return pixel_at ? pixel_at(x, y) : pixel;
  }
  int32_t Depth(int32_t requested) override {
    depth_requests.push_back(requested);
    if (requested == -1) return own_bits_;
    const auto found = answers_.find(requested);
    return found == answers_.end() ? requested : found->second;
  }

  // What the source answers.
  RawPixel pixel{};
  std::function<RawPixel(int32_t, int32_t)> pixel_at;  // overrides `pixel` when set
  ColorSample to_color{};
  std::vector<std::vector<uint8_t>> rows;

  // What the toolkit asked.
  std::vector<Call> calls;
  std::vector<int32_t> depth_requests;
  RawPixel to_color_argument{};

 private:
  int32_t own_bits_;
  std::map<int32_t, int32_t> answers_;
};

}  // namespace dib_test
