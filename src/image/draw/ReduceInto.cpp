#include "image/draw/ReduceInto.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Source pixels from which the work is shared with a second thread.
constexpr uint64_t kTwoThreadPixels = uint64_t(2) << 20;
// Blocks up to this many pixels divide through a reciprocal, exactly.
constexpr uint32_t kReciprocalLimit = 4096;

struct Job {
  const Image* image;
  BYTE* out;
  ptrdiff_t pitch;
  DWORD outWidth;
  int bytesPerPixel;
  std::vector<uint32_t> columns;  // first picture column of each output column, and the end
  std::vector<uint32_t> rows;     // first picture row (from the top) of each output row, and the end
};

std::vector<uint32_t> Starts(DWORD size, DWORD outSize) {
  std::vector<uint32_t> starts(size_t(outSize) + 1);
  for (DWORD i = 0; i <= outSize; ++i) starts[i] = uint32_t(uint64_t(i) * size / outSize);
  return starts;
}

// Output rows first .. last-1. The picture rows of an output row are first
// added up column by column (a loop the compiler vectorises), then the
// columns of each block.
template <typename Sum>
void ReduceRows(const Job& j, DWORD first, DWORD last) {
  const DWORD ow = j.outWidth;
  const DWORD width = j.image->GetWidth(), height = j.image->GetHeight();
  const size_t rowBytes = size_t(width) * 3;
  std::vector<Sum> columnSums(rowBytes);
  std::vector<uint64_t> reciprocal(ow);
  std::vector<uint32_t> count(ow);
  uint32_t countedRows = 0;
  for (DWORD oy = first; oy < last; ++oy) {
    const uint32_t top = j.rows[oy], bottom = j.rows[oy + 1];
    Sum* sums = columnSums.data();
    const BYTE* src = j.image->GetBits(height - 1 - top);  // rows are stored bottom-up
    for (size_t i = 0; i < rowBytes; ++i) sums[i] = src[i];
    for (uint32_t t = top + 1; t < bottom; ++t) {
      src = j.image->GetBits(height - 1 - t);
      for (size_t i = 0; i < rowBytes; ++i) sums[i] = Sum(sums[i] + src[i]);
    }
    const uint32_t rowCount = bottom - top;
    if (rowCount != countedRows) {
      countedRows = rowCount;
      for (DWORD ox = 0; ox < ow; ++ox) {
        count[ox] = (j.columns[ox + 1] - j.columns[ox]) * rowCount;
        reciprocal[ox] = ((uint64_t(1) << 32) + count[ox] - 1) / count[ox];
      }
    }
    BYTE* o = j.out + ptrdiff_t(oy) * j.pitch;
    for (DWORD ox = 0; ox < ow; ++ox, o += j.bytesPerPixel) {
      const Sum* p = sums + size_t(j.columns[ox]) * 3;
      const Sum* end = sums + size_t(j.columns[ox + 1]) * 3;
      uint32_t b = 0, g = 0, r = 0;
      for (; p < end; p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      const uint32_t n = count[ox], half = n / 2;
      if (n < kReciprocalLimit) {
        // Rounded to the nearest; the reciprocal is exact for blocks this small.
        const uint64_t m = reciprocal[ox];
        o[0] = BYTE(((b + half) * m) >> 32);
        o[1] = BYTE(((g + half) * m) >> 32);
        o[2] = BYTE(((r + half) * m) >> 32);
      } else {
        o[0] = BYTE((b + half) / n);
        o[1] = BYTE((g + half) / n);
        o[2] = BYTE((r + half) / n);
      }
      if (j.bytesPerPixel == 4) o[3] = 0;
    }
  }
}

void ReduceRows(const Job& j, DWORD first, DWORD last) {
  // Sixteen bits hold the sum of up to 257 rows of bytes.
  if (j.image->GetHeight() / (j.rows.size() - 1) + 1 <= 257)
    ReduceRows<uint16_t>(j, first, last);
  else
    ReduceRows<uint32_t>(j, first, last);
}

}  // namespace

bool ReduceInto(const Image& image, BYTE* out, ptrdiff_t pitch, DWORD outWidth, DWORD outHeight,
                int bytesPerPixel, bool oneThread) {
  if (!image.IsValid() || image.GetBpp() != 24 || out == nullptr) return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
  const DWORD w = image.GetWidth(), h = image.GetHeight();
  if (outWidth < 1 || outHeight < 1 || outWidth > w || outHeight > h) return false;
  if (pitch < ptrdiff_t(outWidth) * bytesPerPixel) return false;
  // The sums of a block must fit 32 bits.
  const uint64_t blockPixels = uint64_t(w / outWidth + 1) * (h / outHeight + 1);
  if (blockPixels * 255 + blockPixels >= (uint64_t(1) << 32)) return false;

  Job j{&image, out, pitch, outWidth, bytesPerPixel, Starts(w, outWidth), Starts(h, outHeight)};
  if (!oneThread && uint64_t(w) * h >= kTwoThreadPixels && outHeight >= 2) {
    const DWORD half = outHeight / 2;
    try {
      std::thread other([&j, half, outHeight] { ReduceRows(j, half, outHeight); });
      ReduceRows(j, 0, half);
      other.join();
      return true;
    } catch (const std::system_error&) {
      // No second thread to be had: this one does it all.
    }
  }
  ReduceRows(j, 0, outHeight);
  return true;
}
