// GifImage::Encode: the GIF writers.
//
// A palette image is written as one frame with a global table; a 24-bit
// image as tiles of 17 x 15 pixels, each with a local table that holds the
// tile's exact colours. The code stream comes from one of three writers,
// chosen by encodeOption: 1 uncoded (every pixel its own code), 2 LZW (the
// classic hashed string table), anything else run-length (runs of one index
// coded with self-defining run codes, no string table search).
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "image/codecs/gif/GifImage.h"

namespace {

// Bytes on their way to the stream, written in large pieces.
class Output {
public:
    explicit Output(ByteStream* stream) : stream_(stream) {}

    void Put(BYTE b) {
        if (n_ == sizeof(buffer_)) Flush();
        buffer_[n_++] = b;
    }
    void Put(const void* data, size_t n) {
        const BYTE* p = static_cast<const BYTE*>(data);
        while (n > 0) {
            if (n_ == sizeof(buffer_)) Flush();
            size_t k = sizeof(buffer_) - n_;
            if (k > n) k = n;
            std::memcpy(buffer_ + n_, p, k);
            n_ += k;
            p += k;
            n -= k;
        }
    }
    void Word(DWORD v) {
        Put(static_cast<BYTE>(v & 0xFF));
        Put(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    void Flush() {
        if (n_ > 0 && stream_->Write(buffer_, 1, n_) != n_) failed_ = true;
        n_ = 0;
    }
    bool Failed() const { return failed_; }

private:
    ByteStream* stream_;
    BYTE buffer_[65536];
    size_t n_ = 0;
    bool failed_ = false;
};

// Packs codes least significant bit first into data sub-blocks.
class CodePacker {
public:
    CodePacker(Output& out, size_t blockSize) : out_(out), blockSize_(blockSize) {}

    void Code(int code, int width) {
        acc_ |= static_cast<uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            Byte(static_cast<BYTE>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }

    // Writes the last partial byte and the last sub-block.
    void Finish() {
        if (bits_ > 0) Byte(static_cast<BYTE>(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
        FlushBlock();
    }

private:
    void Byte(BYTE b) {
        block_[n_++] = b;
        if (n_ == blockSize_) FlushBlock();
    }
    void FlushBlock() {
        if (n_ == 0) return;
        out_.Put(static_cast<BYTE>(n_));
        out_.Put(block_, n_);
        n_ = 0;
    }

    Output& out_;
    size_t blockSize_;
    BYTE block_[256];
    size_t n_ = 0;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// The pixels of one frame: `height` rows of `width` palette indices, top row
// first.
struct Pixels {
    DWORD width;
    DWORD height;
    std::function<const BYTE*(DWORD)> row;
};

// ---------------------------------------------------------------------------
// Uncoded writer: every pixel is emitted as its own code. The decoder still
// builds its table, so the widths follow its growth, and a clear comes before
// the table would fill.

void WriteUncoded(Output& out, int initBits, const Pixels& px) {
    CodePacker pk(out, 254);
    const int clear = 1 << (initBits - 1);
    const int eoi = clear + 1;
    int width = initBits;
    int decoderNext = clear + 2;  // next entry of the decoder's table
    int counter = clear + 2;      // next free code
    bool first = true;            // the first code after a clear defines nothing
    pk.Code(clear, width);
    for (DWORD y = 0; y < px.height; ++y) {
        const BYTE* p = px.row(y);
        for (DWORD x = 0; x < px.width; ++x) {
            pk.Code(p[x], width);
            if (!first) {
                ++decoderNext;
                if (decoderNext == (1 << width) && width < 12) ++width;
            }
            first = false;
            if (++counter > 4095) {
                pk.Code(clear, width);
                width = initBits;
                decoderNext = clear + 2;
                counter = clear + 2;
                first = true;
            }
        }
    }
    pk.Code(eoi, width);
    pk.Finish();
}

// ---------------------------------------------------------------------------
// LZW writer: the classic GIF compressor with a 5003-entry open-addressed hash
// table of (pixel, prefix) keys.

const int kHashSize = 5003;
const int kMaxMaxCode = 4096;

struct LzwTables {
    int32_t hash[kHashSize];
    uint16_t codes[kHashSize];
};

class LzwWriter {
public:
    LzwWriter(Output& out, int initBits, LzwTables& t)
        : pk_(out, 254),
          t_(t),
          initBits_(initBits),
          width_(initBits),
          maxCode_((1 << initBits) - 1),
          clear_(1 << (initBits - 1)),
          eoi_(clear_ + 1),
          free_(clear_ + 2) {}

    void Write(const Pixels& px) {
        ClearHash();
        Put(clear_);
        bool started = false;
        int ent = 0;
        for (DWORD y = 0; y < px.height; ++y) {
            const BYTE* p = px.row(y);
            for (DWORD x = 0; x < px.width; ++x) {
                const int c = p[x];
                if (!started) {
                    ent = c;
                    started = true;
                    continue;
                }
                const int32_t key = (static_cast<int32_t>(c) << 12) + ent;
                int i = (c << 4) ^ ent;
                if (t_.hash[i] == key) {
                    ent = t_.codes[i];
                    continue;
                }
                if (t_.hash[i] >= 0) {
                    const int step = i == 0 ? 1 : kHashSize - i;
                    bool found = false;
                    do {
                        i -= step;
                        if (i < 0) i += kHashSize;
                        if (t_.hash[i] == key) {
                            found = true;
                            break;
                        }
                    } while (t_.hash[i] >= 0);
                    if (found) {
                        ent = t_.codes[i];
                        continue;
                    }
                }
                Put(ent);
                ent = c;
                if (free_ < kMaxMaxCode) {
                    t_.codes[i] = static_cast<uint16_t>(free_++);
                    t_.hash[i] = key;
                } else {
                    ClearBlock();
                }
            }
        }
        if (started) Put(ent);
        Put(eoi_);
        pk_.Finish();
    }

private:
    void ClearHash() {
        for (int i = 0; i < kHashSize; ++i) t_.hash[i] = -1;
    }

    void ClearBlock() {
        ClearHash();
        free_ = clear_ + 2;
        clearFlag_ = true;
        Put(clear_);
    }

    // Writes a code at the current width, then widens when the table has
    // passed the current limit (or narrows again after a clear).
    void Put(int code) {
        pk_.Code(code, width_);
        if (free_ > maxCode_ || clearFlag_) {
            if (clearFlag_) {
                width_ = initBits_;
                maxCode_ = (1 << width_) - 1;
                clearFlag_ = false;
            } else {
                ++width_;
                maxCode_ = width_ == 12 ? kMaxMaxCode : (1 << width_) - 1;
            }
        }
    }

    CodePacker pk_;
    LzwTables& t_;
    int initBits_;
    int width_;
    int maxCode_;
    int clear_;
    int eoi_;
    int free_;
    bool clearFlag_ = false;
};

// ---------------------------------------------------------------------------
// Run-length writer (tag_RLE): a valid GIF code stream that only codes runs
// of one pixel. Right after a clear, the codes B, B + 1, ... following a
// pixel p make the decoder define runs of p of length 2, 3, ...; later runs
// of p reuse those codes. Widths follow the decoder's table exactly, and a
// clear is written before the width would have to grow, except while runs
// are being coded.

struct tag_RLE {
    int pixel;  // current run
    int64_t count;
    int tablePixel;  // pixel of the defined run codes
    int tableMax;    // longest defined run
    bool justCleared;
    int outBits;  // current code width
    int outBitsInit;
    int outCount;  // codes since the last clear
    int outBump;   // width step limit
    int outBumpInit;
    int outClear;  // clear limit
    int outClearInit;
    int maxOcodes;  // most codes between two clears
    int codeClear;
    int codeEof;
    int baseCode;
};

class RunLengthWriter {
public:
    RunLengthWriter(Output& out, int initBits) : pk_(out, 255) {
        s_.codeClear = 1 << (initBits - 1);
        s_.codeEof = s_.codeClear + 1;
        s_.baseCode = s_.codeEof + 1;
        s_.outBumpInit = (1 << (initBits - 1)) - 1;
        s_.outClearInit = initBits <= 3 ? 9 : s_.outBumpInit - 1;
        s_.outBitsInit = initBits;
        s_.maxOcodes = (1 << 12) - ((1 << (initBits - 1)) + 3);
        s_.pixel = -1;
        s_.count = 0;
        s_.tablePixel = -1;
        DidClear();
    }

    void Write(const Pixels& px) {
        Emit(s_.codeClear);
        for (DWORD y = 0; y < px.height; ++y) {
            const BYTE* p = px.row(y);
            for (DWORD x = 0; x < px.width; ++x) {
                const int c = p[x];
                if (c == s_.pixel) {
                    ++s_.count;
                    continue;
                }
                if (s_.count > 0) Flush();
                s_.pixel = c;
                s_.count = 1;
            }
        }
        if (s_.count > 0) Flush();
        Emit(s_.codeEof);
        pk_.Finish();
    }

private:
    void Emit(int code) { pk_.Code(code, s_.outBits); }

    void DidClear() {
        s_.outBits = s_.outBitsInit;
        s_.outBump = s_.outBumpInit;
        s_.outClear = s_.outClearInit;
        s_.outCount = 0;
        s_.tableMax = 0;
        s_.justCleared = true;
    }

    void Plain(int code) {
        s_.justCleared = false;
        Emit(code);
        ++s_.outCount;
        if (s_.outCount >= s_.outBump) {
            ++s_.outBits;
            s_.outBump += 1 << (s_.outBits - 1);
        }
        if (s_.outCount >= s_.outClear) {
            Emit(s_.codeClear);
            DidClear();
        }
    }

    void ResetOutClear() {
        s_.outClear = s_.outClearInit;
        if (s_.outCount >= s_.outClear) {
            Emit(s_.codeClear);
            DidClear();
        }
    }

    static int64_t Isqrt(int64_t x) {
        if (x < 2) return x;
        int64_t r = 1;
        for (int64_t v = x; v != 0; v >>= 2) r <<= 1;
        for (;;) {
            const int64_t v = (x / r + r) / 2;
            if (v == r || v == r + 1) return r;
            r = v;
        }
    }

    // Codes needed to rebuild and emit a run of `count` pixels from a clear,
    // with at most `repCodes` codes per clear.
    static int64_t TriangleCount(int64_t count, int64_t repCodes) {
        const int64_t perRep = repCodes * (repCodes + 1) / 2;
        int64_t cost = 0;
        while (count >= perRep) {
            cost += repCodes;
            count -= perRep;
        }
        if (count > 0) {
            int64_t n = Isqrt(count);
            while (n * (n + 1) >= 2 * count) --n;
            while (n * (n + 1) < 2 * count) ++n;
            cost += n;
        }
        return cost;
    }

    void FlushFromClear(int64_t count) {
        s_.outClear = s_.maxOcodes;
        s_.tablePixel = s_.pixel;
        int64_t n = 1;
        while (count > 0) {
            if (n == 1) {
                s_.tableMax = 1;
                Plain(s_.pixel);
                --count;
            } else if (count >= n) {
                s_.tableMax = static_cast<int>(n);
                Plain(s_.baseCode + static_cast<int>(n) - 2);
                count -= n;
            } else if (count == 1) {
                ++s_.tableMax;
                Plain(s_.pixel);
                count = 0;
            } else {
                ++s_.tableMax;
                Plain(s_.baseCode + static_cast<int>(count) - 2);
                count = 0;
            }
            n = s_.outCount == 0 ? 1 : n + 1;
        }
        ResetOutClear();
    }

    void FlushClearOrRepeat(int64_t count) {
        const int64_t withClear = 1 + TriangleCount(count, s_.maxOcodes);
        if (withClear < count) {
            Emit(s_.codeClear);
            DidClear();
            FlushFromClear(count);
        } else {
            for (; count > 0; --count) Plain(s_.pixel);
        }
    }

    void FlushWithTable(int64_t count) {
        int64_t repMax = count / s_.tableMax;
        int64_t leftover = count % s_.tableMax;
        int64_t repLeft = leftover != 0 ? 1 : 0;
        if (s_.outCount + repMax + repLeft > s_.maxOcodes) {
            repMax = s_.maxOcodes - s_.outCount;
            leftover = count - repMax * s_.tableMax;
            repLeft = 1 + TriangleCount(leftover, s_.maxOcodes);
        }
        if (1 + TriangleCount(count, s_.maxOcodes) < repMax + repLeft) {
            Emit(s_.codeClear);
            DidClear();
            FlushFromClear(count);
            return;
        }
        s_.outClear = s_.maxOcodes;
        const int runCode = s_.baseCode + s_.tableMax - 2;
        for (; repMax > 0; --repMax) Plain(runCode);
        if (leftover != 0) {
            if (s_.justCleared) {
                FlushFromClear(leftover);
            } else if (leftover == 1) {
                Plain(s_.pixel);
            } else {
                Plain(s_.baseCode + static_cast<int>(leftover) - 2);
            }
        }
        ResetOutClear();
    }

    void Flush() {
        if (s_.count == 1) {
            Plain(s_.pixel);
        } else if (s_.justCleared) {
            FlushFromClear(s_.count);
        } else if (s_.tableMax < 2 || s_.tablePixel != s_.pixel) {
            FlushClearOrRepeat(s_.count);
        } else {
            FlushWithTable(s_.count);
        }
        s_.count = 0;
    }

    CodePacker pk_;
    tag_RLE s_;
};

// ---------------------------------------------------------------------------
// Blocks around the code streams.

struct EncoderState {
    explicit EncoderState(ByteStream* stream) : out(stream) {}
    Output out;
    LzwTables lzw;
    std::vector<BYTE> row;
};

void WriteCodeStream(EncoderState& st, DWORD option, int codeSize, const Pixels& px) {
    st.out.Put(static_cast<BYTE>(codeSize));
    const int initBits = codeSize + 1;
    if (option == 1) {
        WriteUncoded(st.out, initBits, px);
    } else if (option == 2) {
        LzwWriter(st.out, initBits, st.lzw).Write(px);
    } else {
        RunLengthWriter(st.out, initBits).Write(px);
    }
    st.out.Put(static_cast<BYTE>(0));  // block terminator
}

void WriteScreen(Output& out, DWORD width, DWORD height, BYTE flags) {
    out.Put("GIF89a", 6);
    out.Word(width);
    out.Word(height);
    out.Put(flags);
    out.Put(static_cast<BYTE>(0));  // background index
    out.Put(static_cast<BYTE>(0));  // aspect
}

void WriteTable(Output& out, const Image& image) {
    const RGBQUAD* pal = image.GetPalette();
    for (DWORD i = 0; i < image.GetNumColors(); ++i) {
        out.Put(pal[i].rgbRed);
        out.Put(pal[i].rgbGreen);
        out.Put(pal[i].rgbBlue);
    }
}

void WriteControl(Output& out, int disposal, LONG transIndex, DWORD delay) {
    out.Put(static_cast<BYTE>(0x21));
    out.Put(static_cast<BYTE>(0xF9));
    out.Put(static_cast<BYTE>(4));
    out.Put(static_cast<BYTE>(((disposal & 7) << 2) | (transIndex != -1 ? 1 : 0)));
    out.Word(delay & 0xFFFF);
    out.Put(static_cast<BYTE>(transIndex & 0xFF));
    out.Put(static_cast<BYTE>(0));
}

void WriteDescriptor(Output& out, DWORD x, DWORD y, DWORD w, DWORD h, BYTE flags) {
    out.Put(static_cast<BYTE>(0x2C));
    out.Word(x);
    out.Word(y);
    out.Word(w);
    out.Word(h);
    out.Put(flags);
}

void WriteComment(Output& out, const char* comment) {
    const size_t n = std::strlen(comment);
    if (n == 0) return;
    out.Put(static_cast<BYTE>(0x21));
    out.Put(static_cast<BYTE>(0xFE));
    out.Put(static_cast<BYTE>(n > 255 ? 255 : n));
    out.Put(comment, n > 255 ? 255 : n);
    out.Put(static_cast<BYTE>(0));
}

// Rows of palette indices of a 1-, 4- or 8-bit image, top row first.
Pixels PaletteRows(const Image& image, std::vector<BYTE>& row) {
    const DWORD w = image.GetWidth();
    const DWORD h = image.GetHeight();
    row.resize(w);
    BYTE* buf = row.data();
    Pixels px{w, h, nullptr};
    const WORD bpp = image.GetBpp();
    px.row = [&image, buf, w, h, bpp](DWORD y) -> const BYTE* {
        const BYTE* src = image.GetBits(h - 1 - y);
        if (bpp == 8) return src;
        if (bpp == 4) {
            for (DWORD x = 0; x < w; ++x)
                buf[x] = static_cast<BYTE>((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
        } else {
            for (DWORD x = 0; x < w; ++x) buf[x] = static_cast<BYTE>((src[x >> 3] >> (7 - (x & 7))) & 1);
        }
        return buf;
    };
    return px;
}

bool FinishFile(EncoderState& st, ByteStream* stream, const char* comment, Image* owner) {
    WriteComment(st.out, comment);
    st.out.Put(static_cast<BYTE>(0x3B));
    st.out.Flush();
    stream->Flush();
    if (st.out.Failed() || stream->Error() != 0) {
        owner->SetError("Write Error in GIF file");
        return false;
    }
    return true;
}

BYTE TableDepthFlags(WORD bpp) {
    const int d = bpp;  // 1, 4 or 8
    return static_cast<BYTE>(0x80 | (((d - 1) & 3) << 5) | (d - 1));
}

}  // namespace

bool GifImage::Encode(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("Can't open GIF for writing");
        return false;
    }
    if (!IsValid()) {
        SetError("Bad image pointer");
        return false;
    }
    std::unique_ptr<EncoderState> st(new (std::nothrow) EncoderState(stream));
    if (!st) {
        SetError("Can't allocate memory");
        return false;
    }
    Output& out = st->out;
    const DWORD w = GetWidth();
    const DWORD h = GetHeight();
    if (w > 0xFFFF || h > 0xFFFF) {
        SetError("Image too large for GIF");
        return false;
    }

    if (GetBpp() <= 8) {
        const WORD bpp = GetBpp();
        WriteScreen(out, w, h, TableDepthFlags(bpp));
        WriteTable(out, *this);
        WriteControl(out, disposal_, info.transIndex, info.frameDelay);
        // The logical screen is the image itself, so its one frame sits at 0, 0
        // whatever offset the image carries from an animation.
        WriteDescriptor(out, 0, 0, w, h, 0);
        WriteCodeStream(*st, info.encodeOption, bpp < 2 ? 2 : bpp, PaletteRows(*this, st->row));
        return FinishFile(*st, stream, comment_, this);
    }

    // True colour: tiles of 17 x 15 pixels, each with its own 256-entry table
    // in which entry r * 17 + c + 1 is the colour of tile pixel (c, r).
    const DWORD kTileW = 17;
    const DWORD kTileH = 15;
    WriteScreen(out, w, h, 0x11);
    const bool transparent = info.transIndex >= 0;
    const RGBQUAD trans = info.transColor;
    BYTE indices[kTileW * kTileH];
    RGBQUAD table[256];
    for (DWORD ty = 0; ty < h; ty += kTileH) {
        const DWORD th = h - ty < kTileH ? h - ty : kTileH;
        for (DWORD tx = 0; tx < w; tx += kTileW) {
            const DWORD tw = w - tx < kTileW ? w - tx : kTileW;
            std::memset(table, 0, sizeof(table));
            if (transparent) table[0] = trans;
            for (DWORD r = 0; r < th; ++r) {
                const BYTE* src = GetBits(h - 1 - (ty + r)) + static_cast<size_t>(tx) * 3;
                for (DWORD c = 0; c < tw; ++c) {
                    RGBQUAD q;
                    q.rgbBlue = src[c * 3];
                    q.rgbGreen = src[c * 3 + 1];
                    q.rgbRed = src[c * 3 + 2];
                    q.rgbReserved = 0;
                    const DWORD k = r * kTileW + c + 1;
                    table[k] = q;
                    // Every pixel keeps its exact colour; the transparent colour maps
                    // to entry 0 so that it stays transparent.
                    const bool isTrans = transparent && q.rgbRed == trans.rgbRed && q.rgbGreen == trans.rgbGreen &&
                                         q.rgbBlue == trans.rgbBlue;
                    indices[r * tw + c] = static_cast<BYTE>(isTrans ? 0 : k);
                }
            }
            WriteControl(out, disposal_, transparent ? 0 : -1, info.frameDelay);
            WriteDescriptor(out, tx, ty, tw, th, 0x87);
            for (int i = 0; i < 256; ++i) {
                out.Put(table[i].rgbRed);
                out.Put(table[i].rgbGreen);
                out.Put(table[i].rgbBlue);
            }
            Pixels px{tw, th, [&indices, tw](DWORD y) -> const BYTE* { return indices + y * tw; }};
            WriteCodeStream(*st, info.encodeOption, 8, px);
        }
    }
    return FinishFile(*st, stream, comment_, this);
}

bool GifImage::Encode(ByteStream* stream, Image** images, int count, bool localColorMaps) {
    if (stream == nullptr) {
        SetError("invalid file pointer");
        return false;
    }
    if (images == nullptr || count <= 0) {
        SetError("multipage GIF, no images!");
        return false;
    }
    DWORD screenW = 0;
    DWORD screenH = 0;
    for (int i = 0; i < count; ++i) {
        Image* img = images[i];
        if (img == nullptr || !img->IsValid()) {
            SetError("Bad image pointer");
            return false;
        }
        if (img->GetBpp() > 8) {
            SetError("GIF animation frames must be palette images");
            return false;
        }
        LONG x = 0, y = 0;
        img->GetOffset(&x, &y);
        if (x < 0 || y < 0 || static_cast<uint64_t>(x) + img->GetWidth() > 0xFFFF ||
            static_cast<uint64_t>(y) + img->GetHeight() > 0xFFFF) {
            SetError("Image too large for GIF");
            return false;
        }
        // The screen covers every frame, so that none falls outside it.
        if (static_cast<DWORD>(x) + img->GetWidth() > screenW) screenW = static_cast<DWORD>(x) + img->GetWidth();
        if (static_cast<DWORD>(y) + img->GetHeight() > screenH) screenH = static_cast<DWORD>(y) + img->GetHeight();
    }
    std::unique_ptr<EncoderState> st(new (std::nothrow) EncoderState(stream));
    if (!st) {
        SetError("Can't allocate memory");
        return false;
    }
    Output& out = st->out;
    const Image& firstImage = *images[0];
    WriteScreen(out, screenW, screenH, TableDepthFlags(firstImage.GetBpp()));
    WriteTable(out, firstImage);
    if (loops_ != 1) {
        out.Put(static_cast<BYTE>(0x21));
        out.Put(static_cast<BYTE>(0xFF));
        out.Put(static_cast<BYTE>(11));
        out.Put("NETSCAPE2.0", 11);
        out.Put(static_cast<BYTE>(3));
        out.Put(static_cast<BYTE>(1));
        out.Word(static_cast<DWORD>(loops_ - 1 < 0 ? 0 : (loops_ - 1) & 0xFFFF));
        out.Put(static_cast<BYTE>(0));
    }
    for (int i = 0; i < count; ++i) {
        const Image& img = *images[i];
        LONG x = 0, y = 0;
        img.GetOffset(&x, &y);
        WriteControl(out, disposal_, img.GetTransIndex(), img.GetFrameDelay());
        const WORD bpp = img.GetBpp();
        if (localColorMaps) {
            WriteDescriptor(out, static_cast<DWORD>(x), static_cast<DWORD>(y), img.GetWidth(), img.GetHeight(),
                            static_cast<BYTE>(0x80 | (bpp - 1)));
            WriteTable(out, img);
        } else {
            WriteDescriptor(out, static_cast<DWORD>(x), static_cast<DWORD>(y), img.GetWidth(), img.GetHeight(), 0);
        }
        WriteCodeStream(*st, info.encodeOption, bpp < 2 ? 2 : bpp, PaletteRows(img, st->row));
    }
    return FinishFile(*st, stream, comment_, this);
}
