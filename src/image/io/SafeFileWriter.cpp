// SafeFileWriter on POSIX systems (the Windows one is SafeFileWriter_win.cpp).
#ifndef _WIN32

#include "image/io/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

FILE* SafeFileWriter::Open(const char* path) {
    // Any earlier unfinished temporary file is closed and removed first.
    Abort();
    if (path == nullptr || *path == '\0') return nullptr;

    // A link is followed, so that the file it names is replaced, not the link.
    target_ = path;
    char resolved[PATH_MAX];
    // realpath fails when the target does not exist yet, and the path is then used as given.
    if (realpath(path, resolved) != nullptr) target_ = resolved;

    struct stat existing;
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists) {
        // Replacing a file we could not have opened for writing is not ours to do.
        if (!S_ISREG(existing.st_mode) || access(target_.c_str(), W_OK) != 0) return nullptr;
    }

    const std::string::size_type slash = target_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    // For example, "pics/a.png" gives folder "pics/" and name "a.png"; a path with no slash gives
    // an empty folder, the current directory.
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);

    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), ".lumora-%ld-%u.tmp", static_cast<long>(getpid()), counter++);
        // The process id and the counter, shared by every writer in the process, keep the names
        // apart, e.g. pics/.a.png.lumora-<pid>-0.tmp.
        std::string candidate = folder + "." + name + suffix;
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            // O_EXCL refuses an existing file, so a taken name moves on to the next counter, for
            // up to 100 tries; any other error ends the Open.
            if (errno == EEXIST) continue;
            return nullptr;
        }
        // The replacement keeps the old file's permission bits.
        if (exists) fchmod(fd, existing.st_mode & 07777);
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr) {
            close(fd);
            unlink(candidate.c_str());
            return nullptr;
        }
        temp_ = candidate;
        return file_;
    }
    return nullptr;
}

bool SafeFileWriter::Commit() {
    if (file_ == nullptr) return false;
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    // fclose runs even when the flush failed, so the stream is always released.
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (ok) ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void SafeFileWriter::Abort() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

#endif  // !_WIN32
