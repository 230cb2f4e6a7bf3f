// The checked reader: with and without its buffer it must answer the same
// bytes, positions and failures, and after Sync or SeekTo the stream must
// stand where the reader does (the readers hand the stream on from there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/io/ByteStream.h"
#include "image/io/StreamReader.h"

namespace {

// Runs one fixed walk over 100 bytes (values 0..99) and records every answer.
std::vector<long> Walk(size_t bufferSize) {
    std::vector<BYTE> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
    MemoryStream stream(data.data(), static_cast<DWORD>(data.size()));
    StreamReader in(&stream, bufferSize);
    std::vector<long> log;
    const auto note = [&](long v) { log.push_back(v); };
    note(in.Byte());
    BYTE b[8] = {};
    note(in.Read(b, 5));
    note(b[0] + 256 * b[4]);
    note(in.Tell());
    note(static_cast<long>(in.Remaining()));
    uint32_t u = 0;
    note(in.U32BE(&u));
    note(static_cast<long>(u));
    note(in.Skip(10));
    note(in.Byte());
    note(in.Pass(3));
    note(in.Byte());
    note(in.SeekTo(90));
    note(in.Byte());
    note(in.Skip(20));  // past the end: refused, position kept
    note(in.Tell());
    note(in.Pass(20));  // runs out
    note(in.Byte());
    note(in.SeekTo(40));
    note(in.Read(b, 8));
    note(b[7]);
    note(in.Sync());
    note(stream.Tell());  // the stream stands where the reader does
    note(in.SeekTo(101));
    note(in.SeekTo(10, 5u));
    note(in.Byte());
    note(in.Read(b, 0));
    return log;
}

}  // namespace

TEST(StreamReader, BufferedAndDirectReadingAgree) {
    const std::vector<long> direct = Walk(0);
    // The walk's own expectations, read directly from the stream.
    EXPECT_EQ(direct[0], 0);
    EXPECT_EQ(direct[2], 1 + 256 * 5);
    EXPECT_EQ(direct[3], 6);
    EXPECT_EQ(direct[4], 94);
    EXPECT_EQ(direct[6], 0x06070809);
    EXPECT_EQ(direct[8], 20);
    EXPECT_EQ(direct[10], 24);
    EXPECT_EQ(direct[12], 90);
    EXPECT_EQ(direct[13], 0);  // Skip past the end refused
    EXPECT_EQ(direct[14], 91);
    EXPECT_EQ(direct[15], 0);  // Pass ran out
    EXPECT_EQ(direct[16], -1);
    EXPECT_EQ(direct[19], 47);
    EXPECT_EQ(direct[21], 48);
    EXPECT_EQ(direct[22], 0);  // beyond the stream's length
    EXPECT_EQ(direct[24], 15);
    for (size_t size : {1u, 3u, 7u, 64u, 4096u}) EXPECT_EQ(Walk(size), direct) << "buffer " << size;
}
