// Helpers of the GIF tests: files made by hand with a trivial encoder of
// their own (codes at a fixed width, a clear before the table would grow),
// a parser of the block structure and a lister of the codes of a code
// stream. None of it shares code with the codec under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/codecs/gif/GifImage.h"
#include "image/core/Image.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

// Appends v as a 16-bit little-endian word, low byte first, dropping any bits above 16; 300 gives
// 0x2C then 0x01.
inline void Word(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// A colour table of `count` entries (a power of two), entry i = colour(i).
inline Bytes Table(int count, uint32_t seed = 1) {
    Bytes t;
    for (int i = 0; i < count; ++i) {
        // Each channel wraps modulo 256 through the uint8_t cast; for i = 3 and seed 1 the entry
        // is 112, 276 → 20, and 216.
        t.push_back(static_cast<uint8_t>(i * 37 + seed));
        t.push_back(static_cast<uint8_t>(i * 91 + seed * 3));
        t.push_back(static_cast<uint8_t>(255 - i * 13));
    }
    return t;
}

// Returns the smallest n with 2 << n at least `entries`, which is the 3-bit size field of a GIF
// table holding 2^(n+1) entries; 16 entries gives 3, and 1 or 2 entries give 0.
inline int TableBits(size_t entries) {
    int n = 0;
    while ((2u << n) < entries) ++n;
    return n;
}

// One image of a HandGif file: the rectangle and flags of its image descriptor, an optional
// graphic control extension (written only when `control` is set), and the indices that
// TrivialCodeStream encodes.
struct HandFrame {
    unsigned left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    Bytes localTable;  // rgb triples; empty for none
    bool control = false;
    int disposal = 0;
    bool transparent = false;
    int transIndex = 0;
    unsigned delay = 0;
    // Minimum code size written before the code stream; indices wider than this are masked down
    // when encoded.
    int codeSize = 8;
    // Must hold width * height entries, since interlaced frames are copied out of it row by row.
    Bytes pixels;  // indices, top row first, in display order
};

// Code stream of a frame: every pixel its own code at the initial width,
// a clear after every clear - 2 codes so the decoder's width never grows.
inline Bytes TrivialCodeStream(const Bytes& pixelsInFileOrder, int codeSize) {
    // Clear is 2^codeSize, end of information is clear + 1, and the first free table code is clear
    // + 2.
    const int clear = 1 << codeSize;
    const int width = codeSize + 1;
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    // Packs codes least significant bit first: acc keeps the pending bits and every whole byte is
    // flushed at once, so at most 7 bits stay behind between calls.
    auto put = [&](int code) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    int sinceClear = 0;
    put(clear);
    for (uint8_t p : pixelsInFileOrder) {
        // After a clear the first code adds no table entry, so after k codes the next free code is
        // clear + 1 + k; stopping at k = clear - 2 leaves it at 2 * clear - 1, one short of the
        // point where the width grows. With codeSize 2 this gives clear, p, p, clear, p, p, and so
        // on.
        if (sinceClear == clear - 2) {
            put(clear);
            sinceClear = 0;
        }
        // Keeps only codeSize bits, so index 5 at code size 2 is written as 1.
        put(p & (clear - 1));
        ++sinceClear;
    }
    put(clear + 1);
    // Flushes the last partial byte; its unused high bits stay zero.
    if (bits > 0) data.push_back(static_cast<uint8_t>(acc & 0xFF));
    Bytes out;
    out.push_back(static_cast<uint8_t>(codeSize));
    // Splits the data into sub-blocks of at most 255 bytes, each preceded by its length; 600 bytes
    // become blocks of 255, 255 and 90.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = data.size() - i < 255 ? data.size() - i : 255;
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    // A zero-length block ends the code stream.
    out.push_back(0);
    return out;
}

// Rows in the order an interlaced file stores them.
inline std::vector<unsigned> InterlacedRows(unsigned height) {
    std::vector<unsigned> rows;
    const unsigned start[4] = {0, 4, 2, 1};
    const unsigned step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (unsigned r = start[p]; r < height; r += step[p]) rows.push_back(r);
    return rows;
}

// Writes an 89a header, the logical screen descriptor and an optional global table, then for each
// frame an optional graphic control extension, the image descriptor, any local table and the code
// stream, and last `extraBeforeTrailer` copied as raw bytes just before the 0x3B trailer.
inline Bytes HandGif(unsigned screenW, unsigned screenH, const Bytes& globalTable, const std::vector<HandFrame>& frames,
                     const Bytes& extraBeforeTrailer = {}) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Word(b, screenW);
    Word(b, screenH);
    // Packed field: 0x80 marks a global table and the low 3 bits give its size; colour resolution
    // and sort bits stay zero.
    b.push_back(globalTable.empty() ? 0 : static_cast<uint8_t>(0x80 | TableBits(globalTable.size() / 3)));
    // Background colour index and pixel aspect ratio, both zero.
    b.push_back(0);
    b.push_back(0);
    b.insert(b.end(), globalTable.begin(), globalTable.end());
    for (const HandFrame& f : frames) {
        if (f.control) {
            // Graphic control extension: introducer, label, block size 4, then the packed byte
            // with disposal shifted to bit 2 and up and the transparency flag in bit 0, the delay
            // word, the transparent index and the block terminator.
            b.insert(b.end(), {0x21, 0xF9, 4});
            b.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent ? 1 : 0)));
            Word(b, f.delay);
            b.push_back(static_cast<uint8_t>(f.transIndex));
            b.push_back(0);
        }
        b.push_back(0x2C);
        Word(b, f.left);
        Word(b, f.top);
        Word(b, f.width);
        Word(b, f.height);
        // 0x40 marks interlacing; a local table adds 0x80 and its size in the low 3 bits.
        uint8_t flags = f.interlaced ? 0x40 : 0;
        if (!f.localTable.empty()) flags |= static_cast<uint8_t>(0x80 | TableBits(f.localTable.size() / 3));
        b.push_back(flags);
        b.insert(b.end(), f.localTable.begin(), f.localTable.end());
        Bytes order;
        // Pixels are kept in display order, so interlaced frames are reordered into the order the
        // file stores rows.
        if (f.interlaced) {
            for (unsigned r : InterlacedRows(f.height))
                order.insert(order.end(), f.pixels.begin() + r * f.width, f.pixels.begin() + (r + 1) * f.width);
        } else {
            order = f.pixels;
        }
        const Bytes cs = TrivialCodeStream(order, f.codeSize);
        b.insert(b.end(), cs.begin(), cs.end());
    }
    b.insert(b.end(), extraBeforeTrailer.begin(), extraBeforeTrailer.end());
    b.push_back(0x3B);
    return b;
}

// The block structure of a GIF file.
struct ParsedImage {
    // Values read from the image descriptor; `flags` is its packed byte as stored.
    unsigned left, top, width, height;
    uint8_t flags;
    Bytes localTable;
    int codeSize;
    Bytes data;  // code-stream sub-blocks joined
    // Length of each data sub-block in order, the zero terminator excluded, so tests can check how
    // the data was split.
    std::vector<size_t> blockSizes;
};
struct ParsedExtension {
    // The byte following the 0x21 introducer, with `blocks` holding each sub-block's payload.
    int label;
    std::vector<Bytes> blocks;
};
struct ParsedGif {
    // True only when the trailer was reached; on any early stop the fields keep what was parsed
    // before it.
    bool ok = false;
    unsigned width = 0, height = 0;
    uint8_t flags = 0;
    Bytes globalTable;
    std::vector<ParsedImage> images;
    std::vector<ParsedExtension> extensions;
    // One letter per block in file order, for example "EIEIT".
    std::string order;  // 'E' extension, 'I' image, 'T' trailer
    // Offset of the 0x3B byte itself.
    size_t trailerAt = 0;
};

// Walks the blocks from offset 13 until the trailer; a truncated block or an unknown introducer
// returns with ok false, and bytes after the trailer are never read.
inline ParsedGif ParseGif(const Bytes& b) {
    ParsedGif g;
    size_t p = 0;
    // True when n bytes remain from the current position p.
    auto need = [&](size_t n) { return p + n <= b.size(); };
    // Reads sub-blocks up to the zero-length terminator, optionally collecting each payload, their
    // concatenation and their sizes; returns false when the data runs out first.
    auto sub = [&](std::vector<Bytes>* blocks, Bytes* joined, std::vector<size_t>* sizes) {
        for (;;) {
            if (!need(1)) return false;
            const size_t n = b[p++];
            if (n == 0) return true;
            if (!need(n)) return false;
            Bytes blk(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + n));
            if (blocks) blocks->push_back(blk);
            if (joined) joined->insert(joined->end(), blk.begin(), blk.end());
            if (sizes) sizes->push_back(n);
            p += n;
        }
    };
    // Only "GIF8" is compared, so both 87a and 89a headers pass; header and screen descriptor take
    // 13 bytes.
    if (!need(13) || std::memcmp(b.data(), "GIF8", 4) != 0) return g;
    g.width = b[6] | (b[7] << 8);
    g.height = b[8] | (b[9] << 8);
    g.flags = b[10];
    p = 13;
    if (g.flags & 0x80) {
        // A table has 3 * 2^(size + 1) bytes; size bits 7 give 768.
        const size_t n = 3u << ((g.flags & 7) + 1);
        if (!need(n)) return g;
        g.globalTable.assign(b.begin() + 13, b.begin() + 13 + static_cast<long>(n));
        p += n;
    }
    // Running out of bytes before a trailer leaves ok false.
    while (need(1)) {
        const uint8_t intro = b[p++];
        if (intro == 0x3B) {
            g.order += 'T';
            g.trailerAt = p - 1;
            g.ok = true;
            return g;
        }
        if (intro == 0x21) {
            if (!need(1)) return g;
            ParsedExtension e;
            e.label = b[p++];
            if (!sub(&e.blocks, nullptr, nullptr)) return g;
            g.extensions.push_back(e);
            g.order += 'E';
        } else if (intro == 0x2C) {
            // The descriptor after 0x2C is nine bytes: four words and the packed flags.
            if (!need(9)) return g;
            ParsedImage im;
            im.left = b[p] | (b[p + 1] << 8);
            im.top = b[p + 2] | (b[p + 3] << 8);
            im.width = b[p + 4] | (b[p + 5] << 8);
            im.height = b[p + 6] | (b[p + 7] << 8);
            im.flags = b[p + 8];
            p += 9;
            if (im.flags & 0x80) {
                const size_t n = 3u << ((im.flags & 7) + 1);
                if (!need(n)) return g;
                im.localTable.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + n));
                p += n;
            }
            if (!need(1)) return g;
            im.codeSize = b[p++];
            if (!sub(nullptr, &im.data, &im.blockSizes)) return g;
            g.images.push_back(im);
            g.order += 'I';
        } else {
            return g;
        }
    }
    return g;
}

// Codes of a code stream, read with the widths a decoder's table implies.
inline std::vector<int> ListCodes(const Bytes& data, int codeSize) {
    std::vector<int> codes;
    const int clear = 1 << codeSize;
    int width = codeSize + 1;
    // Next free table code; the first code after a clear adds no entry, which `first` tracks.
    int avail = clear + 2;
    bool first = true;
    size_t bitPos = 0;
    const size_t totalBits = data.size() * 8;
    // Stops when fewer than `width` bits remain, so padding in the last byte is never read as a
    // code.
    while (bitPos + static_cast<size_t>(width) <= totalBits) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bitPos)
            if (data[bitPos / 8] & (1 << (bitPos % 8))) code |= 1 << i;
        codes.push_back(code);
        if (code == clear) {
            width = codeSize + 1;
            avail = clear + 2;
            first = true;
            continue;
        }
        // The end code stops the listing; it is still included in the result.
        if (code == clear + 1) break;
        // The table stops at 4096 entries and the width at 12. With codeSize 2, after a clear
        // width is 3 and avail 6; the second code makes avail 7 and the third makes it 8 = 1 << 3,
        // so the width becomes 4.
        if (!first && avail < 4096) {
            ++avail;
            if (avail == (1 << width) && width < 12) ++width;
        }
        first = false;
    }
    return codes;
}

// Selects the frame on `out` before decoding and returns Decode's result; the cast is needed only
// because MemoryStream's constructor takes a non-const pointer.
inline bool DecodeGif(const Bytes& bytes, GifImage& out, long frame = 0) {
    MemoryStream s(const_cast<uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    out.SetFrame(frame);
    return out.Decode(&s);
}

// Returns an empty vector when encoding fails; otherwise rewinds the stream, since writing leaves
// its position at the end, and reads back Size() bytes.
inline Bytes EncodeGif(GifImage& gif) {
    MemoryStream s;
    s.Open();
    if (!gif.Encode(&s)) return {};
    Bytes out(s.Size());
    s.Seek(0, SEEK_SET);
    s.Read(out.data(), 1, out.size());
    return out;
}

// The image goes through Ghost, then `option` reaches the writer through SetEncodeOption.
inline Bytes EncodeImageAsGif(Image& image, DWORD option) {
    GifImage gif;
    gif.Ghost(image);
    gif.SetEncodeOption(option);
    return EncodeGif(gif);
}

// Palette indices of an image, top row first.
inline Bytes IndicesTopDown(const Image& image) {
    // Image rows count from the bottom (MakePaletteImage stores row y at h - 1 - y), so the loop
    // runs y from the last row down to 0; an empty image gives an empty vector.
    Bytes out;
    for (long y = static_cast<long>(image.GetHeight()) - 1; y >= 0; --y)
        for (long x = 0; x < static_cast<long>(image.GetWidth()); ++x) out.push_back(image.GetPixelIndex(x, y));
    return out;
}

// A palette image with a distinct colourful palette and pixels from `fill`.
template <typename Fill>
inline void MakePaletteImage(Image& image, unsigned w, unsigned h, unsigned bpp, Fill fill) {
    image.Create(w, h, bpp, 2);
    // Each palette channel wraps modulo 256 through the BYTE cast.
    const unsigned colors = image.GetNumColors();
    for (unsigned i = 0; i < colors; ++i)
        image.SetPaletteColor(static_cast<BYTE>(i), static_cast<BYTE>(i * 7 + 3), static_cast<BYTE>(255 - i * 3),
                              static_cast<BYTE>(i * 131 + 17));
    // fill(x, y) counts y from the top and its value is reduced modulo the number of colours
    // before being stored at row h - 1 - y.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            image.SetPixelIndex(static_cast<long>(x), static_cast<long>(h - 1 - y),
                                static_cast<BYTE>(fill(x, y) % colors));
}

// Pixel patterns that exercise the writers differently.
enum class Pattern { kNoise, kRuns, kGradient, kFlat };

// kNoise returns the raw generator output and relies on the caller's reduction; kRuns makes 7 by 5
// blocks with a bump of 1 wherever x * y is a multiple of 97, which includes all of row 0 and
// column 0, so x = 10, y = 6 gives 3 + 1 = 4.
inline unsigned PatternValue(Pattern p, unsigned x, unsigned y, std::mt19937& rng) {
    switch (p) {
    case Pattern::kNoise: return rng();
    case Pattern::kRuns: return ((x / 7) * 3 + (y / 5) + (x * y % 97 == 0 ? 1 : 0));
    case Pattern::kGradient: return x + y;
    case Pattern::kFlat: return 5;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

}  // namespace giftest
