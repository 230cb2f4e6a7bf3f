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
#ifndef LUMORA_IMAGE_IMAGE_H
#define LUMORA_IMAGE_IMAGE_H

#include <cstddef>
#include <cstdint>

#include <cstdio>

#include "image/Platform.h"
#include "image/SafeMath.h"

class Image;
class ByteStream;

// A packed red, green, blue triple (palette tables of some file formats).
struct rgb_color {
  BYTE r;
  BYTE g;
  BYTE b;
};

// Extra information carried with every image. Copied as a whole by Copy and
// InheritInfo, taken over by Adopt.
struct ImageInfo {
  DWORD effWidth;            // padded row width in bytes
  BYTE* bits;                // first pixel row inside the block
  Image* ghostOf;            // set on a shallow view: it owns nothing
  Image* parent;             // owning image of a layer; unused here
  DWORD type;                // ImageType the image was read from / is meant for
  char lastError[256];       // text of the last failure
  LONG progress;             // percentage written by long operations
  LONG escape;               // non-zero: long operations stop at the next row
  LONG transIndex;           // transparent palette index, -1 for none
  RGBQUAD transColor;        // transparent colour of 24-bit images
  BYTE jpegQuality;          // 0..100, default 75
  LONG frame;                // frame or page to read
  LONG numFrames;            // frames or pages found by the last read
  DWORD frameDelay;          // animation delay, 1/100 s
  LONG xDPI;                 // resolution, dots per inch
  LONG yDPI;
  RECT selectionBox;         // bottom-up; left/bottom inclusive, right/top exclusive
  BYTE alphaMax;             // overall opacity when drawing, default 255
  bool alphaPaletteEnabled;  // palette reserved bytes act as alpha
  bool enabled;              // drawing enabled, default true
  LONG xOffset;              // frame position inside an animation
  LONG yOffset;
  DWORD encodeOption;        // codec option for the next save
  RGBQUAD lastColor;         // one-entry cache of GetNearestIndex
  BYTE lastIndex;
  bool lastValid;
  LONG numLayers;            // count of layers
  DWORD flags;               // free flags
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
  // Frees everything the image owns; a ghost only lets go of what it borrows.
  void Destroy();
  // Whole info record, then a new block of the source's size; pixels (or
  // else only the palette), mask and alpha plane as asked. Answers IsValid().
  bool Copy(const Image& source, bool copyPixels = true, bool copySelection = true,
            bool copyAlpha = true);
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
  void SetProgress(LONG percent) { info.progress = percent; }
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
  void SetPalette(DWORD count, const BYTE* red, const BYTE* green = nullptr,
                  const BYTE* blue = nullptr);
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

  // ---- Formats and codec dispatch (ImageFormats.cpp) ----------------------
  // Types: 1 BMP, 2 GIF, 3 JPEG, 4 PNG, 5 ICO, 6 TIFF, 7 TGA, 8 PCX, 9 WBMP,
  // 10 WMF/EMF, 11 JP2, 12 JPEG-2000 code stream, 13 PGX, 14 PNM, 15 Sun
  // raster; 0 = find out from the content.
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
  bool DecodeBmp(ByteStream* stream);   // ImageBmp.cpp
  bool EncodeBmp(ByteStream* stream);
  bool DecodeIco(ByteStream* stream);   // ImageIco.cpp
  bool EncodeIco(ByteStream* stream);
  bool DecodeTga(ByteStream* stream);   // ImageTga.cpp
  bool EncodeTga(ByteStream* stream);
  bool DecodePcx(ByteStream* stream);   // ImagePcx.cpp
  bool EncodePcx(ByteStream* stream);
  bool DecodeWbmp(ByteStream* stream);  // ImageWbmp.cpp
  bool EncodeWbmp(ByteStream* stream);
  bool DecodePng(ByteStream* stream);   // ImagePng.cpp
  bool EncodePng(ByteStream* stream);
  bool DecodeWmf(ByteStream* stream);   // ImageWmf_win.cpp (Windows), ImageWmf.cpp elsewhere
  // The JPEG-2000 family: JP2, code stream, PGX, PNM and Sun raster
  // (ImageJpeg2000.cpp). The reader finds out which from the data; the
  // writer writes the kind `type` names (11 to 15).
  bool DecodeJpeg2000(ByteStream* stream);
  bool EncodeJpeg2000(ByteStream* stream, DWORD type);

 private:
  // Runs the reader of type `reader` on a fresh object of its own kind and,
  // on success, adopts it with type `resultType`; a failure's text is copied
  // here only when reportError is set (ImageFormats.cpp).
  bool DecodeWith(ByteStream* stream, DWORD reader, DWORD resultType, bool reportError);
  // The checks every writer shares: a known type that has a writer, and a
  // picture to write. Leaves the text of the failure.
  bool CanEncode(DWORD type);

 public:
  // ---- Drawing to a device context (ImageDraw_win.cpp, Windows only) ------
#ifdef _WIN32
#endif

  // ---- Tone and colour (ImageTone.cpp) ------------------------------------

  // ---- Neighbourhood filters (ImageFilters.cpp) ---------------------------

  // ---- Geometric transforms (ImageTransform.cpp) --------------------------

  // ---- Colour depth (ImageDepth.cpp) --------------------------------------

  // ---- Mix, combine and split (ImageMix.cpp) -------------------------------

 protected:
  // Resets the object to the constructor defaults (no block, nothing owned).
  void Startup(DWORD type);
  // Frees p unless this image is a ghost that was lent it.
  void ReleaseBuffer(void* p) const;
  // Bytes of a mask or plane (width * height); false when empty or too big.
  bool PlaneSize(size_t* size) const;
  // Mask or plane offset of (x, y); the caller has checked IsInside.
  size_t PlaneOffset(LONG x, LONG y) const {
    return static_cast<size_t>(y) * GetWidth() + static_cast<size_t>(x);
  }
  static LONG PelsPerMeter(LONG dpi);

  BYTE* dib;                  // image block; null when empty
  BITMAPINFOHEADER header;    // working copy of the block's header
  ImageInfo info;             // extra information
  BYTE* selection;            // width * height bytes, 255 = selected, or null
  BYTE* alpha;                // width * height bytes, or null
  Image** layers;             // numLayers owned sub-images; always empty here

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

#endif  // LUMORA_IMAGE_IMAGE_H
