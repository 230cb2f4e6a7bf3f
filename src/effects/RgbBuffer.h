// Lumora's own pixel buffers: the three-bytes-per-pixel picture of the
// "Pixelize" and "Warp" effects, its double-precision twin for transform
// coefficients, and a small real matrix.
//
// These are the only place in the program that raises an exception: a write
// to a position outside a buffer throws PixelsOutOfRange ("Pixels"). The
// effects size their buffers so that it never happens; the check guards the
// indexing only. Reads outside answer the buffer's outside value.
//
// Allocations never throw: a size that cannot be allocated leaves the buffer
// empty (0 x 0) and the sizing call answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "image/core/Platform.h"

class Image;

// The out-of-range error of the program's pixel buffers.
class PixelsOutOfRange : public std::out_of_range {
public:
    PixelsOutOfRange() : std::out_of_range("Pixels") {}
};

// A picture of blue, green, red bytes, rows from the top row down, no row
// padding. Pixels are allocated zeroed (black).
class RgbBuffer {
public:
    // Largest pixel area the buffer allocates (as an image block).
    static constexpr size_t kMaxBytes = static_cast<size_t>(1) << 30;

    RgbBuffer();
    RgbBuffer(uint32_t width, uint32_t height);
    RgbBuffer(const RgbBuffer& other);
    RgbBuffer& operator=(const RgbBuffer& other);
    RgbBuffer(RgbBuffer&& other) noexcept;
    RgbBuffer& operator=(RgbBuffer&& other) noexcept;
    ~RgbBuffer();

    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    // Setting a side to a new value reallocates the pixels, zeroed; the same
    // value keeps them. False (buffer left empty) when the size is too large
    // or memory is short.
    bool SetWidth(uint32_t newWidth);
    bool SetHeight(uint32_t newHeight);
    bool SetSize(uint32_t newWidth, uint32_t newHeight);
    bool IsEmpty() const { return pixels == nullptr; }

    // The pixel, or the outside colour for a position outside the buffer.
    RGBTRIPLE GetPixel(int64_t x, int64_t y) const;
    // Throws PixelsOutOfRange for a position outside the buffer.
    void SetPixel(int64_t x, int64_t y, RGBTRIPLE color);

    RGBTRIPLE GetOutsideColor() const { return outsideColor; }
    void SetOutsideColor(RGBTRIPLE color) { outsideColor = color; }

    // Row access for the fast paths: width * 3 bytes per row, top row 0.
    BYTE* GetPixels() { return pixels; }
    const BYTE* GetPixels() const { return pixels; }
    BYTE* Row(uint32_t y) { return pixels + static_cast<size_t>(y) * width * 3; }
    const BYTE* Row(uint32_t y) const { return pixels + static_cast<size_t>(y) * width * 3; }
    size_t GetStride() const { return static_cast<size_t>(width) * 3; }

private:
    bool Allocate(uint32_t newWidth, uint32_t newHeight);
    void Release();

    uint32_t width;
    uint32_t height;
    int32_t reserved[2];  // always 0
    BYTE* pixels;
    RGBTRIPLE outsideColor;
};

// Three doubles per element (blue, green, red), the shape of an RgbBuffer.
struct Coefficient {
    double blue;
    double green;
    double red;
};

class CoefficientBuffer {
public:
    CoefficientBuffer();
    CoefficientBuffer(uint32_t width, uint32_t height);
    CoefficientBuffer(const CoefficientBuffer&) = delete;
    CoefficientBuffer& operator=(const CoefficientBuffer&) = delete;
    ~CoefficientBuffer();

    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    bool SetSize(uint32_t newWidth, uint32_t newHeight);
    bool IsEmpty() const { return elements == nullptr; }

    // The element, or the zero outside value for a position outside.
    Coefficient Get(int64_t x, int64_t y) const;
    // Throws PixelsOutOfRange for a position outside the buffer.
    void Set(int64_t x, int64_t y, const Coefficient& value);

private:
    uint32_t width;
    uint32_t height;
    Coefficient* elements;
    Coefficient outsideValue;
};

// rows x columns doubles, zeroed. Copyable: the transforms take it by value.
// Sides are limited to kMaxSide (larger requests are cut to it).
class RealMatrix {
public:
    static constexpr uint32_t kMaxSide = 16;

    RealMatrix(uint32_t rows = 8, uint32_t columns = 8);
    uint32_t GetRows() const { return rows; }
    uint32_t GetColumns() const { return columns; }
    // 0 outside the matrix.
    double Get(int64_t row, int64_t column) const;
    // Throws PixelsOutOfRange for a position outside the matrix.
    void Set(int64_t row, int64_t column, double value);

private:
    uint32_t rows;
    uint32_t columns;
    double values[kMaxSide * kMaxSide];
};

// Rows of three-byte blue, green, red pixels, top row first, at a fixed
// distance (negative for a bottom-up image block). What the fast effect
// kernels read and write: an RgbBuffer, or the rows of a 24-bit image
// directly.
struct RgbRows {
    BYTE* top;
    ptrdiff_t stride;
    uint32_t width;
    uint32_t height;
    BYTE* Row(uint32_t y) const { return top + static_cast<ptrdiff_t>(y) * stride; }
};
RgbRows RowsOf(RgbBuffer& buffer);
// A 24-bit image's rows seen from the top; all zero for other pictures.
RgbRows RowsOf(Image& image);

// Reads the picture as RgbRows: a 24-bit picture directly, a palette picture
// through `widened` (filled like ImageToRgbBuffer). False when memory is
// short.
bool SourceRowsOf(Image& image, RgbBuffer& widened, RgbRows* rows);

// The picture in the form a 24-bit device bitmap of it has, rows from the
// top: the stored blue, green, red of 24-bit pictures, the palette colour of
// each pixel for palette pictures. Alpha and selection do not come along.
// False (buffer untouched) for an empty picture or when memory is short.
bool ImageToRgbBuffer(const Image& image, RgbBuffer& buffer);

// Rebuilds the picture from the buffer the way it is rebuilt from a 24-bit
// device bitmap: a new 24-bit block of the buffer's size, type 0, the rest
// of the info record kept, no alpha plane, no selection. False (picture
// unchanged) for an empty buffer or when memory is short.
bool RgbBufferToImage(const RgbBuffer& buffer, Image& image);
