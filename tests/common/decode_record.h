// Everything a decode shows the host, recorded so that two decoders can be
// compared: the result, which blocks exist and their bytes, and every
// progress report. The blocks are freed once copied, so a caller can run
// many decodes. Uses only the global-memory functions, so it runs over the
// stand-in and on Windows alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dib/dib_buffer.h"
#include "format/susie_image_format.h"
#include "platform/win32.h"

namespace decode_record {

struct Record {
  ResultCode result;
  bool header_handle;
  bool pixel_handle;
  std::vector<uint8_t> header;  // the whole header block
  std::vector<uint8_t> pixels;  // the whole pixel block, bottom-up as stored
  std::vector<int> reports;     // numerator/denominator of each report, as n * 1000 + d
};

// The reports of one decode, through the host's callback or the C API's.
struct Progress {
  int stop_at;  // the numerator whose first report asks to stop; -1 never
  bool stopped;
  std::vector<int> reports;

  // Keeps the report; 1 (stop) at the first report of stop_at.
  int Report(int numerator, int denominator) {
    reports.push_back(numerator * 1000 + denominator);
    if (!stopped && numerator == stop_at) {
      stopped = true;
      return 1;
    }
    return 0;
  }
};

inline int WINAPI RecordProgress(int numerator, int denominator, LONG_PTR data) {
  return reinterpret_cast<Progress*>(data)->Report(numerator, denominator);
}

inline std::vector<uint8_t> BlockBytes(HGLOBAL block) {
  std::vector<uint8_t> bytes(GlobalSize(block));
  const void* locked = GlobalLock(block);
  if (locked != nullptr && !bytes.empty()) std::memcpy(bytes.data(), locked, bytes.size());
  if (locked != nullptr) GlobalUnlock(block);
  return bytes;
}

// Runs format.GetPicture as the entry does, with a progress function that
// records the reports and asks to stop at `stop_at` (-1: never), or with
// none when `with_progress` is false.
inline Record Decode(SusieImageFormat& format, const uint8_t* data, size_t size,
                     int stop_at = -1, bool with_progress = true) {
  Record record = {};
  Progress progress = {stop_at, false, {}};
  DibBuffer buffer = {};
  record.result = format.GetPicture({data, size}, &buffer,
                                    with_progress ? RecordProgress : nullptr,
                                    reinterpret_cast<LONG_PTR>(&progress));
  buffer.Unlock();
  record.header_handle = buffer.header_handle != nullptr;
  record.pixel_handle = buffer.pixel_handle != nullptr;
  if (buffer.header_handle != nullptr) {
    record.header = BlockBytes(buffer.header_handle);
    GlobalFree(buffer.header_handle);
  }
  if (buffer.pixel_handle != nullptr) {
    record.pixels = BlockBytes(buffer.pixel_handle);
    GlobalFree(buffer.pixel_handle);
  }
  record.reports = progress.reports;
  return record;
}

// "" when the two records agree, else the first difference as "have X,
// want Y", pixel differences by picture row and pair.
inline std::string FirstDifference(const Record& have, const Record& want) {
  auto differ = [](const std::string& what, long long h, long long w) {
    return what + ": have " + std::to_string(h) + ", want " + std::to_string(w);
  };
  if (have.result != want.result) return differ("result", have.result, want.result);
  if (have.header_handle != want.header_handle) {
    return differ("header block", have.header_handle, want.header_handle);
  }
  if (have.pixel_handle != want.pixel_handle) {
    return differ("pixel block", have.pixel_handle, want.pixel_handle);
  }
  if (have.reports != want.reports) {
    for (size_t i = 0; i < have.reports.size() && i < want.reports.size(); ++i) {
      if (have.reports[i] != want.reports[i]) {
        return differ("report " + std::to_string(i) + " (n * 1000 + d)", have.reports[i],
                      want.reports[i]);
      }
    }
    return differ("reports", static_cast<long long>(have.reports.size()),
                  static_cast<long long>(want.reports.size()));
  }
  if (have.header.size() != want.header.size()) {
    return differ("header bytes", static_cast<long long>(have.header.size()),
                  static_cast<long long>(want.header.size()));
  }
  for (size_t i = 0; i < have.header.size(); ++i) {
    if (have.header[i] != want.header[i]) {
      return differ("header byte " + std::to_string(i), have.header[i], want.header[i]);
    }
  }
  if (have.pixels.size() != want.pixels.size()) {
    return differ("pixel bytes", static_cast<long long>(have.pixels.size()),
                  static_cast<long long>(want.pixels.size()));
  }
  for (size_t i = 0; i < have.pixels.size(); ++i) {
    if (have.pixels[i] != want.pixels[i]) {
      const size_t rows = have.pixels.size() / 320;
      return differ("row " + std::to_string(rows - 1 - i / 320) + " pair " +
                        std::to_string(i % 320),
                    have.pixels[i], want.pixels[i]);
    }
  }
  return "";
}

}  // namespace decode_record
