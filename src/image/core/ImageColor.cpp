// Image: colour-space conversions shared by the pixel operations and the
// nearest-colour search. Each takes three components packed in an RGBQUAD
// and answers three components packed the same way, reserved byte 0:
//   HSL: H in red, S in green, L in blue
//   YUV / YIQ: Y in red, U or I in green, V or Q in blue
//   XYZ: X in red, Y in green, Z in blue
// Floating results are truncated toward zero, then clamped to 0..255.
#include "image/core/Image.h"

namespace {

BYTE Clamp(long v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<BYTE>(v);
}

// Truncation toward zero, then clamping. The values handled here stay far
// inside the range of long.
BYTE TruncClamp(double v) { return Clamp(static_cast<long>(v)); }

RGBQUAD Pack(BYTE red, BYTE green, BYTE blue) {
    RGBQUAD c;
    c.rgbRed = red;
    c.rgbGreen = green;
    c.rgbBlue = blue;
    c.rgbReserved = 0;
    return c;
}

// Double-precision arithmetic with every step rounded to double, so that an
// x87 build answers what an SSE build answers.
inline double Mul(double a, double b) { return RoundDouble(a * b); }
inline double Add(double a, double b) { return RoundDouble(a + b); }
inline double Sub(double a, double b) { return RoundDouble(a - b); }

// Single-precision arithmetic, every step rounded to float.
inline float MulF(float a, float b) { return RoundFloat(a * b); }
inline float DivF(float a, float b) { return RoundFloat(a / b); }
inline float AddF(float a, float b) { return RoundFloat(a + b); }
inline float SubF(float a, float b) { return RoundFloat(a - b); }

// One component of HSLtoRGB: a is the hue angle in degrees shifted for the
// component.
float HueToValue(float m1, float m2, float a) {
    if (a > 360.0f) a = SubF(a, 360.0f);
    else if (a < 0.0f) a = AddF(a, 360.0f);
    if (a < 60.0f) return AddF(m1, DivF(MulF(SubF(m2, m1), a), 60.0f));
    if (a < 180.0f) return m2;
    if (a < 240.0f) return AddF(m1, DivF(MulF(SubF(m2, m1), SubF(240.0f, a)), 60.0f));
    return m1;
}

BYTE TruncClampF(float v) { return Clamp(static_cast<long>(v)); }

}  // namespace

RGBQUAD Image::RGBtoHSL(RGBQUAD rgb) {
    const int r = rgb.rgbRed;
    const int g = rgb.rgbGreen;
    const int b = rgb.rgbBlue;
    int cMax = r > g ? r : g;
    if (b > cMax) cMax = b;
    int cMin = r < g ? r : g;
    if (b < cMin) cMin = b;

    const int l = ((cMax + cMin) * 255 + 255) / 510;
    int s;
    int h;
    if (cMax == cMin) {
        s = 0;
        h = 170;  // hue undefined: two thirds of the circle
    } else {
        const int d = cMax - cMin;
        const int sum = l <= 127 ? cMax + cMin : 510 - cMax - cMin;
        s = (d * 255 + sum / 2) / sum;
        const int rd = ((cMax - r) * 42 + d / 2) / d;
        const int gd = ((cMax - g) * 42 + d / 2) / d;
        const int bd = ((cMax - b) * 42 + d / 2) / d;
        if (r == cMax) h = bd - gd;
        else if (g == cMax) h = 85 + rd - bd;
        else h = 170 + gd - rd;
    }
    // Hue is an 8-bit angle: negative values wrap around.
    return Pack(static_cast<BYTE>(h & 0xFF), static_cast<BYTE>(s), static_cast<BYTE>(l));
}

RGBQUAD Image::HSLtoRGB(RGBQUAD hsl) {
    const float h = MulF(static_cast<float>(hsl.rgbRed), 1.4117647f);
    const float s = DivF(static_cast<float>(hsl.rgbGreen), 255.0f);
    const float l = DivF(static_cast<float>(hsl.rgbBlue), 255.0f);

    if (s == 0.0f) {
        const BYTE v = TruncClampF(MulF(l, 255.0f));
        return Pack(v, v, v);
    }
    const float m2 = l <= 0.5f ? MulF(l, AddF(1.0f, s)) : SubF(AddF(l, s), MulF(l, s));
    const float m1 = SubF(MulF(2.0f, l), m2);
    const BYTE red = TruncClampF(MulF(255.0f, HueToValue(m1, m2, AddF(h, 120.0f))));
    const BYTE green = TruncClampF(MulF(255.0f, HueToValue(m1, m2, h)));
    const BYTE blue = TruncClampF(MulF(255.0f, HueToValue(m1, m2, SubF(h, 120.0f))));
    return Pack(red, green, blue);
}

RGBQUAD Image::HSLtoRGB(COLORREF hsl) { return HSLtoRGB(RGBtoRGBQUAD(hsl)); }

RGBQUAD Image::RGBtoYUV(RGBQUAD rgb) {
    const double r = rgb.rgbRed;
    const double g = rgb.rgbGreen;
    const double b = rgb.rgbBlue;
    const long y = static_cast<long>(Add(Add(Mul(0.299, r), Mul(0.587, g)), Mul(0.114, b)));
    const double u = Add(Mul(Sub(b, static_cast<double>(y)), 0.565), 128.0);
    const double v = Add(Mul(Sub(r, static_cast<double>(y)), 0.713), 128.0);
    return Pack(Clamp(y), TruncClamp(u), TruncClamp(v));
}

RGBQUAD Image::YUVtoRGB(RGBQUAD yuv) {
    const double y = yuv.rgbRed;
    const double u = static_cast<double>(yuv.rgbGreen) - 128.0;
    const double v = static_cast<double>(yuv.rgbBlue) - 128.0;
    const double r = Add(y, Mul(1.403, v));
    const double g = Sub(Sub(y, Mul(0.344, u)), Mul(0.714, v));
    const double b = Add(y, Mul(1.770, u));
    return Pack(TruncClamp(r), TruncClamp(g), TruncClamp(b));
}

RGBQUAD Image::RGBtoYIQ(RGBQUAD rgb) {
    const double r = rgb.rgbRed;
    const double g = rgb.rgbGreen;
    const double b = rgb.rgbBlue;
    const double y = Add(Add(Mul(0.2992, r), Mul(0.5868, g)), Mul(0.114, b));
    const double i = Add(Sub(Sub(Mul(0.596, r), Mul(0.2742, g)), Mul(0.3219, b)), 128.0);
    const double q = Add(Add(Sub(Mul(0.2109, r), Mul(0.5229, g)), Mul(0.312, b)), 128.0);
    return Pack(TruncClamp(y), TruncClamp(i), TruncClamp(q));
}

RGBQUAD Image::YIQtoRGB(RGBQUAD yiq) {
    const double y = yiq.rgbRed;
    const double i = static_cast<double>(yiq.rgbGreen) - 128.0;
    const double q = static_cast<double>(yiq.rgbBlue) - 128.0;
    const double r = Add(Add(y, Mul(0.956, i)), Mul(0.621, q));
    const double g = Sub(Sub(y, Mul(0.273, i)), Mul(0.647, q));
    const double b = Add(Sub(y, Mul(1.104, i)), Mul(1.701, q));
    return Pack(TruncClamp(r), TruncClamp(g), TruncClamp(b));
}

RGBQUAD Image::RGBtoXYZ(RGBQUAD rgb) {
    const double r = rgb.rgbRed;
    const double g = rgb.rgbGreen;
    const double b = rgb.rgbBlue;
    // The results stay within 0..255 for every input, so they are only
    // truncated.
    const double x = Add(Add(Mul(0.412453, r), Mul(0.35758, g)), Mul(0.180423, b));
    const double y = Add(Add(Mul(0.212671, r), Mul(0.71516, g)), Mul(0.072169, b));
    const double z = Mul(Add(Add(Mul(0.019334, r), Mul(0.119193, g)), Mul(0.950227, b)), 0.9184837);
    return Pack(static_cast<BYTE>(static_cast<long>(x)), static_cast<BYTE>(static_cast<long>(y)),
                static_cast<BYTE>(static_cast<long>(z)));
}

RGBQUAD Image::XYZtoRGB(RGBQUAD xyz) {
    const double x = xyz.rgbRed;
    const double y = xyz.rgbGreen;
    const double z = xyz.rgbBlue;
    const double r = Sub(Sub(Mul(3.240479, x), Mul(1.53715, y)), Mul(Mul(0.498535, z), 1.088751));
    const double g = Add(Add(Mul(-0.969256, x), Mul(1.875992, y)), Mul(Mul(0.041556, z), 1.088751));
    const double b = Add(Sub(Mul(0.055648, x), Mul(0.204043, y)), Mul(Mul(1.057311, z), 1.088751));
    return Pack(TruncClamp(r), TruncClamp(g), TruncClamp(b));
}
