// Image: lifetime, block layout, information, pixel access and the alpha
// plane. Palette members are in ImagePalette.cpp, colour spaces in
// ImageColor.cpp, the selection mask in ImageSelection.cpp.
#include "image/core/Image.h"
#include "image/core/PixelBlockBudget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "image/core/GrayLevel.h"
#include "image/core/PixelBlocks.h"
#include "image/parallel/Parallel.h"

namespace {

// The block starts with a copy of the header, so the palette begins this many bytes in and the
// pixels follow the palette.
const DWORD kHeaderSize = sizeof(BITMAPINFOHEADER);  // 40

// Largest width or height a BITMAPINFOHEADER can hold.
const DWORD kMaxSide = 0x7FFFFFFFu;

// Rounds any depth up to the next of 1, 4, 8 or 24: 0 gives 1, 2 gives 4, and 16 or 32 both give
// 24.
DWORD NormalisedBpp(DWORD bpp) {
    if (bpp <= 1) return 1;
    if (bpp <= 4) return 4;
    if (bpp <= 8) return 8;
    return 24;
}

// Palette size for a normalised depth; 24 gets 0, and a zero biClrUsed is what the pixel accessors
// below take to mean colours stored in the pixels.
DWORD PaletteEntriesFor(DWORD bpp) {
    switch (bpp) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// The pixel-block ceiling: the blocks made while it is set, by address.
struct PixelBlockBudget {
    // Read without the lock, so while no ceiling is set allocation skips the mutex and the map;
    // stored with release in SetPixelBlockBudget, read with acquire.
    std::atomic<bool> active{false};
    std::mutex lock;
    size_t limit = 0;
    size_t inUse = 0;
    // Address to bytes counted, so forgetting a block subtracts exactly what was added for it.
    std::unordered_map<const void*, size_t> blocks;
};

// A function-local static, built on first use, so the budget exists before any image is made.
PixelBlockBudget& Budget() {
    static PixelBlockBudget budget;
    return budget;
}

BYTE* TakeBlock(size_t bytes, bool zeroed) {
    return static_cast<BYTE*>(zeroed ? pixelblocks::TakeZeroed(bytes) : pixelblocks::Take(bytes));
}

// A pixel block (zeroed when asked), refused when it would go over the
// ceiling.
BYTE* AllocatePixelBlock(size_t bytes, bool zeroed) {
    PixelBlockBudget& b = Budget();
    if (!b.active.load(std::memory_order_acquire)) return TakeBlock(bytes, zeroed);
    std::lock_guard<std::mutex> hold(b.lock);
    // Room left is limit minus inUse, floored at zero, so the subtraction cannot wrap when inUse
    // has grown past a lowered limit. With limit 100 and inUse 60, a 50-byte request is refused
    // (50 > 40); with inUse 120 anything above zero is.
    if (bytes > b.limit - std::min(b.inUse, b.limit)) return nullptr;
    BYTE* block = TakeBlock(bytes, zeroed);
    // A failed take leaves the counters as they were.
    if (block == nullptr) return nullptr;
    // operator[] inserts 0 for a new address; for an address already counted, its old size is
    // taken back before the new one is added: old 100, new 150, inUse 300 gives 350.
    size_t& counted = b.blocks[block];
    b.inUse = b.inUse - counted + bytes;  // an address reused after a realloc
    counted = bytes;
    return block;
}

// Blocks made while no ceiling was set are not in the map, so they are found missing and nothing
// is subtracted.
void ForgetPixelBlock(const void* p) {
    PixelBlockBudget& b = Budget();
    if (!b.active.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(b.lock);
    const auto found = b.blocks.find(p);
    if (found == b.blocks.end()) return;
    b.inUse -= found->second;
    b.blocks.erase(found);
}

}  // namespace

// Zero turns the ceiling off and forgets every count; a nonzero value keeps the counts so far, so
// blocks already counted still weigh against the new limit. The flag is stored last, under the
// lock.
void SetPixelBlockBudget(size_t bytes) {
    PixelBlockBudget& b = Budget();
    std::lock_guard<std::mutex> hold(b.lock);
    b.limit = bytes;
    if (bytes == 0) {
        b.blocks.clear();
        b.inUse = 0;
    }
    b.active.store(bytes != 0, std::memory_order_release);
}

size_t PixelBlockBytesInUse() {
    PixelBlockBudget& b = Budget();
    std::lock_guard<std::mutex> hold(b.lock);
    return b.inUse;
}

// ---------------------------------------------------------------------------
// Lifetime

Image::Image(DWORD type) { Startup(type); }

Image::Image(DWORD width, DWORD height, DWORD bpp, DWORD type) {
    Startup(type);
    Create(width, height, bpp, type);
}

// Startup nulls every pointer first, because Copy begins with Destroy and would otherwise release
// garbage.
Image::Image(const Image& source, bool copyPixels, bool copySelection, bool copyAlpha) {
    Startup(source.GetType());
    Copy(source, copyPixels, copySelection, copyAlpha);
}

Image::Image(const Image& source) {
    Startup(source.GetType());
    Copy(source, true, true, true);
}

Image& Image::operator=(const Image& source) {
    // Copy handles self-copy too, but would then report IsValid instead of leaving the object
    // alone.
    if (this != &source) Copy(source, true, true, true);
    return *this;
}

Image::~Image() { Destroy(); }

// All pointers null and the loan empty, so a first Destroy or Create frees nothing. The DPI goes
// through SetXDPI and SetYDPI so the header's pixels per metre match: 96 gives 3780.
void Image::Startup(DWORD type) {
    dib = nullptr;
    std::memset(&header, 0, sizeof(header));
    header.biSize = kHeaderSize;
    info = ImageInfo();
    selection = nullptr;
    alpha = nullptr;
    layers = nullptr;
    loan = Loan();

    info.type = type;
    info.jpegQuality = 75;
    info.alphaMax = 255;
    info.transIndex = -1;
    info.enabled = true;
    SetXDPI(96);
    SetYDPI(96);
}

void Image::ReleaseBuffer(void* p) const {
    if (p == nullptr) return;
    // A view frees none of the pointers it borrowed; a buffer it allocated afterwards differs from
    // the loan and is freed normally.
    if (info.ghostOf != nullptr && (p == loan.dib || p == loan.selection || p == loan.alpha || p == loan.layers)) {
        return;  // lent: the image we are a view of frees it
    }
    // The budget forgets the address before the block is released, so a block handed out again at
    // the same address cannot have its new entry erased.
    ForgetPixelBlock(p);
    pixelblocks::Release(p);
}

void Image::Destroy() {
    ReleaseBuffer(selection);
    selection = nullptr;
    ReleaseBuffer(alpha);
    alpha = nullptr;

    if (layers != nullptr) {
        // Layers are an array from malloc holding pointers to objects each owned by it; a view's
        // borrowed array is left to the source.
        const bool borrowed = info.ghostOf != nullptr && loan.layers == layers;
        if (!borrowed) {
            for (LONG i = 0; i < info.numLayers; ++i) delete layers[i];
            std::free(layers);
        }
        layers = nullptr;
    }
    info.numLayers = 0;

    ReleaseBuffer(dib);
    dib = nullptr;

    // Whatever was borrowed has been let go of: from here on the object owns
    // what it allocates.
    info.ghostOf = nullptr;
    // Header and loan are reset, but the pels-per-metre fields are rebuilt from info so the DPI
    // survives a Destroy.
    loan = Loan();
    info.bits = nullptr;
    info.effWidth = 0;
    std::memset(&header, 0, sizeof(header));
    header.biSize = kHeaderSize;
    header.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    header.biYPelsPerMeter = PelsPerMeter(info.yDPI);
}

BYTE* Image::Create(DWORD width, DWORD height, DWORD bpp, DWORD type) {
    return MakeBlock(width, height, bpp, type, true);
}

// Same as Create, but the pixel bytes are left for the caller to fill.
BYTE* Image::CreateUnfilled(DWORD width, DWORD height, DWORD bpp, DWORD type) {
    return MakeBlock(width, height, bpp, type, false);
}

BYTE* Image::MakeBlock(DWORD width, DWORD height, DWORD bpp, DWORD type, bool zeroPixels) {
    // Destroy comes first, so any refusal below leaves an empty image, with only info.type
    // updated.
    Destroy();

    bpp = NormalisedBpp(bpp);
    const DWORD colors = PaletteEntriesFor(bpp);
    info.type = type;

    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    uint32_t effWidth = 0;
    if (!DibRowBytes(width, bpp, &effWidth)) return nullptr;
    size_t pixelBytes = 0;
    size_t planeBytes = 0;
    // Both the pixel block and a one-byte-per-pixel plane must fit under kMaxAllocation, and both
    // products are checked for overflow.
    if (!CheckedMul(effWidth, height, &pixelBytes) || pixelBytes > kMaxAllocation) return nullptr;
    // The mask and the alpha plane take one byte per pixel; a picture whose
    // plane could not be allocated is not accepted either.
    if (!CheckedMul(width, height, &planeBytes) || planeBytes > kMaxAllocation) return nullptr;
    const size_t paletteBytes = static_cast<size_t>(colors) * sizeof(RGBQUAD);
    const size_t total = kHeaderSize + paletteBytes + pixelBytes;  // <= 1 GiB + 1064

    header.biSize = kHeaderSize;
    header.biWidth = static_cast<LONG>(width);
    header.biHeight = static_cast<LONG>(height);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bpp);
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixelBytes);
    header.biXPelsPerMeter = PelsPerMeter(info.xDPI);
    header.biYPelsPerMeter = PelsPerMeter(info.yDPI);
    header.biClrUsed = colors;
    header.biClrImportant = 0;
    info.effWidth = effWidth;

    // The palette and the pixels come zeroed, which is one valid content of
    // an area nobody has written yet. A large block let go of lately is used
    // again rather than fresh memory faulted in page by page.
    BYTE* block = AllocatePixelBlock(total, zeroPixels);
    if (block == nullptr) {
        // Destroy again undoes the header fields written above, so the header never describes a
        // block that does not exist.
        Destroy();
        return nullptr;
    }
    dib = block;
    // The header copy makes the block a complete DIB: header, palette, pixels.
    std::memcpy(dib, &header, kHeaderSize);
    info.bits = dib + kHeaderSize + paletteBytes;
    if (!zeroPixels) {
        // Only the pixels are left to the caller: the palette and the padding
        // at the end of each row are zeroed all the same.
        std::memset(dib + kHeaderSize, 0, paletteBytes);
        // Bytes the pixels of a row fill; for width 3 at 24 bits, (72 + 7) / 8 = 9, and anything
        // from there to effWidth is padding.
        const size_t used = (size_t(width) * bpp + 7) / 8;
        if (used < effWidth) {
            for (DWORD y = 0; y < height; ++y) std::memset(info.bits + size_t(y) * effWidth + used, 0, effWidth - used);
        }
    }
    info.lastValid = false;
    // A large block is still untouched: where the system offers large pages,
    // the reader or operation that fills it faults it in a few hundred times
    // rather than once per small page.
    parallel::AdviseLargePages(info.bits, pixelBytes);
    return dib;
}

bool Image::Copy(const Image& source, bool copyPixels, bool copySelection, bool copyAlpha) {
    if (&source == this) return IsValid();
    // Destroy would release the very block the source reads from, so the copy is made from it
    // first and then adopted.
    if (source.info.ghostOf == this) {
        // The source is a view of our own block: copy it aside before letting go.
        Image copy(source, copyPixels, copySelection, copyAlpha);
        Adopt(copy);
        return IsValid();
    }

    // Let go of our own content first, so that a ghost never frees what it
    // borrowed once its info has been overwritten.
    Destroy();
    // Settings come over from the source; the fields describing its block are cleared so Create
    // builds a block of our own.
    info = source.info;
    info.ghostOf = nullptr;
    info.bits = nullptr;
    info.effWidth = 0;
    info.numLayers = 0;

    if (Create(source.GetWidth(), source.GetHeight(), source.GetBpp(), source.GetType()) == nullptr) return false;

    // The whole DIB is copied, header and palette included, limited to the smaller of the two
    // sizes.
    if (copyPixels && source.dib != nullptr) {
        DWORD n = GetSize();
        if (source.GetSize() < n) n = source.GetSize();
        std::memcpy(dib, source.dib, n);
    } else {
        SetPalette(source.GetPalette(), 256);
    }

    // The result is not checked: Create has just passed the same width times height check.
    size_t planeBytes = 0;
    PlaneSize(&planeBytes);
    if (copySelection && source.selection != nullptr) {
        // A failed allocation only leaves the selection absent; Copy still answers true.
        selection = static_cast<BYTE*>(std::malloc(planeBytes));
        if (selection != nullptr) std::memcpy(selection, source.selection, planeBytes);
    }
    if (copyAlpha && source.alpha != nullptr) {
        alpha = static_cast<BYTE*>(std::malloc(planeBytes));
        if (alpha != nullptr) std::memcpy(alpha, source.alpha, planeBytes);
    }
    return true;
}

void Image::Adopt(Image& source) {
    if (&source == this) return;
    // A view of ourselves holds only our own buffers, so its pointers are dropped rather than
    // taken.
    if (source.info.ghostOf == this) {
        // A view of ourselves holds nothing we do not already have.
        source.info.ghostOf = nullptr;
        source.dib = nullptr;
        source.selection = nullptr;
        source.alpha = nullptr;
        source.layers = nullptr;
    } else {
        // Our content is released before the source's pointers, header, info and loan are taken
        // over without copying.
        Destroy();
        dib = source.dib;
        header = source.header;
        info = source.info;
        selection = source.selection;
        alpha = source.alpha;
        layers = source.layers;
        loan = source.loan;
    }

    // The source is emptied in both cases, so its destructor frees nothing that has moved here.
    source.dib = nullptr;
    std::memset(&source.header, 0, sizeof(source.header));
    source.info = ImageInfo();
    source.selection = nullptr;
    source.alpha = nullptr;
    source.layers = nullptr;
    source.loan = Loan();
}

void Image::InheritInfo(const Image& source) {
    // Only for an image with no block, since it would otherwise overwrite the bits and row width
    // of a live one.
    if (dib != nullptr || &source == this) return;
    const LONG ownLayers = info.numLayers;
    Image* const ownGhostOf = info.ghostOf;
    info = source.info;
    // Nothing of the source's block or ownership comes along.
    info.ghostOf = ownGhostOf;
    info.bits = nullptr;
    info.effWidth = 0;
    // The layer count is kept only if layers are still held, so Destroy deletes exactly those.
    info.numLayers = layers != nullptr ? ownLayers : 0;
}

void Image::Ghost(Image& source) {
    if (&source == this) return;
    // The view reads the source's buffers; the loan records each one so ReleaseBuffer and Destroy
    // leave them, and they stay valid only while the source keeps them.
    Destroy();
    dib = source.dib;
    header = source.header;
    info = source.info;
    info.ghostOf = &source;
    selection = source.selection;
    alpha = source.alpha;
    layers = source.layers;
    loan.dib = dib;
    loan.selection = selection;
    loan.alpha = alpha;
    loan.layers = layers;
}

bool Image::Clear(BYTE value) {
    if (dib == nullptr) return false;
    // Fills the pixel bytes, row padding included; header and palette are untouched.
    std::memset(info.bits, value, header.biSizeImage);
    return true;
}

// ---------------------------------------------------------------------------
// Size and information

DWORD Image::GetSize() const {
    if (dib == nullptr) return 0;
    // Header, palette at 4 bytes an entry, and pixels: the same total MakeBlock allocated.
    return kHeaderSize + header.biClrUsed * 4 + header.biSizeImage;
}

BYTE Image::ColorKind() const {
    // 0 with no image, 4 with an alpha plane, 1 paletted, 2 for 24-bit.
    if (dib == nullptr) return 0;
    if (alpha != nullptr) return 4;
    return header.biBitCount <= 8 ? 1 : 2;
}

void Image::SetError(const char* text) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    // Longer text is cut to fit, leaving room for the terminator; a null text becomes empty.
    if (n > sizeof(info.lastError) - 1) n = sizeof(info.lastError) - 1;
    std::memcpy(info.lastError, text, n);
    info.lastError[n] = '\0';
}

void Image::GetOffset(LONG* x, LONG* y) const {
    if (x != nullptr) *x = info.xOffset;
    if (y != nullptr) *y = info.yOffset;
}

void Image::SetOffset(LONG x, LONG y) {
    info.xOffset = x;
    info.yOffset = y;
}

LONG Image::PelsPerMeter(LONG dpi) {
    // Inches per metre, rounded half up: 72 dpi gives floor(2834.65 + 0.5) = 2835. Results beyond
    // the LONG range are clamped to its ends.
    const double v = std::floor(dpi * 39.37007874015748 + 0.5);
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return static_cast<LONG>(-2147483647 - 1);
    return static_cast<LONG>(v);
}

void Image::SetXDPI(LONG dpi) {
    info.xDPI = dpi;
    header.biXPelsPerMeter = PelsPerMeter(dpi);
}

void Image::SetYDPI(LONG dpi) {
    info.yDPI = dpi;
    header.biYPelsPerMeter = PelsPerMeter(dpi);
}

// ---------------------------------------------------------------------------
// Rows and pixels

BYTE* Image::GetBits(DWORD row) const {
    // Rows are counted in memory order at effWidth bytes apart; a row past the height gives null.
    if (dib == nullptr || row >= GetHeight()) return nullptr;
    return info.bits + static_cast<size_t>(row) * info.effWidth;
}

bool Image::IsInside(LONG x, LONG y) const {
    // The signs are tested before the casts, so a negative coordinate cannot wrap into a large
    // DWORD.
    return dib != nullptr && x >= 0 && y >= 0 && static_cast<DWORD>(x) < GetWidth() &&
           static_cast<DWORD>(y) < GetHeight();
}

BYTE Image::GetPixelIndex(LONG x, LONG y) const {
    if (dib == nullptr || header.biClrUsed == 0) return 0;
    // Outside the picture a paletted image reads as its transparent index, or 0 without one.
    if (!IsInside(x, y)) return info.transIndex != -1 ? static_cast<BYTE>(info.transIndex) : 0;
    const BYTE* row = info.bits + static_cast<size_t>(y) * info.effWidth;
    switch (header.biBitCount) {
    case 8: return row[x];
    case 4: {
        // Two pixels a byte, the even one in the high nibble: x = 5 reads the low nibble of byte
        // 2.
        const BYTE b = row[x >> 1];
        return (x & 1) ? static_cast<BYTE>(b & 0x0F) : static_cast<BYTE>(b >> 4);
    }
    // Eight pixels a byte, the first in the top bit: x = 10 reads bit 5 of byte 1.
    case 1: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
    default: return 0;
    }
}

void Image::SetPixelIndex(LONG x, LONG y, BYTE index) {
    if (dib == nullptr || header.biClrUsed == 0 || !IsInside(x, y)) return;
    BYTE* row = info.bits + static_cast<size_t>(y) * info.effWidth;
    switch (header.biBitCount) {
    case 8: row[x] = index; break;
    case 4: {
        BYTE& b = row[x >> 1];
        // The other pixel's nibble is kept; only the low bits of index are stored, so 0x1F writes
        // 0xF.
        if (x & 1) b = static_cast<BYTE>((b & 0xF0) | (index & 0x0F));
        else b = static_cast<BYTE>((b & 0x0F) | ((index & 0x0F) << 4));
        break;
    }
    case 1: {
        BYTE& b = row[x >> 3];
        const BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
        // Only bit 0 of index counts in 1-bit images.
        if (index & 1) b = static_cast<BYTE>(b | mask);
        else b = static_cast<BYTE>(b & ~mask);
        break;
    }
    default: break;
    }
}

RGBQUAD Image::GetPixelColor(LONG x, LONG y) const {
    if (IsInside(x, y)) {
        RGBQUAD c;
        if (header.biClrUsed != 0) {
            c = GetPaletteColor(GetPixelIndex(x, y));
        } else {
            const BYTE* p = info.bits + static_cast<size_t>(y) * info.effWidth + static_cast<size_t>(x) * 3;
            c.rgbBlue = p[0];
            c.rgbGreen = p[1];
            c.rgbRed = p[2];
            // A 24-bit pixel has no fourth byte; the reserved byte comes from transColor unless an
            // alpha plane overrides it.
            c.rgbReserved = info.transColor.rgbReserved;
        }
        if (alpha != nullptr) c.rgbReserved = alpha[PlaneOffset(x, y)];
        return c;
    }

    // The background: what samples outside the picture read as.
    if (info.transIndex != -1) {
        if (header.biBitCount < 24) {
            RGBQUAD none = {0, 0, 0, 0};
            // A transparent index outside the palette reads as all zero.
            if (info.transIndex < 0 || static_cast<DWORD>(info.transIndex) >= header.biClrUsed) return none;
            return GetPaletteColor(static_cast<BYTE>(info.transIndex));
        }
        return info.transColor;
    }
    // Without a transparent colour, outside samples repeat pixel (0, 0); MakeBlock refuses empty
    // sides, so that call is always inside and the recursion ends.
    if (dib != nullptr) return GetPixelColor(0, 0);
    return info.transColor;
}

void Image::SetPixelColor(LONG x, LONG y, RGBQUAD color, bool setAlpha) {
    if (!IsInside(x, y)) return;
    if (header.biClrUsed != 0) {
        // A paletted image stores the nearest palette entry, and the alpha plane is not written.
        SetPixelIndex(x, y, GetNearestIndex(color, kSpaceHSL));
        return;
    }
    BYTE* p = info.bits + static_cast<size_t>(y) * info.effWidth + static_cast<size_t>(x) * 3;
    p[0] = color.rgbBlue;
    p[1] = color.rgbGreen;
    p[2] = color.rgbRed;
    if (setAlpha && alpha != nullptr) alpha[PlaneOffset(x, y)] = color.rgbReserved;
}

// The COLORREF form never writes alpha.
void Image::SetPixelColor(LONG x, LONG y, COLORREF rgb) { SetPixelColor(x, y, RGBtoRGBQUAD(rgb), false); }

BYTE Image::GetPixelGray(LONG x, LONG y) const {
    const RGBQUAD c = GetPixelColor(x, y);
    // A sample outside the picture gives the gray of the background colour.
    return static_cast<BYTE>(GrayLevel(c));
}

// ---------------------------------------------------------------------------
// Alpha plane

bool Image::PlaneSize(size_t* size) const {
    if (dib == nullptr) return false;
    // The plane is width times height bytes, rows with no padding.
    return CheckedMul(GetWidth(), GetHeight(), size) && *size <= kMaxAllocation;
}

bool Image::AlphaCreate() {
    size_t n = 0;
    if (!PlaneSize(&n)) return false;
    BYTE* plane = static_cast<BYTE*>(std::calloc(n, 1));
    // The old plane is released only once the new one exists, so a failure keeps it.
    if (plane == nullptr) return false;
    ReleaseBuffer(alpha);
    alpha = plane;
    return true;
}

void Image::AlphaDelete() {
    ReleaseBuffer(alpha);
    alpha = nullptr;
}

void Image::AlphaClear() { AlphaSet(static_cast<BYTE>(0)); }

void Image::AlphaSet(BYTE value) {
    size_t n = 0;
    if (alpha != nullptr && PlaneSize(&n)) std::memset(alpha, value, n);
}

void Image::AlphaSet(LONG x, LONG y, BYTE value) {
    if (alpha != nullptr && IsInside(x, y)) alpha[PlaneOffset(x, y)] = value;
}

BYTE Image::AlphaGet(LONG x, LONG y) const {
    if (alpha == nullptr || !IsInside(x, y)) return 0;
    return alpha[PlaneOffset(x, y)];
}

BYTE* Image::AlphaGetPointer(LONG x, LONG y) const {
    if (alpha == nullptr || !IsInside(x, y)) return nullptr;
    return alpha + PlaneOffset(x, y);
}

bool Image::AlphaSet(const Image& grayImage) {
    if (dib == nullptr || !grayImage.IsGrayScale() || grayImage.GetWidth() != GetWidth()) return false;
    if (alpha == nullptr && !AlphaCreate()) return false;
    const DWORD width = GetWidth();
    // Rows the two images have in common; a shorter gray image leaves the
    // rest of the plane as it was.
    DWORD rows = GetHeight();
    if (grayImage.GetHeight() < rows) rows = grayImage.GetHeight();
    for (DWORD y = 0; y < rows; ++y) {
        BYTE* dst = alpha + static_cast<size_t>(y) * width;
        // An 8-bit gray image's indices become alpha values as they are; 1- and 4-bit images give
        // only 0..1 or 0..15.
        if (grayImage.GetBpp() == 8) {
            std::memcpy(dst, grayImage.GetBits(y), width);
        } else {
            for (DWORD x = 0; x < width; ++x)
                dst[x] = grayImage.GetPixelIndex(static_cast<LONG>(x), static_cast<LONG>(y));
        }
    }
    return true;
}

bool Image::AlphaCopy(const Image& source) {
    if (dib == nullptr || source.alpha == nullptr || source.GetWidth() != GetWidth()) return false;
    if (&source == this) return true;
    if (alpha == nullptr && !AlphaCreate()) return false;
    DWORD rows = GetHeight();
    if (source.GetHeight() < rows) rows = source.GetHeight();
    // Width is equal, so the common rows form one contiguous run; alphaMax follows the source.
    std::memcpy(alpha, source.alpha, static_cast<size_t>(rows) * GetWidth());
    info.alphaMax = source.info.alphaMax;
    return true;
}

bool Image::AlphaFlip() {
    if (alpha == nullptr) return false;
    const size_t width = GetWidth();
    const DWORD height = GetHeight();
    // Row pairs are swapped from the outside in; the middle row of an odd height stays.
    for (DWORD top = height - 1, bottom = 0; bottom < top; ++bottom, --top) {
        BYTE* a = alpha + bottom * width;
        BYTE* b = alpha + top * width;
        for (size_t x = 0; x < width; ++x) {
            const BYTE t = a[x];
            a[x] = b[x];
            b[x] = t;
        }
    }
    return true;
}

bool Image::AlphaMirror() {
    if (alpha == nullptr) return false;
    const size_t width = GetWidth();
    const DWORD height = GetHeight();
    for (DWORD y = 0; y < height; ++y) {
        BYTE* row = alpha + y * width;
        // Each row is reversed in place by swapping from both ends.
        for (size_t l = 0, r = width - 1; l < r; ++l, --r) {
            const BYTE t = row[l];
            row[l] = row[r];
            row[r] = t;
        }
    }
    return true;
}

bool Image::AlphaPaletteIsValid() const {
    const RGBQUAD* pal = GetPalette();
    if (pal == nullptr) return false;
    // True as soon as any entry in use has a nonzero reserved byte; a palette with all of them
    // zero gives false.
    for (DWORD i = 0; i < header.biClrUsed; ++i)
        if (pal[i].rgbReserved != 0) return true;
    return false;
}
