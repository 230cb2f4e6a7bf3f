// Fuzz target of the JPEG-2000 family reader: JP2, code streams, PGX, PNM
// and Sun raster all come through the one entry point, which tells them
// apart by their first bytes. A picture that reads is written again as PNM
// and Sun raster (when the writers take it) and must read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "image/ByteStream.h"
#include "image/Image.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(Image& img) {
  if (!img.IsValid() || static_cast<uint64_t>(img.GetWidth()) * img.GetHeight() > (1u << 16)) return;
  if (img.GetBpp() <= 8 && !img.IsGrayScale()) return;
  for (DWORD type : {14u, 15u}) {
    MemoryStream out;
    out.Open();
    Check(img.EncodeJpeg2000(&out, type));
    const long size = out.Size();
    BYTE* buffer = out.GetBuffer();
    MemoryStream in(buffer, static_cast<DWORD>(size));
    Image back;
    Check(back.DecodeJpeg2000(&in));
    Check(back.GetWidth() == img.GetWidth() && back.GetHeight() == img.GetHeight());
    for (LONG y = 0; y < static_cast<LONG>(img.GetHeight()); ++y)
      for (LONG x = 0; x < static_cast<LONG>(img.GetWidth()); ++x) {
        const RGBQUAD a = img.GetPixelColor(x, y);
        const RGBQUAD b = back.GetPixelColor(x, y);
        Check(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue);
      }
    std::free(buffer);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  MemoryStream s(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  Image img;
  if (img.DecodeJpeg2000(&s)) RoundTrip(img);
  if (img.GetNumFrames() > 1) {
    MemoryStream again(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    Image second;
    second.SetFrame(1);
    second.DecodeJpeg2000(&again);
  }
  return 0;
}
