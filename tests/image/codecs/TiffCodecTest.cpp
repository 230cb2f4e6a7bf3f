// TIFF reader and writer: files made by Pillow, ImageMagick and libtiff's
// tools against Pillow's (or ImageMagick's) decoding, pages, tiles, strips,
// colour models, the orientation tag, failures, and the writer's choices.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LibCodecTestSupport.h"
#include "image/io/ByteStream.h"
#include "image/core/Image.h"
#include "image/codecs/TiffImage.h"

using namespace codectest;

namespace {

// Decodes one page of an in-memory TIFF into out. The input is copied into a local buffer, and the
// stream is built over that copy. An empty vector has no data pointer to hand over, so the stream
// gets nullptr and is opened explicitly instead. The page is chosen with SetFrame before Decode
// runs.
bool DecodeTiff(const std::vector<BYTE>& bytes, TiffImage* out, LONG frame = 0) {
    std::vector<BYTE> copy(bytes);
    MemoryStream stream(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()));
    if (copy.empty()) stream.Open();
    out->SetFrame(frame);
    return out->Decode(&stream);
}

// Encodes image through a fresh TiffImage that receives the picture by Ghost. When encoding fails,
// the writer's message is copied onto the source image, so callers read the fault from the image
// they passed in (QualityAndFailures checks gray.GetLastError() this way).
std::vector<BYTE> EncodeTiff(Image& image, bool* ok) {
    TiffImage writer;
    writer.Ghost(image);
    std::vector<BYTE> bytes = EncodeToBytes([&](ByteStream* s) { return writer.Encode(s); }, ok);
    if (!*ok) image.SetError(writer.GetLastError());
    return bytes;
}

// Hand-made little-endian TIFF files: the data first (from offset 8), then
// one directory whose long arrays follow it.
struct TiffEntry {
    // Tag number as written into the directory entry, for example 256 for image width.
    uint16_t tag;
    // Any type other than 3 is packed as four bytes per value, so only SHORT and LONG are
    // meaningful here.
    uint16_t type;  // 3 SHORT, 4 LONG
    // The entry's count field is the number of values, not the number of bytes.
    std::vector<uint32_t> values;
};

// Layout: the "II" byte order mark, 42, and the directory offset, then data from offset 8, the
// directory, and any long arrays. Worked example with 3072 data bytes and 9 entries: the directory
// sits at 3080, and the overflow area starts at 3080 + 2 + 9*12 + 4 = 3194. Entries are written in
// the order given, with no sorting.
std::vector<BYTE> BuildTiff(std::vector<TiffEntry> entries, const std::vector<BYTE>& data) {
    std::vector<BYTE> t(8 + data.size(), 0);
    t[0] = t[1] = 'I';
    t[2] = 42;
    std::copy(data.begin(), data.end(), t.begin() + 8);
    // A data block of odd length gets one zero byte, so the directory starts on an even offset.
    if (t.size() & 1) t.push_back(0);
    const uint32_t ifd = static_cast<uint32_t>(t.size());
    // The four-byte directory offset at bytes 4..7 is written low byte first, to match the "II"
    // order.
    for (int i = 0; i < 4; ++i) t[4 + i] = BYTE(ifd >> (8 * i));
    auto put16 = [](std::vector<BYTE>& v, unsigned x) {
        v.push_back(BYTE(x));
        v.push_back(BYTE(x >> 8));
    };
    auto put32 = [](std::vector<BYTE>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(BYTE(x >> (8 * i)));
    };
    std::vector<BYTE> extra;
    // The overflow area begins after the 2-byte count, 12 bytes per entry, and the 4-byte
    // next-directory offset. Every out-of-line offset below is measured from here.
    const uint32_t extraStart = ifd + 2 + static_cast<uint32_t>(entries.size()) * 12 + 4;
    put16(t, static_cast<unsigned>(entries.size()));
    for (const TiffEntry& e : entries) {
        put16(t, e.tag);
        put16(t, e.type);
        put32(t, static_cast<uint32_t>(e.values.size()));
        // Size of the packed values: two bytes each for SHORT, four for everything else. Three
        // SHORTs (6 bytes) or two LONGs (8 bytes) already spill into the overflow area.
        const size_t bytes = e.values.size() * (e.type == 3 ? 2 : 4);
        std::vector<BYTE> packed;
        for (uint32_t v : e.values) e.type == 3 ? put16(packed, v) : put32(packed, v);
        // Values fitting in four bytes sit inside the entry itself, left-aligned and padded with
        // zeros to fill the field.
        if (bytes <= 4) {
            packed.resize(4, 0);
            t.insert(t.end(), packed.begin(), packed.end());
        } else {
            // Larger arrays are appended to extra. The entry holds their absolute file offset,
            // which is the running size of extra added to extraStart.
            put32(t, extraStart + static_cast<uint32_t>(extra.size()));
            extra.insert(extra.end(), packed.begin(), packed.end());
        }
    }
    // A next-directory offset of zero ends the chain, so every built file has exactly one page.
    put32(t, 0);
    t.insert(t.end(), extra.begin(), extra.end());
    return t;
}

// A single-strip gray (or other one-sample) file.
std::vector<BYTE> HandMadeTiff(uint32_t width, uint32_t height, uint16_t compression, const std::vector<BYTE>& data,
                               uint16_t photometric = 1, uint16_t bits = 8) {
    // Tags 256/257 give width and height, 258 bits, 259 compression, and 262 photometric.
    // StripOffsets (273) points at offset 8, where BuildTiff places the data. RowsPerStrip (278)
    // equals the height, so the whole picture is one strip. Its byte count (279) is the size of
    // data, whatever the other tags claim.
    return BuildTiff({{256, 4, {width}},
                      {257, 4, {height}},
                      {258, 3, {bits}},
                      {259, 3, {compression}},
                      {262, 3, {photometric}},
                      {273, 4, {8}},
                      {278, 4, {height}},
                      {279, 4, {static_cast<uint32_t>(data.size())}}},
                     data);
}

// Tags of a written file, read back with libtiff itself.
struct WrittenTags {
    // predictor starts at 1 and subfile at 99 because TIFFGetField leaves the variable alone when
    // the tag is absent. A missing predictor therefore compares as "none", and 99 marks a missing
    // subfile type apart from a written 0.
    uint16_t compression = 0, photometric = 0, predictor = 1, bps = 0, spp = 0, subfile = 99;
    uint16_t pageNumber = 0, pageTotal = 0;
    uint32_t rowsPerStrip = 0;
    float xres = 0, yres = 0;
    std::string pageName;
};

// Writes the bytes to tags.tif in dir, reopens the file with libtiff, and reads the fields of
// directory page. The file name is the same on every call, so each call overwrites the last. If
// libtiff cannot open the file, every field keeps its default.
WrittenTags ReadTags(const TempDir& dir, const std::vector<BYTE>& bytes, int page = 0) {
    const std::string file = dir.File("tags.tif");
    WriteFile(file, bytes);
    WrittenTags w;
    // Silences libtiff's warnings for this and later libtiff calls in the process.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (tif == nullptr) return w;
    TIFFSetDirectory(tif, static_cast<tdir_t>(page));
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &w.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &w.photometric);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &w.predictor);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &w.bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &w.spp);
    // SubfileType is read into a 32-bit variable and narrowed only when present, so the 99 default
    // survives an absent tag.
    uint32_t subfile = 99;
    if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile)) w.subfile = static_cast<uint16_t>(subfile);
    // PageNumber is a pair of SHORTs, so libtiff fills two pointers: the page index and the total.
    TIFFGetField(tif, TIFFTAG_PAGENUMBER, &w.pageNumber, &w.pageTotal);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &w.rowsPerStrip);
    // libtiff reports the resolution rationals as float, matching the float fields.
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &w.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &w.yres);
    const char* name = nullptr;
    // The name pointer belongs to libtiff and is copied into a std::string before TIFFClose
    // releases it.
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) w.pageName = name;
    TIFFClose(tif);
    return w;
}

}  // namespace

// ---------------------------------------------------------------------------
// Files made by other programs

#if !defined(_WIN32)  // the peer programs are Linux programs; the native build runs these comparisons
class TiffIndependent : public IndependentSuite<TiffIndependent> {
protected:
    // The text handed to IndependentSuite names the three peer programs and the reference files
    // this suite relies on.
    TiffIndependent()
        : IndependentSuite(
              "Pillow (python3-pil), ImageMagick (imagemagick) or libtiff's tools (libtiff-tools) "
              "are missing, or the reference files could not be made") {}
    // Returns before creating dir_ when Pillow, ImageMagick, tiffcp or tiffset is missing, so
    // ready_ is not assigned in that case.
    static void SetUpTestSuite() {
        if (PillowPython().empty() || !HaveImageMagick() || !HaveTool("command -v tiffcp") ||
            !HaveTool("command -v tiffset"))
            return;
        dir_ = new TempDir("tiff");
        // The script uses sys and Image without importing them, so they come from kDumpFunction's
        // text. It draws 45x29 gradients in Pillow and derives variants: compressions, tiles,
        // planar, JPEG and multi-page with tiffcp, and low depths, 16 bits and Lab with
        // ImageMagick. It rewrites tag 262 (to 0) or 274 (orientation 1..8) with tiffset. Each
        // file then gets an .rgba dump decoded by Pillow, with 16-bit samples cut to their high
        // byte. lab.tif and rgba16.tif get no dump because they are checked against other
        // references.
        const std::string script = std::string(kDumpFunction) + R"PY(
import subprocess, shutil
d = sys.argv[1]
IM = sys.argv[2]
def f(name): return d + '/' + name
def sh(*a): subprocess.run(list(a), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
w, h = 45, 29
rgb = Image.new('RGB', (w, h))
rgb.putdata([((x * 5) % 256, (y * 9) % 256, (x * y) % 256) for y in range(h) for x in range(w)])
rgba = rgb.copy()
rgba.putalpha(Image.frombytes('L', (w, h), bytes((x * 7 + y * 3) % 256 for y in range(h) for x in range(w))))
rgb.save(f('rgb.tif'))
rgba.save(f('rgba.tif'))
gray = rgb.convert('L'); gray.save(f('gray.tif'))
mono = rgb.convert('1'); mono.save(f('mono.tif'))
rgb.quantize(200).save(f('p8.tif'))
rgb.convert('CMYK').save(f('cmyk.tif'))
rgba.convert('LA').save(f('la.tif'))
sh('tiffcp', '-c', 'lzw:2', f('rgb.tif'), f('rgb-lzw2.tif'))
sh('tiffcp', '-c', 'zip', f('rgba.tif'), f('rgba-zip.tif'))
sh('tiffcp', '-c', 'packbits', '-r', '3', f('gray.tif'), f('gray-packbits-strips3.tif'))
sh('tiffcp', '-t', '-w', '16', '-l', '16', f('rgb.tif'), f('rgb-tiled.tif'))
sh('tiffcp', '-t', '-w', '16', '-l', '32', f('rgba.tif'), f('rgba-tiled.tif'))
sh('tiffcp', '-t', '-w', '32', '-l', '16', f('mono.tif'), f('mono-tiled.tif'))
sh('tiffcp', '-t', '-w', '16', '-l', '16', f('p8.tif'), f('p8-tiled.tif'))
sh('tiffcp', '-c', 'g4', f('mono.tif'), f('mono-g4.tif'))
sh('tiffcp', '-c', 'g3', f('mono.tif'), f('mono-g3.tif'))
sh('tiffcp', '-p', 'separate', f('rgb.tif'), f('rgb-planar.tif'))
sh('tiffcp', '-c', 'jpeg', f('rgb.tif'), f('rgb-ycbcr-jpeg.tif'))
sh('tiffcp', '-c', 'jpeg:r', f('rgb.tif'), f('rgb-jpeg.tif'))
sh('tiffcp', '-t', '-w', '16', '-l', '16', '-c', 'jpeg', f('rgb.tif'), f('rgb-tiled-jpeg.tif'))
sh('tiffcp', f('rgb.tif'), f('gray.tif'), f('p8.tif'), f('mono.tif'), f('multi.tif'))
sh(IM, f('rgb.tif'), '-colors', '16', '-type', 'Palette', '-depth', '4', f('p4.tif'))
sh(IM, f('rgb.tif'), '-colors', '4', '-type', 'Palette', '-depth', '2', f('p2.tif'))
sh(IM, f('rgb.tif'), '-colorspace', 'Gray', '-depth', '2', f('gray2.tif'))
sh(IM, f('rgb.tif'), '-colorspace', 'Gray', '-depth', '4', f('gray4.tif'))
sh(IM, f('rgb.tif'), '-depth', '16', f('rgb16.tif'))
sh(IM, f('rgba.tif'), '-depth', '16', f('rgba16.tif'))
sh(IM, f('gray.tif'), '-depth', '16', f('gray16.tif'))
sh(IM, f('rgb.tif'), '-colorspace', 'Lab', f('lab.tif'))
for src, dst in [('gray.tif', 'gray-miniswhite.tif'), ('mono.tif', 'mono-miniswhite.tif')]:
    shutil.copy(f(src), f(dst))
    sh('tiffset', '-s', '262', '0', f(dst))
for n in range(1, 9):
    shutil.copy(f('rgb.tif'), f('o%d.tif' % n))
    sh('tiffset', '-s', '274', str(n), f('o%d.tif' % n))
for src, n in [('p8.tif', 6), ('mono.tif', 8), ('cmyk.tif', 5), ('rgba.tif', 7)]:
    dst = f(src.replace('.tif', '-o%d.tif' % n))
    shutil.copy(f(src), dst)
    sh('tiffset', '-s', '274', str(n), dst)

def reference(name, frame=0):
    im = Image.open(f(name))
    im.seek(frame)
    im.load()  # Pillow turns the picture by the orientation tag on loading
    if im.mode in ('I;16', 'I;16B', 'I;16L', 'I'):
        im = Image.frombytes('L', im.size, bytes(v >> 8 for v in im.getdata()))
    return im
import glob, os
for path in glob.glob(d + '/*.tif'):
    name = os.path.basename(path)
    if name in ('lab.tif', 'rgba16.tif'):
        continue
    dump(reference(name), path + '.rgba')
for i in range(4):
    dump(reference('multi.tif', i), f('multi.tif.%d.rgba' % i))
)PY";
        // The directory path and the ImageMagick command become sys.argv[1] and sys.argv[2] inside
        // the script.
        ready_ = RunPython(*dir_, script, dir_->Path() + " " + ImageMagick());
    }
};

// Each peer-made file must decode to the expected depth and alpha flag as a single frame, and its
// pixels must match Pillow's dump. Depths are widened or narrowed: 2-bit files come out at 4 bpp,
// 16-bit gray at 8, 16-bit RGB and CMYK at 24. The gray-with-alpha file yields 24 bpp plus an
// alpha plane.
TEST_F(TiffIndependent, DecodesLikePillow) {
    struct Case {
        const char* file;
        WORD bpp;
        bool alpha;
        // Tolerance handed to SamePixels; nonzero only for the CMYK and JPEG-compressed files.
        int tolerance;
    } const cases[] = {
        {"rgb.tif", 24, false, 0},
        {"rgba.tif", 24, true, 0},
        {"gray.tif", 8, false, 0},
        {"mono.tif", 1, false, 0},
        {"p8.tif", 8, false, 0},
        {"p4.tif", 4, false, 0},
        {"p2.tif", 4, false, 0},
        {"gray2.tif", 4, false, 0},
        {"gray4.tif", 4, false, 0},
        {"gray16.tif", 8, false, 0},
        {"rgb16.tif", 24, false, 0},
        {"la.tif", 24, true, 0},
        {"cmyk.tif", 24, false, 1},  // libtiff truncates, Pillow rounds
        {"rgb-lzw2.tif", 24, false, 0},
        {"rgba-zip.tif", 24, true, 0},
        {"gray-packbits-strips3.tif", 8, false, 0},
        {"rgb-tiled.tif", 24, false, 0},
        {"rgba-tiled.tif", 24, true, 0},
        {"mono-tiled.tif", 1, false, 0},
        {"p8-tiled.tif", 8, false, 0},
        {"mono-g4.tif", 1, false, 0},
        {"mono-g3.tif", 1, false, 0},
        {"rgb-planar.tif", 24, false, 0},
        {"rgb-ycbcr-jpeg.tif", 24, false, 2},
        {"rgb-jpeg.tif", 24, false, 2},
        {"rgb-tiled-jpeg.tif", 24, false, 2},
        {"gray-miniswhite.tif", 8, false, 0},
        {"mono-miniswhite.tif", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TiffImage image;
        ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File(c.file)), &image)) << image.GetLastError();
        Rgba expected;
        ASSERT_TRUE(LoadDump(dir_->File(std::string(c.file) + ".rgba"), &expected));
        EXPECT_EQ(image.GetBpp(), c.bpp);
        EXPECT_EQ(image.AlphaIsValid(), c.alpha);
        EXPECT_EQ(image.GetType(), 6u);
        EXPECT_EQ(image.GetNumFrames(), 1);
        // The last argument asks SamePixels to compare alpha only for the cases with an alpha
        // plane.
        EXPECT_TRUE(SamePixels(expected, ToRgba(image), c.tolerance, c.alpha));
    }
}

// With photometric 0 the reader keeps the stored indices and builds a reversed gray ramp, entry i
// being 255 - i (100 gives 155). For one bit, that means entry 0 is white and entry 1 black.
TEST_F(TiffIndependent, MinIsWhiteGetsAnInvertedRamp) {
    TiffImage gray, mono;
    ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File("gray-miniswhite.tif")), &gray));
    ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File("mono-miniswhite.tif")), &mono));
    EXPECT_EQ(gray.GetPaletteColor(0).rgbRed, 255);
    EXPECT_EQ(gray.GetPaletteColor(255).rgbRed, 0);
    EXPECT_EQ(gray.GetPaletteColor(100).rgbGreen, 155);
    EXPECT_EQ(mono.GetPaletteColor(0).rgbBlue, 255);
    EXPECT_EQ(mono.GetPaletteColor(1).rgbBlue, 0);
}

TEST_F(TiffIndependent, ColourModelsThroughTheRgbaReader) {
    // CIE L*a*b*: libtiff's conversion and ImageMagick's differ in their
    // white point handling; the picture must still be close.
    TiffImage lab;
    ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File("lab.tif")), &lab)) << lab.GetLastError();
    Rgba expected;
    ASSERT_TRUE(MagickDecode(*dir_, dir_->File("lab.tif"), "", &expected));
    EXPECT_EQ(lab.GetBpp(), 24);
    const Rgba actual = ToRgba(lab);
    // The size check comes before the loop, which indexes both pixel arrays by the same i.
    ASSERT_EQ(actual.px.size(), expected.px.size());
    double total = 0;
    for (size_t i = 0; i < actual.px.size(); i += 4)
        for (int c = 0; c < 3; ++c) total += std::abs(int(actual.px[i + c]) - int(expected.px[i + c]));
    // Mean absolute difference per colour sample, alpha skipped. For the 45x29 picture the divisor
    // is 1305 * 3 = 3915 samples.
    EXPECT_LT(total / (actual.px.size() / 4 * 3), 6.0);

    // 16-bit RGBA: samples reduced to their high byte, alpha into the plane.
    TiffImage rgba16;
    ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File("rgba16.tif")), &rgba16));
    // ImageMagick stores an 8-bit value v at 16 bits as v * 257, whose high byte is v again. So
    // the 8-bit rgba.tif dump is the exact reference, alpha included.
    ASSERT_TRUE(LoadDump(dir_->File("rgba.tif.rgba"), &expected));
    EXPECT_TRUE(SamePixels(expected, ToRgba(rgba16), 0, true));
}

TEST_F(TiffIndependent, EveryPageOfAFile) {
    const std::vector<BYTE> bytes = ReadFile(dir_->File("multi.tif"));
    // Page depths in tiffcp's input order: RGB, gray, 8-bit palette, then bilevel.
    const WORD depths[] = {24, 8, 8, 1};
    for (LONG frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        TiffImage image;
        ASSERT_TRUE(DecodeTiff(bytes, &image, frame)) << image.GetLastError();
        EXPECT_EQ(image.GetNumFrames(), 4);
        EXPECT_EQ(image.GetFrame(), frame);
        EXPECT_EQ(image.GetBpp(), depths[frame]);
        Rgba expected;
        ASSERT_TRUE(LoadDump(dir_->File("multi.tif." + std::to_string(frame) + ".rgba"), &expected));
        EXPECT_TRUE(SamePixels(expected, ToRgba(image), 0, false));
    }
    // 4 is one past the last page; negative and far-off indices fail the same way, with the same
    // message.
    for (LONG frame : {4, -1, 100}) {
        TiffImage image;
        EXPECT_FALSE(DecodeTiff(bytes, &image, frame));
        EXPECT_STREQ(image.GetLastError(), "Error: page not present in TIFF file");
    }
}

// The orientation tag turns the picture as the TIFF standard defines it
// (6: row 0 on the right, so a quarter turn clockwise; 8: counter-clockwise).
// Pillow (which applies the tag on loading) and ImageMagick's -auto-orient
// are the referees; both must agree with the reader.
TEST_F(TiffIndependent, OrientationTagTurnsThePicture) {
    // All eight orientation values on RGB, plus quarter turns and flips on palette, bilevel, CMYK
    // and RGBA data.
    const char* files[] = {"o1.tif", "o2.tif", "o3.tif",    "o4.tif",      "o5.tif",      "o6.tif",
                           "o7.tif", "o8.tif", "p8-o6.tif", "mono-o8.tif", "cmyk-o5.tif", "rgba-o7.tif"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        TiffImage image;
        ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File(file)), &image)) << image.GetLastError();
        Rgba pillow, magick;
        ASSERT_TRUE(LoadDump(dir_->File(std::string(file) + ".rgba"), &pillow));
        ASSERT_TRUE(MagickDecode(*dir_, dir_->File(file), "-auto-orient", &magick));
        // rfind with position 0 is a starts-with test, so only cmyk-o5.tif gets the CMYK
        // tolerance.
        const bool cmyk = std::string(file).rfind("cmyk", 0) == 0;
        const bool alpha = image.AlphaIsValid();
        // The CMYK file keeps the tolerance of 1 it has in DecodesLikePillow; every other file
        // must match Pillow exactly.
        EXPECT_TRUE(SamePixels(pillow, ToRgba(image), cmyk ? 1 : 0, alpha));
        // ImageMagick rounds 16-bit colour-map values where Pillow and the
        // reader take the high byte.
        EXPECT_TRUE(SamePixels(magick, ToRgba(image), 1, alpha));
    }
    // The quarter turns exchange width and height.
    TiffImage turned;
    ASSERT_TRUE(DecodeTiff(ReadFile(dir_->File("o6.tif")), &turned));
    // Orientation 6 is a quarter turn, so the 45x29 source reads back as 29 wide and 45 high.
    EXPECT_EQ(turned.GetWidth(), 29u);
    EXPECT_EQ(turned.GetHeight(), 45u);
}
#endif  // !_WIN32

// ---------------------------------------------------------------------------
// Reader on hand-made files

TEST(TiffReader, ResolutionAndColormapWidth) {
    // Each case rewrites the same made.tif with libtiff: an 8x2 picture, 4 bits per pixel, with a
    // 16-entry colour map.
    TempDir dir("tiffres");
    const std::string file = dir.File("made.tif");
    TIFFSetWarningHandler(nullptr);
    struct Case {
        uint16_t unit;
        float x, y;
        LONG xDpi, yDpi;
        // With a scale of 1 every map value is 255 or less, so the 16-bit map holds 8-bit numbers
        // and the reader must still recover them.
        uint16_t mapScale;  // 1: an old 8-bit colour map, 257: 16-bit values
    } const cases[] = {
        {RESUNIT_INCH, 300, 150, 300, 150, 257},
        {RESUNIT_CENTIMETER, 118.11f, 28.35f, 300, 72, 1},
        {RESUNIT_NONE, 72, 72, 72, 72, 257},
    };
    // Centimetre case: 118.11 * 2.54 = 300.0 and 28.35 * 2.54 = 72.009, read back as 300 and 72
    // dpi. With no unit the raw values 72 pass through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit);
        TIFF* tif = TIFFOpen(file.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        uint16_t map[3][16];
        for (int i = 0; i < 16; ++i) {
            // The largest value is (255 - 0) * 257 = 65535, which still fits the uint16_t.
            map[0][i] = uint16_t(i * 16 * c.mapScale);
            map[1][i] = uint16_t((255 - i * 16) * c.mapScale);
            map[2][i] = uint16_t(i * 3 * c.mapScale);
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 4);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, c.unit);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(c.x));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(c.y));
        // Two 4-bit pixels per byte, high nibble first, give indices 0..7 along the row. Both rows
        // are identical, so pixel (3, 1) is 3 whichever row order the reader uses.
        BYTE row[4] = {0x01, 0x23, 0x45, 0x67};
        TIFFWriteScanline(tif, row, 0, 0);
        TIFFWriteScanline(tif, row, 1, 0);
        TIFFClose(tif);

        TiffImage image;
        ASSERT_TRUE(DecodeTiff(ReadFile(file), &image)) << image.GetLastError();
        EXPECT_EQ(image.GetXDPI(), c.xDpi);
        EXPECT_EQ(image.GetYDPI(), c.yDpi);
        ASSERT_EQ(image.GetBpp(), 4);
        EXPECT_EQ(image.GetPixelIndex(3, 1), 3);
        // Entry 5 is red 5*16 = 80, green 255 - 80 = 175, and blue 5*3 = 15. The 16-bit map holds
        // 80*257 and so on, and the reader must bring both map widths back to these 8-bit values.
        const RGBQUAD five = image.GetPaletteColor(5);
        EXPECT_EQ(five.rgbRed, 80);
        EXPECT_EQ(five.rgbGreen, 175);
        EXPECT_EQ(five.rgbBlue, 15);
    }
}

TEST(TiffReader, FileInsideALargerStream) {
    // Offsets inside a TIFF count from its first byte: a file written after
    // other data reads back from there.
    Image source(23, 11, 24);
    FillTestPattern(&source);
    // The source asks for LZW through its encode option, as CompressionAndLayoutByDepth shows that
    // option choosing the compression.
    source.SetEncodeOption(COMPRESSION_LZW);
    MemoryStream stream;
    ASSERT_TRUE(stream.Open());
    const std::vector<BYTE> junk(101, 0xAB);
    // 101 bytes of filler go in first, so the TIFF begins at an odd position in the stream.
    stream.Write(junk.data(), 1, junk.size());
    TiffImage writer;
    writer.Ghost(source);
    ASSERT_TRUE(writer.Encode(&stream)) << writer.GetLastError();
    // The stream is rewound only to the TIFF's first byte, not to 0, so the reader must treat that
    // position as offset zero.
    ASSERT_TRUE(stream.Seek(101, SEEK_SET));
    TiffImage back;
    ASSERT_TRUE(back.Decode(&stream)) << back.GetLastError();
    EXPECT_TRUE(SamePixels(ToRgba(source), ToRgba(back), 0, false));
}

TEST(TiffReader, FailuresNameTheFaultAndKeepThePicture) {
    // A 64x64 ramp of byte values that wraps every 256 pixels; good is its valid single-strip
    // file.
    std::vector<BYTE> pixels(64 * 64);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i);
    const std::vector<BYTE> good = HandMadeTiff(64, 64, 1, pixels);
    std::vector<BYTE> cutStrip = good;
    // cutStrip is good minus its last 1000 bytes.
    cutStrip.resize(cutStrip.size() - 1000);
    // 64 x 64 in four 32 x 32 tiles; the last one's offset lies past the end.
    const std::vector<BYTE> tiledCut = BuildTiff({{256, 4, {64}},
                                                  {257, 4, {64}},
                                                  {258, 3, {8}},
                                                  {259, 3, {1}},
                                                  {262, 3, {1}},
                                                  {322, 4, {32}},
                                                  {323, 4, {32}},
                                                  {324, 4, {8, 8 + 1024, 8 + 2048, 0x00FFFFF0}},
                                                  {325, 4, {1024, 1024, 1024, 1024}}},
                                                 std::vector<BYTE>(3 * 1024, 99));

    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        const char* message;
    } const cases[] = {
        {"empty", {}, "Error encountered while opening TIFF file"},
        {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}, "Error encountered while opening TIFF file"},
        {"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, "Error encountered while opening TIFF file"},
        {"huge size, little data", HandMadeTiff(40000, 30000, 1, std::vector<BYTE>(100)), "Corrupted TIFF file!"},
        {"huge size, PackBits", HandMadeTiff(40000, 30000, 32773, std::vector<BYTE>(1000)), "Corrupted TIFF file!"},
        {"tile past the end", tiledCut, "Corrupted tiled TIFF file!"},
    };
    // One TiffImage is reused for every case. Each failed decode must leave the pixel block from
    // good untouched and still set the expected message.
    TiffImage image;
    ASSERT_TRUE(DecodeTiff(good, &image));
    const std::vector<BYTE> before = BlockBytes(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeTiff(c.bytes, &image));
        EXPECT_STREQ(image.GetLastError(), c.message);
        EXPECT_EQ(BlockBytes(image), before);
    }
    // A strip cut short: libtiff's own message.
    EXPECT_FALSE(DecodeTiff(cutStrip, &image));
    EXPECT_NE(std::string(image.GetLastError()), "");
    EXPECT_EQ(BlockBytes(image), before);
    // A colour model nobody handles: the RGBA reader's message.
    EXPECT_FALSE(DecodeTiff(HandMadeTiff(4, 4, 1, std::vector<BYTE>(16 * 4), 1, 32), &image));
    EXPECT_NE(std::string(image.GetLastError()).find("32"), std::string::npos) << image.GetLastError();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Builds a w x h picture of depth bpp, filled by FillTestPattern. For palette depths the palette
// is either an even gray ramp or a wrapping colour table. The ramp step is 255 / (n - 1) in
// integer arithmetic: 17 for 16 entries, 1 for 256, and 255 for 2.
Image Pattern(DWORD bpp, bool grayRamp, DWORD w = 37, DWORD h = 21) {
    Image image(w, h, bpp);
    const DWORD n = image.GetNumColors();
    for (DWORD i = 0; i < n; ++i) {
        if (grayRamp) {
            const BYTE v = BYTE(i * (255 / (n - 1)));
            image.SetPaletteColor(BYTE(i), v, v, v);
        } else {
            // The BYTE casts wrap: entry 10 gets red 370 mod 256 = 114.
            image.SetPaletteColor(BYTE(i), BYTE(i * 37), BYTE(255 - i * 11), BYTE(i * 3));
        }
    }
    FillTestPattern(&image);
    return image;
}

}  // namespace

// With option 0 the depth picks the compression: 1 bit Group 4 (MinIsWhite), 4 bits none, 8 bits
// PackBits, 24 bits JPEG. A nonzero option overrides it. An 8-bit palette picture with alpha is
// written as four-sample RGB, and a gray one as gray plus alpha. Each file is checked through
// libtiff's tags, the reader's round trip and, when Pillow comparisons run, Pillow.
TEST(TiffWriter, CompressionAndLayoutByDepth) {
    TempDir dir("tiffw");
    struct Case {
        const char* name;
        DWORD bpp;
        bool ramp;
        bool alpha;
        DWORD option;
        uint16_t compression, photometric, spp, bps;
        bool lossless;
    } const cases[] = {
        {"1-bit", 1, false, false, 0, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, true},
        {"4-bit palette", 4, false, false, 0, COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 1, 4, true},
        {"4-bit gray", 4, true, false, 0, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 1, 4, true},
        {"8-bit palette", 8, false, false, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_PALETTE, 1, 8, true},
        {"8-bit gray", 8, true, false, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 1, 8, true},
        {"8-bit gray alpha", 8, true, true, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 2, 8, true},
        {"8-bit palette alpha", 8, false, true, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 4, 8, true},
        {"24-bit", 24, false, false, 0, COMPRESSION_JPEG, PHOTOMETRIC_RGB, 3, 8, false},
        {"32-bit", 24, false, true, 0, COMPRESSION_JPEG, PHOTOMETRIC_RGB, 4, 8, false},
        {"24-bit LZW", 24, false, false, COMPRESSION_LZW, COMPRESSION_LZW, PHOTOMETRIC_RGB, 3, 8, true},
        {"32-bit deflate", 24, false, true, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 4, 8,
         true},
        {"8-bit none", 8, false, false, COMPRESSION_NONE, COMPRESSION_NONE, PHOTOMETRIC_PALETTE, 1, 8, true},
        {"1-bit LZW", 1, false, false, COMPRESSION_LZW, COMPRESSION_LZW, PHOTOMETRIC_MINISWHITE, 1, 1, true},
    };
    const bool pillow = PillowComparisonsRun();
    struct Written {
        std::string file;
        Rgba expected;
        bool alpha;
    };
    std::vector<Written> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = Pattern(c.bpp, c.ramp);
        // A black-and-white palette for every 1-bit case, with entry 0 darker than entry 1.
        if (c.bpp == 1) {
            source.SetPaletteColor(0, 0, 0, 0);
            source.SetPaletteColor(1, 255, 255, 255);
        }
        if (c.alpha) {
            source.AlphaCreate();
            // Alpha x*6 + y peaks at 36*6 + 20 = 236, so it never wraps in BYTE.
            for (LONG y = 0; y < 21; ++y)
                for (LONG x = 0; x < 37; ++x) source.AlphaSet(x, y, BYTE(x * 6 + y));
        }
        source.SetEncodeOption(c.option);
        source.SetXDPI(300);
        source.SetYDPI(200);
        const std::vector<BYTE> before = BlockBytes(source);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodeTiff(source, &ok);
        ASSERT_TRUE(ok) << source.GetLastError();
        // Encoding must leave the source's pixel block byte for byte as it was.
        EXPECT_EQ(BlockBytes(source), before);

        const WrittenTags tags = ReadTags(dir, bytes);
        EXPECT_EQ(tags.compression, c.compression);
        EXPECT_EQ(tags.photometric, c.photometric);
        EXPECT_EQ(tags.spp, c.spp);
        EXPECT_EQ(tags.bps, c.bps);
        EXPECT_EQ(tags.subfile, 0);
        // A horizontal predictor is expected only for LZW at 8 or more bits per sample. The 1-bit
        // LZW case must carry none.
        EXPECT_EQ(tags.predictor, c.compression == COMPRESSION_LZW && c.bps >= 8 ? PREDICTOR_HORIZONTAL : 1);
        if (c.compression == COMPRESSION_JPEG) {
            // JPEG files must use a rows-per-strip value that is a multiple of 8.
            EXPECT_EQ(tags.rowsPerStrip % 8, 0u);
        }
        EXPECT_FLOAT_EQ(tags.xres, 300);
        EXPECT_FLOAT_EQ(tags.yres, 200);

        TiffImage back;
        ASSERT_TRUE(DecodeTiff(bytes, &back)) << back.GetLastError();
        EXPECT_EQ(back.GetXDPI(), 300);
        EXPECT_EQ(back.GetYDPI(), 200);
        const Rgba expected = ToRgba(source);
        const Rgba actual = ToRgba(back);
        if (c.lossless) {
            EXPECT_TRUE(SamePixels(expected, actual, 0, true));
        } else {
            // JPEG at quality 75: close on average, and the alpha samples of the
            // 32-bit case go through JPEG as well.
            double total = 0;
            for (size_t i = 0; i < expected.px.size(); ++i) total += std::abs(int(expected.px[i]) - int(actual.px[i]));
            // Mean absolute difference over every sample, alpha included, must stay below 10.
            EXPECT_LT(total / expected.px.size(), 10.0);
        }
        if (pillow && c.lossless) {
            // &c - cases is the case's index into the array, giving each file a distinct name such
            // as w9.tif.
            const std::string file = dir.File("w" + std::to_string(&c - cases) + ".tif");
            WriteFile(file, bytes);
            written.push_back({file, expected, c.alpha});
        }
    }

    // Pillow reads what was written, all files in one run.
    if (!written.empty()) {
        std::string args;
        for (const Written& w : written) args += " " + w.file;
        // One Python run dumps every collected file. Each path comes after a space in args and
        // arrives as sys.argv[1:].
        ASSERT_TRUE(RunPython(
            dir, std::string(kDumpFunction) + "for p in sys.argv[1:]: dump(Image.open(p), p + '.rgba')\n", args));
        for (const Written& w : written) {
            SCOPED_TRACE(w.file);
            Rgba theirs;
            ASSERT_TRUE(LoadDump(w.file + ".rgba", &theirs));
            // Pillow's decoding must match the source exactly; alpha is compared only where the
            // case had it.
            EXPECT_TRUE(SamePixels(w.expected, theirs, 0, w.alpha));
        }
    }
}

TEST(TiffWriter, OneBitIsMinIsWhiteWithoutTouchingTheImage) {
    // Entry 0 darker than entry 1: the file gets inverted bits, the image
    // keeps its palette and pixels. Entry 0 brighter: written as it is.
    for (bool darkFirst : {true, false}) {
        // Dark first: entry 0 is gray 10 and entry 1 gray 240. Bright first: 250 and 5.
        SCOPED_TRACE(darkFirst ? "dark first" : "bright first");
        Image source = Pattern(1, false, 29, 9);
        source.SetPaletteColor(0, darkFirst ? 10 : 250, darkFirst ? 10 : 250, darkFirst ? 10 : 250);
        source.SetPaletteColor(1, darkFirst ? 240 : 5, darkFirst ? 240 : 5, darkFirst ? 240 : 5);
        const std::vector<BYTE> before = BlockBytes(source);
        bool ok = false;
        const std::vector<BYTE> bytes = EncodeTiff(source, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(BlockBytes(source), before);
        TiffImage back;
        ASSERT_TRUE(DecodeTiff(bytes, &back));
        for (LONG y = 0; y < 9; ++y) {
            for (LONG x = 0; x < 29; ++x) {
                // Only the dark/bright class per pixel is compared, because the reader may return
                // a different palette or index order than the source.
                const bool dark = source.GetPixelGray(x, y) < 128;
                ASSERT_EQ(back.GetPixelGray(x, y) < 128, dark) << x << "," << y;
            }
        }
    }
}

TEST(TiffWriter, PagesOfOneFile) {
    TempDir dir("tiffpages");
    Image a = Pattern(24, false, 20, 10);
    Image b = Pattern(8, true, 7, 30);
    Image c = Pattern(1, false, 33, 5);
    c.SetPaletteColor(0, 0, 0, 0);
    c.SetPaletteColor(1, 255, 255, 255);
    a.SetEncodeOption(COMPRESSION_LZW);
    // Three depths (24-bit LZW, 8-bit gray, 1-bit) and three sizes go into one file, page i being
    // pages[i].
    Image* pages[] = {&a, &b, &c};
    TiffImage writer;
    bool ok = false;
    const std::vector<BYTE> bytes = EncodeToBytes([&](ByteStream* s) { return writer.EncodePages(s, pages, 3); }, &ok);
    ASSERT_TRUE(ok) << writer.GetLastError();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const WrittenTags tags = ReadTags(dir, bytes, i);
        // Every page is tagged as a page of a multi-page file, numbered from 0 of 3 and named
        // "Page i".
        EXPECT_EQ(tags.subfile, FILETYPE_PAGE);
        EXPECT_EQ(tags.pageNumber, i);
        EXPECT_EQ(tags.pageTotal, 3);
        EXPECT_EQ(tags.pageName, "Page " + std::to_string(i));
        TiffImage back;
        ASSERT_TRUE(DecodeTiff(bytes, &back, i));
        EXPECT_EQ(back.GetNumFrames(), 3);
        EXPECT_TRUE(SamePixels(ToRgba(*pages[i]), ToRgba(back), 0, false));
    }

    // A null entry in the page list makes EncodePages fail with the general save message.
    Image* none[] = {&a, nullptr};
    MemoryStream stream;
    stream.Open();
    EXPECT_FALSE(writer.EncodePages(&stream, none, 2));
    EXPECT_STREQ(writer.GetLastError(), "Error saving TIFF file");
}

TEST(TiffWriter, QualityAndFailures) {
    Image source = Pattern(24, false, 64, 64);
    bool ok = false;
    source.SetJpegQuality(10);
    const size_t low = EncodeTiff(source, &ok).size();
    ASSERT_TRUE(ok);
    source.SetJpegQuality(95);
    const size_t high = EncodeTiff(source, &ok).size();
    ASSERT_TRUE(ok);
    // With this 64x64 pattern, the quality 95 file must be more than 1.5 times the size of the
    // quality 10 file.
    EXPECT_LT(low * 3 / 2, high);

    TiffImage writer;
    writer.Ghost(source);
    // A null stream is refused with its own message.
    EXPECT_FALSE(writer.Encode(nullptr));
    EXPECT_STREQ(writer.GetLastError(), "invalid file pointer");
    // ShortStream(0) and ShortStream(600) must each fail differently: the first with
    // "initialization fail", the second with any non-empty message.
    ShortStream nothing(0);
    EXPECT_FALSE(writer.Encode(&nothing));
    EXPECT_STREQ(writer.GetLastError(), "initialization fail");
    ShortStream full(600);
    EXPECT_FALSE(writer.Encode(&full));
    EXPECT_STRNE(writer.GetLastError(), "");

    // No usable resolution: the tags are left out, the picture is saved.
    Image noDpi = Pattern(8, true);
    // A negative horizontal resolution counts as no usable resolution. The file still saves and
    // reads back with 96 dpi.
    noDpi.SetXDPI(-3);
    TiffImage noDpiBack;
    ASSERT_TRUE(DecodeTiff(EncodeTiff(noDpi, &ok), &noDpiBack));
    EXPECT_TRUE(ok);
    EXPECT_EQ(noDpiBack.GetXDPI(), 96);

    // Group 4 is for one bit only: libtiff's message.
    Image gray = Pattern(8, true);
    // The encode option forces Group 4 on an 8-bit gray picture.
    gray.SetEncodeOption(COMPRESSION_CCITTFAX4);
    EncodeTiff(gray, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STRNE(gray.GetLastError(), "");

    TiffImage empty;
    MemoryStream stream;
    stream.Open();
    // A TiffImage holding no picture fails with the general save message.
    EXPECT_FALSE(empty.Encode(&stream));
    EXPECT_STREQ(empty.GetLastError(), "Error saving TIFF file");
}
