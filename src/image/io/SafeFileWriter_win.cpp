// SafeFileWriter on Windows: a temporary file from GetTempFileName in the
// target's folder, moved over the target with MoveFileEx.
#include "image/io/SafeFileWriter.h"

#include "image/core/Platform.h"

#include <vector>

FILE* SafeFileWriter::Open(const char* path) {
    Abort();
    if (path == nullptr || *path == '\0') return nullptr;
    // With length -1 the count includes the terminating null, so the second conversion must answer
    // the same n.
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n) != n) return nullptr;
    return Open(wide.data());
}

FILE* SafeFileWriter::Open(const wchar_t* path) {
    Abort();
    if (path == nullptr || *path == L'\0') return nullptr;
    target_ = path;

    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return nullptr;  // fopen "wb" would have refused it too
    }

    // The cut comes after the last separator or drive colon; a bare name uses ".".
    const std::wstring::size_type cut = target_.find_last_of(L"\\/:");
    std::wstring folder = cut == std::wstring::npos ? std::wstring(L".") : target_.substr(0, cut + 1);
    // A trailing separator is dropped except right after a drive colon: "C:\pics\" becomes
    // "C:\pics", while "C:\" stays as it is.
    if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') && folder[folder.size() - 2] != L':') {
        folder.pop_back();
    }
    wchar_t temp[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW creates the empty file itself, so every later failure
    // must delete it.
    if (GetTempFileNameW(folder.c_str(), L"lum", 0, temp) == 0) return nullptr;
    temp_ = temp;
    file_ = _wfopen(temp, L"wb");
    if (file_ == nullptr) {
        DeleteFileW(temp);
        temp_.clear();
        return nullptr;
    }
    return file_;
}

bool SafeFileWriter::Commit() {
    if (file_ == nullptr) return false;
    bool ok = fflush(file_) == 0 && ferror(file_) == 0;
    // fclose runs even after a failed flush, so the handle is released.
    ok = (fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (ok) {
        // The move replaces an existing target, and with MOVEFILE_WRITE_THROUGH it returns only
        // once the move has been written to disk.
        ok = MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) DeleteFileW(temp_.c_str());
    temp_.clear();
    return ok;
}

void SafeFileWriter::Abort() {
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        DeleteFileW(temp_.c_str());
        temp_.clear();
    }
}
