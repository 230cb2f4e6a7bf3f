/*
 * Tests the in-memory and file-backed byte streams against the same stdio-like calls: Open, Read,
 * Write, PutC, GetC, Seek, Tell, Size, Eof and Error. A memory stream grows its own buffer in
 * 4096-byte pages, reads only whole elements and may seek past its end. It copies a caller's
 * buffer once it must grow, and GetBuffer hands its own buffer to the caller. A file stream built
 * on a caller's FILE leaves it open. Streams with nothing attached answer -1 or end of stream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/io/ByteStream.h"

TEST(MemoryStream, GrowsInWholePages) {
    MemoryStream one;
    ASSERT_TRUE(one.Open());
    EXPECT_FALSE(one.Open());  // already has a buffer
    EXPECT_TRUE(one.PutC(7));
    // A single byte still takes a whole 4096-byte page.
    EXPECT_EQ(one.Capacity(), 4096u);
    EXPECT_EQ(one.Size(), 1);

    MemoryStream big;
    ASSERT_TRUE(big.Open());
    std::string data(4097, 'x');
    EXPECT_EQ(big.Write(data.data(), 1, data.size()), data.size());
    EXPECT_EQ(big.Capacity(), 8192u);
    EXPECT_EQ(big.Tell(), 4097);
    // 4097 + 4095 = 8192 bytes fill the two pages exactly, so the capacity stays put; the next
    // byte needs a third page.
    EXPECT_EQ(big.Write(data.data(), 1, 4095), 4095u);
    EXPECT_EQ(big.Capacity(), 8192u);
    EXPECT_EQ(big.Write(data.data(), 1, 1), 1u);
    EXPECT_EQ(big.Capacity(), 12288u);
}

TEST(MemoryStream, ReadsWholeElementsOfWhatRemains) {
    BYTE bytes[6] = {1, 2, 3, 4, 5, 6};
    MemoryStream s(bytes, sizeof bytes);
    unsigned char out[40] = {};
    EXPECT_EQ(s.Read(out, 4, 10), 1u);  // 6 bytes copied, one whole element
    EXPECT_EQ(std::memcmp(out, bytes, 6), 0);
    // The short read leaves the stream at its end.
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.GetC(), -1);
    EXPECT_EQ(s.Read(out, 0, 10), 0u);
    EXPECT_EQ(s.Read(nullptr, 1, 1), 0u);
}

TEST(MemoryStream, SeekRules) {
    BYTE bytes[10] = {};
    MemoryStream s(bytes, sizeof bytes);
    // Seeking past the end is allowed: the position becomes 10 + 100, with Eof set and Error
    // giving 1.
    EXPECT_TRUE(s.Seek(100, SEEK_END));
    EXPECT_EQ(s.Tell(), 110);
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.Error(), 1);
    // Positions before the start and unknown origins are refused.
    EXPECT_FALSE(s.Seek(-1, SEEK_SET));
    EXPECT_FALSE(s.Seek(-200, SEEK_CUR));
    EXPECT_FALSE(s.Seek(0, 7));
    EXPECT_TRUE(s.Seek(-3, SEEK_END));
    EXPECT_EQ(s.Tell(), 7);
    unsigned char c;
    EXPECT_TRUE(s.Seek(100, SEEK_SET));
    EXPECT_EQ(s.Read(&c, 1, 1), 0u);

    // A stream with no buffer refuses seeks and writes and gives -1 for Tell, Size and Error.
    MemoryStream closed;
    EXPECT_FALSE(closed.Seek(0, SEEK_SET));
    EXPECT_EQ(closed.Tell(), -1);
    EXPECT_EQ(closed.Size(), -1);
    EXPECT_EQ(closed.Error(), -1);
    EXPECT_TRUE(closed.Eof());
    EXPECT_FALSE(closed.PutC(1));
    EXPECT_EQ(closed.Write("a", 1, 1), 0u);
}

TEST(MemoryStream, CallerBufferIsNeverFreedOrOverrun) {
    BYTE* bytes = static_cast<BYTE*>(malloc(4));
    std::memcpy(bytes, "abcd", 4);
    {
        MemoryStream s(bytes, 4);
        ASSERT_TRUE(s.Seek(2, SEEK_SET));
        // Writing past the caller's buffer moves the data to a buffer of our own.
        EXPECT_EQ(s.Write("XYZ", 1, 3), 3u);
        EXPECT_EQ(s.Size(), 5);
        EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
        ASSERT_TRUE(s.Seek(0, SEEK_SET));
        char out[5];
        ASSERT_EQ(s.Read(out, 1, 5), 5u);
        EXPECT_EQ(std::string(out, 5), "abXYZ");
    }
    free(bytes);  // still ours

    MemoryStream owned;
    ASSERT_TRUE(owned.Open());
    owned.PutC('q');
    BYTE* taken = owned.GetBuffer();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken[0], 'q');
    free(taken);  // the stream no longer frees it
}

TEST(FileStream, CallersStreamStaysOpen) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    {
        FileStream s(f);
        EXPECT_TRUE(s.PutC('a'));
        EXPECT_EQ(s.Write("bc", 1, 2), 2u);
        EXPECT_EQ(s.Size(), 3);
        EXPECT_EQ(s.Tell(), 3);
        EXPECT_TRUE(s.Seek(0, SEEK_SET));
        EXPECT_EQ(s.GetC(), 'a');
        EXPECT_FALSE(s.Open("whatever", "rb"));  // a stream is attached
    }
    EXPECT_EQ(fseek(f, 0, SEEK_SET), 0);  // still usable
    EXPECT_EQ(fgetc(f), 'a');
    fclose(f);

    // A file stream with no FILE attached answers like a closed memory stream, and closing it
    // still succeeds.
    FileStream none;
    EXPECT_TRUE(none.Eof());
    EXPECT_EQ(none.Error(), -1);
    EXPECT_EQ(none.Size(), -1);
    EXPECT_EQ(none.GetC(), -1);
    EXPECT_TRUE(none.Close());
}
