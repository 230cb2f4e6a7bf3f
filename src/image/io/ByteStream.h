// Byte streams: what every codec reads from and writes to, so that the same
// reader works on a disk file, a caller's C stream, an embedded resource or a
// memory buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image/core/Platform.h"
#include "image/core/SafeMath.h"

class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual bool Close() = 0;
    // Whole elements of `size` bytes read / written.
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    // origin: SEEK_SET (0), SEEK_CUR (1), SEEK_END (2).
    virtual bool Seek(long offset, int origin) = 0;
    virtual long Tell() = 0;  // -1 when not open
    virtual long Size() = 0;  // -1 when not open
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual long Error() = 0;  // non-zero on error, -1 when not open
    virtual bool PutC(unsigned char c);
    virtual long GetC() = 0;  // 0..255, or -1
};

// A C stream: one handed in by the caller (left open), or one opened here.
class FileStream : public ByteStream {
public:
    explicit FileStream(FILE* file = nullptr);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool Open(const char* path, const char* mode);
#ifdef _WIN32
    bool Open(const wchar_t* path, const wchar_t* mode);
#endif
    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(long offset, int origin) override;
    long Tell() override;
    long Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(unsigned char c) override;
    long GetC() override;

protected:
    FILE* file_;
    bool closeFile_;
};

// A growable heap buffer, or a caller's buffer wrapped without owning it.
class MemoryStream : public ByteStream {
public:
    // Wraps buffer (not owned); a null buffer leaves the stream closed until Open.
    explicit MemoryStream(BYTE* buffer = nullptr, DWORD size = 0);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Starts an empty owned buffer; fails when a buffer is present.
    bool Open();
    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(long offset, int origin) override;
    long Tell() override;
    long Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(unsigned char c) override;
    long GetC() override;
    // Hands the buffer to the caller, who frees it (free()).
    BYTE* GetBuffer();
    DWORD Capacity() const { return capacity_; }

    // Positions and lengths stay below 2 GiB, so that Tell and Size can
    // answer them on every platform.
    static constexpr size_t kMaxLength = 0x7FFFF000u;

protected:
    bool Grow(size_t needed);

    BYTE* buffer_;
    DWORD length_;
    bool owned_;
    DWORD position_;
    DWORD capacity_;
};
