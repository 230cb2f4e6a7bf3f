// The line-pair warp engine behind the "Warp" dialog (field morphing with
// line pairs): destination line i is paired with source line i, and every
// destination pixel is taken from the source at the weighted mean of the
// positions the pairs map it to.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "effects/RgbBuffer.h"
#include "image/core/Image.h"

class LineWarp {
public:
    // Called after each finished column (pictures taller than wide) or row
    // with the fraction done; answering false stops the run.
    typedef std::function<bool(float fraction)> ProgressCallback;

    LineWarp();
    virtual ~LineWarp();

    // The destination takes the source's size (its pixels are reallocated,
    // zeroed, only when the size changes) and every pixel is computed. With
    // fewer than one line pair nothing more happens. False only when the
    // destination cannot be sized. Source and destination may be the same.
    virtual bool Run(RgbBuffer& destination, const RgbBuffer& source);
    // The four coordinates of line i; false (nothing written) for no such line.
    virtual bool GetSourceLine(size_t i, LONG* x1, LONG* y1, LONG* x2, LONG* y2) const;
    virtual bool GetDestLine(size_t i, LONG* x1, LONG* y1, LONG* x2, LONG* y2) const;
    virtual void AddSourceLine(LONG x1, LONG y1, LONG x2, LONG y2);
    virtual void AddDestLine(LONG x1, LONG y1, LONG x2, LONG y2);
    // Inserts the line after position `after`; past the end it is appended.
    virtual void InsertSourceLine(size_t after, LONG x1, LONG y1, LONG x2, LONG y2);
    virtual void InsertDestLine(size_t after, LONG x1, LONG y1, LONG x2, LONG y2);
    // False for no such line.
    virtual bool RemoveSourceLine(size_t i);
    virtual bool RemoveDestLine(size_t i);

    size_t GetSourceLineCount() const { return sourceStarts.size(); }
    size_t GetDestLineCount() const { return destStarts.size(); }
    // Euclidean length of line i, computed when it was added; 0 for no line.
    float GetSourceLength(size_t i) const { return i < sourceLengths.size() ? sourceLengths[i] : 0.0f; }
    float GetDestLength(size_t i) const { return i < destLengths.size() ? destLengths[i] : 0.0f; }
    float GetFalloff() const { return falloff; }
    void SetFalloff(float value) { falloff = value; }
    const ProgressCallback& GetProgressCallback() const { return progressCallback; }
    void SetProgressCallback(ProgressCallback callback) { progressCallback = std::move(callback); }

    // The warp itself between row views of the same size (distinct memory):
    // what Run does once the destination is sized. Samples outside the source
    // read `outside`. Answers false when the progress callback stopped it.
    bool RunRows(const RgbRows& destination, const RgbRows& source, RGBTRIPLE outside) const;

    // Length of a line as the engine keeps it: the square root, in single
    // precision, of the squared length rounded to single precision.
    static float LineLength(LONG x1, LONG y1, LONG x2, LONG y2);

private:
    std::vector<POINT> sourceStarts;
    std::vector<POINT> sourceEnds;
    std::vector<POINT> destStarts;
    std::vector<POINT> destEnds;
    std::vector<float> sourceLengths;
    std::vector<float> destLengths;
    float falloff;
    ProgressCallback progressCallback;
};

// The Warp dialog's lines for a width x height picture at intensity 1..10:
// the four borders (0,0)-(W,0), (W,0)-(W,H), (W,H)-(0,H), (0,H)-(0,0) as
// source lines and then as destination lines, then three times a random
// source line and a random destination line, each end point drawn with the
// C library's rand() as y2, x2, y1, x1 inside the rectangle from the origin
// to (BX, BY) = intensity * 10 % of the picture. The caller seeds rand().
// Where BX or BY is 0 (tiny pictures) the coordinate is 0; the draws still
// happen, so the sequence stays the same.
void AddWarpLines(LineWarp& warp, LONG width, LONG height, int intensity);

// The "Warp" route on a picture: the picture as a 24-bit top-down source
// (outside colour black), a black destination of the same size, the warp,
// and the picture rebuilt from the destination as from a 24-bit device
// bitmap (24 bits, type 0, no alpha plane, no selection). False (picture
// unchanged) for an empty picture or when memory is short.
bool WarpImage(Image& image, const LineWarp& warp);

namespace linewarp {

// Whether the SSE2 row kernel may run: the build has SSE2 and every
// coordinate is small enough for its 32-bit integer arithmetic.
bool VectorPathApplies(const LineWarp& warp, uint32_t width, uint32_t height);
// The warp with the per-pixel path only (the vector path's twin; tests).
bool RunRowsPlain(const LineWarp& warp, const RgbRows& destination, const RgbRows& source, RGBTRIPLE outside);

}  // namespace linewarp
