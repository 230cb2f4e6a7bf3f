// Fuzz target: the WebP reader (still pictures and the frames of an
// animation), then the BMP writer on what it read.
#include "FormatsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecodeEncode(data, size, 16); }
