/*
 * Implements the byte streams over a C FILE and over a memory buffer. FileStream passes each call
 * to the matching stdio function, and answers 0, -1 or false when no file is attached.
 * MemoryStream keeps a length, a read/write position and a capacity, and a null buffer_ means
 * closed. Writes within a wrapped buffer's size go into it directly. The first write beyond that
 * size goes through Grow, which copies the buffer into an owned block.
 */
#include "image/io/ByteStream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// One element of one byte through the virtual Write, so a subclass that only implements Write
// still gets PutC.
bool ByteStream::PutC(unsigned char c) { return Write(&c, 1, 1) == 1; }

// ---- FileStream -------------------------------------------------------------

FileStream::FileStream(FILE* file) : file_(file), closeFile_(file == nullptr) {}

FileStream::~FileStream() {
    if (closeFile_ && file_) fclose(file_);
}

bool FileStream::Open(const char* path, const char* mode) {
    if (file_) return false;
    file_ = fopen(path, mode);
    closeFile_ = true;
    return file_ != nullptr;
}

#ifdef _WIN32
bool FileStream::Open(const wchar_t* path, const wchar_t* mode) {
    if (file_) return false;
    file_ = _wfopen(path, mode);
    closeFile_ = true;
    return file_ != nullptr;
}
#endif

// Only a file this stream opened is closed; a caller's file stays open and attached, and the
// answer is true.
bool FileStream::Close() {
    bool ok = true;
    if (file_ && closeFile_) {
        ok = fclose(file_) == 0;
        file_ = nullptr;
    }
    return ok;
}

size_t FileStream::Read(void* buffer, size_t size, size_t count) {
    return file_ ? fread(buffer, size, count, file_) : 0;
}

size_t FileStream::Write(const void* buffer, size_t size, size_t count) {
    return file_ ? fwrite(buffer, size, count, file_) : 0;
}

bool FileStream::Seek(long offset, int origin) { return file_ && fseek(file_, offset, origin) == 0; }

long FileStream::Tell() { return file_ ? ftell(file_) : 0; }

// The size is found by seeking to the end, then back to the saved position.
long FileStream::Size() {
    if (!file_) return -1;
    const long position = ftell(file_);
    fseek(file_, 0, SEEK_END);
    const long size = ftell(file_);
    fseek(file_, position, SEEK_SET);
    return size;
}

bool FileStream::Flush() { return file_ && fflush(file_) == 0; }

bool FileStream::Eof() { return file_ ? feof(file_) != 0 : true; }

long FileStream::Error() { return file_ ? ferror(file_) : -1; }

bool FileStream::PutC(unsigned char c) { return file_ && fputc(c, file_) == c; }

long FileStream::GetC() {
    if (!file_) return -1;
    const int c = getc(file_);
    return c == EOF ? -1 : c;
}

// ---- MemoryStream -----------------------------------------------------------

MemoryStream::MemoryStream(BYTE* buffer, DWORD size)
    : buffer_(buffer),
      length_(buffer ? size : 0),
      owned_(buffer == nullptr),
      position_(0),
      capacity_(buffer ? size : 0) {}

MemoryStream::~MemoryStream() {
    if (owned_ && buffer_) free(buffer_);
}

bool MemoryStream::Open() {
    if (buffer_) return false;
    // The one-byte block only marks the stream open: capacity stays 0, so the first Write or PutC
    // goes through Grow.
    length_ = capacity_ = position_ = 0;
    buffer_ = static_cast<BYTE*>(malloc(1));
    owned_ = true;
    return buffer_ != nullptr;
}

bool MemoryStream::Close() {
    if (buffer_ && owned_) {
        free(buffer_);
        buffer_ = nullptr;
        capacity_ = 0;
        position_ = 0;
    }
    length_ = 0;
    return true;
}

size_t MemoryStream::Read(void* buffer, size_t size, size_t count) {
    if (!buffer_ || !buffer || position_ > length_) return 0;
    size_t wanted;
    if (!CheckedMul(size, count, &wanted) || wanted == 0) return 0;
    const size_t available = length_ - position_;
    const size_t n = wanted < available ? wanted : available;
    memcpy(buffer, buffer_ + position_, n);
    position_ += static_cast<DWORD>(n);
    // Whole elements are counted, but the position moves past every copied byte. With size 4,
    // count 3 and 10 bytes left, 10 bytes are copied and 2 is answered.
    return n / size;
}

size_t MemoryStream::Write(const void* buffer, size_t size, size_t count) {
    if (!buffer_ || !buffer) return 0;
    size_t n;
    if (!CheckedMul(size, count, &n) || n == 0) return 0;
    const size_t end = size_t(position_) + n;
    // The end < n test catches a wrapped size_t sum.
    if (end < n || end > kMaxLength) return 0;
    if (end > capacity_ && !Grow(end)) return 0;
    memcpy(buffer_ + position_, buffer, n);
    position_ = static_cast<DWORD>(end);
    if (position_ > length_) length_ = position_;
    return count;
}

bool MemoryStream::Seek(long offset, int origin) {
    if (!buffer_) return false;
    long long target;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<long long>(position_) + offset; break;
    case SEEK_END: target = static_cast<long long>(length_) + offset; break;
    default: return false;
    }
    // A position past the length is allowed; Read then answers 0, Eof true and Error 1 until a
    // write reaches it.
    if (target < 0 || target > static_cast<long long>(kMaxLength)) return false;
    position_ = static_cast<DWORD>(target);
    return true;
}

long MemoryStream::Tell() { return buffer_ ? static_cast<long>(position_) : -1; }

long MemoryStream::Size() { return buffer_ ? static_cast<long>(length_) : -1; }

bool MemoryStream::Flush() { return buffer_ != nullptr; }

bool MemoryStream::Eof() { return buffer_ ? position_ >= length_ : true; }

long MemoryStream::Error() { return buffer_ ? (position_ > length_ ? 1 : 0) : -1; }

bool MemoryStream::PutC(unsigned char c) {
    if (!buffer_) return false;
    if (position_ >= kMaxLength) return false;
    if (position_ + 1 > capacity_ && !Grow(size_t(position_) + 1)) return false;
    buffer_[position_++] = c;
    if (position_ > length_) length_ = position_;
    return true;
}

long MemoryStream::GetC() {
    if (!buffer_ || position_ >= length_) return -1;
    return buffer_[position_++];
}

BYTE* MemoryStream::GetBuffer() {
    // Once handed out, the buffer is no longer freed here, and a later Grow copies it into a fresh
    // owned block.
    owned_ = false;
    return buffer_;
}

// The capacity grows in whole 4096-byte steps, the fewest that reach `needed`.
bool MemoryStream::Grow(size_t needed) {
    const size_t c = capacity_;
    // Callers pass needed > capacity_. For example, with capacity 4096 and needed 8193: (8193 -
    // 4096 - 1) / 4096 = 1, so 4096 + 4096 + 4096 = 12288.
    const size_t grown = c + ((needed - c - 1) / 4096) * 4096 + 4096;
    if (grown > kMaxLength) return false;
    // A wrapped buffer is never given to realloc: a new block is taken and its first length_ bytes
    // are copied in.
    BYTE* p = static_cast<BYTE*>(realloc(owned_ ? buffer_ : nullptr, grown));
    if (!p) {
        // Left without a buffer: later writes answer 0.
        if (owned_) free(buffer_);
        buffer_ = nullptr;
        length_ = capacity_ = position_ = 0;
        return false;
    }
    if (!owned_ && buffer_) memcpy(p, buffer_, length_);
    buffer_ = p;
    owned_ = true;
    capacity_ = static_cast<DWORD>(grown);
    return true;
}
