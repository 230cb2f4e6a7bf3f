// Shared body of the format fuzz targets: decode the input from memory with
// one type (0 = find out), and when that works write the picture back into
// memory, so that every writer meets every picture a reader can produce.
#ifndef LUMORA_FUZZ_FORMATSFUZZ_H
#define LUMORA_FUZZ_FORMATSFUZZ_H

#include <cstddef>
#include <cstdint>

#include "image/ByteStream.h"
#include "image/Image.h"

inline int FuzzDecodeEncode(const uint8_t* data, size_t size, DWORD type) {
  if (size > MemoryStream::kMaxLength) return 0;
  MemoryStream in(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  Image img;
  if (!img.Decode(&in, type)) return 0;
  // Writing a huge picture teaches nothing new and only slows the search.
  if (img.GetSize() > (4u << 20)) return 0;
  const DWORD writeType = type != 0 ? type : img.GetType();
  const DWORD writers[] = {writeType, 1};
  for (DWORD t : writers) {
    if (t == 0) continue;
    MemoryStream out;
    if (out.Open()) img.Encode(&out, t);
  }
  return 0;
}

#endif  // LUMORA_FUZZ_FORMATSFUZZ_H
