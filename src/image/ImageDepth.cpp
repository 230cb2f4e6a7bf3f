// Image: colour depth changes and dithering.
//
// Each member gives exactly what its reference version in DepthReference.cpp
// gives (the tests compare them byte for byte) but works on raw rows. The
// nearest palette entries come from NearestPalette, which answers what
// GetNearestIndex(colour, HSL) answers. Error diffusion works on two rows of
// colours of its own, never on this image's block (which may be borrowed by
// a ghost).
#include "image/Image.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/DepthReference.h"
#include "image/NearestPalette.h"
#include "image/TransformSupport.h"

namespace {

// Reads pixel x of a packed row: at 8 bits each pixel is one byte, at 4 bits the high nibble holds
// the even pixel, and any other depth is read as 1 bit with the most significant bit first. For
// example, x = 5 at 1 bit is bit 2 of byte 0.
inline BYTE IndexAt(const BYTE* row, DWORD x, WORD bpp) {
  switch (bpp) {
    case 8: return row[x];
    case 4: return (x & 1) ? static_cast<BYTE>(row[x >> 1] & 0x0F) : static_cast<BYTE>(row[x >> 1] >> 4);
    default: return static_cast<BYTE>((row[x >> 3] >> (7 - (x & 7))) & 1);
  }
}

// Writes an index into a row whose pixel is still zero.
inline void PutIndex(BYTE* row, DWORD x, WORD bpp, BYTE index) {
  switch (bpp) {
    case 8:
      row[x] = index;
      break;
    case 4:
      // Bits are only ORed in, so a pixel that was already nonzero would mix with the new index.
      // Index 3 at x = 3 sets the low nibble of byte 1.
      row[x >> 1] = static_cast<BYTE>(row[x >> 1] | ((x & 1) ? (index & 0x0F) : ((index & 0x0F) << 4)));
      break;
    default:
      // At 1 bit only the lowest bit of the index counts, and a zero index leaves the bit clear.
      if (index & 1) row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (0x80 >> (x & 7)));
      break;
  }
}

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The weights 306, 601 and 117 add up to 1024, so the shift by 10 keeps white at white: (1024 *
// 255) >> 10 = 255.
inline int Gray(int r, int g, int b) { return (601 * g + 117 * b + 306 * r) >> 10; }

// Threshold matrix for ordered dithering. Each value from 0 to 15 appears once, and Dither picks
// the row by y % 4 and the column by x % 4.
const int kOrdered[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

// One row of a picture as blue, green, red ints.
void LoadColours(const Image& image, DWORD y, const RGBQUAD* pal, int* out) {
  // out must hold width * 3 ints. A 24-bit row is already blue, green, red bytes, so it is copied
  // as it stands.
  const BYTE* s = image.GetBits(y);
  const DWORD width = image.GetWidth();
  const WORD bpp = image.GetBpp();
  if (bpp == 24) {
    for (DWORD i = 0; i < width * 3; ++i) out[i] = s[i];
    return;
  }
  for (DWORD x = 0; x < width; ++x) {
    // Indexed pixels take their colour from pal, which the caller fills with all 256 entries, so
    // every index the depth can hold has a colour.
    const RGBQUAD& c = pal[IndexAt(s, x, bpp)];
    out[x * 3] = c.rgbBlue;
    out[x * 3 + 1] = c.rgbGreen;
    out[x * 3 + 2] = c.rgbRed;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// IncreaseBpp

bool Image::IncreaseBpp(DWORD bpp) {
  if (dib == nullptr) return false;
  // Only 4, 8 and 24 bits are built. Asking for the current depth succeeds without work, and a
  // lower depth fails.
  if (bpp != 4 && bpp != 8 && bpp != 24) return false;
  const WORD current = header.biBitCount;
  if (current == bpp) return true;
  if (current > bpp) return false;

  const DWORD width = GetWidth();
  const DWORD height = GetHeight();
  Image tmp;
  tmp.InheritInfo(*this);
  // tmp takes this image's settings, selection and alpha plane before any pixel is written. If
  // Create fails, this image is left untouched.
  if (tmp.Create(width, height, bpp, GetType()) == nullptr) return false;
  geomops::AdviseFreshPixels(tmp);
  tmp.SelectionCopy(*this);
  tmp.AlphaCopy(*this);

  const BYTE* bits = info.bits;
  const size_t eff = info.effWidth;
  BYTE* out = tmp.GetBits(0);
  const size_t outEff = tmp.GetEffWidth();
  // Indexed to indexed: the palette is copied and each index moves unchanged. PutIndex only ORs
  // bits in, so this relies on tmp's rows starting at zero.
  if (bpp != 24) {
    tmp.SetPalette(GetPalette(), GetNumColors());
    for (DWORD y = 0; y < height; ++y) {
      const BYTE* s = bits + y * eff;
      BYTE* d = out + y * outEff;
      for (DWORD x = 0; x < width; ++x) PutIndex(d, x, static_cast<WORD>(bpp), IndexAt(s, x, current));
    }
  } else {
    // When this image has no alpha plane and AlphaPaletteIsValid holds, tmp gets a new plane,
    // filled below from each entry's rgbReserved.
    if (alpha == nullptr && AlphaPaletteIsValid()) tmp.AlphaCreate();
    RGBQUAD pal[256];
    // All 256 entries are read, so any index the source depth can hold has a colour.
    for (int i = 0; i < 256; ++i) pal[i] = GetPaletteColor(static_cast<BYTE>(i));
    // Palette alpha goes into a plane made here; a copied plane already
    // holds what the pixels would write into it.
    BYTE* plane = (alpha == nullptr) ? tmp.AlphaGetPointer(0, 0) : nullptr;
    // Each call covers rows first to last - 1 and writes only those rows, so no range depends on
    // another.
    geomops::ForRows(height, uint64_t(height) * outEff, [&](uint32_t first, uint32_t last) {
      for (DWORD y = first; y < last; ++y) {
        const BYTE* s = bits + y * eff;
        BYTE* d = out + y * outEff;
        // The alpha plane is width bytes per row with no padding.
        BYTE* a = plane != nullptr ? plane + static_cast<size_t>(y) * width : nullptr;
        for (DWORD x = 0; x < width; ++x, d += 3) {
          const RGBQUAD& c = pal[IndexAt(s, x, current)];
          d[0] = c.rgbBlue;
          d[1] = c.rgbGreen;
          d[2] = c.rgbRed;
          if (a != nullptr) a[x] = c.rgbReserved;
        }
      }
    });
  }
  Adopt(tmp);
  return true;
}

// ---------------------------------------------------------------------------
// DecreaseBpp

bool Image::DecreaseBpp(DWORD bpp, bool errorDiffusion, const RGBQUAD* palette) {
  if (dib == nullptr) return false;
  // A depth above the current one fails, and the current depth succeeds unchanged.
  if (bpp > header.biBitCount) return false;
  if (bpp == header.biBitCount) return true;
  if (bpp > 8) return false;  // normalises to 24 bits: nothing to build

  const DWORD width = GetWidth();
  const DWORD height = GetHeight();
  const WORD srcBpp = header.biBitCount;
  Image tmp;
  tmp.InheritInfo(*this);
  if (tmp.Create(width, height, bpp, GetType()) == nullptr) return false;
  geomops::AdviseFreshPixels(tmp);
  tmp.SelectionCopy(*this);
  tmp.AlphaCopy(*this);
  // Packing follows the depth tmp actually got, not the requested bpp. PutIndex treats anything
  // other than 4 and 8 as 1 bit.
  const WORD newBpp = tmp.GetBpp();
  // A 1-bit target takes two entries of the given palette, or black and white. Deeper targets take
  // as many entries as tmp holds, or the standard palette.
  if (newBpp == 1) {
    if (palette != nullptr) {
      tmp.SetPalette(palette, 2);
    } else {
      tmp.SetPaletteColor(0, 0, 0, 0);
      tmp.SetPaletteColor(1, 255, 255, 255);
    }
  } else if (palette != nullptr) {
    tmp.SetPalette(palette, tmp.GetNumColors());
  } else {
    tmp.SetStdPalette();
  }

  RGBQUAD srcPal[256];
  // The source colour of every possible index is read once, so the row loops index a plain array.
  for (int i = 0; i < 256; ++i) srcPal[i] = GetPaletteColor(static_cast<BYTE>(i));
  const RGBQUAD* newPal = tmp.GetPalette();
  BYTE* out = tmp.GetBits(0);
  const size_t outEff = tmp.GetEffWidth();
  const uint64_t pixels = uint64_t(width) * height;

  if (info.escape != 0) {
    // The row loop of the rules stops before its first row.
  } else if (!errorDiffusion) {
    if (srcBpp == 24) {
      geomops::ForRows(height, pixels * 3, [&](uint32_t first, uint32_t last) {
        // Each row range has a NearestPalette of its own, initialised for that range's pixel
        // count.
        geomops::NearestPalette nearest;
        nearest.Init(newPal, tmp.GetNumColors(), uint64_t(last - first) * width);
        for (DWORD y = first; y < last; ++y) {
          const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
          BYTE* d = out + static_cast<size_t>(y) * outEff;
          // Row bytes are blue, green, red, so s[2] goes in as red.
          for (DWORD x = 0; x < width; ++x, s += 3) PutIndex(d, x, newBpp, nearest.Find(s[2], s[1], s[0]));
        }
      });
    } else {
      geomops::NearestPalette nearest;
      nearest.Init(newPal, tmp.GetNumColors(), 0);
      // An indexed source has at most 256 colours, so each is matched once and every pixel becomes
      // a table lookup.
      BYTE map[256];
      for (int i = 0; i < 256; ++i) map[i] = nearest.Search(srcPal[i].rgbRed, srcPal[i].rgbGreen, srcPal[i].rgbBlue);
      for (DWORD y = 0; y < height; ++y) {
        const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
        BYTE* d = out + static_cast<size_t>(y) * outEff;
        for (DWORD x = 0; x < width; ++x) PutIndex(d, x, newBpp, map[IndexAt(s, x, srcBpp)]);
      }
    }
    // Reports the share of the last row; with height 4 this is 100 * 3 / 4 = 75.
    SetProgress(static_cast<LONG>(100 * uint64_t(height - 1) / height));
  } else {
    geomops::NearestPalette nearest;
    nearest.Init(newPal, tmp.GetNumColors(), pixels);
    // A palette source snaps every corrected colour to its own nearest
    // entry, as writing it back into the source would.
    geomops::NearestPalette snap;
    const bool indexed = srcBpp != 24;
    if (indexed) snap.Init(srcPal, GetNumColors(), pixels);
    // cur and next each hold width * 3 ints in blue, green, red order, and they swap roles after
    // each row.
    std::vector<int> rows(static_cast<size_t>(width) * 6);
    int* cur = rows.data();
    int* next = cur + static_cast<size_t>(width) * 3;
    LoadColours(*this, 0, srcPal, cur);
    // spread adds weight/16 of each channel's error to one neighbour and clamps to 0..255.
    // Division truncates toward zero, so an error of 20 with weight 7 adds 140 / 16 = 8, and an
    // error of -5 adds -35 / 16 = -2.
    auto spread = [&](int* p, int eb, int eg, int er, int weight) {
      int b = Clamp255(p[0] + eb * weight / 16);
      int g = Clamp255(p[1] + eg * weight / 16);
      int r = Clamp255(p[2] + er * weight / 16);
      if (indexed) {
        const RGBQUAD& c = srcPal[snap.Find(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b))];
        b = c.rgbBlue;
        g = c.rgbGreen;
        r = c.rgbRed;
      }
      p[0] = b;
      p[1] = g;
      p[2] = r;
    };
    for (DWORD y = 0; y < height; ++y) {
      const bool below = y + 1 < height;
      // The next row is loaded before this row spreads errors into it; loading it afterwards would
      // overwrite them.
      if (below) LoadColours(*this, y + 1, srcPal, next);
      BYTE* d = out + static_cast<size_t>(y) * outEff;
      for (DWORD x = 0; x < width; ++x) {
        int* p = cur + static_cast<size_t>(x) * 3;
        // Find takes red, green, blue, while p holds blue, green, red.
        const BYTE index = nearest.Find(static_cast<BYTE>(p[2]), static_cast<BYTE>(p[1]), static_cast<BYTE>(p[0]));
        PutIndex(d, x, newBpp, index);
        const RGBQUAD& q = newPal[index];
        // Error against the chosen entry, per channel: a blue of 100 mapped to an entry with blue
        // 80 leaves 20.
        const int eb = p[0] - q.rgbBlue, eg = p[1] - q.rgbGreen, er = p[2] - q.rgbRed;
        // The weights are 7 to the right, 2 below-left, 4 below and 1 below-right, each applied
        // only where that neighbour lies inside the picture.
        if (x + 1 < width) spread(p + 3, eb, eg, er, 7);
        if (below) {
          int* n = next + static_cast<size_t>(x) * 3;
          if (x > 0) spread(n - 3, eb, eg, er, 2);
          spread(n, eb, eg, er, 4);
          if (x + 1 < width) spread(n + 3, eb, eg, er, 1);
        }
      }
      // The finished row's buffer becomes next and is reloaded at the top of the following pass.
      int* t = cur;
      cur = next;
      next = t;
    }
    SetProgress(static_cast<LONG>(100 * uint64_t(height - 1) / height));
  }
  Adopt(tmp);
  return true;
}

// ---------------------------------------------------------------------------
// Dither

bool Image::Dither(long method) {
  if (dib == nullptr) return false;
  const WORD bpp = header.biBitCount;
  // A 1-bit picture is returned unchanged.
  if (bpp == 1) return true;
  const DWORD width = GetWidth();
  const DWORD height = GetHeight();

  // The gray levels GrayScale would leave, straight from this picture; an
  // 8-bit picture keeps its selection through that conversion, the others
  // are rebuilt without one. The alpha plane comes along either way.
  Image tmp(width, height, 1, GetType());
  if (!tmp.IsValid()) return false;
  geomops::AdviseFreshPixels(tmp);
  if (bpp == 8) tmp.SelectionCopy(*this);
  tmp.AlphaCopy(*this);

  // The gray level of each palette index, using the same weights as the 24-bit path.
  BYTE grayOf[256];
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD c = GetPaletteColor(static_cast<BYTE>(i));
    grayOf[i] = static_cast<BYTE>(Gray(c.rgbRed, c.rgbGreen, c.rgbBlue));
  }
  auto grayRow = [&](DWORD y, int* g) {
    const BYTE* s = info.bits + static_cast<size_t>(y) * info.effWidth;
    if (bpp == 24) {
      for (DWORD x = 0; x < width; ++x, s += 3) g[x] = Gray(s[2], s[1], s[0]);
    } else {
      for (DWORD x = 0; x < width; ++x) g[x] = grayOf[IndexAt(s, x, bpp)];
    }
  };
  BYTE* out = tmp.GetBits(0);
  const size_t outEff = tmp.GetEffWidth();

  // Method 1 is ordered dithering; any other value takes error diffusion.
  if (method == 1) {
    geomops::ForRows(height, uint64_t(width) * height, [&](uint32_t first, uint32_t last) {
      // Each row range has its own gray buffer.
      std::vector<int> g(width);
      for (DWORD y = first; y < last; ++y) {
        grayRow(y, g.data());
        const int* m = kOrdered[y % 4];
        BYTE* d = out + static_cast<size_t>(y) * outEff;
        // A pixel turns white when its threshold is below 16 * g / 255. Gray 128 gives 2048 / 255
        // = 8, so the eight cells holding 0 to 7 turn white; gray 255 turns all sixteen white, and
        // gray 0 none.
        for (DWORD x = 0; x < width; ++x)
          if (m[x % 4] < 16 * g[x] / 255) d[x >> 3] = static_cast<BYTE>(d[x >> 3] | (0x80 >> (x & 7)));
      }
    });
  } else {
    std::vector<int> rows(static_cast<size_t>(width) * 2);
    int* cur = rows.data();
    int* next = cur + width;
    grayRow(0, cur);
    for (DWORD y = 0; y < height; ++y) {
      const bool below = y + 1 < height;
      if (below) grayRow(y + 1, next);
      BYTE* d = out + static_cast<size_t>(y) * outEff;
      for (DWORD x = 0; x < width; ++x) {
        const int v = cur[x];
        int e;
        // Levels up to 128 stay black and carry their value forward as error. Higher levels turn
        // white and carry v - 255, so 200 carries -55.
        if (v <= 128) {
          e = v;
        } else {
          d[x >> 3] = static_cast<BYTE>(d[x >> 3] | (0x80 >> (x & 7)));
          e = v - 255;
        }
        // Weights of 7, 3, 5 and 1 sixteenths. With e = -55 the right neighbour gets -385 / 16 =
        // -24, truncated toward zero.
        if (x + 1 < width) cur[x + 1] = Clamp255(cur[x + 1] + 7 * e / 16);
        if (below) {
          if (x > 0) next[x - 1] = Clamp255(next[x - 1] + 3 * e / 16);
          next[x] = Clamp255(next[x] + 5 * e / 16);
          if (x + 1 < width) next[x + 1] = Clamp255(next[x + 1] + e / 16);
        }
      }
      int* t = cur;
      cur = next;
      next = t;
    }
  }
  // Index 0 is black and 1 is white, both with zero in rgbReserved.
  tmp.SetPaletteColor(0, 0, 0, 0, 0);
  tmp.SetPaletteColor(1, 255, 255, 255, 0);
  Adopt(tmp);
  return true;
}
