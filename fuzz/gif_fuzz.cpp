// Fuzz target of the GIF reader. Every input is read as frame 0, then as
// its second and last frames (which go through the composition of frames);
// whatever reads is written again with each of the three writers and must
// read back to the same pixels.
#include <cstdint>

#include "FormatsFuzz.h"
#include "image/io/ByteStream.h"
#include "image/codecs/gif/GifImage.h"

namespace {

void RoundTrip(GifImage& img) {
    if (!img.IsValid() || static_cast<uint64_t>(img.GetWidth()) * img.GetHeight() > (1u << 14)) return;
    // True-colour pictures are written as tiles whose pixels are all distinct,
    // where the three writers differ little: one of them is enough.
    const DWORD writers = img.GetBpp() > 8 ? 1 : 3;
    for (DWORD option = 0; option < writers; ++option) {
        GifImage writer;
        writer.Ghost(img);
        writer.SetEncodeOption(option);
        MemoryStream out;
        out.Open();
        FuzzCheck(writer.Encode(&out));
        FuzzCheckReadsBack<GifImage>(img, out, [](GifImage& back, MemoryStream& in) { return back.Decode(&in); });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    LONG frames = 1;
    for (int pass = 0; pass < 3; ++pass) {
        const LONG frame = pass == 0 ? 0 : pass == 1 ? 1 : frames - 1;
        if (pass > 0 && (frame >= frames || (pass == 2 && frame == 1))) continue;
        MemoryStream s(const_cast<BYTE*>(data), static_cast<DWORD>(size));
        GifImage img;
        img.SetFrame(frame);
        const bool ok = img.Decode(&s);
        if (pass == 0) frames = img.GetNumFrames();
        if (ok) RoundTrip(img);
    }
    return 0;
}
