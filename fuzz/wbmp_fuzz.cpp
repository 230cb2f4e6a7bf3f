// Fuzz target: the WBMP reader, then the WBMP and BMP writers on what it read.
#include "FormatsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecodeEncode(data, size, 9); }
