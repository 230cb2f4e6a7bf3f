// Fuzz target of the PNG reader; what it reads small enough is written
// again, palette transparency and alpha plane included.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    std::vector<BYTE> copy(data, data + size);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    Image image;
    if (image.DecodePng(&stream) && static_cast<uint64_t>(image.GetWidth()) * image.GetHeight() <= (1u << 18)) {
        if (image.IsIndexed() && size > 0) image.SetTransIndex(data[size - 1] % (image.GetNumColors() + 1) - 1);
        MemoryStream out;
        out.Open();
        image.EncodePng(&out);
    }
    return 0;
}
