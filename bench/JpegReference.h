// Plain libjpeg in memory, for timing comparisons (see JpegReference.cpp).
#pragma once

// rgbTopDown: width * height * 3 bytes, rows from the top. *out is allocated
// by libjpeg; free() it.
extern "C" bool JpegReferenceEncode(const unsigned char* rgbTopDown, int width, int height, int quality,
                                    unsigned char** out, unsigned long* outSize);
extern "C" bool JpegReferenceDecode(const unsigned char* data, unsigned long size, int* width, int* height);
