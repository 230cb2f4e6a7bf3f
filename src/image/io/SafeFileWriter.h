// Writes a file so that a failure never costs the old one.
//
// Open creates a temporary file next to the target (same folder, so that the
// final move stays on one volume) and answers it open for writing; Commit
// closes it and moves it over the target in one step (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING on Windows, rename elsewhere). Without a Commit,
// or when it fails, the temporary file is removed and the target is left as
// it was.
#pragma once

#include <cstdio>
#include <string>

class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter() { Abort(); }
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // The temporary file, open "wb"; null when it cannot be made or when the
    // target exists and may not be written.
    FILE* Open(const char* path);
#ifdef _WIN32
    FILE* Open(const wchar_t* path);
#endif
    // Flushes, closes and moves the temporary file over the target.
    bool Commit();
    // Closes and removes the temporary file (nothing when there is none).
    void Abort();

private:
    FILE* file_ = nullptr;
#ifdef _WIN32
    std::wstring target_;
    std::wstring temp_;
#else
    std::string target_;
    std::string temp_;
#endif
};
