// The busy indicator around this thread's own message loop, as the program's
// loop runs it: a real window whose handlers keep the thread busy or ask the
// user something, and a second thread that watches the cursor.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "app/BusyIndicator.h"

using namespace lumora;

namespace {

constexpr UINT kStayBusy = WM_APP + 1;  // wParam: milliseconds the handler keeps the thread
constexpr UINT kAskUser = WM_APP + 2;   // the handler shows a message box
constexpr char kBoxCaption[] = "Busy Indicator Test";

std::atomic<DWORD> handlerStart{0}, handlerEnd{0};

LRESULT CALLBACK BusyWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kStayBusy: {
        handlerStart = GetTickCount();
        while (GetTickCount() - handlerStart < DWORD(wParam)) {}
        handlerEnd = GetTickCount();
        return 0;
    }
    case kAskUser:
        handlerStart = GetTickCount();
        MessageBoxA(wnd, "Still there?", kBoxCaption, MB_OK);
        handlerEnd = GetTickCount();
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

HCURSOR CurrentCursor() {
    CURSORINFO info = {};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
}

// Samples the cursor every few milliseconds from a thread of its own.
class CursorWatch {
public:
    struct Sample {
        DWORD tick;
        HCURSOR cursor;
    };
    CursorWatch()
        : thread_([this] {
              while (!stop_) {
                  samples_.push_back({GetTickCount(), CurrentCursor()});
                  Sleep(3);
              }
          }) {}
    ~CursorWatch() { Stop(); }
    const std::vector<Sample>& Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return samples_;
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<Sample> samples_;
    std::thread thread_;
};

class BusyIndicator : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = BusyWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = "BusyIndicatorTest";
        RegisterClassA(&wc);
    }

    void SetUp() override {
        arrow_ = LoadCursor(nullptr, IDC_ARROW);
        wait_ = LoadCursor(nullptr, IDC_WAIT);
        wnd_ = CreateWindowExA(WS_EX_TOPMOST, "BusyIndicatorTest", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(wnd_, nullptr);
        SetForegroundWindow(wnd_);
        // The pointer rests on the window, which shows the arrow.
        SetCursorPos(250, 200);
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 5000 && CurrentCursor() != arrow_) Pump(50);
        ASSERT_EQ(CurrentCursor(), arrow_);
        // Whatever the pointer's arrival left in the queue is taken now.
        Pump(200);
    }

    void TearDown() override {
        DestroyWindow(wnd_);
        Pump(20);
    }

    // The program's message loop for a while: every message armed before
    // and disarmed after its dispatch.
    static void Pump(DWORD ms) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ArmBusyIndicator();
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
                DisarmBusyIndicator();
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
    }

    // Runs the loop until the handler has returned and then for `after` ms.
    void PumpThrough(DWORD after) {
        handlerEnd = 0;
        const DWORD start = GetTickCount();
        while (handlerEnd == 0 && GetTickCount() - start < 30000) Pump(20);
        ASSERT_NE(handlerEnd.load(), 0u);
        Pump(after);
    }

    HWND wnd_ = nullptr;
    HCURSOR arrow_ = nullptr, wait_ = nullptr;
};

TEST_F(BusyIndicator, LongHandlerShowsTheWaitCursorUntilItReturns) {
    CursorWatch watch;
    PostMessageA(wnd_, kStayBusy, 2000, 0);
    PumpThrough(1500);
    const auto& samples = watch.Stop();
    const DWORD start = handlerStart, end = handlerEnd;

    DWORD firstWait = 0, lastWait = 0, backToArrow = 0;
    for (const auto& s : samples) {
        if (s.cursor == wait_) {
            if (!firstWait) firstWait = s.tick;
            lastWait = s.tick;
        } else if (lastWait && s.tick >= end && s.cursor == arrow_ && !backToArrow) {
            backToArrow = s.tick;
        }
    }
    ASSERT_NE(firstWait, 0u) << "the wait cursor never showed";
    // Five ticks of 25 ms: after at least 100 ms (the timer's granularity
    // allowed for), and well within the two seconds.
    EXPECT_GE(firstWait - start, 85u);
    EXPECT_LT(firstWait - start, 1000u);
    // Shown until the handler returned, not long after.
    EXPECT_GE(lastWait + 100, end);
    ASSERT_NE(backToArrow, 0u) << "the normal cursor did not come back";
    EXPECT_LT(backToArrow - end, 1000u);
    EXPECT_EQ(CurrentCursor(), arrow_);
}

TEST_F(BusyIndicator, QuickHandlersNeverChangeTheCursor) {
    CursorWatch watch;
    for (int i = 0; i < 10; ++i) {
        PostMessageA(wnd_, kStayBusy, 40, 0);
        PumpThrough(10);
    }
    Pump(200);
    for (const auto& s : watch.Stop()) ASSERT_NE(s.cursor, wait_) << "at " << s.tick;
}

// The box's own loop keeps resetting the countdown: while it waits for the
// answer the cursor is the normal one. (Creating the box takes long enough
// on a loaded machine for the wait cursor to come up before the box's loop
// starts; it is gone as soon as that loop takes its first message.)
TEST_F(BusyIndicator, MessageBoxFromAHandlerKeepsTheNormalCursor) {
    std::atomic<DWORD> boxShown{0}, answered{0};
    std::thread user([&] {
        HWND box = nullptr;
        const DWORD start = GetTickCount();
        while (!box && GetTickCount() - start < 15000) {
            box = FindWindowA("#32770", kBoxCaption);
            if (!box || !IsWindowVisible(box)) box = nullptr, Sleep(10);
        }
        boxShown = GetTickCount();
        // The user thinks for a while before answering.
        Sleep(1000);
        answered = GetTickCount();
        if (box) PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    CursorWatch watch;
    PostMessageA(wnd_, kAskUser, 0, 0);
    PumpThrough(200);
    user.join();
    const auto& samples = watch.Stop();
    ASSERT_GE(handlerEnd - handlerStart, 900u);
    int asked = 0;
    for (const auto& s : samples) {
        if (s.tick < boxShown + 250 || s.tick >= answered) continue;
        ++asked;
        ASSERT_NE(s.cursor, wait_) << "at " << s.tick - boxShown << " ms after the box showed";
    }
    // Enough looks at the cursor while the box waited to have seen a wait
    // cursor there (one every few milliseconds when the machine is idle,
    // far fewer when it is loaded).
    EXPECT_GT(asked, 20);
    EXPECT_EQ(CurrentCursor(), arrow_);
}

}  // namespace
