// Image: the one picture type of Lumora.
//
// A device-independent bitmap of 1, 4, 8 or 24 bits per pixel, held in one
// packed-DIB block (40-byte BITMAPINFOHEADER, palette, rows bottom-up), with a
// record of extra information, an optional alpha plane and an optional
// selection mask. Pixel coordinates count x from the left column and y from
// the bottom row, the order in which the rows are stored.
//
// Operations answer a boolean (or 0) and never throw; a failing codec or
// operation leaves a short text in the last-error buffer.
//
// The members are spread over several files: this header declares them all;
// Image.cpp, ImageColor.cpp, ImagePalette.cpp and ImageSelection.cpp hold the
// object itself, the other Image*.cpp files the operations and codecs.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstdio>

#include "image/core/Platform.h"
#include "image/core/SafeMath.h"

class Image;
class ByteStream;
class FileStream;
class SafeFileWriter;
namespace codecs {
struct Codec;
}

// A packed red, green, blue triple (palette tables of some file formats).
struct rgb_color {
    BYTE r;
    BYTE g;
    BYTE b;
};

// Extra information carried with every image. Copied as a whole by Copy and
// InheritInfo, taken over by Adopt.
struct ImageInfo {
    DWORD effWidth;         // padded row width in bytes
    BYTE* bits;             // first pixel row inside the block
    Image* ghostOf;         // set on a shallow view: it owns nothing
    Image* parent;          // owning image of a layer; unused here
    DWORD type;             // ImageType the image was read from / is meant for
    char lastError[256];    // text of the last failure
    mutable LONG progress;  // percentage written by long operations
    LONG escape;            // non-zero: long operations stop at the next row
    LONG transIndex;        // transparent palette index, -1 for none
    RGBQUAD transColor;     // transparent colour of 24-bit images
    BYTE jpegQuality;       // 0..100, default 75
    LONG frame;             // frame or page to read
    LONG numFrames;         // frames or pages found by the last read
    DWORD frameDelay;       // animation delay, 1/100 s
    LONG xDPI;              // resolution, dots per inch
    LONG yDPI;
    RECT selectionBox;         // bottom-up; left/bottom inclusive, right/top exclusive
    BYTE alphaMax;             // overall opacity when drawing, default 255
    bool alphaPaletteEnabled;  // palette reserved bytes act as alpha
    bool enabled;              // drawing enabled, default true
    LONG xOffset;              // frame position inside an animation
    LONG yOffset;
    DWORD encodeOption;  // codec option for the next save
    RGBQUAD lastColor;   // one-entry cache of GetNearestIndex
    BYTE lastIndex;
    bool lastValid;
    LONG numLayers;  // count of layers
    DWORD flags;     // free flags
};

class Image {
public:
    // Largest single allocation the object makes (block, mask or plane), and
    // so the largest picture it accepts. Create refuses anything bigger.
    static constexpr size_t kMaxAllocation = static_cast<size_t>(1) << 30;

    // Colour spaces of GetNearestIndex.
    enum ColorSpace { kSpaceRGB = 0, kSpaceHSL = 1, kSpaceYUV = 2, kSpaceYIQ = 3, kSpaceXYZ = 4 };

    // ---- Lifetime ---------------------------------------------------------
    explicit Image(DWORD type = 0);
    Image(DWORD width, DWORD height, DWORD bpp, DWORD type = 0);
    Image(const Image& source, bool copyPixels, bool copySelection, bool copyAlpha);
    Image(const Image& source);
    Image& operator=(const Image& source);
    virtual ~Image();

    // New block of the given size; the depth is normalised to 1, 4, 8 or 24.
    // Answers the block, or null (image left empty) when the size is not
    // acceptable or memory is short. The palette is zeroed, and so are the
    // pixels.
    BYTE* Create(DWORD width, DWORD height, DWORD bpp, DWORD type = 0);
    // The same, but the pixels are left as the memory held them (the palette
    // and the padding at the end of each row are zeroed): for a reader that
    // writes every pixel, which saves a pass over a large picture.
    BYTE* CreateUnfilled(DWORD width, DWORD height, DWORD bpp, DWORD type = 0);
    // Frees everything the image owns; a ghost only lets go of what it borrows.
    void Destroy();
    // Whole info record, then a new block of the source's size; pixels (or
    // else only the palette), mask and alpha plane as asked. Answers IsValid().
    bool Copy(const Image& source, bool copyPixels = true, bool copySelection = true, bool copyAlpha = true);
    // Takes over block, header, info, mask, plane and layers; the source is
    // left empty with everything zero.
    void Adopt(Image& source);
    // Copies the info record, but only while this image has no block.
    void InheritInfo(const Image& source);
    // Makes this image a shallow view of the source (block, header, info,
    // mask, plane shared; nothing owned). Used to write an image without
    // changing it.
    void Ghost(Image& source);
    bool IsValid() const { return dib != nullptr; }
    bool IsGhost() const { return info.ghostOf != nullptr; }
    // Every byte of the pixel area, fill bytes included.
    bool Clear(BYTE value = 0);

    // ---- Size and information --------------------------------------------
    DWORD GetWidth() const { return static_cast<DWORD>(header.biWidth); }
    DWORD GetHeight() const { return static_cast<DWORD>(header.biHeight); }
    WORD GetBpp() const { return header.biBitCount; }
    DWORD GetEffWidth() const { return info.effWidth; }
    DWORD GetNumColors() const { return header.biClrUsed; }
    bool IsIndexed() const { return header.biClrUsed != 0; }
    DWORD GetType() const { return info.type; }
    BYTE* GetDIB() const { return dib; }
    // 40 + palette + pixels; 0 for an empty image.
    DWORD GetSize() const;
    DWORD GetPaletteSize() const { return header.biClrUsed * 4; }
    const BITMAPINFOHEADER& GetHeader() const { return header; }
    // 4 with an alpha plane, else 1 for palette images and 2 for 24 bits.
    BYTE ColorKind() const;

    const char* GetLastError() const { return info.lastError; }
    // Stores text (cut to 255 characters) as the last error.
    void SetError(const char* text);

    BYTE GetJpegQuality() const { return info.jpegQuality; }
    void SetJpegQuality(BYTE quality) { info.jpegQuality = quality; }
    DWORD GetEncodeOption() const { return info.encodeOption; }
    void SetEncodeOption(DWORD option) { info.encodeOption = option; }
    LONG GetTransIndex() const { return info.transIndex; }
    void SetTransIndex(LONG index) { info.transIndex = index; }
    void SetTransColor(RGBQUAD color) { info.transColor = color; }
    // The palette colour at transIndex below 24 bits (when set), else transColor.
    RGBQUAD GetTransColor() const;
    bool IsTransparent() const { return info.transIndex >= 0; }
    DWORD GetFrameDelay() const { return info.frameDelay; }
    void SetFrameDelay(DWORD delay) { info.frameDelay = delay; }
    LONG GetFrame() const { return info.frame; }
    void SetFrame(LONG frame) { info.frame = frame; }
    LONG GetNumFrames() const { return info.numFrames; }
    void SetNumFrames(LONG count) { info.numFrames = count; }
    void GetOffset(LONG* x, LONG* y) const;
    void SetOffset(LONG x, LONG y);
    bool IsEnabled() const { return info.enabled; }
    void Enable(bool enable = true) { info.enabled = enable; }
    LONG GetProgress() const { return info.progress; }
    // Long operations report their progress even when they leave the picture
    // as it is.
    void SetProgress(LONG percent) const { info.progress = percent; }
    LONG GetEscape() const { return info.escape; }
    void SetEscape(LONG escape) { info.escape = escape; }
    DWORD GetFlags() const { return info.flags; }
    void SetFlags(DWORD flags) { info.flags = flags; }
    Image* GetParent() const { return info.parent; }
    void SetParent(Image* parent) { info.parent = parent; }
    LONG GetNumLayers() const { return info.numLayers; }

    LONG GetXDPI() const { return info.xDPI; }
    LONG GetYDPI() const { return info.yDPI; }
    // Stores dpi and floor(dpi * 39.37007874015748 + 0.5) pels per metre in the
    // working header (the header copy inside the block is left alone).
    void SetXDPI(LONG dpi);
    void SetYDPI(LONG dpi);

    // ---- Rows and pixels --------------------------------------------------
    // Address of row `row` (0 = bottom); null when empty or out of range.
    BYTE* GetBits(DWORD row = 0) const;
    // 0 <= x < width and 0 <= y < height.
    bool IsInside(LONG x, LONG y) const;

    BYTE GetPixelIndex(LONG x, LONG y) const;
    void SetPixelIndex(LONG x, LONG y, BYTE index);
    RGBQUAD GetPixelColor(LONG x, LONG y) const;
    void SetPixelColor(LONG x, LONG y, RGBQUAD color, bool setAlpha = false);
    void SetPixelColor(LONG x, LONG y, COLORREF rgb);
    BYTE GetPixelGray(LONG x, LONG y) const;

    // ---- Palette ------------------------------------------------------------
    RGBQUAD* GetPalette() const;
    RGBQUAD GetPaletteColor(BYTE index) const;
    bool GetPaletteColor(BYTE index, BYTE* red, BYTE* green, BYTE* blue) const;
    void SetPaletteColor(BYTE index, BYTE red, BYTE green, BYTE blue, BYTE alpha = 0);
    void SetPaletteColor(BYTE index, RGBQUAD color);
    void SetPaletteColor(BYTE index, COLORREF rgb);
    void SetPalette(const RGBQUAD* palette, DWORD count = 256);
    void SetPalette(DWORD count, const BYTE* red, const BYTE* green = nullptr, const BYTE* blue = nullptr);
    void SetPalette(const rgb_color* colors, DWORD count = 256);
    void SetGrayPalette();
    void SetStdPalette();
    bool IsGrayScale() const;
    BYTE GetNearestIndex(RGBQUAD color, int space = kSpaceRGB);
    bool SwapIndex(BYTE a, BYTE b);

    static RGBQUAD RGBtoRGBQUAD(COLORREF rgb);
    static COLORREF RGBQUADtoRGB(RGBQUAD color);
    void RGBtoBGR(BYTE* buffer, LONG length) const;

    // ---- Colour spaces (three bytes in, three bytes out, reserved 0) --------
    static RGBQUAD RGBtoHSL(RGBQUAD rgb);
    static RGBQUAD HSLtoRGB(RGBQUAD hsl);
    static RGBQUAD HSLtoRGB(COLORREF hsl);
    static RGBQUAD RGBtoYUV(RGBQUAD rgb);
    static RGBQUAD YUVtoRGB(RGBQUAD yuv);
    static RGBQUAD RGBtoYIQ(RGBQUAD rgb);
    static RGBQUAD YIQtoRGB(RGBQUAD yiq);
    static RGBQUAD RGBtoXYZ(RGBQUAD rgb);
    static RGBQUAD XYZtoRGB(RGBQUAD xyz);

    // ---- Alpha plane --------------------------------------------------------
    bool AlphaCreate();
    void AlphaDelete();
    bool AlphaIsValid() const { return alpha != nullptr; }
    void AlphaClear();
    void AlphaSet(BYTE value);
    void AlphaSet(LONG x, LONG y, BYTE value);
    bool AlphaSet(const Image& grayImage);
    BYTE AlphaGet(LONG x, LONG y) const;
    // Address of the plane byte at (x, y); null without a plane or outside.
    BYTE* AlphaGetPointer(LONG x = 0, LONG y = 0) const;
    bool AlphaCopy(const Image& source);
    bool AlphaFlip();
    bool AlphaMirror();
    bool AlphaPaletteIsValid() const;
    void AlphaPaletteEnable(bool enable = true) { info.alphaPaletteEnabled = enable; }
    bool AlphaPaletteIsEnabled() const { return info.alphaPaletteEnabled; }
    BYTE AlphaGetMax() const { return info.alphaMax; }
    void AlphaSetMax(BYTE value) { info.alphaMax = value; }

    // ---- Selection mask -----------------------------------------------------
    bool SelectionCreate();
    bool SelectionDelete();
    bool SelectionClear();
    bool SelectionIsValid() const { return selection != nullptr; }
    // The selection rule of every operation that honours a selection: false
    // outside the image, true everywhere without a mask, else mask byte != 0.
    bool SelectionIsInside(LONG x, LONG y) const;
    bool SelectionAddRect(RECT rect);
    bool SelectionAddEllipse(RECT rect);
    void SelectionGetBox(RECT& box) const { box = info.selectionBox; }
    bool SelectionCopy(const Image& source);
    // Area an operation honouring the selection visits: the selection box
    // (clipped to the image) when a mask exists, else the whole image;
    // xmin/ymin inclusive, xmax/ymax exclusive. False for an empty image.
    bool SelectionGetWorkArea(LONG* xmin, LONG* ymin, LONG* xmax, LONG* ymax) const;
    // Address of the mask byte at (x, y); null without a mask or outside.
    BYTE* SelectionGetPointer(LONG x = 0, LONG y = 0) const;

    // ---- Formats and codec dispatch (Formats.cpp) ----------------------
    // Types: the ImageType values of ImageTypes.h (1 BMP ... 15 Sun raster,
    // 16 WebP); 0 = find out from the content.
    Image(const char* path, DWORD type);
    Image(FILE* file, DWORD type);
    Image(ByteStream* stream, DWORD type);
    Image(const BYTE* buffer, DWORD size, DWORD type);
    bool Decode(ByteStream* stream, DWORD type);
    bool Decode(FILE* file, DWORD type);
    bool Decode(const BYTE* buffer, DWORD size, DWORD type);
    bool Load(const char* path, DWORD type = 0);
    bool Encode(ByteStream* stream, DWORD type);
    bool Encode(FILE* file, DWORD type);
    // Into a new heap buffer (free() it) of `size` bytes.
    bool Encode(BYTE*& buffer, LONG& size, DWORD type);
    bool Save(const char* path, DWORD type);
#ifdef _WIN32
    bool Load(const wchar_t* path, DWORD type = 0);
    bool Save(const wchar_t* path, DWORD type);
    bool LoadResource(HRSRC resource, DWORD type, HMODULE module = nullptr);
#endif

    // Readers and writers of the formats kept in Image itself, one file each.
    // Each reads from the stream's current position into this image.
    bool DecodeBmp(ByteStream* stream);  // Bmp.cpp
    bool EncodeBmp(ByteStream* stream);
    bool DecodeIco(ByteStream* stream);  // Ico.cpp
    bool EncodeIco(ByteStream* stream);
    bool DecodeTga(ByteStream* stream);  // Tga.cpp
    bool EncodeTga(ByteStream* stream);
    bool DecodePcx(ByteStream* stream);  // Pcx.cpp
    bool EncodePcx(ByteStream* stream);
    bool DecodeWbmp(ByteStream* stream);  // Wbmp.cpp
    bool EncodeWbmp(ByteStream* stream);
    bool DecodePng(ByteStream* stream);  // Png.cpp
    bool EncodePng(ByteStream* stream);
    bool DecodeWmf(ByteStream* stream);   // Wmf_win.cpp (Windows), Wmf.cpp elsewhere
    bool DecodeWebp(ByteStream* stream);  // Webp.cpp (reading only)
    // The JPEG-2000 family: JP2, code stream, PGX, PNM and Sun raster
    // (Jpeg2000.cpp). The reader finds out which from the data; the
    // writer writes the kind `type` names (11 to 15).
    bool DecodeJpeg2000(ByteStream* stream);
    bool EncodeJpeg2000(ByteStream* stream, DWORD type);

private:
    // Runs the reader of `codec` on a fresh object of its own kind and, on
    // success, adopts it with type `resultType`; a failure's text is copied
    // here only when reportError is set (Formats.cpp).
    bool DecodeWith(ByteStream* stream, const codecs::Codec& codec, DWORD resultType, bool reportError);
    // Load and Save after the file was opened (both path forms).
    bool LoadFrom(FileStream& stream, DWORD type);
    bool SaveTo(SafeFileWriter& file, FILE* out, DWORD type);
    // The checks every writer shares: a known type that has a writer, and a
    // picture to write. Leaves the text of the failure.
    bool CanEncode(DWORD type);

public:
    // ---- Drawing to a device context (ImageDraw_win.cpp, Windows only) ------
#ifdef _WIN32
    // Paints the picture into (x, y, cx, cy); a negative cx or cy means the
    // picture's own width or height. Blends with the alpha plane, palette
    // alpha or the transparent colour; scales by sampling. 1 when drawn.
    long Draw(HDC dc, long x = 0, long y = 0, long cx = -1, long cy = -1, const RECT* clip = nullptr) const;
    long Draw(HDC dc, const RECT& rect, const RECT* clip = nullptr) const;
    // Scaled by the device, without blending.
    long Stretch(HDC dc, long x, long y, long cx, long cy);
    long Stretch(HDC dc, const RECT& rect);
    // Repeats the picture at its own size over rect.
    long Tile(HDC dc, const RECT* rect) const;
    // A bitmap of the picture (device-dependent with a device context, else a
    // DIB section of the picture's own format); the caller owns it.
    HBITMAP MakeBitmap(HDC dc = nullptr) const;
    // Rebuilds the picture from a bitmap (empty for a null handle).
    void CreateFromHBITMAP(HBITMAP bitmap);
    // The block in moveable global memory (the clipboard's CF_DIB); the caller
    // owns the handle.
    HANDLE CopyToHandle() const;
    // Builds the picture from a packed DIB in global memory.
    bool CreateFromHANDLE(HANDLE handle);
#endif

    // ---- Tone and colour (Tone.cpp) ------------------------------------
    // Palette images are adjusted through their palette (the selection is then
    // ignored); 24-bit images pixel by pixel inside the selection. All answer
    // false on an empty image.
    // Brightness added, contrast in percent around 0:
    // v -> clamp(trunc((v - 128) * (contrast + 100) * 0.01 + brightness + 128)).
    bool Light(LONG brightness, LONG contrast);
    // v -> clamp(trunc(v^(1/gamma) / (255^(1/gamma) / 255))).
    bool Gamma(float gamma);
    // Hue and saturation replaced in HSL space, lightness kept.
    bool Colorize(BYTE hue, BYTE saturation);
    // Palette entry i becomes the hue trunc((255 / (n - 1)) * i * correction)
    // at saturation 240 and lightness 120; nothing for 24 bits.
    bool HuePalette(float correction);
    bool Negative();
    // 24-bit, 4-bit and 1-bit images become 8-bit gray images (the selection is
    // dropped, the alpha plane kept); 8-bit images are renumbered in place.
    bool GrayScale();
    // Counts the selected pixels' components into the arrays given (256
    // counters each, any may be null); answers the largest count. colorSpace
    // is accepted for callers that pass it; the counts are always RGB.
    LONG Histogram(LONG* red, LONG* green = nullptr, LONG* blue = nullptr, LONG* gray = nullptr, LONG colorSpace = 0);
    // Mappings of the luma (Y of YUV) found from the gray levels; false, and
    // nothing changed, when the picture gives no range to work on.
    bool HistogramStretch();
    bool HistogramEqualize();
    bool HistogramNormalize();
    bool HistogramLog();
    bool HistogramRoot();

    // ---- Neighbourhood filters (Filters.cpp) ---------------------------
    // A window of size k covers the offsets -(k / 2) .. k - k / 2 - 1 around a
    // pixel in x and y; samples outside the picture read as the background
    // colour (GetPixelColor outside). Only selected pixels change. All answer
    // false on an empty image, and false with the image unchanged when the
    // working memory cannot be had.
    // Convolution: kernel holds size * size weights, rows in storage order
    // (the first row applies to the row below the pixel). Each channel becomes
    // clamp(sum / divisor + offset), or clamp(sum + offset) for divisor 0.
    bool Filter(const LONG* kernel, LONG size, LONG divisor, LONG offset);
    // Per-channel minimum / maximum over the window.
    bool Erode(LONG size);
    bool Dilate(LONG size);
    // The whole colour of middle gray level in the window.
    bool Median(LONG size);
    bool Contour();
    // Each selected pixel takes the pixel at a random offset of at most
    // radius in x and y (itself when that falls outside the picture).
    bool Jitter(LONG radius);
    // Adds a random amount of at most level / 2 to each channel, in place.
    bool Noise(LONG level);

    // ---- Geometric transforms (Transform.cpp) --------------------------
    // Each builds a new image and lets the target take it over, so none of
    // them keeps a selection; the alpha plane follows the pixels. Members with
    // `out` leave this image untouched when `out` is given (the target is then
    // `out`). Escape (see ImageInfo) stops the row loops of Resample and Rotate.
    //
    // The picture brought to newWidth x newHeight: mode 1 nearest pixel,
    // 2 bicubic B-spline, anything else bilinear (box average when a 24-bit
    // picture shrinks in both directions). The alpha plane is resampled by
    // nearest pixel. False for an empty image, a size below 1 or a failed
    // allocation; the same size only copies this image into `out`.
    bool Resample(LONG newWidth, LONG newHeight, int mode = 1, Image* out = nullptr);
    // The same into `out` (another image), this picture left as it is.
    bool Resample(LONG newWidth, LONG newHeight, int mode, Image& out) const;
    // Turned by angle degrees, clockwise as displayed, about the bottom-left
    // corner; the new image is the bounding box and shows the background
    // (GetPixelColor outside the picture) where the picture does not reach.
    bool Rotate(float angle, Image* out = nullptr);
    // Quarter turns, counter-clockwise and clockwise as displayed.
    bool RotateLeft(Image* out = nullptr);
    bool RotateRight(Image* out = nullptr);
    // Upside down; left and right exchanged.
    bool Flip();
    bool Mirror();
    // The rectangle with rows counted from the top (the one member that does
    // so): columns left .. right-1, rows top .. bottom-1 as displayed, clamped
    // to the picture. The new image keeps depth, palette, type and
    // transparency, and otherwise default information.
    bool Crop(LONG left, LONG top, LONG right, LONG bottom, Image* out = nullptr);
    bool Crop(const RECT& rect, Image* out = nullptr);
    // Cubic B-spline weight of Resample mode 2, single precision.
    static float b3spline(float t);

    // ---- Colour depth (Depth.cpp) --------------------------------------
    // Widens the picture to 4, 8 or 24 bits; indices (or colours) are kept,
    // palette alpha becomes the alpha plane. True when the depth already is
    // bpp; false for a larger current depth or any other bpp.
    bool IncreaseBpp(DWORD bpp);
    // Narrows the picture to 1, 4 or 8 bits with the first 2, 16 or 256
    // entries of `palette`, or without one black and white, the standard 16-
    // or 256-colour palette; each pixel takes the nearest entry in HSL space,
    // with error diffusion (weights 7, 2, 4, 1 sixteenths) when asked. True
    // when the depth already is bpp; false for a larger bpp or one that is
    // not 1, 4 or 8 after normalisation.
    bool DecreaseBpp(DWORD bpp, bool errorDiffusion, const RGBQUAD* palette = nullptr);
    // Black and white through the gray levels: method 1 the ordered 4 x 4
    // matrix, anything else Floyd-Steinberg.
    bool Dither(long method = 0);

    // ---- Mix, combine and split (Mix.cpp) -------------------------------
    // The pixel operation of Mix; the values are the Image Mixer's list
    // indices. d is this picture's colour, s the other picture's, g this
    // picture's background (GetTransColor). Any other value changes nothing.
    enum ImageOpType : int {
        OpAdd = 0,      // each channel min(d + s, 255)
        OpAnd = 1,      // each channel d AND s
        OpXor = 2,      // each channel d XOR s
        OpOr = 3,       // each channel d OR s
        OpMask = 4,     // d where s is not black, else g
        OpSrcCopy = 5,  // s where d equals g (all four bytes), else d
        OpDstCopy = 6,  // d where s equals g, else s
        OpSub = 7,      // each channel max(d - s, 0)
        OpSrcBlend = 8  // s where d equals g; near g a blend of d and s; else d
    };
    // Lays `source` over this picture: pixel (x, y) meets source pixel
    // (x + xOffset, y + yOffset) over the area both pictures have; only
    // pixels selected in both pictures change. Palette pictures take the
    // nearest entry in HSL. `progress` follows the rows; `escape` stops.
    void Mix(const Image& source, ImageOpType op, LONG xOffset = 0, LONG yOffset = 0);
    // Builds a 24-bit picture of first's size from the palette indices of
    // three pictures read as the components of a colour space (0 RGB, 1 HSL,
    // 2 YUV, 3 YIQ, 4 XYZ, others RGB); second and third (and alpha, which
    // becomes the alpha plane) are first resampled in place to first's size
    // by nearest neighbour. Type 0, the rest of the info record kept. False
    // (nothing changed) when one of the three is missing or empty, or memory
    // is short.
    bool Combine(const Image* first, Image* second, Image* third, Image* alpha = nullptr, LONG colorSpace = 0);
    // Takes the picture apart into 8-bit gray pictures (red, green, blue or
    // hue, saturation, lightness), one for each target given; each target
    // takes its picture over. False for an empty picture, no target, or when
    // memory is short (targets unchanged).
    bool SplitRGB(Image* red, Image* green, Image* blue) const;
    bool SplitHSL(Image* hue, Image* saturation, Image* lightness) const;

    // Channels (Channels.cpp). Each keeps, removes or permutes the red,
    // green and blue of every selected pixel; palette pictures take the
    // nearest entry in HSL. False for an empty picture.
    bool ChannelRed();    // (r, 0, 0)
    bool ChannelGreen();  // (0, g, 0)
    bool ChannelBlue();   // (0, 0, b)
    bool MaskRed();       // (0, g, b)
    bool MaskGreen();     // (r, 0, b)
    bool MaskBlue();      // (r, g, 0)
    bool RGBxBGR();       // (b, g, r)
    bool RGBxBRG();       // (g, b, r): old red becomes blue, green red, blue green
    bool RGBxGBR();       // (b, r, g)
    bool RGBxGRB();       // (g, r, b)
    bool RGBxRBG();       // (r, b, g)

protected:
    // Resets the object to the constructor defaults (no block, nothing owned).
    void Startup(DWORD type);
    // Frees p unless this image is a ghost that was lent it.
    void ReleaseBuffer(void* p) const;
    // Bytes of a mask or plane (width * height); false when empty or too big.
    bool PlaneSize(size_t* size) const;
    // Mask or plane offset of (x, y); the caller has checked IsInside.
    size_t PlaneOffset(LONG x, LONG y) const { return static_cast<size_t>(y) * GetWidth() + static_cast<size_t>(x); }
    static LONG PelsPerMeter(LONG dpi);
    // Create and CreateUnfilled.
    BYTE* MakeBlock(DWORD width, DWORD height, DWORD bpp, DWORD type, bool zeroPixels);
    // Resample's exact halving of a 24-bit picture inside its own block
    // (Resample.cpp); false, nothing changed, where it does not apply.
    bool HalveInPlace(DWORD newWidth, DWORD newHeight);

    BYTE* dib;                // image block; null when empty
    BITMAPINFOHEADER header;  // working copy of the block's header
    ImageInfo info;           // extra information
    BYTE* selection;          // width * height bytes, 255 = selected, or null
    BYTE* alpha;              // width * height bytes, or null
    Image** layers;           // numLayers owned sub-images; always empty here

private:
    // What a ghost was lent when it was made; it never frees these, even when
    // the image it views has changed since.
    struct Loan {
        void* dib;
        void* selection;
        void* alpha;
        void* layers;
    };
    Loan loan;
};
