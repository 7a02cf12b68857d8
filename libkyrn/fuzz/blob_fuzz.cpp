// Fuzz target of the blob and string decoding: the reads of every record kind over a blob of
// the input, as the client and the libraries read the server's answers and data messages, and
// the charset conversions and trims over the same bytes.
//
// Input: one byte n, then n bytes of reads (each byte picks the next read), then the blob.
// Seeds (corpus/blob): the command answers of a session of velmora-client with velmora-testserver
// (recorded with testing/fuzz/capture_streams.py), each behind one program of reads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kyrn_blob.h"
#include "kyrn_common.h"
#include "kyrn_string.h"

namespace {

constexpr int kMaxNesting = 3;

void ReadRecords(kyrn_blob* blob, const uint8_t* reads, size_t count, int depth) {
  for (size_t i = 0; i < count; ++i) {
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    switch (reads[i] % 20) {
      case 0: { int8_t v; kyrn_blob_read_int8(blob, &v); break; }
      case 1: { int16_t v; kyrn_blob_read_int16(blob, &v); break; }
      case 2: { int32_t v; kyrn_blob_read_int32(blob, &v); break; }
      case 3: { int64_t v; kyrn_blob_read_int64(blob, &v); break; }
      case 4: { uint8_t v; kyrn_blob_read_uint8(blob, &v); break; }
      case 5: { uint16_t v; kyrn_blob_read_uint16(blob, &v); break; }
      case 6: { uint32_t v; kyrn_blob_read_uint32(blob, &v); break; }
      case 7: { uint64_t v; kyrn_blob_read_uint64(blob, &v); break; }
      case 8: { float v; kyrn_blob_read_float(blob, &v); break; }
      case 9: {
        uint8_t* bytes = nullptr;
        uint64_t length = 0;
        if (kyrn_blob_read_binary(blob, &bytes, &length) == 0) kyrn_free(bytes);
        break;
      }
      case 10: {
        kyrn_char* text = nullptr;
        if (kyrn_blob_read_string(blob, &text) == 0 && text != nullptr) {
          char* utf8 = nullptr;
          uint32_t length = 0;
          wchar_to_utf8(&utf8, &length, text);
          kyrn_free(utf8);
          kyrn_char* trimmed = trim_string(text);
          kyrn_free(trimmed);
          wchar_to_int(text);
          kyrn_free(text);
        }
        break;
      }
      case 11: {
        char* text = nullptr;
        if (kyrn_blob_read_ansistring(blob, &text) == 0 && text != nullptr) {
          char* trimmed = trim_ansistring(text);
          kyrn_free(trimmed);
          kyrn_free(text);
        }
        break;
      }
      case 12: kyrn_blob_read_date(blob, &a, &b, &c); break;
      case 13: kyrn_blob_read_time(blob, &a, &b, &c); break;
      case 14: kyrn_blob_read_utime(blob, &a, &b, &c, &d); break;
      case 15: kyrn_blob_read_datetime(blob, &a, &b, &c, &d, &e, &f); break;
      case 16: {
        kyrn_blob* nested = nullptr;
        if (kyrn_blob_read_blob(blob, &nested) == 0 && nested != nullptr) {
          if (depth < kMaxNesting) ReadRecords(nested, reads + i + 1, count - i - 1, depth + 1);
          kyrn_blob_destroy(nested);
        }
        break;
      }
      case 17: { uint8_t bytes[16]; kyrn_blob_read_direct(blob, bytes, reads[i] % 17); break; }
      case 18: kyrn_blob_seek(blob, reads[i] / 20, reads[i] % 3); break;
      default: kyrn_blob_get_remaining(blob); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t count = std::min<size_t>(data[0], size - 1);
  const uint8_t* reads = data + 1;
  const uint8_t* body = reads + count;
  const size_t bodySize = size - 1 - count;

  // The blob over a copy of exactly the body's size (a blob wraps data it may not own).
  std::vector<uint8_t> bytes(body, body + bodySize);
  bytes.shrink_to_fit();
  kyrn_blob* blob = nullptr;
  uint8_t empty = 0;
  if (kyrn_blob_open(&blob, bytes.empty() ? &empty : bytes.data(), bytes.size()) == 0) {
    ReadRecords(blob, reads, count, 0);
    kyrn_blob_close(blob);
  }

  // The same bytes as text.
  kyrn_char* wide = nullptr;
  utf8_to_wchar(&wide, reinterpret_cast<const char*>(body), static_cast<uint32_t>(bodySize));
  if (wide != nullptr) {
    char* back = nullptr;
    uint32_t length = 0;
    wchar_to_char(&back, &length, wide);
    kyrn_free(back);
    kyrn_free(wide);
  }
  wide = nullptr;
  char_to_wchar(&wide, reinterpret_cast<const char*>(body), static_cast<uint32_t>(bodySize));
  kyrn_free(wide);
  return 0;
}
