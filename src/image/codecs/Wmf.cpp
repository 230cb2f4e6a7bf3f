// WMF/EMF reader outside Windows: metafiles are played by the system's
// graphics interface, which only Windows has (Wmf_win.cpp).
#include "image/core/Image.h"

#ifndef _WIN32

bool Image::DecodeWmf(ByteStream*) {
    SetError("WMF/EMF files can only be read on Windows");
    return false;
}

#endif  // _WIN32
