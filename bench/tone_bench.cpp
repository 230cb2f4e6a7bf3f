// Tone and colour operations at the arguments the effect dispatcher and the
// Brightness/Contrast/Gamma dialog use.
#include "tone_filters_bench.h"

namespace {

using tonebench::Register;

// The lambda is called once during static initialization, so every benchmark is registered before
// main runs.
const bool registered = [] {
    Register("Tone/Negative", [](Image& i) { i.Negative(); });
    Register("Tone/Light(20,10)", [](Image& i) { i.Light(20, 10); });
    Register("Tone/Gamma(1.5)", [](Image& i) { i.Gamma(1.5f); });
    // Passing false for warmToo makes it run cold only, because it changes the picture's kind; the
    // final true limits it to one thread.
    Register(
        "Tone/GrayScale", [](Image& i) { i.GrayScale(); }, false, 24, true);
    Register("Tone/Colorize(0,60)", [](Image& i) { i.Colorize(0, 60); });
    // An 8-bit picture, which Picture makes by turning the 24-bit one gray, run warm and cold on
    // one thread.
    Register(
        "Tone/Colorize(0,60)/8bit", [](Image& i) { i.Colorize(0, 60); }, true, 8, true);
    Register(
        "Tone/HuePalette(1)/8bit", [](Image& i) { i.HuePalette(1.0f); }, true, 8, true);
    Register("Tone/Histogram", [](Image& i) {
        // Static, so the four 256-entry tables are not allocated inside the timed call.
        static LONG r[256], g[256], b[256], k[256];
        i.Histogram(r, g, b, k, 0);
    });
    Register("Tone/HistogramEqualize", [](Image& i) { i.HistogramEqualize(); });
    Register("Tone/HistogramNormalize", [](Image& i) { i.HistogramNormalize(); });
    Register("Tone/HistogramStretch", [](Image& i) { i.HistogramStretch(); });
    Register("Tone/HistogramLog", [](Image& i) { i.HistogramLog(); });
    Register("Tone/HistogramRoot", [](Image& i) { i.HistogramRoot(); });
    return true;
}();

}  // namespace
