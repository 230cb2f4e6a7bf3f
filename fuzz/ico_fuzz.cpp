// Fuzz target: the ICO reader, then the ICO and BMP writers on what it read.
#include "FormatsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecodeEncode(data, size, 5); }
