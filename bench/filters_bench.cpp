// Neighbourhood filters at the arguments the effect dispatcher uses.
#include "tone_filters_bench.h"

namespace {

using tonebench::Register;

// Row-major kernels. Where the weights sum to a positive number, the third Filter argument equals
// that sum: Blur 9, Gaussian3x3 16, Sharpen 8 * -1 + 15 = 7, Soften 8 + 8 = 16.
const LONG kBlur[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
const LONG kEdge[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
const LONG kEmboss[9] = {0, 0, -1, 0, 0, 0, 1, 0, 0};
const LONG kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
// The 5 x 5 weights sum by rows to 4 + 12 + 20 + 12 + 4 = 52, the value passed with it.
const LONG kGauss5[25] = {0, 1, 2, 1, 0, 1, 3, 4, 3, 1, 2, 4, 8, 4, 2, 1, 3, 4, 3, 1, 0, 1, 2, 1, 0};
const LONG kSharpen[9] = {-1, -1, -1, -1, 15, -1, -1, -1, -1};
const LONG kSoften[9] = {1, 1, 1, 1, 8, 1, 1, 1, 1};

// The lambda runs during static initialisation, so every benchmark is registered before the
// benchmark main starts.
const bool registered = [] {
    Register("Filter/Blur", [](Image& i) { i.Filter(kBlur, 3, 9, 0); });
    // The Edge and Emboss weights sum to zero; these calls pass -1 and 0 as the third argument,
    // with 255 and 127 as the fourth.
    Register("Filter/Edge", [](Image& i) { i.Filter(kEdge, 3, -1, 255); });
    Register("Filter/Emboss", [](Image& i) { i.Filter(kEmboss, 3, 0, 127); });
    Register("Filter/Gaussian3x3", [](Image& i) { i.Filter(kGauss3, 3, 16, 0); });
    Register("Filter/Gaussian5x5", [](Image& i) { i.Filter(kGauss5, 5, 52, 0); });
    Register("Filter/Sharpen", [](Image& i) { i.Filter(kSharpen, 3, 7, 0); });
    Register("Filter/Soften", [](Image& i) { i.Filter(kSoften, 3, 16, 0); });
    Register("Filter/Erode(2)", [](Image& i) { i.Erode(2); });
    Register("Filter/Dilate(2)", [](Image& i) { i.Dilate(2); });
    Register("Filter/Median(3)", [](Image& i) { i.Median(3); });
    Register("Filter/Contour", [](Image& i) { i.Contour(); });
    Register(
        "Filter/Jitter(2)", [](Image& i) { i.Jitter(2); }, true, 24, true);
    Register(
        "Filter/Noise(0)", [](Image& i) { i.Noise(0); }, true, 24, true);
    // The 8-bit variants pass 8 where their 24-bit counterparts pass 24 in the same argument
    // position.
    Register(
        "Filter/Noise(0)/8bit", [](Image& i) { i.Noise(0); }, true, 8, true);
    Register(
        "Filter/Blur/8bit", [](Image& i) { i.Filter(kBlur, 3, 9, 0); }, true, 8);
    return true;
}();

}  // namespace
