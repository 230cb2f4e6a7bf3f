// Fuzz target of the TIFF reader: the first page and, in files with more,
// the last one; what it reads small enough is written again with a
// compression picked from the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/codecs/TiffImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    std::vector<BYTE> copy(data, data + size);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    TiffImage image;
    const bool read = image.Decode(&stream);
    if (image.GetNumFrames() > 1) {
        TiffImage last;
        last.SetFrame(image.GetNumFrames() - 1);
        stream.Seek(0, SEEK_SET);
        last.Decode(&stream);
    }
    if (read && static_cast<uint64_t>(image.GetWidth()) * image.GetHeight() <= (1u << 18)) {
        static const DWORD kOptions[] = {0, 1, 5, 8, 32773};
        image.SetEncodeOption(kOptions[size % 5]);
        MemoryStream out;
        out.Open();
        image.Encode(&out);
    }
    return 0;
}
