// Decoding ahead with stand-ins for the file system and the decoder: the
// order and one-at-a-time decoding, taking a picture, the staleness check,
// cancellation when the user moves elsewhere, and the memory bound. Built
// into the Windows tests and natively, also under ThreadSanitizer.
#include "document/LookAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using lumora::AheadPicture;
using lumora::FileStamp;
using lumora::LookAhead;

namespace {

struct FakePicture : AheadPicture {
    std::string content;
    // The size the look-ahead is told about, kept apart from the content so tests can make a small
    // file count as a large picture.
    size_t bytes;
    FakePicture(std::string c, size_t b) : content(std::move(c)), bytes(b) {}
    size_t Bytes() const override { return bytes; }
};

// Files by path: content and stamp. Decodes can be held at a gate.
class FakeDisk {
public:
    // Each write advances the clock, so a file rewritten with the same content still gets a new
    // stamp.
    void Write(const std::string& path, const std::string& content, size_t bytes = 100) {
        std::lock_guard<std::mutex> hold(lock_);
        File& f = files_[path];
        f.content = content;
        f.bytes = bytes;
        f.stamp.exists = true;
        f.stamp.size = content.size();
        f.stamp.lastWrite = ++clock_;
    }
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        files_.erase(path);
    }
    // Decodes of `path` wait until Open(path).
    void Close(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        closed_.push_back(path);
    }
    // The lock is released before notify_all, so the woken decode can take it at once.
    void Open(const std::string& path) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closed_.erase(std::remove(closed_.begin(), closed_.end(), path), closed_.end());
        }
        gate_.notify_all();
    }
    // Waits until a decode of path is waiting at its gate.
    void WaitUntilWaiting(const std::string& path) {
        std::unique_lock<std::mutex> hold(lock_);
        gate_.wait(hold, [&] { return waiting_ == path; });
    }

    // A path with no file gives a default stamp, so the look-ahead can tell that a file is gone.
    FileStamp Stamp(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = files_.find(path);
        return it == files_.end() ? FileStamp() : it->second.stamp;
    }

    // Every call is recorded, and the number running at once is tracked, so tests can check the
    // order and that only one decode runs at a time.
    std::unique_ptr<AheadPicture> Decode(const std::string& path, const std::atomic<bool>& cancelled) {
        std::unique_lock<std::mutex> hold(lock_);
        decoded_.push_back(path);
        ++running_;
        maxRunning_ = std::max(maxRunning_, running_);
        if (std::find(closed_.begin(), closed_.end(), path) != closed_.end()) {
            // Publishing the waiting path and notifying wakes any WaitUntilWaiting that is blocked
            // on it.
            waiting_ = path;
            gate_.notify_all();
            // A cancellation comes without a notification: look now and then.
            while (std::find(closed_.begin(), closed_.end(), path) != closed_.end() && !cancelled.load())
                gate_.wait_for(hold, std::chrono::milliseconds(2));
            waiting_.clear();
            // A decode released by cancellation rather than by Open is recorded, so tests can
            // check which decode was cancelled.
            if (cancelled.load()) sawCancel_.push_back(path);
        }
        --running_;
        // The file is looked up only after the gate, so a write or removal made while the decode
        // was held is what it returns. Content "broken" stands for a file that does not decode.
        auto it = files_.find(path);
        if (it == files_.end() || it->second.content == "broken") return nullptr;
        return std::unique_ptr<AheadPicture>(new FakePicture(it->second.content, it->second.bytes));
    }

    std::vector<std::string> Decoded() {
        std::lock_guard<std::mutex> hold(lock_);
        return decoded_;
    }
    std::vector<std::string> SawCancel() {
        std::lock_guard<std::mutex> hold(lock_);
        return sawCancel_;
    }
    int MaxRunning() {
        std::lock_guard<std::mutex> hold(lock_);
        return maxRunning_;
    }

    // The hooks capture this, so the FakeDisk must outlive every LookAhead built from them. In the
    // fixture, disk_ outlives the local LookAhead objects.
    LookAhead::Hooks Hooks() {
        LookAhead::Hooks h;
        h.stamp = [this](const std::string& p) { return Stamp(p); };
        h.decode = [this](const std::string& p, const std::atomic<bool>& c) { return Decode(p, c); };
        return h;
    }

private:
    struct File {
        std::string content;
        size_t bytes = 0;
        FileStamp stamp;
    };
    std::mutex lock_;
    std::condition_variable gate_;
    std::map<std::string, File> files_;
    std::vector<std::string> closed_, decoded_, sawCancel_;
    std::string waiting_;
    // This clock feeds lastWrite and only ever increases.
    int64_t clock_ = 0;
    int running_ = 0, maxRunning_ = 0;
};

// "(none)" stands for a null result, so an empty hand-over can be compared as a string.
std::string Content(const std::unique_ptr<AheadPicture>& p) {
    return p ? static_cast<FakePicture*>(p.get())->content : std::string("(none)");
}

class LookAheadTest : public testing::Test {
protected:
    void SetUp() override {
        // Each of the four files gets the default 100 bytes, which is under the 1000-byte limit
        // the tests pass.
        for (const char* name : {"a", "b", "c", "d"}) disk_.Write(name, std::string("picture ") + name);
    }
    FakeDisk disk_;
};

TEST_F(LookAheadTest, DecodesTheWantedPicturesOneAtATimeInOrderAndHandsThemOver) {
    LookAhead ahead(disk_.Hooks(), 1000);
    ahead.Want({"c", "a"});
    ahead.WaitIdle();
    // Decoding follows the order given to Want, not the order of the names.
    EXPECT_EQ(disk_.Decoded(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(disk_.MaxRunning(), 1);
    EXPECT_EQ(ahead.HeldPaths(), (std::vector<std::string>{"c", "a"}));

    EXPECT_EQ(Content(ahead.Take("c")), "picture c");
    EXPECT_EQ(ahead.HeldPaths(), (std::vector<std::string>{"a"}));
    // Take removes the picture from the held set, so a second Take of the same path finds nothing.
    EXPECT_EQ(Content(ahead.Take("c")), "(none)");  // handed over once only
    EXPECT_EQ(Content(ahead.Take("b")), "(none)");  // never asked for

    // The next step keeps what is still wanted and decodes only what is new.
    ahead.Want({"d", "a"});
    ahead.WaitIdle();
    // "a" was still held, so only "d" is new and gets decoded.
    EXPECT_EQ(disk_.Decoded(), (std::vector<std::string>{"c", "a", "d"}));
    ahead.Want({"d", "d", "d"});  // repeats count once
    ahead.WaitIdle();
    EXPECT_EQ(ahead.HeldPaths(), (std::vector<std::string>{"d"}));
}

TEST_F(LookAheadTest, AFileChangedOrGoneSinceItWasDecodedIsReadAgain) {
    struct Case {
        const char* what;
        void (*change)(FakeDisk&);
        bool handedOver;
    } cases[] = {
        {"unchanged", [](FakeDisk&) {}, true},
        {"replaced by another picture", [](FakeDisk& d) { d.Write("b", "another b"); }, false},
        {"rewritten with the same bytes", [](FakeDisk& d) { d.Write("b", "picture b"); }, false},
        {"deleted", [](FakeDisk& d) { d.Remove("b"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting "b" and building a fresh LookAhead keeps each case independent of the one
        // before.
        disk_.Write("b", "picture b");
        LookAhead ahead(disk_.Hooks(), 1000);
        ahead.Want({"b"});
        ahead.WaitIdle();
        ASSERT_EQ(ahead.HeldPaths(), (std::vector<std::string>{"b"}));
        c.change(disk_);
        // Even when the picture is not handed over, Take drops the stale entry, as the empty held
        // list below shows.
        EXPECT_EQ(Content(ahead.Take("b")), c.handedOver ? "picture b" : "(none)");
        EXPECT_TRUE(ahead.HeldPaths().empty());
    }
}

TEST_F(LookAheadTest, FilesThatDoNotDecodeOrAreTooLargeAreNotHeld) {
    // 5000 bytes is over the 1000 limit, so this picture is decoded but not kept.
    disk_.Write("big", "big picture", 5000);
    disk_.Write("bad", "broken");
    LookAhead ahead(disk_.Hooks(), 1000);
    ahead.Want({"big", "bad"});
    ahead.WaitIdle();
    EXPECT_TRUE(ahead.HeldPaths().empty());
    EXPECT_EQ(Content(ahead.Take("big")), "(none)");

    ahead.SetMaxPictureBytes(10000);
    // "missing" has no file and decodes to nothing, and "a" is past the two wanted, so only "big"
    // is held.
    ahead.Want({"big", "missing", "a"});  // at most two are wanted
    ahead.WaitIdle();
    EXPECT_EQ(ahead.HeldPaths(), (std::vector<std::string>{"big"}));
    EXPECT_EQ(ahead.HeldBytes(), 5000u);
    EXPECT_LE(ahead.HeldPaths().size(), LookAhead::kMaxHeld);
}

TEST_F(LookAheadTest, MovingElsewhereCancelsTheDecodeUnderWayAndDropsWhatIsHeld) {
    LookAhead ahead(disk_.Hooks(), 1000);
    ahead.Want({"a"});
    ahead.WaitIdle();
    // Closing "b" holds its decode at the gate, so the next Want can be seen while that decode is
    // under way.
    disk_.Close("b");
    ahead.Want({"b", "a"});
    disk_.WaitUntilWaiting("b");

    // The user went to d's folder neighbours instead.
    ahead.Want({"c", "d"});
    ahead.WaitIdle();
    EXPECT_EQ(disk_.SawCancel(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(ahead.HeldPaths(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(Content(ahead.Take("b")), "(none)");
    EXPECT_EQ(Content(ahead.Take("a")), "(none)");

    ahead.Forget();
    EXPECT_TRUE(ahead.HeldPaths().empty());
    // Reopening "b" leaves no gate closed once the test ends.
    disk_.Open("b");
}

TEST_F(LookAheadTest, TakingThePictureUnderWayWaitsForIt) {
    std::atomic<int> urgentCalls{0};
    LookAhead::Hooks hooks = disk_.Hooks();
    hooks.urgent = [&](bool) { ++urgentCalls; };
    LookAhead ahead(hooks, 1000);
    disk_.Close("c");
    ahead.Want({"c"});
    disk_.WaitUntilWaiting("c");
    // The opener releases the decode after 50 ms, so Take has to block until the decode under way
    // finishes.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        disk_.Open("c");
    });
    EXPECT_EQ(Content(ahead.Take("c")), "picture c");
    opener.join();
    // The urgent hook is expected to be called exactly twice during the waiting Take.
    EXPECT_EQ(urgentCalls.load(), 2);
    // A single decode shows that Take waited for the running decode instead of starting another.
    EXPECT_EQ(disk_.Decoded(), (std::vector<std::string>{"c"}));
}

TEST_F(LookAheadTest, EndsCleanlyWhileADecodeIsUnderWay) {
    disk_.Close("d");
    {
        LookAhead ahead(disk_.Hooks(), 1000);
        ahead.Want({"d", "a"});
        disk_.WaitUntilWaiting("d");
        // Going out of scope cancels d and waits for the worker.
    }
    EXPECT_EQ(disk_.SawCancel(), (std::vector<std::string>{"d"}));
    // "a" is never decoded, because destruction cancels "d" before the worker reaches "a".
    EXPECT_EQ(disk_.Decoded(), (std::vector<std::string>{"d"}));
}

// The window's thread stepping quickly while the worker decodes: whatever is
// handed over is the picture of the path asked for.
TEST_F(LookAheadTest, RapidStepsOnlyEverHandOverThePictureAskedFor) {
    LookAhead ahead(disk_.Hooks(), 1000);
    const std::vector<std::string> ring = {"a", "b", "c", "d"};
    int handedOver = 0;
    // At step i the shown path is ring[i % 4], and Want asks for its next and previous neighbours,
    // (i + 1) % 4 and (i + 3) % 4. At step 0, for example, "a" is shown and "b" and "d" are
    // wanted.
    for (int step = 0; step < 400; ++step) {
        const size_t i = size_t(step) % ring.size();
        const std::string& shown = ring[i];
        std::unique_ptr<AheadPicture> p = ahead.Take(shown);
        if (p) {
            ++handedOver;
            ASSERT_EQ(Content(p), "picture " + shown);
        }
        // Rewriting the next file now and then gives it a new stamp, so a picture already decoded
        // for it becomes stale.
        if (step % 50 == 25) disk_.Write(ring[(i + 1) % 4], "picture " + ring[(i + 1) % 4]);
        ahead.Want({ring[(i + 1) % 4], ring[(i + 3) % 4]});
        // Waiting only every tenth step lets most steps race the worker, while some still find
        // decodes finished.
        if (step % 10 == 0) ahead.WaitIdle();
    }
    ahead.WaitIdle();
    EXPECT_LE(ahead.HeldPaths().size(), LookAhead::kMaxHeld);
    EXPECT_GT(handedOver, 0);
}

}  // namespace
