// Image: neighbourhood filters.
//
// The filters are defined on a working copy: samples come from the
// unchanged picture, results go to the copy, and the image takes the copy
// over. Writing a fresh 72 MB copy costs far more in page faults than the
// filter itself, so the members work in place instead and keep the
// unchanged rows they still need in a small ring of padded rows: rows are
// done bottom-up, and before row y is rewritten the rows from y - k / 2 up
// are already in the ring. The result is the copy's, byte for byte: the
// selected pixels rewritten, the fill bytes zero where every pixel was
// rewritten (a fresh copy has them zero), the header as the copy's. Ghost
// views, layered images and windows too large for the ring take the plain
// way (FiltersReference.cpp).
#include <cstring>

#include "image/core/Image.h"
#include "image/ops/filters/FilterFormulas.h"
#include "image/ops/filters/FilterKernels.h"
#include "image/ops/filters/FiltersReference.h"

using namespace tonefilters;

namespace {

// Windows up to this side take the fast path.
const int64_t kMaxFastWindow = 1024;
// Largest ring of saved rows.
const size_t kMaxRingBytes = static_cast<size_t>(256) << 20;

// What a member lends the in-place driver of the object it is.
struct ImageParts {
    BITMAPINFOHEADER& header;
    ImageInfo& info;
    BYTE* dib;
    bool layered;
};

// Unchanged source rows y + lo .. y + hi, padded with background pixels
// (see WindowRows), and their gray levels when asked for.
class SourceRing {
public:
    // frozen: unchanged copies of image rows frozenFirst .. frozenFirst +
    // frozenCount - 1 (another band rewrites them meanwhile), eff bytes each.
    bool Init(const Image& img, int64_t lo, int64_t hi, bool withGray, const BYTE* frozen = nullptr,
              int64_t frozenFirst = 0, int64_t frozenCount = 0) {
        img_ = &img;
        frozen_ = frozen;
        frozenFirst_ = frozenFirst;
        frozenCount_ = frozenCount;
        lo_ = lo;
        hi_ = hi;
        withGray_ = withGray;
        width_ = img.GetWidth();
        height_ = img.GetHeight();
        const int64_t reach = (-lo > hi ? -lo : hi) < 0 ? 0 : (-lo > hi ? -lo : hi);
        pad_ = static_cast<LONG>(reach);
        slots_ = lo > hi ? 0 : static_cast<int>(hi - lo + 1);
        paddedPixels_ = static_cast<size_t>(width_) + 2 * static_cast<size_t>(pad_);
        // Rows start on cache lines: the kernels' vector loads of a run's
        // first pixels then cross as few lines as they can.
        rowBytes_ = RoundToLine(paddedPixels_ * 3);
        grayBytes_ = RoundToLine(paddedPixels_);
        size_t total = 0;
        if (!CheckedMul(rowBytes_, static_cast<size_t>(slots_) + 1, &total) || total > kMaxRingBytes) return false;
        // The kernels' vector loads may reach a few bytes past a row's last
        // pixel (never using them): slack after the last row.
        const size_t slack = 32;
        if (!colour_.Allocate(total + slack + kLine) || !rows_.Allocate(slots_ + 1)) return false;
        colourBase_ = AlignToLine(colour_.get());
        if (withGray) {
            if (!gray_.Allocate(grayBytes_ * (slots_ + 1) + slack + kLine) || !grayRows_.Allocate(slots_ + 1))
                return false;
            grayBase_ = AlignToLine(gray_.get());
        }

        const RGBQUAD bg = img.GetPixelColor(-1, -1);
        BYTE* bgRow = Slot(slots_);
        for (size_t i = 0; i < paddedPixels_; ++i) {
            bgRow[3 * i] = bg.rgbBlue;
            bgRow[3 * i + 1] = bg.rgbGreen;
            bgRow[3 * i + 2] = bg.rgbRed;
        }
        // The padding of every slot is background and stays so.
        for (int s = 0; s < slots_; ++s) std::memcpy(Slot(s), bgRow, paddedPixels_ * 3);
        if (withGray) GrayLevels(bgRow, paddedPixels_, GraySlot(slots_));

        indexed_ = img.IsIndexed();
        for (DWORD i = 0; i < img.GetNumColors(); ++i) {
            const RGBQUAD c = img.GetPaletteColor(static_cast<BYTE>(i));
            palette_[3 * i] = c.rgbBlue;
            palette_[3 * i + 1] = c.rgbGreen;
            palette_[3 * i + 2] = c.rgbRed;
        }
        loadedTop_ = INT64_MIN;
        return true;
    }

    // Makes rows y + lo .. y + hi ready; y goes up by one from call to call,
    // and row y + hi is still unchanged in the image when asked for.
    WindowRows Prepare(LONG y) {
        const int64_t top = static_cast<int64_t>(y) + hi_;
        int64_t from = static_cast<int64_t>(y) + lo_;
        if (loadedTop_ >= from) from = loadedTop_ + 1;
        for (int64_t sy = from; sy <= top; ++sy) Load(sy);
        if (top > loadedTop_) loadedTop_ = top;
        for (int j = 0; j < slots_; ++j) {
            const int64_t sy = static_cast<int64_t>(y) + lo_ + j;
            const int s = Inside(sy) ? SlotOf(sy) : slots_;
            rows_[j] = Slot(s);
            if (withGray_) grayRows_[j] = GraySlot(s);
        }
        WindowRows w;
        w.rows = rows_.get();
        w.gray = withGray_ ? grayRows_.get() : nullptr;
        w.lo = lo_;
        w.hi = hi_;
        w.pad = pad_;
        w.ahead = Inside(top + 1) && !indexed_ ? Source(top + 1) : nullptr;
        return w;
    }

private:
    bool Inside(int64_t sy) const { return sy >= 0 && sy < static_cast<int64_t>(height_); }
    int SlotOf(int64_t sy) const { return static_cast<int>(sy % slots_); }
    static const size_t kLine = 64;
    static size_t RoundToLine(size_t n) { return (n + kLine - 1) / kLine * kLine; }
    static BYTE* AlignToLine(BYTE* p) { return p + (kLine - reinterpret_cast<uintptr_t>(p) % kLine) % kLine; }
    BYTE* Slot(int s) const { return colourBase_ + static_cast<size_t>(s) * rowBytes_; }
    BYTE* GraySlot(int s) const { return grayBase_ + static_cast<size_t>(s) * grayBytes_; }

    // The stored bytes of row sy as the operation found them.
    const BYTE* Source(int64_t sy) const {
        return sy >= frozenFirst_ && sy < frozenFirst_ + frozenCount_
                   ? frozen_ + static_cast<size_t>(sy - frozenFirst_) * img_->GetEffWidth()
                   : img_->GetBits(static_cast<DWORD>(sy));
    }

    void Load(int64_t sy) {
        if (!Inside(sy)) return;
        const int s = SlotOf(sy);
        BYTE* dst = Slot(s) + static_cast<size_t>(pad_) * 3;
        const BYTE* src = Source(sy);
        if (!indexed_) {
            std::memcpy(dst, src, static_cast<size_t>(width_) * 3);
        } else {
            const WORD bpp = img_->GetBpp();
            for (DWORD x = 0; x < width_; ++x, dst += 3) {
                DWORD index;
                if (bpp == 8) index = src[x];
                else if (bpp == 4) index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
                else index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                dst[0] = palette_[3 * index];
                dst[1] = palette_[3 * index + 1];
                dst[2] = palette_[3 * index + 2];
            }
        }
        if (withGray_) GrayLevels(Slot(s), paddedPixels_, GraySlot(s));
    }

    const Image* img_ = nullptr;
    const BYTE* frozen_ = nullptr;
    int64_t frozenFirst_ = 0, frozenCount_ = 0;
    int64_t lo_ = 0, hi_ = 0;
    bool withGray_ = false;
    bool indexed_ = false;
    DWORD width_ = 0, height_ = 0;
    LONG pad_ = 0;
    int slots_ = 0;
    size_t paddedPixels_ = 0, rowBytes_ = 0, grayBytes_ = 0;
    int64_t loadedTop_ = 0;
    BYTE palette_[256 * 3] = {};
    HeapArray<BYTE> colour_;
    HeapArray<BYTE> gray_;
    BYTE* colourBase_ = nullptr;
    BYTE* grayBase_ = nullptr;
    HeapArray<const BYTE*> rows_;
    HeapArray<const BYTE*> grayRows_;
};

inline void PutIndex(BYTE* row, WORD bpp, LONG x, BYTE index) {
    if (bpp == 8) {
        row[x] = index;
    } else if (bpp == 4) {
        BYTE& b = row[x >> 1];
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (index & 0x0F)) : static_cast<BYTE>((b & 0x0F) | (index << 4));
    } else {
        BYTE& b = row[x >> 3];
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        b = (index & 1) ? static_cast<BYTE>(b | bit) : static_cast<BYTE>(b & ~bit);
    }
}

// What the plain version's working copy would leave in the header and the
// information record: the header as Create makes it (the copy of it at the
// start of the block too, unless the pixels were copied with it because of
// a selection) and no remembered nearest colour.
void FinishLikeCopy(Image& img, ImageParts& parts, bool hadSelection) {
    img.SetXDPI(img.GetXDPI());
    img.SetYDPI(img.GetYDPI());
    BITMAPINFOHEADER& h = parts.header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    h.biSizeImage = img.GetEffWidth() * img.GetHeight();
    h.biClrImportant = 0;
    if (!hadSelection) std::memcpy(parts.dib, &h, sizeof(h));
    parts.info.lastValid = false;
}

// The ways out before anything changes: the escape flag (the plain version
// stops at its first row) and the cases the fast path leaves to it.
enum class Start { kRun, kStopped, kPlain };

Start CheckStart(Image& img, const ImageParts& parts, int64_t lo, int64_t hi) {
    if (img.IsGhost() || parts.layered || hi - lo + 1 > kMaxFastWindow) return Start::kPlain;
    LONG xmin, ymin, xmax, ymax;
    img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax);
    if (img.GetEscape() != 0 && ymin < ymax) {
        img.SetError("Stopped");
        return Start::kStopped;
    }
    return Start::kRun;
}

// The in-place driver: computeRun(band, rows, x0, x1, dst) writes the
// blue, green, red bytes of pixels x0 .. x1 - 1 of the current row; band
// (0 or 1) tells which of two threads asks, each with its own scratch.
template <class RunFn>
bool RunInPlace(Image& img, ImageParts& parts, int64_t lo, int64_t hi, bool withGray, RunFn computeRun) {
    const DWORD w = img.GetWidth();
    const DWORD h = img.GetHeight();
    const DWORD eff = img.GetEffWidth();
    const bool selection = img.SelectionIsValid();
    const bool indexed = img.IsIndexed();
    const WORD bpp = img.GetBpp();
    LONG xmin, ymin, xmax, ymax;
    img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax);

    // Two bands when worth it: each keeps its own ring, and the rows around
    // the split that both read (hi - lo of them) are frozen beforehand.
    const int64_t side = hi - lo + 1;
    const LONG mid = static_cast<LONG>(
        parallel::SplitPoint(ymin, ymax, static_cast<uint64_t>(xmax - xmin) * static_cast<uint64_t>(ymax - ymin),
                             static_cast<uint32_t>(side < 1 ? 2 : 2 * side)));
    const int bands = mid < ymax ? 2 : 1;
    HeapArray<BYTE> frozen;
    int64_t frozenFirst = 0, frozenCount = 0;
    if (bands == 2 && side > 1) {
        frozenFirst = mid + lo < 0 ? 0 : mid + lo;
        const int64_t frozenEnd = mid + hi > static_cast<int64_t>(h) ? h : mid + hi;
        frozenCount = frozenEnd > frozenFirst ? frozenEnd - frozenFirst : 0;
        if (frozenCount > 0 && !frozen.Allocate(static_cast<size_t>(frozenCount) * eff)) {
            img.SetError("Out of memory");
            return false;
        }
        for (int64_t k = 0; k < frozenCount; ++k)
            std::memcpy(frozen.get() + static_cast<size_t>(k) * eff, img.GetBits(static_cast<DWORD>(frozenFirst + k)),
                        eff);
    }

    struct Band {
        SourceRing ring;
        HeapArray<BYTE> colours;  // one row of results, palette images
        HeapArray<BYTE> packed;   // one packed row of indices
        NearestPalette nearest;
    };
    Band band[2];
    for (int b = 0; b < bands; ++b) {
        bool ok = band[b].ring.Init(img, lo, hi, withGray, frozen.get(), frozenFirst, frozenCount);
        if (ok && indexed) {
            ok = band[b].colours.Allocate(static_cast<size_t>(w) * 3 + 16) && band[b].packed.Allocate(eff) &&
                 band[b].nearest.Init(img);
        }
        if (!ok) {
            img.SetError("Out of memory");
            return false;
        }
    }

    parallel::RunBands(ymin, mid, ymax, [&](int b, LONG y0, LONG y1) {
        Band& bd = band[b];
        for (LONG y = y0; y < y1; ++y) {
            // Only one band reports progress; the last value is set below.
            if (b == 0) img.SetProgress(static_cast<LONG>(100 * static_cast<int64_t>(y) / h));
            const WindowRows rows = bd.ring.Prepare(y);
            BYTE* row = img.GetBits(static_cast<DWORD>(y));
            if (!selection) {
                // Every pixel of the row; the fill bytes end as zero.
                if (!indexed) {
                    computeRun(b, rows, 0, static_cast<LONG>(w), row);
                    std::memset(row + static_cast<size_t>(w) * 3, 0, eff - static_cast<size_t>(w) * 3);
                } else {
                    computeRun(b, rows, 0, static_cast<LONG>(w), bd.colours.get());
                    std::memset(bd.packed.get(), 0, eff);
                    const BYTE* c = bd.colours.get();
                    for (DWORD x = 0; x < w; ++x, c += 3)
                        PutIndex(bd.packed.get(), bpp, static_cast<LONG>(x), bd.nearest.Find(c[2], c[1], c[0]));
                    std::memcpy(row, bd.packed.get(), eff);
                }
                continue;
            }
            ForMaskRuns(img, y, xmin, xmax, [&](LONG start, LONG x) {
                if (!indexed) {
                    computeRun(b, rows, start, x, row + static_cast<size_t>(start) * 3);
                } else {
                    computeRun(b, rows, start, x, bd.colours.get());
                    const BYTE* c = bd.colours.get();
                    for (LONG px = start; px < x; ++px, c += 3)
                        PutIndex(row, bpp, px, bd.nearest.Find(c[2], c[1], c[0]));
                }
            });
        }
    });
    if (ymax > ymin) img.SetProgress(static_cast<LONG>(100 * static_cast<int64_t>(ymax - 1) / h));
    FinishLikeCopy(img, parts, selection);
    return true;
}

}  // namespace

bool Image::Filter(const LONG* kernel, LONG size, LONG divisor, LONG offset) {
    if (!IsValid()) return false;
    if (kernel == nullptr) {
        SetError("No kernel");
        return false;
    }
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    ImageParts parts = {header, info, dib, layers != nullptr};
    switch (CheckStart(*this, parts, lo, hi)) {
    case Start::kPlain: return reference::Filter(*this, kernel, size, divisor, offset);
    case Start::kStopped: return false;
    case Start::kRun: break;
    }
    Convolution convolution[2];  // one per band: each has its own pass buffers
    if (!convolution[0].Init(kernel, size, divisor, offset, GetWidth()) ||
        !convolution[1].Init(kernel, size, divisor, offset, GetWidth())) {
        SetError("Out of memory");
        return false;
    }
    return RunInPlace(*this, parts, lo, hi, false, [&](int band, const WindowRows& rows, LONG x0, LONG x1, BYTE* dst) {
        convolution[band].Row(rows, x0, x1, dst);
    });
}

namespace {

bool MinMaxMember(Image& img, ImageParts parts, LONG size, bool maximum) {
    if (!img.IsValid()) return false;
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    switch (CheckStart(img, parts, lo, hi)) {
    case Start::kPlain: return maximum ? reference::Dilate(img, size) : reference::Erode(img, size);
    case Start::kStopped: return false;
    case Start::kRun: break;
    }
    return RunInPlace(img, parts, lo, hi, false, [&](int, const WindowRows& rows, LONG x0, LONG x1, BYTE* dst) {
        MinMaxRow(rows, x0, x1, dst, maximum);
    });
}

}  // namespace

bool Image::Erode(LONG size) {
    ImageParts parts = {header, info, dib, layers != nullptr};
    return MinMaxMember(*this, parts, size, false);
}

bool Image::Dilate(LONG size) {
    ImageParts parts = {header, info, dib, layers != nullptr};
    return MinMaxMember(*this, parts, size, true);
}

bool Image::Median(LONG size) {
    if (!IsValid()) return false;
    if (size < 1) {
        SetError("Bad window size");  // an empty window has no middle colour
        return false;
    }
    int64_t lo, hi;
    WindowRange(size, &lo, &hi);
    ImageParts parts = {header, info, dib, layers != nullptr};
    switch (CheckStart(*this, parts, lo, hi)) {
    case Start::kPlain: return reference::Median(*this, size);
    case Start::kStopped: return false;
    case Start::kRun: break;
    }
    HeapArray<uint32_t> keys[2];  // one per band
    const size_t count = static_cast<size_t>(size) * static_cast<size_t>(size);
    if (!keys[0].Allocate(count) || !keys[1].Allocate(count)) {
        SetError("Out of memory");
        return false;
    }
    return RunInPlace(*this, parts, lo, hi, true, [&](int band, const WindowRows& rows, LONG x0, LONG x1, BYTE* dst) {
        MedianRow(rows, x0, x1, dst, keys[band].get());
    });
}

bool Image::Contour() {
    if (!IsValid()) return false;
    ImageParts parts = {header, info, dib, layers != nullptr};
    switch (CheckStart(*this, parts, -1, 1)) {
    case Start::kPlain: return reference::Contour(*this);
    case Start::kStopped: return false;
    case Start::kRun: break;
    }
    return RunInPlace(*this, parts, -1, 1, false,
                      [&](int, const WindowRows& rows, LONG x0, LONG x1, BYTE* dst) { ContourRow(rows, x0, x1, dst); });
}

namespace {

inline BYTE GetIndex(const BYTE* row, WORD bpp, LONG x) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return (x & 1) ? static_cast<BYTE>(row[x >> 1] & 0x0F) : static_cast<BYTE>(row[x >> 1] >> 4);
    return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
}

// Jitter in place: a pixel's sample lies at most `reach` rows away; rows
// above the current one are still unchanged in the image, the current row
// and those below it (inside the work area) are read from a ring of their
// unchanged copies, pixels and alpha alike.
bool JitterInPlace(Image& img, ImageParts& parts, LONG radius, BufferedRandom& random) {
    HeapArray<int64_t> offsets;
    if (!offsets.Allocate(32768)) {
        img.SetError("Out of memory");
        return false;
    }
    int64_t reach = 0;
    for (int r = 0; r < 32768; ++r) {
        offsets[r] = JitterOffset(r, radius);
        const int64_t a = offsets[r] < 0 ? -offsets[r] : offsets[r];
        if (a > reach) reach = a;
    }

    const LONG w = static_cast<LONG>(img.GetWidth());
    const LONG h = static_cast<LONG>(img.GetHeight());
    const size_t eff = img.GetEffWidth();
    const bool selection = img.SelectionIsValid();
    const bool indexed = img.IsIndexed();
    const WORD bpp = img.GetBpp();
    BYTE* alpha = img.AlphaGetPointer(0, 0);
    LONG xmin, ymin, xmax, ymax;
    img.SelectionGetWorkArea(&xmin, &ymin, &xmax, &ymax);
    const int64_t boxRows = ymax > ymin ? ymax - ymin : 1;
    const size_t slots = static_cast<size_t>(reach + 1 < boxRows ? reach + 1 : boxRows);
    // Rows y - reach .. y + reach that exist, as pointers per row.
    const int64_t span = 2 * (reach < h ? reach : h) + 1;

    HeapArray<BYTE> ring, alphaRing, packed;
    HeapArray<const BYTE*> rowAt, alphaAt;
    size_t ringBytes = 0, alphaBytes = 0;
    const bool ok = CheckedMul(slots, eff, &ringBytes) && ringBytes <= kMaxRingBytes &&
                    CheckedMul(slots, static_cast<size_t>(w), &alphaBytes) && ring.Allocate(ringBytes) &&
                    (alpha == nullptr || alphaRing.Allocate(alphaBytes)) && packed.Allocate(eff) &&
                    rowAt.Allocate(static_cast<size_t>(span)) && alphaAt.Allocate(static_cast<size_t>(span));
    if (!ok) {
        img.SetError("Out of memory");
        return false;
    }
    const int64_t half = span / 2;

    for (LONG y = ymin; y < ymax; ++y) {
        img.SetProgress(static_cast<LONG>(100 * static_cast<int64_t>(y) / h));
        const size_t slot = static_cast<size_t>(y - ymin) % slots;
        BYTE* row = img.GetBits(static_cast<DWORD>(y));
        std::memcpy(ring.get() + slot * eff, row, eff);
        if (alpha != nullptr) std::memcpy(alphaRing.get() + slot * w, alpha + static_cast<size_t>(y) * w, w);

        // The unchanged rows (pixels, alpha) around y, as they were before
        // this operation.
        for (int64_t d = -half; d <= half; ++d) {
            const int64_t sy = y + d;
            const BYTE* r = nullptr;
            const BYTE* a = nullptr;
            if (sy >= 0 && sy < h) {
                if (sy >= ymin && sy <= y) {
                    const size_t k = static_cast<size_t>(sy - ymin) % slots;
                    r = ring.get() + k * eff;
                    if (alpha != nullptr) a = alphaRing.get() + k * w;
                } else {
                    r = img.GetBits(static_cast<DWORD>(sy));
                    if (alpha != nullptr) a = alpha + static_cast<size_t>(sy) * w;
                }
            }
            rowAt[static_cast<size_t>(d + half)] = r;
            alphaAt[static_cast<size_t>(d + half)] = a;
        }
        const BYTE* const* rows = rowAt.get() + half;  // rows[dy], |dy| <= half
        const BYTE* const* alphas = alphaAt.get() + half;
        BYTE* alphaRow = alpha != nullptr ? alpha + static_cast<size_t>(y) * w : nullptr;

        // Without a selection the row is built whole (fill bytes zero) in
        // `packed` and copied; with one, selected pixels are written in place.
        BYTE* out = selection ? row : packed.get();
        if (!selection) std::memset(out, 0, eff);
        const BYTE* mask = selection ? img.SelectionGetPointer(0, y) : nullptr;
        for (LONG x = xmin; x < xmax; ++x) {
            if (mask != nullptr && mask[x] == 0) continue;
            int64_t sx = x + offsets[random.Next()];
            int64_t dy = offsets[random.Next()];
            if (sx < 0 || sx >= w || y + dy < 0 || y + dy >= h) {
                sx = x;
                dy = 0;
            }
            const BYTE* src = rows[dy];
            if (indexed) {
                PutIndex(out, bpp, x, GetIndex(src, bpp, static_cast<LONG>(sx)));
            } else {
                const BYTE* p = src + static_cast<size_t>(sx) * 3;
                BYTE* d = out + static_cast<size_t>(x) * 3;
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
            }
            if (alphaRow != nullptr) alphaRow[x] = alphas[dy][sx];
        }
        if (!selection) std::memcpy(row, out, eff);
    }
    FinishLikeCopy(img, parts, selection);
    return true;
}

}  // namespace

bool Image::Jitter(LONG radius) {
    if (!IsValid()) return false;
    ImageParts parts = {header, info, dib, layers != nullptr};
    if (IsGhost() || parts.layered) return reference::Jitter(*this, radius);
    BufferedRandom random;
    // The window check of CheckStart does not apply: the reach is found from
    // the draws' table.
    switch (CheckStart(*this, parts, 0, 0)) {
    case Start::kPlain:
    case Start::kStopped: return false;
    case Start::kRun: break;
    }
    return JitterInPlace(*this, parts, radius, random);
}

bool Image::Noise(LONG level) {
    if (!IsValid()) return false;
    // Working memory first: without it the plain version runs, and draws
    // its own seed.
    HeapArray<int32_t> amounts;
    NearestPalette nearest;
    if (!amounts.Allocate(32768) || (IsIndexed() && !nearest.Init(*this))) return reference::Noise(*this, level);
    BufferedRandom random;
    for (int r = 0; r < 32768; ++r) amounts[r] = static_cast<int32_t>(NoiseAmount(r, level));

    if (!IsIndexed()) {
        if (level == 0) return true;  // every value written back as it was
        ForSelectedRuns(*this, [&](LONG y, LONG x0, LONG x1) {
            BYTE* p = GetBits(static_cast<DWORD>(y)) + static_cast<size_t>(x0) * 3;
            for (LONG x = x0; x < x1; ++x, p += 3) {
                // red, green, blue: the order of the draws
                p[2] = ClampByte(static_cast<int64_t>(p[2]) + amounts[random.Next()]);
                p[1] = ClampByte(static_cast<int64_t>(p[1]) + amounts[random.Next()]);
                p[0] = ClampByte(static_cast<int64_t>(p[0]) + amounts[random.Next()]);
            }
        });
        return true;
    }

    // Palette images store the nearest entry of each noisy colour through
    // this image's own one-colour memory, as SetPixelColor would.
    const WORD bpp = GetBpp();
    const RGBQUAD* palette = GetPalette();
    ForSelectedRuns(*this, [&](LONG y, LONG x0, LONG x1) {
        BYTE* row = GetBits(static_cast<DWORD>(y));
        const BYTE* a = AlphaGetPointer(0, y);
        for (LONG x = x0; x < x1; ++x) {
            RGBQUAD c = palette[GetIndex(row, bpp, x)];
            if (a != nullptr) c.rgbReserved = a[x];
            if (level != 0) {
                c.rgbRed = ClampByte(static_cast<int64_t>(c.rgbRed) + amounts[random.Next()]);
                c.rgbGreen = ClampByte(static_cast<int64_t>(c.rgbGreen) + amounts[random.Next()]);
                c.rgbBlue = ClampByte(static_cast<int64_t>(c.rgbBlue) + amounts[random.Next()]);
            }
            BYTE index;
            if (info.lastValid && std::memcmp(&info.lastColor, &c, sizeof(c)) == 0) {
                index = info.lastIndex;
            } else {
                index = nearest.Find(c.rgbRed, c.rgbGreen, c.rgbBlue);
                info.lastColor = c;
                info.lastIndex = index;
                info.lastValid = true;
            }
            PutIndex(row, bpp, x, index);
        }
    });
    return true;
}
