// RgbBuffer, CoefficientBuffer, RealMatrix and the conversions between an
// image and an RgbBuffer.
#include "effects/RgbBuffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/core/Image.h"
#include "image/parallel/Parallel.h"

namespace {

// Bytes of width * height elements of `size` bytes, or false when that does
// not fit or exceeds the limit.
bool AreaBytes(uint32_t width, uint32_t height, size_t size, size_t limit, size_t* bytes) {
    size_t n = 0;
    if (!CheckedMul(width, height, &n) || !CheckedMul(n, size, &n) || n > limit) return false;
    *bytes = n;
    return true;
}

bool Inside(int64_t x, int64_t y, uint32_t width, uint32_t height) {
    return x >= 0 && y >= 0 && x < static_cast<int64_t>(width) && y < static_cast<int64_t>(height);
}

}  // namespace

// ---------------------------------------------------------------------------
// RgbBuffer

RgbBuffer::RgbBuffer() : width(0), height(0), reserved{0, 0}, pixels(nullptr), outsideColor{0, 0, 0} {}

RgbBuffer::RgbBuffer(uint32_t w, uint32_t h) : RgbBuffer() { SetSize(w, h); }

RgbBuffer::RgbBuffer(const RgbBuffer& other) : RgbBuffer() { *this = other; }

// The self-check matters because Allocate frees this buffer's pixels before copying. If Allocate
// fails, the buffer is left 0 x 0 but still takes the source's outside colour.
RgbBuffer& RgbBuffer::operator=(const RgbBuffer& other) {
    if (this == &other) return *this;
    outsideColor = other.outsideColor;
    // Pixels stay null for a zero-area source such as 5 x 0, so the copy is skipped then.
    if (Allocate(other.width, other.height) && pixels != nullptr)
        std::memcpy(pixels, other.pixels, GetStride() * height);
    return *this;
}

// Delegating to the default constructor first means the move assignment's Release frees a null
// pointer, which does nothing.
RgbBuffer::RgbBuffer(RgbBuffer&& other) noexcept : RgbBuffer() { *this = std::move(other); }

// The moved-from buffer is left empty (0 x 0, null pixels) and keeps its own outside colour.
RgbBuffer& RgbBuffer::operator=(RgbBuffer&& other) noexcept {
    if (this == &other) return *this;
    Release();
    width = other.width;
    height = other.height;
    pixels = other.pixels;
    outsideColor = other.outsideColor;
    other.width = 0;
    other.height = 0;
    other.pixels = nullptr;
    return *this;
}

RgbBuffer::~RgbBuffer() { Release(); }

// Release leaves width and height alone, so every caller resets or overwrites them itself.
void RgbBuffer::Release() {
    std::free(pixels);
    pixels = nullptr;
}

// The sides are zeroed before anything can fail, so a refused size or a failed calloc always
// leaves an empty 0 x 0 buffer. With 3 bytes per pixel, 16384 x 16384 (805306368 bytes) fits under
// kMaxBytes, while 32768 x 32768 does not.
bool RgbBuffer::Allocate(uint32_t newWidth, uint32_t newHeight) {
    Release();
    width = 0;
    height = 0;
    size_t bytes = 0;
    if (!AreaBytes(newWidth, newHeight, 3, kMaxBytes, &bytes)) return false;
    // A zero area allocates nothing, yet the requested sides are still recorded, so IsEmpty is
    // true for a 7 x 0 buffer.
    if (bytes != 0) {
        pixels = static_cast<BYTE*>(std::calloc(bytes, 1));
        if (pixels == nullptr) return false;
        parallel::AdviseLargePages(pixels, bytes);
    }
    width = newWidth;
    height = newHeight;
    return true;
}

// Changing a side never keeps the content: going from 4 x 2 to 5 x 2 gives a fresh all-black
// buffer.
bool RgbBuffer::SetWidth(uint32_t newWidth) {
    if (newWidth == width) return true;
    return Allocate(newWidth, height);
}

bool RgbBuffer::SetHeight(uint32_t newHeight) {
    if (newHeight == height) return true;
    return Allocate(width, newHeight);
}

bool RgbBuffer::SetSize(uint32_t newWidth, uint32_t newHeight) {
    if (newWidth == width && newHeight == height) return true;
    return Allocate(newWidth, newHeight);
}

// The offset is (y * width + x) * 3. For x = 2, y = 1 and width 4 that is 18, and the bytes there
// are blue, green, red in that order.
RGBTRIPLE RgbBuffer::GetPixel(int64_t x, int64_t y) const {
    if (pixels == nullptr || !Inside(x, y, width, height)) return outsideColor;
    const BYTE* p = pixels + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
    RGBTRIPLE c;
    c.rgbtBlue = p[0];
    c.rgbtGreen = p[1];
    c.rgbtRed = p[2];
    return c;
}

void RgbBuffer::SetPixel(int64_t x, int64_t y, RGBTRIPLE color) {
    if (pixels == nullptr || !Inside(x, y, width, height)) throw PixelsOutOfRange();
    BYTE* p = pixels + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
    p[0] = color.rgbtBlue;
    p[1] = color.rgbtGreen;
    p[2] = color.rgbtRed;
}

// ---------------------------------------------------------------------------
// CoefficientBuffer

CoefficientBuffer::CoefficientBuffer() : width(0), height(0), elements(nullptr), outsideValue{0, 0, 0} {}

CoefficientBuffer::CoefficientBuffer(uint32_t w, uint32_t h) : CoefficientBuffer() { SetSize(w, h); }

CoefficientBuffer::~CoefficientBuffer() { std::free(elements); }

// This follows the same pattern as RgbBuffer::Allocate: the buffer is emptied first, so any
// failure leaves it 0 x 0. The limit is Image's largest allocation, with three doubles per
// element.
bool CoefficientBuffer::SetSize(uint32_t newWidth, uint32_t newHeight) {
    if (newWidth == width && newHeight == height) return true;
    std::free(elements);
    elements = nullptr;
    width = 0;
    height = 0;
    size_t bytes = 0;
    if (!AreaBytes(newWidth, newHeight, sizeof(Coefficient), Image::kMaxAllocation, &bytes)) return false;
    if (bytes != 0) {
        // All-zero bytes are +0.0 in IEEE doubles.
        elements = static_cast<Coefficient*>(std::calloc(bytes, 1));
        if (elements == nullptr) return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
}

// outsideValue is zero-initialised by the constructor and nothing shown changes it.
Coefficient CoefficientBuffer::Get(int64_t x, int64_t y) const {
    if (elements == nullptr || !Inside(x, y, width, height)) return outsideValue;
    return elements[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
}

void CoefficientBuffer::Set(int64_t x, int64_t y, const Coefficient& value) {
    if (elements == nullptr || !Inside(x, y, width, height)) throw PixelsOutOfRange();
    elements[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = value;
}

// ---------------------------------------------------------------------------
// RealMatrix

RealMatrix::RealMatrix(uint32_t r, uint32_t c)
    : rows(r > kMaxSide ? kMaxSide : r), columns(c > kMaxSide ? kMaxSide : c), values() {}

// Inside takes (x, y), so the column goes first. Storage is row-major, and because the constructor
// cuts both sides to 16, every in-range index fits the fixed array: RealMatrix(20, 3) becomes 16 x
// 3.
double RealMatrix::Get(int64_t row, int64_t column) const {
    if (!Inside(column, row, columns, rows)) return 0.0;
    return values[static_cast<size_t>(row) * columns + static_cast<size_t>(column)];
}

void RealMatrix::Set(int64_t row, int64_t column, double value) {
    if (!Inside(column, row, columns, rows)) throw PixelsOutOfRange();
    values[static_cast<size_t>(row) * columns + static_cast<size_t>(column)] = value;
}

// ---------------------------------------------------------------------------
// Image <-> RgbBuffer

bool ImageToRgbBuffer(const Image& image, RgbBuffer& buffer) {
    if (!image.IsValid()) return false;
    const uint32_t width = image.GetWidth();
    const uint32_t height = image.GetHeight();
    // The result is built in a local buffer and moved in only on success, so on failure the
    // caller's buffer is untouched. It still inherits that buffer's outside colour.
    RgbBuffer out;
    out.SetOutsideColor(buffer.GetOutsideColor());
    if (!out.SetSize(width, height)) return false;

    const WORD bpp = image.GetBpp();
    RGBQUAD palette[256] = {};
    // Palette entries beyond the image's colour count stay zero, so an out-of-range index reads
    // black.
    if (bpp < 24) {
        for (DWORD i = 0; i < image.GetNumColors() && i < 256; ++i)
            palette[i] = image.GetPaletteColor(static_cast<BYTE>(i));
    }
    for (uint32_t t = 0; t < height; ++t) {
        // Image rows are stored bottom-up, so buffer row t reads image row height - 1 - t. For a
        // height of 3, row 0 reads image row 2.
        const BYTE* src = image.GetBits(height - 1 - t);
        BYTE* dst = out.Row(t);
        if (bpp == 24) {
            // Only width * 3 bytes are copied, which drops the image's row padding.
            std::memcpy(dst, src, static_cast<size_t>(width) * 3);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            BYTE index;
            // For 4 bits the even x takes the high nibble: x = 5 reads the low nibble of byte 2.
            // For 1 bit the leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1.
            if (bpp == 8) index = src[x];
            else if (bpp == 4) index = static_cast<BYTE>((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
            else index = static_cast<BYTE>((src[x >> 3] >> (7 - (x & 7))) & 1);
            const RGBQUAD& c = palette[index];
            dst[3 * x] = c.rgbBlue;
            dst[3 * x + 1] = c.rgbGreen;
            dst[3 * x + 2] = c.rgbRed;
        }
    }
    buffer = std::move(out);
    return true;
}

bool RgbBufferToImage(const RgbBuffer& buffer, Image& image) {
    if (buffer.IsEmpty()) return false;
    const uint32_t width = buffer.GetWidth();
    const uint32_t height = buffer.GetHeight();
    Image rebuilt;
    // The new image has no block yet, so InheritInfo copies the whole info record before Create
    // replaces the size and depth.
    rebuilt.InheritInfo(image);
    if (rebuilt.Create(width, height, 24, 0) == nullptr) return false;
    for (uint32_t t = 0; t < height; ++t)
        std::memcpy(rebuilt.GetBits(height - 1 - t), buffer.Row(t), buffer.GetStride());
    // Because rebuilt never had an alpha plane or mask, the picture ends up without them.
    image.Adopt(rebuilt);
    // The rebuilt picture has no mask; its box starts empty too.
    image.SelectionDelete();
    return true;
}

RgbRows RowsOf(RgbBuffer& buffer) {
    RgbRows rows;
    // An empty buffer gives a null top.
    rows.top = buffer.GetPixels();
    rows.stride = static_cast<ptrdiff_t>(buffer.GetStride());
    rows.width = buffer.GetWidth();
    rows.height = buffer.GetHeight();
    return rows;
}

RgbRows RowsOf(Image& image) {
    RgbRows rows = {nullptr, 0, 0, 0};
    if (!image.IsValid() || image.GetBpp() != 24) return rows;
    // GetBits(height - 1) is the stored last row, which is the picture's top row. The negative
    // stride then walks down memory: for a height of 3, Row(2) equals GetBits(0).
    rows.top = image.GetBits(image.GetHeight() - 1);
    rows.stride = -static_cast<ptrdiff_t>(image.GetEffWidth());
    rows.width = image.GetWidth();
    rows.height = image.GetHeight();
    return rows;
}

bool SourceRowsOf(Image& image, RgbBuffer& widened, RgbRows* rows) {
    if (!image.IsValid()) return false;
    // Rows of a 24-bit picture point into the image itself, so writes through them change it.
    // Otherwise the rows point into `widened`, which must outlive their use.
    if (image.GetBpp() == 24) {
        *rows = RowsOf(image);
        return true;
    }
    if (!ImageToRgbBuffer(image, widened)) return false;
    *rows = RowsOf(widened);
    return true;
}
