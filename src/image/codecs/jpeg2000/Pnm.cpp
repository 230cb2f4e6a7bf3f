// PNM (PBM, PGM, PPM; P1 to P6) for the JPEG-2000 family reader and writer.
//
// Reading: plain (ASCII) and raw forms, comments anywhere in the header
// (and between samples of the plain forms), any maxval from 1 to 65535 (two
// bytes per raw sample above 255). Bitmaps keep 1 for black, so their
// samples are stored inverted: 1 is white in the gray picture.
// Writing: P5 for gray pictures, P6 for colour ones, maxval 255.
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/codecs/jpeg2000/Jpeg2000Family.h"

namespace j2kfamily {

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments; answers the first other character (or -1).
int SkipFiller(StreamReader& in) {
    int c = in.Byte();
    for (;;) {
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r') c = in.Byte();
        } else if (IsSpace(c)) {
            c = in.Byte();
        } else {
            return c;
        }
    }
}

// A decimal number after filler; the character after it is consumed and
// must be white space, a comment start or the end of the data (*last).
bool ReadNumber(StreamReader& in, uint32_t* value, int* last) {
    int c = SkipFiller(in);
    if (c < '0' || c > '9') return false;
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0x7FFFFFFF) return false;
        c = in.Byte();
    }
    if (c >= 0 && !IsSpace(c) && c != '#') return false;
    if (c == '#') {
        while (c >= 0 && c != '\n' && c != '\r') c = in.Byte();
    }
    *value = static_cast<uint32_t>(v);
    if (last != nullptr) *last = c;
    return true;
}

}  // namespace

bool ReadPnm(ByteStream* stream, OwnedPlanes* out, const char** error) {
    *error = kErrLoad;
    StreamReader in(stream, kFamilyBufferSize);
    if (in.Byte() != 'P') return false;
    const int kind = in.Byte() - '0';
    if (kind < 1 || kind > 6) return false;
    uint32_t width = 0, height = 0, maxval = 1;
    int last = 0;
    if (!ReadNumber(in, &width, &last) || !ReadNumber(in, &height, &last)) return false;
    if (kind != 1 && kind != 4 && !ReadNumber(in, &maxval, &last)) return false;
    if (width == 0 || height == 0 || maxval == 0 || maxval > 65535) return false;
    // Raw data starts right after the one white-space character that ended
    // the header.
    if (kind >= 4 && last < 0) return false;

    const int comps = (kind == 3 || kind == 6) ? 3 : 1;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const uint64_t samples = pixels * static_cast<uint64_t>(comps);
    const uint64_t left = in.Remaining();
    uint64_t needed = 0;
    switch (kind) {
    case 1: needed = samples; break;  // one character a pixel
    case 2:
    case 3: needed = samples * 2 - 1; break;  // a digit and a separator
    case 4: needed = static_cast<uint64_t>(height) * ((width + 7) / 8); break;
    default: needed = samples * (maxval > 255 ? 2 : 1); break;
    }
    if (needed > left) return false;
    if (!out->Allocate(comps, width, height, maxval)) {
        *error = kErrMemory;
        return false;
    }
    out->model = comps == 3 ? ColorModel::kSrgb : ColorModel::kGray;

    std::vector<uint16_t*> planes;
    for (int c = 0; c < comps; ++c) planes.push_back(out->samples[static_cast<size_t>(c)].data());

    if (kind == 4) {
        std::vector<BYTE> row((width + 7) / 8);
        for (uint32_t y = 0; y < height; ++y) {
            if (!in.Read(row.data(), row.size())) return false;
            uint16_t* dst = planes[0] + static_cast<size_t>(y) * width;
            for (uint32_t x = 0; x < width; ++x)
                dst[x] = static_cast<uint16_t>(((row[x >> 3] >> (7 - (x & 7))) & 1) ^ 1);
        }
        return true;
    }
    if (kind == 1) {
        for (uint64_t i = 0; i < pixels; ++i) {
            const int c = SkipFiller(in);
            if (c != '0' && c != '1') return false;
            planes[0][i] = static_cast<uint16_t>(c == '0' ? 1 : 0);
        }
        return true;
    }
    if (kind == 2 || kind == 3) {
        for (uint64_t i = 0; i < pixels; ++i)
            for (int c = 0; c < comps; ++c) {
                uint32_t v = 0;
                if (!ReadNumber(in, &v, nullptr)) return false;
                planes[static_cast<size_t>(c)][i] = static_cast<uint16_t>(v > maxval ? maxval : v);
            }
        return true;
    }
    // P5, P6: rows of samples, big-endian when two bytes wide.
    const size_t bytesPerSample = maxval > 255 ? 2 : 1;
    std::vector<BYTE> row(static_cast<size_t>(width) * comps * bytesPerSample);
    for (uint32_t y = 0; y < height; ++y) {
        if (!in.Read(row.data(), row.size())) return false;
        const size_t base = static_cast<size_t>(y) * width;
        const BYTE* p = row.data();
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < comps; ++c) {
                uint32_t v = *p++;
                if (bytesPerSample == 2) v = (v << 8) | *p++;
                planes[static_cast<size_t>(c)][base + x] = static_cast<uint16_t>(v > maxval ? maxval : v);
            }
    }
    return true;
}

bool WritePnm(ByteStream* stream, const Image& image, bool gray) {
    const DWORD w = image.GetWidth();
    const DWORD h = image.GetHeight();
    char head[64];
    const int n = std::snprintf(head, sizeof(head), "P%c\n%u %u\n255\n", gray ? '5' : '6', static_cast<unsigned>(w),
                                static_cast<unsigned>(h));
    if (stream->Write(head, 1, static_cast<size_t>(n)) != static_cast<size_t>(n)) return false;
    const size_t rowBytes = static_cast<size_t>(w) * (gray ? 1 : 3);
    std::vector<BYTE> row(rowBytes);
    for (DWORD r = 0; r < h; ++r) {
        TopRowSamples(image, r, gray, row.data());
        if (stream->Write(row.data(), 1, rowBytes) != rowBytes) return false;
    }
    return true;
}

}  // namespace j2kfamily
