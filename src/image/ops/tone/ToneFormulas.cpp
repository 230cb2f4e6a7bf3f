// The luma maps of the histogram operations. See ToneFormulas.h.
#include "image/ops/tone/ToneFormulas.h"

namespace tonefilters {

// Y -> trunc(clamp((Y - min) * 255 / (max - min))). Taken as the exact
// quotient of integers: 255 / (max - min) rounded first would put the top
// level at 254 for many ranges (5.1 * 50 = 254.99999999999997).
bool StretchMap(int lowest, int highest, BYTE map[256]) {
    if (highest == lowest) return false;
    const int span = highest - lowest;
    for (int y = 0; y < 256; ++y) {
        const int v = y - lowest;
        if (v <= 0) map[y] = 0;
        else if (v >= span) map[y] = 255;
        else map[y] = static_cast<BYTE>((v * 255) / span);
    }
    return true;
}

bool EqualizeMap(const uint64_t histogram[256], BYTE map[256]) {
    uint64_t running[256];
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += histogram[i];
        running[i] = sum;
    }
    if (running[0] == running[255]) return false;
    // (H[i] - H[0]) * 255 / (H[255] - H[0]) truncated. The counts stay below
    // 2^31, so the product is exact in 64 bits and the integer quotient is
    // what an extended-precision division truncates to: a fraction a / b with
    // b < 2^31 lies at least 2^-31 from the next integer.
    const uint64_t span = running[255] - running[0];
    for (int i = 0; i < 256; ++i) map[i] = static_cast<BYTE>((running[i] - running[0]) * 255 / span);
    return true;
}

namespace {

// First level from the bottom (or from the top) at which the running count
// exceeds limit; 255 (or 0) when none does before the last level.
void NormalizeBounds(const uint64_t histogram[256], uint64_t limit, int* low, int* high) {
    uint64_t sum = 0;
    int l = 0;
    for (; l < 255; ++l) {
        sum += histogram[l];
        if (sum > limit) break;
    }
    sum = 0;
    int h = 255;
    for (; h > 0; --h) {
        sum += histogram[h];
        if (sum > limit) break;
    }
    *low = l;
    *high = h;
}

}  // namespace

bool NormalizeMap(const uint64_t histogram[256], uint64_t pixels, BYTE map[256]) {
    int low = 0;
    int high = 0;
    NormalizeBounds(histogram, pixels / 100, &low, &high);
    if (low == high) NormalizeBounds(histogram, 0, &low, &high);
    // The bounds never cross: both one-percent tails together hold at most
    // 2% of the pixels (and with limit 0 they are the first and last used
    // level). Equal bounds give no range.
    if (low >= high) return false;
    for (int k = 0; k < 256; ++k) {
        if (k < low) map[k] = 0;
        else if (k > high) map[k] = 255;
        else map[k] = static_cast<BYTE>(((k - low) * 254) / (high - low));
    }
    return true;
}

namespace {

// a = base^exponent with the smallest base (a >= 2).
void PowerOf(int a, int* base, int* exponent) {
    for (int c = 2; c <= a; ++c) {
        int x = a;
        int p = 0;
        while (x % c == 0) {
            x /= c;
            ++p;
        }
        if (x == 1 && p > 0) {
            *base = c;
            *exponent = p;
            return;
        }
    }
    *base = a;
    *exponent = 1;
}

}  // namespace

// Y -> trunc(ln(Y + 1) * 255 / ln(high + 1)), kept in 8 bits without
// clamping. The ratio of two logarithms is rational only when both numbers
// are powers of one base (ln 4 / ln 2 = 2); those levels are taken exactly,
// since the floating product lands just below the integer (509.99...). For
// every other pair of levels the value lies more than 4e-7 from an integer,
// far beyond the rounding of the floating evaluation.
void LogMap(int highest, BYTE map[256]) {
    const double f = RoundDouble(255.0 / RoundDouble(std::log(static_cast<double>(highest) + 1.0)));
    int highBase, highPower;
    PowerOf(highest + 1, &highBase, &highPower);
    map[0] = 0;
    for (int y = 1; y < 256; ++y) {
        int base, power;
        PowerOf(y + 1, &base, &power);
        int64_t v;
        if (base == highBase) {
            v = (255 * power) / highPower;
        } else {
            v = static_cast<int64_t>(RoundDouble(RoundDouble(std::log(static_cast<double>(y) + 1.0)) * f));
        }
        // Kept in 8 bits: a dark picture's levels wrap round.
        map[y] = static_cast<BYTE>(v & 0xFF);
    }
}

// Y -> trunc(clamp(sqrt(Y) * 128 / ln(high + 1))). The exact value is never
// an integer (a rational times 1 / ln of an integer) and lies at least
// 2.6e-8 from one for every pair of levels, so the floating evaluation
// truncates exactly.
void RootMap(int highest, BYTE map[256]) {
    const double f = RoundDouble(128.0 / RoundDouble(std::log(static_cast<double>(highest) + 1.0)));
    for (int y = 0; y < 256; ++y) {
        double v = RoundDouble(RoundDouble(std::sqrt(static_cast<double>(y))) * f);
        if (v < 0.0) v = 0.0;
        if (v > 255.0) v = 255.0;
        map[y] = static_cast<BYTE>(v);
    }
}

}  // namespace tonefilters
