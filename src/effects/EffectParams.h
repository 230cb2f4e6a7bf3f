// The choices the Decrease Color Depth and Dither dialogs hand to the effect
// dispatcher. Kept for the life of the process, never saved.
#pragma once

namespace lumora {

struct EffectParams {
    int targetBpp = 8;            // 1, 4 or 8: the depth chosen in Decrease Color Depth
    bool useQuantizer = false;    // build an optimised palette first
    bool errorDiffusion = false;  // diffuse the error while reducing
    int ditherMethod = 0;         // Image::Dither's method: 0 Floyd-Steinberg, 1 ordered 4x4
};

}  // namespace lumora
