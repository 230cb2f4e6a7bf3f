/*
 * Runs one worker thread that decodes wished-for paths one at a time and holds at most kMaxHeld
 * results for Take to hand over. Want replaces the queue and drops held pictures of other paths,
 * and Forget drops everything. The queue, the held pictures, the busy path with its cancel flag,
 * the pictures to free and the stop flag are shared under lock_. The worker decodes with the lock
 * released, then decides under the lock whether to keep the result. wake_ wakes the worker, and
 * done_ wakes waiters in Take and WaitIdle.
 */
#include "document/LookAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace lumora {

namespace {

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

LookAhead::LookAhead(Hooks hooks, size_t maxPictureBytes)
    : hooks_(std::move(hooks)), maxPictureBytes_(maxPictureBytes) {}

LookAhead::~LookAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Stop and cancel under the lock, then wake and join; toFree_ is cleared after the join,
        // when no worker touches it.
        stop_ = true;
        queue_.clear();
        if (busyCancelled_) busyCancelled_->store(true);
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    toFree_.clear();
}

bool LookAhead::StartWorker() {
    if (worker_.joinable()) return true;
    // Thread creation is not retried after a failure, so every later Want returns at once.
    if (workerFailed_) return false;
    try {
        worker_ = std::thread(&LookAhead::Run, this);
    } catch (const std::system_error&) {
        workerFailed_ = true;  // no thread to be had: every step decodes on the spot
        return false;
    }
    return true;
}

void LookAhead::FreeLater(std::unique_ptr<AheadPicture> picture) {
    if (!picture) return;
    // Without a running worker, the picture is freed when the parameter ends, still under the
    // caller's lock.
    if (worker_.joinable() && !stop_) toFree_.push_back(std::move(picture));
    // else it goes here and now
}

void LookAhead::DropHeldExcept(const std::vector<std::string>& keep) {
    for (auto it = held_.begin(); it != held_.end();) {
        if (Contains(keep, it->path)) {
            ++it;
        } else {
            FreeLater(std::move(it->picture));
            it = held_.erase(it);
        }
    }
}

void LookAhead::Want(const std::vector<std::string>& paths) {
    std::vector<std::string> wanted;
    for (const std::string& p : paths)
        if (!p.empty() && !Contains(wanted, p) && wanted.size() < kMaxHeld) wanted.push_back(p);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // With no worker nothing is queued or held, so Take finds nothing and the step decodes
        // itself.
        if (!StartWorker()) return;
        DropHeldExcept(wanted);
        queue_.clear();
        for (const std::string& p : wanted) {
            const bool held = std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.path == p; });
            const bool underWay = busy_ && busyPath_ == p && !busyCancelled_->load();
            // A path already held, or decoded now and not cancelled, is not queued again.
            if (!held && !underWay) queue_.push_back(p);
        }
        // The worker sees this flag and discards its result instead of holding it.
        if (busy_ && !Contains(wanted, busyPath_)) busyCancelled_->store(true);
    }
    wake_.notify_all();
}

std::unique_ptr<AheadPicture> LookAhead::Take(const std::string& path) {
    std::unique_ptr<AheadPicture> picture;
    FileStamp stamp;
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (busy_ && busyPath_ == path && !busyCancelled_->load()) {
            // Half decoded already: waiting is quicker than starting afresh.
            if (hooks_.urgent) hooks_.urgent(true);
            // Ends when the decode finishes or the worker is busy with another path; the result is
            // then looked up in held_.
            done_.wait(hold, [&] { return !(busy_ && busyPath_ == path); });
            if (hooks_.urgent) hooks_.urgent(false);
        }
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->path != path) continue;
            picture = std::move(it->picture);
            stamp = it->stamp;
            held_.erase(it);
            break;
        }
        // Takes the path off the queue, so the worker does not decode a picture just handed over.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), path), queue_.end());
    }
    if (!picture) return nullptr;
    // Changed or gone since it was decoded: read again.
    if (!hooks_.stamp || hooks_.stamp(path) != stamp) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            FreeLater(std::move(picture));
        }
        // The worker wakes to free the stale picture off this thread.
        wake_.notify_all();
        return nullptr;
    }
    return picture;
}

void LookAhead::Forget() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        DropHeldExcept({});
        queue_.clear();
        if (busy_) busyCancelled_->store(true);
    }
    wake_.notify_all();
}

void LookAhead::WaitIdle() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold,
               [&] { return !busy_ && (queue_.empty() || held_.size() >= kMaxHeld || stop_ || !worker_.joinable()); });
}

std::vector<std::string> LookAhead::HeldPaths() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> paths;
    for (const Held& h : held_) paths.push_back(h.path);
    return paths;
}

size_t LookAhead::HeldBytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    size_t bytes = 0;
    for (const Held& h : held_) bytes += h.picture->Bytes();
    return bytes;
}

void LookAhead::SetMaxPictureBytes(size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    maxPictureBytes_ = bytes;
}

void LookAhead::Run() {
    if (hooks_.workerStarted) hooks_.workerStarted();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [&] { return stop_ || !toFree_.empty() || (!queue_.empty() && held_.size() < kMaxHeld); });
        // Freeing comes first, even after stop_, so that pictures handed over are freed before the
        // loop ends.
        if (!toFree_.empty()) {
            std::vector<std::unique_ptr<AheadPicture>> freeing = std::move(toFree_);
            toFree_.clear();
            hold.unlock();
            freeing.clear();
            hold.lock();
            continue;
        }
        if (stop_) break;
        const std::string path = queue_.front();
        queue_.erase(queue_.begin());
        // A new flag for each decode, shared so that Want, Forget and the destructor can set it
        // while the decoder reads it without the lock.
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        busy_ = true;
        busyPath_ = path;
        busyCancelled_ = cancelled;
        hold.unlock();

        // The stamp is read before the file: a change during the decode
        // makes the picture stale, never the other way round.
        const FileStamp stamp = hooks_.stamp ? hooks_.stamp(path) : FileStamp();
        std::unique_ptr<AheadPicture> picture;
        // A missing file or an early cancel skips the decode.
        if (stamp.exists && !cancelled->load() && hooks_.decode) picture = hooks_.decode(path, *cancelled);

        hold.lock();
        busy_ = false;
        busyPath_.clear();
        busyCancelled_.reset();
        const bool keep =
            picture && !cancelled->load() && !stop_ && picture->Bytes() <= maxPictureBytes_ && held_.size() < kMaxHeld;
        if (keep) held_.push_back(Held{path, stamp, std::move(picture)});
        done_.notify_all();
        // Still set only when not kept, because keeping moves it into held_.
        if (picture) {
            // Not wanted after all: freed outside the lock.
            hold.unlock();
            picture.reset();
            hold.lock();
        }
    }
    // Wakes waiters one last time, so that Take or WaitIdle do not hang once the worker ends.
    done_.notify_all();
}

}  // namespace lumora
