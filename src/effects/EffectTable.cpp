// The effect commands and the operations they run.
#include "effects/EffectTable.h"

#include <cstring>

#include "effects/PixelEffects.h"
#include "image/ops/depth/PaletteOctree.h"

namespace lumora {

// The nine weights sum to 9, equal to the divisor. The Gaussian 3x3, Gaussian 5x5, Sharpen and
// Soften weights below likewise sum to their divisors: 16, 52, 7 and 16.
const EffectKernel kBlurKernel = {3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0};
// The weights sum to 0 (eight times -1 around a centre of 8). The divisor -1 and the offset 255 go
// to Image::Filter as they stand.
const EffectKernel kEdgeKernel = {3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, -1, 255};
// Only two weights are set: -1 in the first row's last column and +1 in the last row's first
// column. They sum to 0, and the offset 127 is passed with them.
const EffectKernel kEmbossKernel = {3, {0, 0, -1, 0, 0, 0, 1, 0, 0}, 0, 127};
const EffectKernel kGaussian3Kernel = {3, {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0};
// The rows of weights sum to 4, 12, 20, 12 and 4, which makes 52 in all, the divisor.
const EffectKernel kGaussian5Kernel = {5,
                                       {0, 1, 2, 1, 0,  //
                                        1, 3, 4, 3, 1,  //
                                        2, 4, 8, 4, 2,  //
                                        1, 3, 4, 3, 1,  //
                                        0, 1, 2, 1, 0},
                                       52,
                                       0};
const EffectKernel kSharpenKernel = {3, {-1, -1, -1, -1, 15, -1, -1, -1, -1}, 7, 0};
const EffectKernel kSoftenKernel = {3, {1, 1, 1, 1, 8, 1, 1, 1, 1}, 16, 0};

// Depth 1 asks the octree for 2 colours, 4 for 16 and 8 for 256; the tree's first argument is 8
// for one bit and 7 otherwise. Without the quantizer, only depths 1, 4 and 8 reach DecreaseBpp.
// With it, any other depth still reaches DecreaseBpp, but with no palette.
void DecreaseDepth(Image& image, const EffectParams& params) {
    const int bpp = params.targetBpp;
    const bool paletteDepth = bpp == 1 || bpp == 4 || bpp == 8;
    if (params.useQuantizer) {
        if (paletteDepth) {
            const DWORD colors = bpp == 1 ? 2 : (bpp == 4 ? 16 : 256);
            PaletteOctree tree(bpp == 1 ? 8 : 7, colors);
            tree.Feed(image.GetDIB());
            // The table is zeroed so that any entry FillPalette does not write is zero when
            // DecreaseBpp reads it.
            RGBQUAD table[256];
            std::memset(table, 0, sizeof(table));
            tree.FillPalette(table);
            image.DecreaseBpp(static_cast<DWORD>(bpp), params.errorDiffusion, table);
        } else {
            image.DecreaseBpp(static_cast<DWORD>(bpp), params.errorDiffusion, nullptr);
        }
    } else if (paletteDepth) {
        image.DecreaseBpp(static_cast<DWORD>(bpp), params.errorDiffusion, nullptr);
    }
    // This runs after every branch, including the case where no reduction took place.
    if (image.AlphaIsValid()) image.AlphaPaletteEnable(false);
}

void SaturationMap(Image& image) {
    Image saturation;
    // Only the saturation plane is requested. If SplitHSL fails, the picture is left untouched and
    // nothing is reported.
    if (!image.SplitHSL(nullptr, &saturation, nullptr)) return;
    // The new picture as it is (what a copy of it would give, without the
    // pass over a fresh block).
    image.Adopt(saturation);
    image.Colorize(0, 60);
}

namespace {

// Hands the kernel's four fields straight to Image::Filter and answers Filter's result.
bool RunKernel(Image& image, const EffectKernel& k) { return image.Filter(k.weights, k.size, k.divisor, k.offset); }

// Steps one depth up per call: 1 to 4, 4 to 8, 8 to 24. Any other depth answers false and leaves
// the picture as it is. EffectLeavesPictureAlone catches the 24-bit case before the dispatcher
// records a step.
bool IncreaseDepth(Image& image, const EffectParams&) {
    switch (image.GetBpp()) {
    case 1: return image.IncreaseBpp(4);
    case 4: return image.IncreaseBpp(8);
    case 8: return image.IncreaseBpp(24);
    default: return false;
    }
}

// The grey conversion is skipped when the picture already is grey. Only HuePalette's result is
// answered, never GrayScale's.
bool PseudoColors(Image& image, const EffectParams&) {
    if (!image.IsGrayScale()) image.GrayScale();
    return image.HuePalette(1.0f);
}

// Serves the "Alpha" entry of the mask group: the alpha plane is deleted, and the entry answers
// true whatever happened.
bool AlphaRemove(Image& image, const EffectParams&) {
    image.AlphaDelete();
    return true;
}

// The entries whose operation is one member call with fixed arguments.
#define LUMORA_EFFECT(call) [](Image& image, const EffectParams&) { return call; }

// Capture-less lambdas, the macro's included, convert to the plain function pointer `run`. The
// labels "Red", "Green" and "Blue" appear in both the channel and the mask groups, so entries are
// told apart only by id or by cliName. There are 43 entries, in ascending id order.
const EffectEntry kEffects[] = {
    {kCmdIncreaseDepth, "Increase Color Debth", "increase-color-debth", IncreaseDepth},
    {kCmdDecreaseDepth, "Decrease Color Debth", nullptr,
     [](Image& image, const EffectParams& params) {
         // DecreaseDepth answers nothing, so this entry always reports true. Saturate below does
         // the same.
         DecreaseDepth(image, params);
         return true;
     }},
    {kCmdContour, "Contour", "contour", LUMORA_EFFECT(image.Contour())},
    {kCmdGrayScale, "Convert to Gray Scale", "convert-to-gray-scale", LUMORA_EFFECT(image.GrayScale())},
    {kCmdDither, "Dither", nullptr,
     [](Image& image, const EffectParams& params) { return image.Dither(params.ditherMethod); }},
    {kCmdInvert, "Invert", "invert", LUMORA_EFFECT(image.Negative())},
    {kCmdPseudoColors, "Pseudo Colors", "pseudo-colors", PseudoColors},
    {kCmdSaturate, "Saturate", "saturate",
     [](Image& image, const EffectParams&) {
         SaturationMap(image);
         return true;
     }},
    {kCmdEllipse, "Ellipse", "ellipse", LUMORA_EFFECT(EllipseMap(image))},
    {kCmdFlip, "Flip", "flip", LUMORA_EFFECT(image.Flip())},
    {kCmdPixelize, "Pixelize", "pixelize", LUMORA_EFFECT(PixelizeBlocks(image))},
    {kCmdReverseImage, "Reverse Image", "reverse-image", LUMORA_EFFECT(image.Mirror())},
    {kCmdRotateLeft, "Rotate Left", "rotate-left", LUMORA_EFFECT(image.RotateLeft())},
    {kCmdRotateRight, "Rotate Right", "rotate-right", LUMORA_EFFECT(image.RotateRight())},
    {kCmdAddNoise, "Add Noise", "add-noise", LUMORA_EFFECT(image.Noise(0))},
    {kCmdBlur, "Blur", "blur", LUMORA_EFFECT(RunKernel(image, kBlurKernel))},
    {kCmdDilate, "Dilate", "dilate", LUMORA_EFFECT(image.Dilate(2))},
    {kCmdEdge, "Edge", "edge", LUMORA_EFFECT(RunKernel(image, kEdgeKernel))},
    {kCmdEmboss, "Emboss", "emboss", LUMORA_EFFECT(RunKernel(image, kEmbossKernel))},
    {kCmdErode, "Erode", "erode", LUMORA_EFFECT(image.Erode(2))},
    {kCmdGaussian3, "Gaussian 3x3", "gaussian-3x3", LUMORA_EFFECT(RunKernel(image, kGaussian3Kernel))},
    {kCmdGaussian5, "Gaussian 5x5", "gaussian-5x5", LUMORA_EFFECT(RunKernel(image, kGaussian5Kernel))},
    {kCmdJitter, "Jitter", "jitter", LUMORA_EFFECT(image.Jitter(2))},
    {kCmdMedian, "Median", "median", LUMORA_EFFECT(image.Median(3))},
    {kCmdSharpen, "Sharpen", "sharpen", LUMORA_EFFECT(RunKernel(image, kSharpenKernel))},
    {kCmdSoften, "Soften", "soften", LUMORA_EFFECT(RunKernel(image, kSoftenKernel))},
    {kCmdChannelRed, "Red", "channel-red", LUMORA_EFFECT(image.ChannelRed())},
    {kCmdChannelGreen, "Green", "channel-green", LUMORA_EFFECT(image.ChannelGreen())},
    {kCmdChannelBlue, "Blue", "channel-blue", LUMORA_EFFECT(image.ChannelBlue())},
    {kCmdMaskRed, "Red", "mask-red", LUMORA_EFFECT(image.MaskRed())},
    {kCmdMaskGreen, "Green", "mask-green", LUMORA_EFFECT(image.MaskGreen())},
    {kCmdMaskBlue, "Blue", "mask-blue", LUMORA_EFFECT(image.MaskBlue())},
    {kCmdMaskAlpha, "Alpha", "mask-alpha", AlphaRemove},
    {kCmdRgbToBgr, "RGB -> BGR", "rgb-bgr", LUMORA_EFFECT(image.RGBxBGR())},
    {kCmdRgbToBrg, "RGB -> BRG", "rgb-brg", LUMORA_EFFECT(image.RGBxBRG())},
    {kCmdRgbToGbr, "RGB -> GBR", "rgb-gbr", LUMORA_EFFECT(image.RGBxGBR())},
    {kCmdRgbToGrb, "RGB -> GRB", "rgb-grb", LUMORA_EFFECT(image.RGBxGRB())},
    {kCmdRgbToRbg, "RGB -> RBG", "rgb-rbg", LUMORA_EFFECT(image.RGBxRBG())},
    {kCmdEqualize, "Equalize", "equalize", LUMORA_EFFECT(image.HistogramEqualize())},
    {kCmdNormalize, "Normalize", "normalize", LUMORA_EFFECT(image.HistogramNormalize())},
    {kCmdStretch, "Stretch", "stretch", LUMORA_EFFECT(image.HistogramStretch())},
    {kCmdLog, "Log", "log", LUMORA_EFFECT(image.HistogramLog())},
    {kCmdRoot, "Root", "root", LUMORA_EFFECT(image.HistogramRoot())},
};

#undef LUMORA_EFFECT

}  // namespace

// `count` is written unconditionally, so it must not be null. Here it receives 43.
const EffectEntry* EffectTable(size_t* count) {
    *count = sizeof(kEffects) / sizeof(kEffects[0]);
    return kEffects;
}

// Linear scan in table order; the first entry with a matching id wins.
const EffectEntry* FindEffect(UINT id) {
    for (const EffectEntry& e : kEffects) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Exact, case-sensitive match. Entries with a null cliName (Decrease Color Debth, Dither) are
// skipped, so those two can never be found by name. A null name answers null without scanning.
const EffectEntry* FindEffectByCliName(const char* name) {
    if (name == nullptr) return nullptr;
    for (const EffectEntry& e : kEffects) {
        if (e.cliName != nullptr && std::strcmp(e.cliName, name) == 0) return &e;
    }
    return nullptr;
}

// The operation's own answer is dropped, so true means only that the id was found and its
// operation ran.
bool RunEffectOperation(UINT id, Image& image, const EffectParams& params) {
    const EffectEntry* entry = FindEffect(id);
    if (entry == nullptr) return false;
    entry->run(image, params);
    return true;
}

// Looks only at the id and the bit depth. For example, Increase on an 8-bit picture or Decrease on
// a 4-bit one answers false.
bool EffectLeavesPictureAlone(UINT id, const Image& image) {
    return (id == kCmdIncreaseDepth && image.GetBpp() == 24) || (id == kCmdDecreaseDepth && image.GetBpp() == 1);
}

}  // namespace lumora
