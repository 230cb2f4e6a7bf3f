// Fuzz target of the JPEG-2000 family reader: JP2, code streams, PGX, PNM
// and Sun raster all come through the one entry point, which tells them
// apart by their first bytes. A picture that reads is written again as PNM
// and Sun raster (when the writers take it) and must read back unchanged.
#include <cstdint>
#include <initializer_list>

#include "FormatsFuzz.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"

namespace {

void RoundTrip(Image& img) {
    if (!img.IsValid() || static_cast<uint64_t>(img.GetWidth()) * img.GetHeight() > (1u << 16)) return;
    if (img.GetBpp() <= 8 && !img.IsGrayScale()) return;
    for (DWORD type : {14u, 15u}) {
        MemoryStream out;
        out.Open();
        FuzzCheck(img.EncodeJpeg2000(&out, type));
        FuzzCheckReadsBack<Image>(img, out, [](Image& back, MemoryStream& in) { return back.DecodeJpeg2000(&in); });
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
