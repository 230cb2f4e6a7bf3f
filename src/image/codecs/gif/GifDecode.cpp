// GifImage::Decode: the GIF reader.
//
// Two walks over the blocks: the first counts the frames (and notes how many
// code-stream bytes each one has, which bounds the pixels it can fill), the
// second decodes frames up to the requested one. Every count and rectangle
// read from the file is checked before it is used: frames outside the
// logical screen are skipped, a frame whose size its data cannot fill is
// refused before it is allocated, and the code stream decoder never writes
// past its tables or the frame.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/codecs/gif/GifImage.h"
#include "image/io/StreamReader.h"

namespace {

const size_t kInputBufferSize = 16384;
const int kMaxCodes = 4096;

// One 12-bit code stands for at most 4096 pixels, so a frame's code stream
// of n bytes fills at most n * 8 / 12 * 4096 pixels (a little less: the
// first codes after a clear are shorter strings). A frame declaring more is
// not allocated.
const uint64_t kMaxPixelsPerByte = 2731;
const uint64_t kPixelSlack = 4096;
// A composed screen may be larger than its frames: up to 4 megapixels are
// allowed whatever the data, more only as far as the data could fill.
const uint64_t kScreenSlack = static_cast<uint64_t>(1) << 22;

// Skips data sub-blocks up to and including the zero terminator, adding
// their lengths to *total. False when the data ends first.
bool SkipSubBlocks(StreamReader& in, uint64_t* total = nullptr) {
    for (;;) {
        const int len = in.Byte();
        if (len < 0) return false;
        if (len == 0) return true;
        if (total != nullptr) *total += static_cast<uint64_t>(len);
        if (!in.Pass(static_cast<size_t>(len))) return false;
    }
}

// Reads one data sub-block into block (256 bytes): its length, 0 for the
// terminator, -1 when the data ends.
int SubBlock(StreamReader& in, BYTE* block) {
    const int len = in.Byte();
    if (len <= 0) return len;
    return in.Read(block, static_cast<size_t>(len)) ? len : -1;
}

// The codes of one frame, least significant bit first, across its data
// sub-blocks.
class CodeReader {
public:
    explicit CodeReader(StreamReader& in) : in_(in) {}

    // Next code of `width` bits; -1 when the code stream (or the file) ends.
    int Next(int width) {
        while (bits_ < width) {
            if (left_ == 0) {
                if (ended_) return -1;
                const int len = in_.Byte();
                if (len <= 0) {
                    ended_ = true;
                    terminated_ = len == 0;
                    return -1;
                }
                left_ = len;
            }
            const int b = in_.Byte();
            if (b < 0) {
                ended_ = true;
                left_ = 0;
                return -1;
            }
            --left_;
            acc_ |= static_cast<uint32_t>(b) << bits_;
            bits_ += 8;
        }
        const int code = static_cast<int>(acc_ & ((1u << width) - 1));
        acc_ >>= width;
        bits_ -= width;
        return code;
    }

    // Moves past whatever is left of the code stream, terminator included.
    void Finish() {
        if (ended_) return;
        if (in_.Pass(static_cast<size_t>(left_))) SkipSubBlocks(in_);
        left_ = 0;
        ended_ = true;
    }

private:
    StreamReader& in_;
    uint32_t acc_ = 0;
    int bits_ = 0;
    int left_ = 0;
    bool ended_ = false;
    bool terminated_ = false;
};

// Writes a frame's pixels, top row first, in interlaced order when asked.
class RowWriter {
public:
    RowWriter(Image& image, bool interlaced, BYTE* line)
        : image_(image),
          width_(image.GetWidth()),
          height_(image.GetHeight()),
          bpp_(image.GetBpp()),
          interlaced_(interlaced),
          line_(line) {
        Target();
    }

    bool Done() const { return row_ >= height_; }

    void Put(const BYTE* p, size_t n) {
        while (n > 0 && row_ < height_) {
            size_t k = width_ - x_;
            if (k > n) k = n;
            std::memcpy(target_ + x_, p, k);
            x_ += static_cast<DWORD>(k);
            p += k;
            n -= k;
            if (x_ == width_) NextRow();
        }
    }

private:
    // 8-bit rows are written in place; 1- and 4-bit rows are packed from the
    // line buffer when complete.
    void Target() {
        if (row_ >= height_) return;
        target_ = bpp_ == 8 ? image_.GetBits(height_ - 1 - row_) : line_;
    }

    void NextRow() {
        if (bpp_ != 8) Pack();
        x_ = 0;
        if (!interlaced_) {
            ++row_;
        } else {
            static const DWORD kStart[4] = {0, 4, 2, 1};
            static const DWORD kStep[4] = {8, 8, 4, 2};
            row_ += kStep[pass_];
            while (row_ >= height_ && pass_ < 3) {
                ++pass_;
                row_ = kStart[pass_];
            }
            if (row_ >= height_) row_ = height_;
        }
        Target();
    }

    void Pack() {
        BYTE* out = image_.GetBits(height_ - 1 - row_);
        const DWORD eff = image_.GetEffWidth();
        std::memset(out, 0, eff);
        if (bpp_ == 4) {
            for (DWORD x = 0; x < width_; ++x) out[x >> 1] |= static_cast<BYTE>((line_[x] & 0x0F) << ((x & 1) ? 0 : 4));
        } else {
            for (DWORD x = 0; x < width_; ++x) out[x >> 3] |= static_cast<BYTE>((line_[x] & 1) << (7 - (x & 7)));
        }
    }

    Image& image_;
    DWORD width_;
    DWORD height_;
    WORD bpp_;
    bool interlaced_;
    BYTE* line_;
    BYTE* target_ = nullptr;
    DWORD row_ = 0;
    DWORD x_ = 0;
    int pass_ = 0;
};

// Graphic control of the next frame.
struct FrameControl {
    bool present = false;
    bool transparent = false;
    int transIndex = 0;
    DWORD delay = 0;
    int disposal = 0;
};

struct Descriptor {
    DWORD left = 0;
    DWORD top = 0;
    DWORD width = 0;
    DWORD height = 0;
    BYTE flags = 0;
};

struct ScannedFrame {
    Descriptor desc;
    uint64_t dataBytes = 0;  // code-stream bytes found by the counting walk
};

// The reader's working set, kept off the stack.
struct GifReader {
    // Every byte of the file passes through one 16 KB buffer.
    explicit GifReader(ByteStream* stream) : in(stream, kInputBufferSize) {}
    StreamReader in;
    uint16_t prefix[kMaxCodes];
    BYTE suffix[kMaxCodes];
    BYTE stack[kMaxCodes + 2];
    BYTE block[256];
};

// Reads an extension after its introducer; false when it cannot be read.
bool ReadExtension(GifReader& r, FrameControl* ctl, char* comment, int* loops) {
    const int label = r.in.Byte();
    if (label < 0) return false;
    const int len = SubBlock(r.in, r.block);
    if (len < 0) return false;
    if (len == 0) return true;  // no data at all
    switch (label) {
    case 0xF9:
        if (len >= 4) {
            ctl->present = true;
            ctl->transparent = (r.block[0] & 1) != 0;
            ctl->transIndex = r.block[3];
            ctl->delay = static_cast<DWORD>(r.block[1] | (r.block[2] << 8));
            ctl->disposal = (r.block[0] >> 2) & 7;
        }
        break;
    case 0xFE:
        std::memcpy(comment, r.block, static_cast<size_t>(len));
        comment[len] = '\0';
        break;
    case 0xFF: {
        if (len != 11) return false;
        const int n = SubBlock(r.in, r.block);
        if (n < 0) return false;
        if (n == 0) return true;  // that was the terminator
        if (n > 2) *loops = r.block[1] | (r.block[2] << 8);
        break;
    }
    default: break;
    }
    return SkipSubBlocks(r.in);
}

bool ReadDescriptor(StreamReader& in, Descriptor* d) {
    BYTE b[9];
    if (!in.Read(b, sizeof(b))) return false;
    d->left = static_cast<DWORD>(b[0] | (b[1] << 8));
    d->top = static_cast<DWORD>(b[2] | (b[3] << 8));
    d->width = static_cast<DWORD>(b[4] | (b[5] << 8));
    d->height = static_cast<DWORD>(b[6] | (b[7] << 8));
    d->flags = b[8];
    return true;
}

bool ReadTable(StreamReader& in, int count, tag_TabCol* table) {
    BYTE raw[256 * 3];
    if (!in.Read(raw, static_cast<size_t>(count) * 3)) return false;
    table->count = count;
    for (int i = 0; i < count; ++i) {
        table->colors[i].r = raw[i * 3];
        table->colors[i].g = raw[i * 3 + 1];
        table->colors[i].b = raw[i * 3 + 2];
    }
    return true;
}

enum class LzwResult { kOk, kBadCodeSize };

// Decodes one code stream into the frame. A damaged stream ends the frame
// early: what was decoded stays, the rest keeps index 0.
LzwResult DecodeCodeStream(GifReader& r, int minSize, Image& frame, bool interlaced, BYTE* line) {
    CodeReader codes(r.in);
    if (minSize < 2 || minSize > 9) {
        codes.Finish();
        return LzwResult::kBadCodeSize;
    }
    RowWriter out(frame, interlaced, line);
    const int clear = 1 << minSize;
    const int eoi = clear + 1;
    for (int i = 0; i < clear; ++i) {
        r.prefix[i] = 0;
        r.suffix[i] = static_cast<BYTE>(i);
    }
    int avail = clear + 2;
    int width = minSize + 1;
    int prev = -1;
    BYTE first = 0;
    BYTE* const top = r.stack + sizeof(r.stack);

    while (!out.Done()) {
        const int code = codes.Next(width);
        if (code < 0) break;
        if (code == clear) {
            avail = clear + 2;
            width = minSize + 1;
            prev = -1;
            continue;
        }
        if (code == eoi) break;
        if (prev < 0) {
            if (code >= clear) break;  // nothing defined yet
            first = r.suffix[code];
            out.Put(&first, 1);
            prev = code;
            continue;
        }
        BYTE* p = top;
        int cur = code;
        if (code >= avail) {
            if (code > avail) break;  // not a code the table can have
            *--p = first;             // the string of prev, plus its first pixel
            cur = prev;
        }
        // Each entry's prefix is a smaller code, so the walk ends within the
        // table's size and the stack cannot overflow.
        while (cur >= clear) {
            *--p = r.suffix[cur];
            cur = r.prefix[cur];
        }
        *--p = r.suffix[cur];
        first = *p;
        out.Put(p, static_cast<size_t>(top - p));
        if (avail < kMaxCodes) {
            r.prefix[avail] = static_cast<uint16_t>(prev);
            r.suffix[avail] = first;
            ++avail;
            if (avail == (1 << width) && width < 12) ++width;
        }
        prev = code;
    }
    codes.Finish();
    return LzwResult::kOk;
}

bool SameColors(const Image& a, const Image& b, int count) {
    if (a.GetBpp() != b.GetBpp()) return false;
    const RGBQUAD* pa = a.GetPalette();
    const RGBQUAD* pb = b.GetPalette();
    if (pa == nullptr || pb == nullptr) return false;
    if (static_cast<DWORD>(count) > a.GetNumColors() || static_cast<DWORD>(count) > b.GetNumColors()) return false;
    for (int i = 0; i < count; ++i) {
        if (pa[i].rgbRed != pb[i].rgbRed || pa[i].rgbGreen != pb[i].rgbGreen || pa[i].rgbBlue != pb[i].rgbBlue)
            return false;
    }
    return true;
}

// Palette indices of row `row` (storage order) of a palette image.
void UnpackRow(const Image& image, DWORD row, BYTE* out) {
    const BYTE* src = image.GetBits(row);
    const DWORD w = image.GetWidth();
    switch (image.GetBpp()) {
    case 8: std::memcpy(out, src, w); break;
    case 4:
        for (DWORD x = 0; x < w; ++x) out[x] = static_cast<BYTE>((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
        break;
    default:
        for (DWORD x = 0; x < w; ++x) out[x] = static_cast<BYTE>((src[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    }
}

// Visits the pixels of `frame` (placed at fx, fy in screen coordinates,
// rows counted from the top) that fall inside a picture at px, py of size
// pw x ph and are not transparent: fn(pictureRowFromTop, pictureX, index).
template <typename Fn>
void ForEachOpaque(const Image& frame, LONG fx, LONG fy, LONG px, LONG py, LONG pw, LONG ph, int transIndex,
                   std::vector<BYTE>& line, Fn fn) {
    const LONG fw = static_cast<LONG>(frame.GetWidth());
    const LONG fh = static_cast<LONG>(frame.GetHeight());
    const LONG dx = fx - px;
    const LONG dy = fy - py;
    LONG x0 = dx < 0 ? -dx : 0;
    LONG x1 = fw;
    if (dx + x1 > pw) x1 = pw - dx;
    if (x0 >= x1) return;
    for (LONG r = 0; r < fh; ++r) {
        const LONG pr = dy + r;
        if (pr < 0 || pr >= ph) continue;
        UnpackRow(frame, static_cast<DWORD>(fh - 1 - r), line.data());
        for (LONG x = x0; x < x1; ++x) {
            const BYTE index = line[static_cast<size_t>(x)];
            if (transIndex >= 0 && index == transIndex) continue;
            fn(pr, dx + x, index);
        }
    }
}

void PutColor(Image& picture, LONG rowFromTop, LONG x, RGBQUAD c) {
    BYTE* p = picture.GetBits(picture.GetHeight() - 1 - static_cast<DWORD>(rowFromTop)) + x * 3;
    p[0] = c.rgbBlue;
    p[1] = c.rgbGreen;
    p[2] = c.rgbRed;
}

}  // namespace

bool GifImage::Decode(ByteStream* stream) {
    if (stream == nullptr) {
        SetError("Not a GIF");
        return false;
    }
    std::unique_ptr<GifReader> reader(new (std::nothrow) GifReader(stream));
    if (!reader) {
        SetError("Can't allocate memory");
        return false;
    }
    GifReader& r = *reader;
    const long start = stream->Tell();

    // 1. Screen descriptor and global table.
    BYTE head[13];
    if (start < 0 || !r.in.Read(head, sizeof(head)) || std::memcmp(head, "GIF8", 4) != 0) {
        SetError("Not a GIF");
        return false;
    }
    const DWORD screenWidth = static_cast<DWORD>(head[6] | (head[7] << 8));
    const DWORD screenHeight = static_cast<DWORD>(head[8] | (head[9] << 8));
    tag_TabCol global;
    global.count = 0;
    if ((head[10] & 0x80) != 0 && !ReadTable(r.in, 2 << (head[10] & 7), &global)) {
        SetError("GIF: file too short");
        return false;
    }
    const long body = start + 13 + global.count * 3;

    // 2. Count the frames. Extensions are read on the way, so that a comment or
    // loop count after the last frame is known; per-frame controls are not
    // carried into the second walk.
    std::vector<ScannedFrame> scanned;
    {
        FrameControl ctl;
        for (;;) {
            const int intro = r.in.Byte();
            if (intro == 0x21) {
                if (!ReadExtension(r, &ctl, comment_, &loops_)) break;
                continue;
            }
            if (intro != 0x2C) break;  // trailer, end of data or garbage
            ScannedFrame f;
            if (!ReadDescriptor(r.in, &f.desc)) break;
            if ((f.desc.flags & 0x80) != 0 && !r.in.Pass(static_cast<size_t>(3) << ((f.desc.flags & 7) + 1))) break;
            if (r.in.Byte() < 0) break;  // code size
            const bool complete = SkipSubBlocks(r.in, &f.dataBytes);
            scanned.push_back(f);
            if (!complete) break;
        }
    }
    const LONG numFrames = static_cast<LONG>(scanned.size());
    info.numFrames = numFrames;
    const LONG target = info.frame;
    if (target < 0 || target >= numFrames) {
        SetError("GIF: frame not present");
        return false;
    }

    // 8. Files without a global table whose first frame does not cover the
    // screen (true-colour tiles, for instance) are composed into one picture.
    const bool composeAll =
        global.count == 0 && (scanned[0].desc.width < screenWidth || scanned[0].desc.height < screenHeight);

    if (!r.in.SeekTo(body)) {
        SetError("GIF: seek failed");
        return false;
    }

    Image picture;  // the running picture (or the canvas when composing all)
    std::vector<BYTE> coverage;
    if (composeAll) {
        const uint64_t screenPixels = static_cast<uint64_t>(screenWidth) * screenHeight;
        uint64_t allData = 0;
        for (const ScannedFrame& f : scanned) allData += f.dataBytes;
        picture.InheritInfo(*this);
        if (screenPixels > allData * kMaxPixelsPerByte + kScreenSlack ||
            picture.Create(screenWidth, screenHeight, 24, 2) == nullptr) {
            SetError("Can't allocate memory");
            return false;
        }
        coverage.assign(static_cast<size_t>(screenPixels), 0);
    }
    bool pictureValid = composeAll;
    bool targetSkipped = false;
    bool lastTransparent = false;
    RGBQUAD lastTransColor = {0, 0, 0, 0};
    int previousDisposal = 0;
    int deliveredDisposal = 0;
    LONG index = 0;
    FrameControl ctl;
    std::vector<BYTE> line;
    char scratchComment[256];
    int scratchLoops = 0;

    // 3. Second walk.
    for (;;) {
        const int intro = r.in.Byte();
        if (intro == 0x21) {
            if (!ReadExtension(r, &ctl, scratchComment, &scratchLoops)) break;
            continue;
        }
        if (intro != 0x2C) break;
        if (index >= numFrames) break;

        // 5. Image descriptor and its table.
        Descriptor d;
        if (!ReadDescriptor(r.in, &d)) break;
        tag_TabCol local;
        local.count = 0;
        if ((d.flags & 0x80) != 0 && !ReadTable(r.in, 2 << (d.flags & 7), &local)) break;
        const tag_TabCol& table = local.count != 0 ? local : global;
        const int minSize = r.in.Byte();
        if (minSize < 0) break;

        const bool inside =
            d.width > 0 && d.height > 0 && d.left + d.width <= screenWidth && d.top + d.height <= screenHeight;
        if (!inside) {
            CodeReader(r.in).Finish();
            if (index == target && !composeAll) targetSkipped = true;
        } else {
            const uint64_t pixels = static_cast<uint64_t>(d.width) * d.height;
            if (pixels > scanned[static_cast<size_t>(index)].dataBytes * kMaxPixelsPerByte + kPixelSlack) {
                SetError("GIF: image data too short");
                return false;
            }
            const int count = table.count;
            const DWORD depth = count == 0 ? 8 : count <= 2 ? 1 : count <= 16 ? 4 : 8;
            Image frame;
            frame.InheritInfo(*this);
            if (frame.Create(d.width, d.height, depth, 2) == nullptr) {
                SetError("Can't allocate memory");
                return false;
            }
            RGBQUAD* pal = frame.GetPalette();
            const DWORD colors = frame.GetNumColors();
            for (DWORD i = 0; i < colors; ++i) {
                if (count == 0) {
                    pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
                } else if (i < static_cast<DWORD>(count)) {
                    pal[i].rgbRed = table.colors[i].r;
                    pal[i].rgbGreen = table.colors[i].g;
                    pal[i].rgbBlue = table.colors[i].b;
                } else if (ctl.transparent) {
                    pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = 255;
                }
                pal[i].rgbReserved = 0;
            }
            line.resize(d.width);
            if (DecodeCodeStream(r, minSize, frame, (d.flags & 0x40) != 0, line.data()) != LzwResult::kOk) {
                SetError("GIF: bad LZW code size");
                return false;
            }
            const int transIndex = ctl.transparent ? ctl.transIndex : -1;
            frame.SetTransIndex(transIndex);
            frame.SetFrameDelay(ctl.delay);
            frame.SetOffset(static_cast<LONG>(d.left), static_cast<LONG>(d.top));
            const RGBQUAD* fpal = frame.GetPalette();

            if (composeAll) {
                BYTE* cover = coverage.data();
                ForEachOpaque(frame, static_cast<LONG>(d.left), static_cast<LONG>(d.top), 0, 0,
                              static_cast<LONG>(screenWidth), static_cast<LONG>(screenHeight), transIndex, line,
                              [&](LONG row, LONG x, BYTE i) {
                                  PutColor(picture, row, x, fpal[i]);
                                  cover[static_cast<size_t>(row) * screenWidth + static_cast<size_t>(x)] = 1;
                              });
                if (ctl.present) {
                    lastTransparent = ctl.transparent;
                    if (ctl.transparent) lastTransColor = frame.GetPaletteColor(static_cast<BYTE>(ctl.transIndex));
                }
            } else if (pictureValid && previousDisposal == 1) {
                // 7. The previous frame stays in place: lay this one over it.
                LONG px = 0, py = 0;
                picture.GetOffset(&px, &py);
                const LONG pw = static_cast<LONG>(picture.GetWidth());
                const LONG ph = static_cast<LONG>(picture.GetHeight());
                if (picture.GetBpp() <= 8 && SameColors(picture, frame, count == 0 ? 256 : count)) {
                    ForEachOpaque(frame, static_cast<LONG>(d.left), static_cast<LONG>(d.top), px, py, pw, ph,
                                  transIndex, line,
                                  [&](LONG row, LONG x, BYTE i) { picture.SetPixelIndex(x, ph - 1 - row, i); });
                } else {
                    if (picture.GetBpp() <= 8) {
                        // Different colours: the composite becomes true colour.
                        Image rgb;
                        rgb.InheritInfo(picture);
                        if (rgb.Create(picture.GetWidth(), picture.GetHeight(), 24, 2) == nullptr) {
                            SetError("Can't allocate memory");
                            return false;
                        }
                        for (LONG y = 0; y < ph; ++y)
                            for (LONG x = 0; x < pw; ++x) PutColor(rgb, ph - 1 - y, x, picture.GetPixelColor(x, y));
                        if (picture.IsTransparent()) {
                            rgb.SetTransColor(picture.GetTransColor());
                            rgb.SetTransIndex(0);
                        }
                        picture.Adopt(rgb);
                    }
                    ForEachOpaque(frame, static_cast<LONG>(d.left), static_cast<LONG>(d.top), px, py, pw, ph,
                                  transIndex, line,
                                  [&](LONG row, LONG x, BYTE i) { PutColor(picture, row, x, fpal[i]); });
                }
                picture.SetFrameDelay(ctl.delay);
            } else {
                picture.Adopt(frame);
                pictureValid = true;
            }
            previousDisposal = ctl.disposal;
            deliveredDisposal = ctl.disposal;
        }
        ctl = FrameControl();
        ++index;
        if (!composeAll && index > target) break;
    }

    if (!composeAll && index <= target) {
        SetError("GIF: frame not present");
        return false;
    }
    disposal_ = deliveredDisposal;

    if (composeAll) {
        if (lastTransparent) {
            // Where no frame put a pixel the picture shows the transparent colour.
            const DWORD w = picture.GetWidth();
            for (DWORD y = 0; y < picture.GetHeight(); ++y)
                for (DWORD x = 0; x < w; ++x)
                    if (coverage[static_cast<size_t>(y) * w + x] == 0)
                        PutColor(picture, static_cast<LONG>(y), static_cast<LONG>(x), lastTransColor);
            picture.SetTransColor(lastTransColor);
            picture.SetTransIndex(0);
        } else {
            picture.SetTransIndex(-1);
        }
        picture.SetOffset(0, 0);
    } else if (targetSkipped) {
        // The requested frame lies outside the screen: nothing to show.
        picture.Destroy();
    }
    picture.SetNumFrames(numFrames);
    picture.SetFrame(target);
    if (!picture.IsValid()) {
        // Keep this image's settings but no content.
        Destroy();
        info.numFrames = numFrames;
        return true;
    }
    Adopt(picture);
    return true;
}
