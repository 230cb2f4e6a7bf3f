// Outside Windows the metafile reader says plainly that it cannot read.
#include <gtest/gtest.h>

#include "image/io/ByteStream.h"
#include "image/core/Image.h"

#ifndef _WIN32
TEST(WmfReader, RefusesOutsideWindows) {
    BYTE bytes[64] = {0xD7, 0xCD, 0xC6, 0x9A};
    MemoryStream s(bytes, sizeof(bytes));
    Image img(2, 2, 8);
    EXPECT_FALSE(img.DecodeWmf(&s));
    EXPECT_STREQ(img.GetLastError(), "WMF/EMF files can only be read on Windows");
    EXPECT_TRUE(img.IsValid());
}
#endif
