// The effect commands: every id reaches the operation it names with the
// arguments it fixes, and the commands whose behaviour is the table's own
// (depth changes, Pseudo Colors, Saturate, the kernels) do what they show.
#include "effects/EffectTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "support/MixTestImages.h"
#include "effects/PixelEffects.h"
#include "image/ops/depth/PaletteOctree.h"

using lumora::EffectEntry;
using lumora::EffectParams;
using mixtest::Quad;
using mixtest::Rgb;
using mixtest::SameImage;

namespace {

// Each expected command as a direct call on the image core, changing the image in place.
typedef std::function<void(Image&)> CoreCall;

// The kernels written out as rows in storage order (first row below the
// pixel as displayed).
const LONG kBlur[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
// Edge and Emboss weights sum to zero. The table passes them 255 and 127 as the last argument, and
// those are the levels KernelsOnFlatPictures expects on flat areas.
const LONG kEdge[] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
// In storage order, index 2 is the right pixel of the row below as displayed (-1) and index 6 is
// the left pixel of the row above (+1), the layout EmbossFollowsTheDisplayedRows checks.
const LONG kEmboss[] = {0, 0, -1, 0, 0, 0, 1, 0, 0};
// The weights sum to 16, the divisor passed for this kernel and for Soften (8 + 8 × 1).
const LONG kGauss3[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// The rows sum to 4, 12, 20, 12 and 4, a total of 52, which is the divisor passed for Gaussian
// 5x5.
const LONG kGauss5[] = {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 8, 4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0};
// The weights sum to 15 - 8 = 7, the divisor passed for Sharpen, so a flat area keeps its level.
const LONG kSharpen[] = {-1, -1, -1, -1, 15, -1, -1, -1, -1};
const LONG kSoften[] = {1, 1, 1, 1, 8, 1, 1, 1, 1};

// A null cliName marks a command with no command-line name; the table entry must then be null too.
struct Expected {
    const char* label;
    const char* cliName;
    CoreCall call;
};

// What each command does, straight from the image core. 10402 and 10405
// are called with the parameters of ParamsUnderTest.
const std::map<UINT, Expected>& ExpectedCommands() {
    // A function-local static, built on the first call and shared by every test. Because it is a
    // map keyed by id, loops over it run in ascending command id order.
    static const std::map<UINT, Expected> table = {
        {10401,
         {"Increase Color Debth", "increase-color-debth",
          [](Image& i) {
              // Steps one depth at a time, 1 to 4, 4 to 8 and 8 to 24; any other depth, 24
              // included, is left as it is.
              if (i.GetBpp() == 1) i.IncreaseBpp(4);
              else if (i.GetBpp() == 4) i.IncreaseBpp(8);
              else if (i.GetBpp() == 8) i.IncreaseBpp(24);
          }}},
        {10402, {"Decrease Color Debth", nullptr, [](Image& i) { i.DecreaseBpp(4, true, nullptr); }}},
        {10403, {"Contour", "contour", [](Image& i) { i.Contour(); }}},
        {10404, {"Convert to Gray Scale", "convert-to-gray-scale", [](Image& i) { i.GrayScale(); }}},
        {10405, {"Dither", nullptr, [](Image& i) { i.Dither(1); }}},
        {10406, {"Invert", "invert", [](Image& i) { i.Negative(); }}},
        {10407,
         {"Pseudo Colors", "pseudo-colors",
          [](Image& i) {
              // Converting only when the picture is not already gray means a gray palette picture
              // keeps its indices before the hue palette recolours them.
              if (!i.IsGrayScale()) i.GrayScale();
              i.HuePalette(1.0f);
          }}},
        {10408,
         {"Saturate", "saturate",
          [](Image& i) {
              // s receives the saturation plane from SplitHSL. Copying it over i leaves the
              // picture as that plane, which is then colorized with 0 and 60.
              Image s;
              i.SplitHSL(nullptr, &s, nullptr);
              i.Copy(s);
              i.Colorize(0, 60);
          }}},
        {10500, {"Ellipse", "ellipse", [](Image& i) { EllipseMap(i); }}},
        {10501, {"Flip", "flip", [](Image& i) { i.Flip(); }}},
        {10502, {"Pixelize", "pixelize", [](Image& i) { PixelizeBlocks(i); }}},
        {10504, {"Reverse Image", "reverse-image", [](Image& i) { i.Mirror(); }}},
        {10505, {"Rotate Left", "rotate-left", [](Image& i) { i.RotateLeft(); }}},
        {10506, {"Rotate Right", "rotate-right", [](Image& i) { i.RotateRight(); }}},
        {10600, {"Add Noise", "add-noise", [](Image& i) { i.Noise(0); }}},
        {10601, {"Blur", "blur", [](Image& i) { i.Filter(kBlur, 3, 9, 0); }}},
        {10602, {"Dilate", "dilate", [](Image& i) { i.Dilate(2); }}},
        {10603, {"Edge", "edge", [](Image& i) { i.Filter(kEdge, 3, -1, 255); }}},
        {10604, {"Emboss", "emboss", [](Image& i) { i.Filter(kEmboss, 3, 0, 127); }}},
        {10605, {"Erode", "erode", [](Image& i) { i.Erode(2); }}},
        {10606, {"Gaussian 3x3", "gaussian-3x3", [](Image& i) { i.Filter(kGauss3, 3, 16, 0); }}},
        {10607, {"Gaussian 5x5", "gaussian-5x5", [](Image& i) { i.Filter(kGauss5, 5, 52, 0); }}},
        {10608, {"Jitter", "jitter", [](Image& i) { i.Jitter(2); }}},
        {10609, {"Median", "median", [](Image& i) { i.Median(3); }}},
        {10610, {"Sharpen", "sharpen", [](Image& i) { i.Filter(kSharpen, 3, 7, 0); }}},
        {10611, {"Soften", "soften", [](Image& i) { i.Filter(kSoften, 3, 16, 0); }}},
        {10700, {"Red", "channel-red", [](Image& i) { i.ChannelRed(); }}},
        {10701, {"Green", "channel-green", [](Image& i) { i.ChannelGreen(); }}},
        {10702, {"Blue", "channel-blue", [](Image& i) { i.ChannelBlue(); }}},
        {10800, {"Red", "mask-red", [](Image& i) { i.MaskRed(); }}},
        {10801, {"Green", "mask-green", [](Image& i) { i.MaskGreen(); }}},
        {10802, {"Blue", "mask-blue", [](Image& i) { i.MaskBlue(); }}},
        {10803, {"Alpha", "mask-alpha", [](Image& i) { i.AlphaDelete(); }}},
        {10900, {"RGB -> BGR", "rgb-bgr", [](Image& i) { i.RGBxBGR(); }}},
        {10901, {"RGB -> BRG", "rgb-brg", [](Image& i) { i.RGBxBRG(); }}},
        {10902, {"RGB -> GBR", "rgb-gbr", [](Image& i) { i.RGBxGBR(); }}},
        {10903, {"RGB -> GRB", "rgb-grb", [](Image& i) { i.RGBxGRB(); }}},
        {10904, {"RGB -> RBG", "rgb-rbg", [](Image& i) { i.RGBxRBG(); }}},
        {13000, {"Equalize", "equalize", [](Image& i) { i.HistogramEqualize(); }}},
        {13001, {"Normalize", "normalize", [](Image& i) { i.HistogramNormalize(); }}},
        {13002, {"Stretch", "stretch", [](Image& i) { i.HistogramStretch(); }}},
        {13003, {"Log", "log", [](Image& i) { i.HistogramLog(); }}},
        {13004, {"Root", "root", [](Image& i) { i.HistogramRoot(); }}},
    };
    return table;
}

// These settings match the fixed arguments of 10402 (4 bits, diffusion, no palette) and 10405
// (method 1), so the table run and the direct call agree.
EffectParams ParamsUnderTest() {
    EffectParams p;
    p.targetBpp = 4;
    p.errorDiffusion = true;
    p.useQuantizer = false;
    p.ditherMethod = 1;
    return p;
}

// Pictures every command is tried on: 24 bits with alpha and a selection,
// a colour palette picture, a gray one and a 1-bit one.
std::vector<Image> TestPictures() {
    // The fixed seeds 11 to 14 make the four pictures the same on every run.
    mixtest::RandomOptions withAll;
    withAll.alpha = true;
    withAll.selection = true;
    std::vector<Image> pictures;
    pictures.push_back(mixtest::RandomImage(23, 17, 24, 11, withAll));
    pictures.push_back(mixtest::RandomImage(19, 14, 8, 12));
    Image gray = mixtest::RandomImage(16, 9, 8, 13);
    // Swaps in a gray palette over the random indices, giving a picture that IsGrayScale can
    // recognise.
    gray.SetGrayPalette();
    pictures.push_back(gray);
    pictures.push_back(mixtest::RandomImage(21, 8, 1, 14));
    return pictures;
}

TEST(EffectTable, HoldsEveryCommandWithItsLabelAndName) {
    size_t count = 0;
    const EffectEntry* table = lumora::EffectTable(&count);
    const auto& expected = ExpectedCommands();
    // With equal counts and every table id found in the map, the table covers exactly the expected
    // ids. A duplicated id would fail the FindEffect identity check below.
    ASSERT_EQ(count, expected.size());
    std::set<std::string> names;
    for (size_t k = 0; k < count; ++k) {
        const EffectEntry& e = table[k];
        auto it = expected.find(e.id);
        ASSERT_NE(it, expected.end()) << e.id;
        EXPECT_STREQ(e.label, it->second.label) << e.id;
        if (it->second.cliName == nullptr) {
            EXPECT_EQ(e.cliName, nullptr) << e.id;
        } else {
            EXPECT_STREQ(e.cliName, it->second.cliName) << e.id;
            // insert returns false for a repeated name, so command-line names must be unique.
            // Labels need not be: Red, Green and Blue each appear twice.
            EXPECT_TRUE(names.insert(e.cliName).second) << e.cliName;
            EXPECT_EQ(lumora::FindEffectByCliName(e.cliName), &e);
        }
        EXPECT_EQ(lumora::FindEffect(e.id), &e);
    }
    EXPECT_EQ(lumora::FindEffect(10507), nullptr);  // the Warp dialog's, not the table's
    // The label "Blur" is not accepted as a command-line name; only "blur" is registered.
    EXPECT_EQ(lumora::FindEffectByCliName("Blur"), nullptr);
    Image picture = mixtest::RandomImage(4, 4, 24, 1);
    const Image before(picture);
    // An id that is not in the table returns false, and the picture must stay exactly as it was.
    EXPECT_FALSE(lumora::RunEffectOperation(10400, picture, EffectParams()));
    EXPECT_TRUE(SameImage(picture, before));
}

TEST(EffectTable, EveryCommandRunsItsCoreOperation) {
    const EffectParams params = ParamsUnderTest();
    const std::vector<Image> pictures = TestPictures();
    for (const auto& item : ExpectedCommands()) {
        for (size_t p = 0; p < pictures.size(); ++p) {
            Image viaTable(pictures[p]);
            Image direct(pictures[p]);
            // Re-seeding with the same value before both runs gives any rand-based effect, such as
            // noise, jitter or dither, the same draws, so the results can be compared byte for
            // byte.
            std::srand(99);
            ASSERT_TRUE(lumora::RunEffectOperation(item.first, viaTable, params));
            std::srand(99);
            item.second.call(direct);
            EXPECT_TRUE(SameImage(viaTable, direct)) << item.first << " " << item.second.label << " on picture " << p;
        }
    }
}

// Operations that must not be each other: on a picture where each of them
// changes something, no two commands give the same picture.
TEST(EffectTable, CommandsGiveDistinctResults) {
    const Image picture = mixtest::RandomImage(24, 16, 24, 5);
    std::map<std::string, UINT> seen;
    for (const auto& item : ExpectedCommands()) {
        // According to its entry above, 10401 does nothing on a 24-bit picture, so its result
        // would be the untouched picture. The other two ids are skipped in the same way.
        if (item.first == 10401 || item.first == 10600 || item.first == 10803) continue;  // nothing to see here
        Image work(picture);
        std::srand(3);
        lumora::RunEffectOperation(item.first, work, ParamsUnderTest());
        ASSERT_TRUE(work.IsValid()) << item.first;
        // The key is the whole DIB as bytes, so two commands collide only when headers, palette
        // and pixels all match.
        std::string key(reinterpret_cast<const char*>(work.GetDIB()), work.GetSize());
        auto inserted = seen.insert(std::make_pair(key, item.first));
        // On a repeat, inserted.first points at the earlier entry, which names the command that
        // gave the same picture.
        EXPECT_TRUE(inserted.second) << item.first << " gives the picture of " << inserted.first->second;
    }
}

// Builds a 9 x 7 picture of one level. With a gray palette, index level shows as that gray, so
// both depths read back the same colour.
Image Flat(WORD bpp, BYTE level) {
    Image image(9, 7, bpp);
    if (bpp == 24) {
        for (LONG y = 0; y < 7; ++y)
            for (LONG x = 0; x < 9; ++x) image.SetPixelColor(x, y, Quad(level, level, level));
    } else {
        image.SetGrayPalette();
        for (LONG y = 0; y < 7; ++y)
            for (LONG x = 0; x < 9; ++x) image.SetPixelIndex(x, y, level);
    }
    return image;
}

// Inner pixels: the filters read the background beyond the border.
void ExpectInnerLevel(const Image& image, BYTE level, const char* what) {
    // The loops skip the one-pixel outer ring: for 9 x 7, x runs from 1 to 7 and y from 1 to 5.
    for (LONG y = 1; y + 1 < static_cast<LONG>(image.GetHeight()); ++y)
        for (LONG x = 1; x + 1 < static_cast<LONG>(image.GetWidth()); ++x)
            ASSERT_EQ(Rgb(image.GetPixelColor(x, y)), Rgb(level, level, level)) << what << " " << x << "," << y;
}

TEST(EffectTable, KernelsOnFlatPictures) {
    // Each kernel runs on a 24-bit picture and on an 8-bit gray palette picture.
    for (WORD bpp : {24, 8}) {
        Image emboss = Flat(bpp, 90);
        lumora::RunEffectOperation(lumora::kCmdEmboss, emboss, EffectParams());
        ExpectInnerLevel(emboss, 127, "emboss");
        Image edge = Flat(bpp, 200);
        lumora::RunEffectOperation(lumora::kCmdEdge, edge, EffectParams());
        ExpectInnerLevel(edge, 255, "edge");
        for (UINT smooth : {lumora::kCmdBlur, lumora::kCmdGaussian3, lumora::kCmdGaussian5, lumora::kCmdSharpen,
                            lumora::kCmdSoften}) {
            Image flat = Flat(bpp, 77);
            lumora::RunEffectOperation(smooth, flat, EffectParams());
            // A 5 x 5 window reaches two pixels beyond the border.
            if (smooth == lumora::kCmdGaussian5) {
                // In a 9 x 7 picture, only x 2 to 6 and y 2 to 4 have two pixels of margin on
                // every side.
                for (LONG y = 2; y < 5; ++y)
                    for (LONG x = 2; x < 7; ++x) ASSERT_EQ(Rgb(flat.GetPixelColor(x, y)), Rgb(77, 77, 77));
            } else {
                ExpectInnerLevel(flat, 77, "smoothing");
            }
        }
    }
}

// Emboss adds the left neighbour one row above and takes away the right
// neighbour one row below as displayed: a kernel in the wrong row order
// gives the opposite sign.
TEST(EffectTable, EmbossFollowsTheDisplayedRows) {
    // Pixel (4, 3) is checked; all its other neighbours stay at 100 and fall on zero weights.
    Image image = Flat(24, 100);
    // Displayed row above pixel (4, 3) is stored row 4; row below is row 2.
    image.SetPixelColor(3, 4, Quad(130, 130, 130));  // left, above
    image.SetPixelColor(5, 2, Quad(110, 110, 110));  // right, below
    lumora::RunEffectOperation(lumora::kCmdEmboss, image, EffectParams());
    // Only the +1 and -1 taps are nonzero, added to the 127 offset: 127 + 130 - 110 = 147.
    EXPECT_EQ(Rgb(image.GetPixelColor(4, 3)), Rgb(127 + 130 - 110, 127 + 130 - 110, 127 + 130 - 110));
}

TEST(EffectTable, IncreaseColorDepthClimbsToTwentyFourBits) {
    Image image = mixtest::RandomImage(13, 5, 1, 21);
    const Image original(image);
    // The fourth run starts at 24 bits and must stay there.
    const WORD steps[] = {4, 8, 24, 24};
    for (WORD bpp : steps) {
        lumora::RunEffectOperation(lumora::kCmdIncreaseDepth, image, EffectParams());
        ASSERT_EQ(image.GetBpp(), bpp);
    }
    // After the climb, every colour must match the 1-bit original.
    for (LONG y = 0; y < 5; ++y)
        for (LONG x = 0; x < 13; ++x)
            ASSERT_EQ(Rgb(image.GetPixelColor(x, y)), Rgb(original.GetPixelColor(x, y))) << x << "," << y;
    // Increase at 24 bits and Decrease on the 1-bit original count as leaving the picture alone.
    // The reversed pairs, and Blur on the 1-bit picture, do not.
    EXPECT_TRUE(lumora::EffectLeavesPictureAlone(lumora::kCmdIncreaseDepth, image));
    EXPECT_FALSE(lumora::EffectLeavesPictureAlone(lumora::kCmdIncreaseDepth, original));
    EXPECT_TRUE(lumora::EffectLeavesPictureAlone(lumora::kCmdDecreaseDepth, original));
    EXPECT_FALSE(lumora::EffectLeavesPictureAlone(lumora::kCmdDecreaseDepth, image));
    EXPECT_FALSE(lumora::EffectLeavesPictureAlone(lumora::kCmdBlur, original));
}

// Two colours far from black and white: the quantizer's palette keeps
// them, the fixed black-and-white palette cannot.
Image TwoColours() {
    // Cells where (x + y) % 3 == 0, for example (1, 2), get the first colour; all the others get
    // the second.
    Image image(10, 6, 24);
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 10; ++x)
            image.SetPixelColor(x, y, (x + y) % 3 == 0 ? Quad(200, 40, 30) : Quad(30, 90, 180));
    return image;
}

TEST(EffectTable, DecreaseDepthWithAndWithoutTheQuantizer) {
    EffectParams params;
    params.targetBpp = 1;
    params.useQuantizer = true;
    Image quantized = TwoColours();
    // Two colours fit in a 1-bit palette, so with the quantizer every pixel reads back its exact
    // source colour.
    lumora::RunEffectOperation(lumora::kCmdDecreaseDepth, quantized, params);
    ASSERT_EQ(quantized.GetBpp(), 1);
    const Image source = TwoColours();
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 10; ++x)
            ASSERT_EQ(Rgb(quantized.GetPixelColor(x, y)), Rgb(source.GetPixelColor(x, y))) << x << "," << y;

    params.useQuantizer = false;
    Image plain = TwoColours();
    lumora::RunEffectOperation(lumora::kCmdDecreaseDepth, plain, params);
    ASSERT_EQ(plain.GetBpp(), 1);
    Image expected = TwoColours();
    // Without the quantizer, the result must equal DecreaseBpp to 1 bit with diffusion off and no
    // palette given.
    expected.DecreaseBpp(1, false, nullptr);
    EXPECT_TRUE(SameImage(plain, expected));

    // 8 bits with the quantizer and diffusion: the octree palette of the
    // picture, built by PaletteOctree, then DecreaseBpp.
    const Image photo = mixtest::RandomImage(31, 12, 24, 8);
    params.targetBpp = 8;
    params.useQuantizer = true;
    params.errorDiffusion = true;
    Image viaTable(photo);
    lumora::RunEffectOperation(lumora::kCmdDecreaseDepth, viaTable, params);
    Image direct(photo);
    PaletteOctree tree(7, 256);
    ASSERT_TRUE(tree.Feed(direct.GetDIB()));
    // Zero-initialised before FillPalette writes the octree's colours into it.
    RGBQUAD table[256] = {};
    tree.FillPalette(table);
    direct.DecreaseBpp(8, true, table);
    EXPECT_TRUE(SameImage(viaTable, direct));
}

TEST(EffectTable, DecreaseDepthEdgeCases) {
    // Other depths: with the quantizer DecreaseBpp is asked and refuses,
    // without it nothing is asked; the picture stays either way.
    const Image photo = mixtest::RandomImage(9, 9, 24, 4);
    for (bool quantizer : {true, false}) {
        EffectParams params;
        params.targetBpp = 16;
        params.useQuantizer = quantizer;
        Image work(photo);
        lumora::RunEffectOperation(lumora::kCmdDecreaseDepth, work, params);
        EXPECT_TRUE(SameImage(work, photo)) << quantizer;
    }
    // The palette alpha flag goes when there is an alpha plane.
    mixtest::RandomOptions alpha;
    alpha.alpha = true;
    Image withAlpha = mixtest::RandomImage(9, 9, 24, 6, alpha);
    // The flag is set on purpose on both pictures, so the test can see whether the command clears
    // it.
    withAlpha.AlphaPaletteEnable(true);
    EffectParams params;
    params.targetBpp = 4;
    lumora::RunEffectOperation(lumora::kCmdDecreaseDepth, withAlpha, params);
    EXPECT_EQ(withAlpha.GetBpp(), 4);
    EXPECT_FALSE(withAlpha.AlphaPaletteIsEnabled());
    Image noAlpha = mixtest::RandomImage(9, 9, 24, 6);
    noAlpha.AlphaPaletteEnable(true);
    lumora::RunEffectOperation(lumora::kCmdDecreaseDepth, noAlpha, params);
    // Without an alpha plane, the flag survives the same 4-bit decrease.
    EXPECT_TRUE(noAlpha.AlphaPaletteIsEnabled());
}

TEST(EffectTable, PseudoColorsOnTwentyFourBits) {
    const Image photo = mixtest::RandomImage(12, 7, 24, 31);
    Image image(photo);
    lumora::RunEffectOperation(lumora::kCmdPseudoColors, image, EffectParams());
    // The gray conversion yields an 8-bit palette picture, and the hue palette then makes it no
    // longer gray.
    ASSERT_EQ(image.GetBpp(), 8);
    EXPECT_FALSE(image.IsGrayScale());
    Image gray(photo);
    gray.GrayScale();
    ASSERT_TRUE(gray.IsGrayScale());
    // Same indices as the gray picture, hues in the palette.
    for (LONG y = 0; y < 7; ++y)
        for (LONG x = 0; x < 12; ++x) ASSERT_EQ(image.GetPixelIndex(x, y), gray.GetPixelIndex(x, y));
    Image hues(gray);
    hues.HuePalette(1.0f);
    // 256 * 4 bytes covers the whole palette of 256 four-byte RGBQUAD entries.
    EXPECT_EQ(0, std::memcmp(image.GetPalette(), hues.GetPalette(), 256 * 4));
}

TEST(EffectTable, SaturateOnGrayIsBlack) {
    for (WORD bpp : {24, 8}) {
        Image image = Flat(bpp, 140);
        // One darker gray pixel shows that a different level gives the same result: gray has no
        // saturation, so every pixel ends black.
        image.SetPixelColor(2, 2, Quad(30, 30, 30));
        lumora::RunEffectOperation(lumora::kCmdSaturate, image, EffectParams());
        // Saturate leaves an 8-bit picture whether it starts at 24 or 8 bits.
        ASSERT_EQ(image.GetBpp(), 8);
        for (LONG y = 0; y < 7; ++y)
            for (LONG x = 0; x < 9; ++x) ASSERT_EQ(Rgb(image.GetPixelColor(x, y)), 0u) << x << "," << y;
    }
    // A partly saturated colour shows as a dark reddish tone (full
    // saturation would be the lightest, white).
    Image colour = Flat(24, 100);
    // A gray background with one pixel whose red is above its green and blue, so only that pixel
    // has any saturation.
    colour.SetPixelColor(4, 4, Quad(150, 100, 100));
    lumora::RunEffectOperation(lumora::kCmdSaturate, colour, EffectParams());
    const RGBQUAD c = colour.GetPixelColor(4, 4);
    EXPECT_GT(c.rgbRed, c.rgbBlue);
    EXPECT_GT(c.rgbRed, 0);
}

}  // namespace
