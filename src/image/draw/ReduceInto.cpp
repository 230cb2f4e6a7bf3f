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

// Rounded to the nearest: through the reciprocal, which is exact for blocks
// of fewer than kReciprocalLimit pixels, else by plain division.
inline BYTE Average(uint32_t sum, uint32_t n, uint64_t reciprocal) {
    return n < kReciprocalLimit ? BYTE(((sum + n / 2) * reciprocal) >> 32) : BYTE((sum + n / 2) / n);
}

inline uint64_t Reciprocal(uint32_t n) { return ((uint64_t(1) << 32) + n - 1) / n; }

// One output row from the column sums of its picture rows. Every block is
// `Across` columns wide when that is not 0 (the common case of a picture a
// whole number of times as wide as the output: the loops are then unrolled
// and the divisor is the same along the row), else each has its own width.
template <typename Sum, int Across, int BytesPerPixel>
void WriteRow(const Job& j, const Sum* sums, uint32_t rowCount, BYTE* o, std::vector<uint32_t>& count,
              std::vector<uint64_t>& reciprocal, uint32_t& countedRows) {
    const DWORD ow = j.outWidth;
    if (Across > 0) {
        const uint32_t n = uint32_t(Across) * rowCount;
        const uint64_t m = Reciprocal(n);
        const Sum* p = sums;
        for (DWORD ox = 0; ox < ow; ++ox, o += BytesPerPixel, p += 3 * Across) {
            uint32_t b = p[0], g = p[1], r = p[2];
            for (int k = 1; k < Across; ++k) {
                b += p[3 * k];
                g += p[3 * k + 1];
                r += p[3 * k + 2];
            }
            o[0] = Average(b, n, m);
            o[1] = Average(g, n, m);
            o[2] = Average(r, n, m);
            if (BytesPerPixel == 4) o[3] = 0;
        }
        return;
    }
    if (rowCount != countedRows) {
        countedRows = rowCount;
        for (DWORD ox = 0; ox < ow; ++ox) {
            count[ox] = (j.columns[ox + 1] - j.columns[ox]) * rowCount;
            reciprocal[ox] = Reciprocal(count[ox]);
        }
    }
    for (DWORD ox = 0; ox < ow; ++ox, o += BytesPerPixel) {
        const Sum* p = sums + size_t(j.columns[ox]) * 3;
        const Sum* end = sums + size_t(j.columns[ox + 1]) * 3;
        uint32_t b = 0, g = 0, r = 0;
        for (; p < end; p += 3) {
            b += p[0];
            g += p[1];
            r += p[2];
        }
        o[0] = Average(b, count[ox], reciprocal[ox]);
        o[1] = Average(g, count[ox], reciprocal[ox]);
        o[2] = Average(r, count[ox], reciprocal[ox]);
        if (BytesPerPixel == 4) o[3] = 0;
    }
}

// Output rows first .. last-1. The picture rows of an output row are first
// added up column by column (a loop the compiler vectorises), then the
// columns of each block.
template <typename Sum, int Across, int BytesPerPixel>
void ReduceRows(const Job& j, DWORD first, DWORD last) {
    const DWORD ow = j.outWidth;
    const DWORD width = j.image->GetWidth(), height = j.image->GetHeight();
    const size_t rowBytes = size_t(width) * 3;
    std::vector<Sum> columnSums(rowBytes);
    std::vector<uint64_t> reciprocal(Across > 0 ? 0 : ow);
    std::vector<uint32_t> count(Across > 0 ? 0 : ow);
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
        WriteRow<Sum, Across, BytesPerPixel>(j, sums, bottom - top, j.out + ptrdiff_t(oy) * j.pitch, count, reciprocal,
                                             countedRows);
    }
}

template <typename Sum, int BytesPerPixel>
void ReduceRows(const Job& j, DWORD first, DWORD last) {
    const DWORD width = j.image->GetWidth();
    const DWORD across = width % j.outWidth == 0 ? width / j.outWidth : 0;
    switch (across) {
    case 1: ReduceRows<Sum, 1, BytesPerPixel>(j, first, last); break;
    case 2: ReduceRows<Sum, 2, BytesPerPixel>(j, first, last); break;
    case 3: ReduceRows<Sum, 3, BytesPerPixel>(j, first, last); break;
    case 4: ReduceRows<Sum, 4, BytesPerPixel>(j, first, last); break;
    default: ReduceRows<Sum, 0, BytesPerPixel>(j, first, last); break;
    }
}

template <typename Sum>
void ReduceRows(const Job& j, DWORD first, DWORD last) {
    if (j.bytesPerPixel == 4) ReduceRows<Sum, 4>(j, first, last);
    else ReduceRows<Sum, 3>(j, first, last);
}

void ReduceRows(const Job& j, DWORD first, DWORD last) {
    // Sixteen bits hold the sum of up to 257 rows of bytes.
    if (j.image->GetHeight() / (j.rows.size() - 1) + 1 <= 257) ReduceRows<uint16_t>(j, first, last);
    else ReduceRows<uint32_t>(j, first, last);
}

}  // namespace

bool ReduceInto(const Image& image, BYTE* out, ptrdiff_t pitch, DWORD outWidth, DWORD outHeight, int bytesPerPixel,
                bool oneThread) {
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
