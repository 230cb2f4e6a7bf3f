// Decoding the neighbours of the shown picture ahead of time.
//
// After a picture is shown, the pictures the user is likely to ask for next
// (the next and the previous one of the folder walk) are decoded on a worker
// thread, one at a time, so that the step to one of them only has to take
// the decoded picture. A step to a picture that is not ready decodes it on
// the spot as before; a file that changed since it was decoded ahead (its size
// or last-write time differ) is read again. Moving elsewhere cancels what is
// no longer wanted; at most a few pictures are held, and none larger than a
// set number of bytes.
//
// Plain C++ with std::thread: the file system and the decoder come in as
// functions, so that the same code runs in the program and, with stand-ins
// for both, in the tests (under ThreadSanitizer too).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora {

// What tells whether a file changed: whether it exists, its size and its
// last-write time.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0;
    int64_t lastWrite = 0;

    bool operator==(const FileStamp& o) const {
        return exists == o.exists && size == o.size && lastWrite == o.lastWrite;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// A picture decoded ahead; the program's own kind holds an Image.
class AheadPicture {
public:
    virtual ~AheadPicture() = default;
    // Memory the picture takes.
    virtual size_t Bytes() const = 0;
};

class LookAhead {
public:
    struct Hooks {
        // The file's stamp now. Called on both threads.
        std::function<FileStamp(const std::string& path)> stamp;
        // Decodes the file on the worker; null when it does not decode (the
        // step then decodes it on the spot and reports what it reports).
        // `cancelled` turns true when the picture is no longer wanted: the
        // decoder may stop early.
        std::function<std::unique_ptr<AheadPicture>(const std::string& path, const std::atomic<bool>& cancelled)>
            decode;
        // Optional: called once on the worker when it starts (it lowers its
        // own priority), and around a wait of the window's thread for the
        // picture the worker is decoding (true before, false after).
        std::function<void()> workerStarted;
        std::function<void(bool urgent)> urgent;
    };

    static constexpr size_t kMaxHeld = 2;

    // maxPictureBytes: pictures larger than this are not held.
    LookAhead(Hooks hooks, size_t maxPictureBytes);
    // Cancels the work and waits for the worker to end.
    ~LookAhead();
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // The pictures wanted ahead now, most wanted first (at most kMaxHeld are
    // taken; repeats are ignored). Held pictures of other paths are let go
    // of, queued ones forgotten, and a decode of another path that is under
    // way is cancelled. The worker starts with the first call.
    void Want(const std::vector<std::string>& paths);

    // The picture of `path`, when it was decoded ahead and its file has not
    // changed since; the look-ahead lets go of it. When the worker is
    // decoding that very path, waits for it. Null otherwise: the caller
    // decodes the file itself.
    std::unique_ptr<AheadPicture> Take(const std::string& path);

    // Lets go of everything and cancels the work (without waiting for it).
    void Forget();

    // Waits until the worker has nothing left to do (tests, benchmarks).
    void WaitIdle();

    // The paths of the pictures held, in the order they were decoded.
    std::vector<std::string> HeldPaths() const;
    size_t HeldBytes() const;
    void SetMaxPictureBytes(size_t bytes);

private:
    struct Held {
        std::string path;
        FileStamp stamp;
        std::unique_ptr<AheadPicture> picture;
    };

    void Run();
    bool StartWorker();
    // With the lock held: lets go of the held pictures not in `keep`.
    void DropHeldExcept(const std::vector<std::string>& keep);
    // With the lock held: hands a picture to the worker to free.
    void FreeLater(std::unique_ptr<AheadPicture> picture);

    Hooks hooks_;
    mutable std::mutex lock_;
    std::condition_variable wake_;  // the worker waits for work
    std::condition_variable done_;  // others wait for a decode to end
    size_t maxPictureBytes_;
    std::vector<std::string> queue_;  // still to decode, first first
    std::vector<Held> held_;
    // Pictures let go of, freed by the worker: giving back a large block
    // takes a while, and the window's thread has a picture to show.
    std::vector<std::unique_ptr<AheadPicture>> toFree_;
    bool busy_ = false;  // the worker is decoding busyPath_
    std::string busyPath_;
    std::shared_ptr<std::atomic<bool>> busyCancelled_;
    bool stop_ = false;
    bool workerFailed_ = false;
    std::thread worker_;
};

}  // namespace lumora
