// Checked reading and writing of file structures over a ByteStream.
//
// StreamReader reads exact byte counts and little- or big-endian integers and
// knows how many bytes are left, so that a reader can test every length,
// offset and count a file declares against what the stream really holds
// before it allocates or indexes anything. Every call answers false (and
// leaves its output alone) when the bytes are not there; nothing throws.
//
// StreamWriter is the writing side: the same integer forms, and a sticky
// failure flag so that a writer can emit a whole header and test once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "image/io/ByteStream.h"

// Little- and big-endian values inside a byte array.
inline uint16_t LoadLE16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t LoadBE16(const BYTE* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const BYTE* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void StoreLE16(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void StoreLE32(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

class StreamReader {
public:
    // The stream's length is measured once here: a reader does not expect the
    // stream to grow under it. A stream that cannot tell its length (a pipe)
    // counts as unbounded; exact reads still fail at its end.
    //
    // With a buffer size, bytes are fetched from the stream in blocks of that
    // size (for readers that go byte by byte); the stream then stands ahead of
    // the reader's position until the next SeekTo or Sync. Without one, every
    // call goes to the stream and the two positions are the same.
    explicit StreamReader(ByteStream* stream, size_t bufferSize = 0)
        : stream_(stream), size_(-1), capacity_(bufferSize) {
        if (stream_ != nullptr) size_ = stream_->Size();
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    ByteStream* Stream() const { return stream_; }
    bool SizeKnown() const { return size_ >= 0; }
    long Size() const { return size_; }
    // The reader's position (what it has consumed), -1 when unknown.
    long Tell() const {
        if (stream_ == nullptr) return -1;
        const long pos = stream_->Tell();
        return pos < 0 ? pos : pos - static_cast<long>(fill_ - pos_);
    }

    // Bytes between the position and the end of the stream.
    size_t Remaining() const {
        if (stream_ == nullptr) return 0;
        if (size_ < 0) return std::numeric_limits<size_t>::max();
        const long pos = Tell();
        if (pos < 0 || pos >= size_) return 0;
        return static_cast<size_t>(size_ - pos);
    }
    bool Has(size_t n) const { return Remaining() >= n; }

    // Exactly n bytes, or false.
    bool Read(void* out, size_t n) {
        if (n == 0) return true;
        if (stream_ == nullptr || out == nullptr) return false;
        BYTE* target = static_cast<BYTE*>(out);
        const size_t buffered = Take(target, n);
        target += buffered;
        n -= buffered;
        if (n == 0) return true;
        // Large reads go straight to the stream.
        if (n >= capacity_) return stream_->Read(target, 1, n) == n;
        while (n > 0) {
            if (!Refill()) return false;
            const size_t k = Take(target, n);
            target += k;
            n -= k;
        }
        return true;
    }
    // Moves n bytes forward; false (position unchanged) when they are not there.
    bool Skip(size_t n) {
        if (n == 0) return true;
        if (!Has(n) || n > static_cast<size_t>(std::numeric_limits<long>::max())) return false;
        if (n <= fill_ - pos_) {
            pos_ += n;
            return true;
        }
        const long target = Tell() + static_cast<long>(n);
        return SeekTo(target);
    }
    // Skips up to n bytes without knowing the stream's length first; false
    // when the stream ends before n bytes were passed.
    bool Pass(size_t n) {
        while (n > 0) {
            if (pos_ == fill_ && !Refill()) return SkipUnbuffered(n);
            size_t k = fill_ - pos_;
            if (k > n) k = n;
            pos_ += k;
            n -= k;
        }
        return true;
    }
    // Absolute position inside the stream (0 ... its length).
    bool SeekTo(long position) {
        if (stream_ == nullptr || position < 0) return false;
        if (size_ >= 0 && position > size_) return false;
        Drop();
        return stream_->Seek(position, SEEK_SET);
    }
    // Absolute position base + offset, with the sum checked.
    bool SeekTo(long base, uint32_t offset) {
        if (base < 0) return false;
        const uint64_t target = static_cast<uint64_t>(base) + offset;
        if (target > static_cast<uint64_t>(std::numeric_limits<long>::max())) return false;
        return SeekTo(static_cast<long>(target));
    }
    // Puts the stream back at the reader's position (before the stream is
    // handed to someone else); false when it cannot be moved.
    bool Sync() {
        if (fill_ == pos_) {
            Drop();
            return true;
        }
        const long pos = Tell();
        return pos >= 0 && SeekTo(pos);
    }

    // One byte 0..255, or -1 at the end.
    int Byte() {
        if (pos_ < fill_) return buffer_[pos_++];
        return SlowByte();
    }

    bool U8(BYTE* v) {
        const int c = Byte();
        if (c < 0) return false;
        *v = static_cast<BYTE>(c);
        return true;
    }
    bool U16LE(uint16_t* v) {
        BYTE b[2];
        if (!Read(b, 2)) return false;
        *v = LoadLE16(b);
        return true;
    }
    bool U32LE(uint32_t* v) {
        BYTE b[4];
        if (!Read(b, 4)) return false;
        *v = LoadLE32(b);
        return true;
    }
    bool S32LE(int32_t* v) {
        uint32_t u;
        if (!U32LE(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool U16BE(uint16_t* v) {
        BYTE b[2];
        if (!Read(b, 2)) return false;
        *v = LoadBE16(b);
        return true;
    }
    bool U32BE(uint32_t* v) {
        BYTE b[4];
        if (!Read(b, 4)) return false;
        *v = LoadBE32(b);
        return true;
    }

private:
    // Copies up to n buffered bytes; answers how many.
    size_t Take(BYTE* target, size_t n) {
        size_t k = fill_ - pos_;
        if (k > n) k = n;
        if (k != 0) std::memcpy(target, buffer_.get() + pos_, k);
        pos_ += k;
        return k;
    }
    bool Refill() {
        pos_ = fill_ = 0;
        if (capacity_ == 0 || stream_ == nullptr) return false;
        if (!buffer_) {
            buffer_.reset(new (std::nothrow) BYTE[capacity_]);
            if (!buffer_) {
                capacity_ = 0;  // short of memory: go on unbuffered
                return false;
            }
        }
        fill_ = stream_->Read(buffer_.get(), 1, capacity_);
        return fill_ > 0;
    }
    int SlowByte() {
        if (stream_ == nullptr) return -1;
        if (capacity_ == 0) return static_cast<int>(stream_->GetC());
        if (!Refill()) return capacity_ == 0 ? static_cast<int>(stream_->GetC()) : -1;
        return buffer_[pos_++];
    }
    bool SkipUnbuffered(size_t n) {
        if (capacity_ != 0 || stream_ == nullptr) return false;
        while (n-- > 0) {
            if (stream_->GetC() < 0) return false;
        }
        return true;
    }
    void Drop() { pos_ = fill_ = 0; }

    ByteStream* stream_;
    long size_;
    size_t capacity_;
    std::unique_ptr<BYTE[]> buffer_;
    size_t pos_ = 0;   // next buffered byte
    size_t fill_ = 0;  // buffered bytes
};

class StreamWriter {
public:
    explicit StreamWriter(ByteStream* stream) : stream_(stream), ok_(stream != nullptr) {}

    // False once any write has fallen short.
    bool Ok() const { return ok_; }

    bool Bytes(const void* data, size_t n) {
        if (ok_ && n != 0) ok_ = stream_->Write(data, 1, n) == n;
        return ok_;
    }
    bool U8(uint32_t v) {
        const BYTE b = static_cast<BYTE>(v);
        return Bytes(&b, 1);
    }
    bool U16LE(uint32_t v) {
        BYTE b[2];
        StoreLE16(b, v);
        return Bytes(b, 2);
    }
    bool U32LE(uint32_t v) {
        BYTE b[4];
        StoreLE32(b, v);
        return Bytes(b, 4);
    }
    // n copies of one byte.
    bool Fill(BYTE value, size_t n) {
        BYTE chunk[64];
        for (BYTE& c : chunk) c = value;
        while (ok_ && n != 0) {
            const size_t k = n < sizeof(chunk) ? n : sizeof(chunk);
            Bytes(chunk, k);
            n -= k;
        }
        return ok_;
    }

private:
    ByteStream* stream_;
    bool ok_;
};
