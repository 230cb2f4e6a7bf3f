// Fuzz target of the JPEG reader (with its EXIF walk); what it reads small
// enough is written again, so that the writer sees odd pictures too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/codecs/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    std::vector<BYTE> copy(data, data + size);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    JpegImage image;
    if (image.Decode(&stream) && static_cast<uint64_t>(image.GetWidth()) * image.GetHeight() <= (1u << 18)) {
        MemoryStream out;
        out.Open();
        image.SetJpegQuality(static_cast<BYTE>(size % 101));
        image.Encode(&out);
    }
    return 0;
}
