// libjpeg-turbo on its own, as its djpeg tool decodes a file: the file read
// into memory and decoded row by row into one reused row, nothing kept. The
// view benchmarks measure Lumora's times against this.
#pragma once

// Answers the milliseconds one decode of the file took, or a negative number
// when the file cannot be read or decoded.
double ReferenceJpegDecodeMs(const char* path);
