// Fuzz target: every reader in turn (type 0), then the writer of the type found and the BMP writer.
#include "FormatsFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDecodeEncode(data, size, 0); }
