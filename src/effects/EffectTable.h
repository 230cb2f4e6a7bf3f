// The effect commands: for every effect command id its menu label, its name
// on lumora-cli's command line and the operation it runs on a picture with
// its fixed arguments. The main window's effect dispatcher and lumora-cli
// both run the operations through RunEffectOperation, so the two always do
// the same thing.
#pragma once

#include <cstddef>

#include "effects/EffectParams.h"
#include "image/core/Image.h"

namespace lumora {

// Effect command ids.
enum EffectCommand : UINT {
    kCmdIncreaseDepth = 10401,
    kCmdDecreaseDepth = 10402,
    kCmdContour = 10403,
    kCmdGrayScale = 10404,
    kCmdDither = 10405,
    kCmdInvert = 10406,
    kCmdPseudoColors = 10407,
    kCmdSaturate = 10408,
    kCmdEllipse = 10500,
    kCmdFlip = 10501,
    kCmdPixelize = 10502,
    kCmdReverseImage = 10504,
    kCmdRotateLeft = 10505,
    kCmdRotateRight = 10506,
    kCmdAddNoise = 10600,
    kCmdBlur = 10601,
    kCmdDilate = 10602,
    kCmdEdge = 10603,
    kCmdEmboss = 10604,
    kCmdErode = 10605,
    kCmdGaussian3 = 10606,
    kCmdGaussian5 = 10607,
    kCmdJitter = 10608,
    kCmdMedian = 10609,
    kCmdSharpen = 10610,
    kCmdSoften = 10611,
    kCmdChannelRed = 10700,
    kCmdChannelGreen = 10701,
    kCmdChannelBlue = 10702,
    kCmdMaskRed = 10800,
    kCmdMaskGreen = 10801,
    kCmdMaskBlue = 10802,
    kCmdMaskAlpha = 10803,
    kCmdRgbToBgr = 10900,
    kCmdRgbToBrg = 10901,
    kCmdRgbToGbr = 10902,
    kCmdRgbToGrb = 10903,
    kCmdRgbToRbg = 10904,
    kCmdEqualize = 13000,
    kCmdNormalize = 13001,
    kCmdStretch = 13002,
    kCmdLog = 13003,
    kCmdRoot = 13004
};

// A convolution kernel of the dispatcher: size * size weights, rows in
// storage order (the first row applies to the row below the pixel as
// displayed, the last to the row above), then Image::Filter's divisor and
// offset.
struct EffectKernel {
    LONG size;
    LONG weights[25];
    LONG divisor;
    LONG offset;
};

extern const EffectKernel kBlurKernel;
extern const EffectKernel kEdgeKernel;
extern const EffectKernel kEmbossKernel;
extern const EffectKernel kGaussian3Kernel;
extern const EffectKernel kGaussian5Kernel;
extern const EffectKernel kSharpenKernel;
extern const EffectKernel kSoftenKernel;

// One effect command.
struct EffectEntry {
    UINT id;
    const char* label;    // the menu label
    const char* cliName;  // lumora-cli's name; null where the command takes
                          // its arguments from EffectParams (Decrease Color
                          // Debth, Dither), which lumora-cli spells out
    bool (*run)(Image& image, const EffectParams& params);
};

// Every effect command, in id order.
const EffectEntry* EffectTable(size_t* count);
// The entry of an id, or null.
const EffectEntry* FindEffect(UINT id);
// The entry of a lumora-cli name, or null.
const EffectEntry* FindEffectByCliName(const char* name);

// Runs the operation of command `id` on the picture with its fixed
// arguments (10402 and 10405 read `params`). Answers false when the id is
// not an effect command (nothing done); the result of the operation itself
// is not reported, as the dispatcher ignores it.
bool RunEffectOperation(UINT id, Image& image, const EffectParams& params);

// The two commands that end the dispatcher before anything is recorded:
// "Increase Color Debth" on a 24-bit picture and "Decrease Color Debth" on
// a 1-bit one.
bool EffectLeavesPictureAlone(UINT id, const Image& image);

// The dispatcher's Decrease Color Debth on a picture: with the quantizer, an
// octree palette of the picture for 1, 4 or 8 bits, then DecreaseBpp; the
// palette alpha flag cleared when the picture has an alpha plane.
void DecreaseDepth(Image& image, const EffectParams& params);

// "Saturate": the picture becomes its HSL saturation as an 8-bit picture,
// recoloured with Colorize(0, 60).
void SaturationMap(Image& image);

}  // namespace lumora
