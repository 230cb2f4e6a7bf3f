// The command dispatcher and the key bindings, through the main window's
// procedure: which command a key sends, the gates, and "Crop".
#include "support/ShellTestSupport.h"

#include "app/Commands.h"

using namespace shelltest;

namespace {

// Holds a Ctrl key down, as the keyboard does, for the life of the object.
class HeldKey {
public:
    explicit HeldKey(BYTE vk) : vk_(vk) {
        // A focus change still on its way (the window was just refreshed)
        // makes the system take the keyboard's state afresh from the display,
        // letting go of a key pressed before it: press again until the key
        // stays down.
        for (int attempt = 0; attempt < 20; ++attempt) {
            Send(0);
            if (WaitFor(true, 200)) {
                Sleep(50);
                DrainMessages();
                if (Down()) return;
            }
        }
    }
    ~HeldKey() {
        Send(KEYEVENTF_KEYUP);
        WaitFor(false, 1000);
    }
    bool Down() const { return (GetAsyncKeyState(vk_) & 0x8000) != 0; }

private:
    void Send(DWORD flags) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk_;
        in.ki.dwFlags = flags | (vk_ == VK_RCONTROL ? KEYEVENTF_EXTENDEDKEY : 0);
        DrainMessages();
        SendInput(1, &in, sizeof in);
    }
    bool WaitFor(bool down, int ms) const {
        for (int waited = 0; Down() != down; waited += 10) {
            if (waited >= ms) return false;
            Sleep(10);
            DrainMessages();
        }
        return true;
    }
    BYTE vk_;
};

// Records the WM_COMMAND ids that reach the main window instead of carrying
// them out.
class CommandRecorder {
public:
    explicit CommandRecorder(HWND wnd) : wnd_(wnd) {
        current_ = this;
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CommandRecorder::Proc)));
    }
    ~CommandRecorder() {
        SetWindowLongPtrA(wnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        current_ = nullptr;
    }
    std::vector<UINT> Take() {
        std::vector<UINT> ids;
        ids.swap(ids_);
        return ids;
    }

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_COMMAND) {
            current_->ids_.push_back(LOWORD(wParam));
            return 0;
        }
        return CallWindowProcA(current_->previous_, wnd, msg, wParam, lParam);
    }
    static CommandRecorder* current_;
    HWND wnd_;
    WNDPROC previous_;
    std::vector<UINT> ids_;
};
CommandRecorder* CommandRecorder::current_ = nullptr;

// WM_KEYDOWN as the system sends it; repeat marks an auto-repeat.
void KeyDown(HWND wnd, WPARAM vk, bool repeat = false) {
    const LPARAM lParam =
        1 | (LPARAM(MapVirtualKeyA(UINT(vk), MAPVK_VK_TO_VSC)) << 16) | (repeat ? (LPARAM(1) << 30) : 0);
    SendMessageA(wnd, WM_KEYDOWN, vk, lParam);
}

COLORREF Rgb(RGBQUAD q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

const struct {
    WPARAM key;
    UINT command;
} kBindings[] = {
    {'A', 10302}, {'C', 10304}, {'O', 10005}, {'P', 10004}, {'R', 10009}, {'S', 10303}, {'X', 10301}, {'Z', 10300},
};

}  // namespace

class Commands : public MainWindowTest {};

TEST_F(Commands, CtrlLetterSendsItsCommandOncePerKeyDown) {
    HWND wnd = App().mainWindow;
    CommandRecorder recorder(wnd);
    for (BYTE ctrl : {BYTE(VK_LCONTROL), BYTE(VK_RCONTROL)}) {
        HeldKey held(ctrl);
        ASSERT_TRUE(held.Down()) << "the test cannot hold a Ctrl key here";
        for (const auto& b : kBindings) {
            KeyDown(wnd, b.key);
            // Sent, not posted: it has arrived when the key message returns.
            EXPECT_EQ(recorder.Take(), std::vector<UINT>{b.command}) << char(b.key);
            KeyDown(wnd, b.key, true);
            KeyDown(wnd, b.key, true);
            EXPECT_EQ(recorder.Take(), std::vector<UINT>(2, b.command)) << char(b.key) << " repeated";
        }
        // Letters without a binding, digits and the arrows send nothing.
        for (WPARAM key : {WPARAM('B'), WPARAM('V'), WPARAM('1'), WPARAM(VK_LEFT), WPARAM(VK_CONTROL)})
            KeyDown(wnd, key);
        EXPECT_TRUE(recorder.Take().empty());
    }
}

TEST_F(Commands, LettersAloneDoNothing) {
    HWND wnd = App().mainWindow;
    ASSERT_FALSE(GetAsyncKeyState(VK_LCONTROL) & 0x8000);
    ASSERT_FALSE(GetAsyncKeyState(VK_RCONTROL) & 0x8000);
    CommandRecorder recorder(wnd);
    for (const auto& b : kBindings) {
        KeyDown(wnd, b.key);
        KeyDown(wnd, b.key, true);
    }
    EXPECT_TRUE(recorder.Take().empty());
    // Shift is not Ctrl.
    HeldKey shift(VK_LSHIFT);
    KeyDown(wnd, 'Z');
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(Commands, CtrlZAndCtrlXStepThroughTheHistory) {
    AppState& app = App();
    const Image first = TaggedImage(20, 10, 24, 1), second = TaggedImage(24, 12, 24, 2);
    app.currentImage = first;
    lumora::PushUndo();
    app.currentImage = second;
    lumora::RefreshView(app);
    HeldKey ctrl(VK_LCONTROL);
    ASSERT_TRUE(ctrl.Down());
    KeyDown(app.mainWindow, 'Z');
    EXPECT_TRUE(SamePixels(app.currentImage, first));
    KeyDown(app.mainWindow, 'X');
    EXPECT_TRUE(SamePixels(app.currentImage, second));
}

class Crop : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        AppState& app = App();
        original_ = TaggedImage(40, 30, 24, 9);
        app.currentImage = original_;
        app.startupPictureShown = false;
        lumora::RefreshView(app);
    }
    // Selects the rectangle with rows counted from the top, as a mouse drag
    // leaves it.
    static void Select(LONG x0, LONG y0, LONG x1, LONG y1) {
        AppState& app = App();
        const LONG h = LONG(app.currentImage.GetHeight());
        const LONG corners[4] = {x0, y0, x1, y1};
        std::memcpy(app.selectionCorners, corners, sizeof corners);
        ASSERT_TRUE(app.currentImage.SelectionAddRect(RECT{x0, h - y0 - 1, x1, h - y1 - 1}));
        ASSERT_TRUE(app.currentImage.SelectionIsValid());
    }
    Image original_;
};

TEST_F(Crop, CutsTheSelectionOutAndUndoBringsThePictureBack) {
    AppState& app = App();
    Select(5, 4, 25, 20);
    const Image selected = app.currentImage;
    Command(10304);
    Image& cropped = app.currentImage;
    ASSERT_EQ(cropped.GetWidth(), 20u);
    ASSERT_EQ(cropped.GetHeight(), 16u);
    EXPECT_EQ(cropped.GetBpp(), 24);
    // Pixel (x, y) from the top is the original's (x + 5, y + 4).
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 20; ++x)
            ASSERT_EQ(Rgb(cropped.GetPixelColor(x, 16 - 1 - y)), Rgb(original_.GetPixelColor(x + 5, 30 - 1 - (y + 4))))
                << x << "," << y;
    EXPECT_FALSE(cropped.SelectionIsValid());
    EXPECT_EQ(app.history.position, 1);

    Command(10300);
    EXPECT_TRUE(SamePixels(app.currentImage, original_));
    EXPECT_EQ(app.currentImage.GetWidth(), 40u);
    Command(10301);
    EXPECT_EQ(app.currentImage.GetWidth(), 20u);
}

TEST_F(Crop, CtrlCIsTheSameCommandAndLeavesTheClipboardAlone) {
    AppState& app = App();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    Select(0, 0, 10, 10);
    {
        HeldKey ctrl(VK_RCONTROL);
        ASSERT_TRUE(ctrl.Down());
        KeyDown(app.mainWindow, 'C');
    }
    EXPECT_EQ(app.currentImage.GetWidth(), 10u);
    EXPECT_EQ(app.currentImage.GetHeight(), 10u);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

TEST_F(Crop, WithoutASelectionNothingHappens) {
    AppState& app = App();
    // Corners from an earlier selection that has gone since.
    Select(5, 4, 25, 20);
    app.currentImage.SelectionDelete();
    Command(10304);
    EXPECT_TRUE(SamePixels(app.currentImage, original_));
    EXPECT_EQ(app.history.position, 0);
    // No image at all.
    app.currentImage.Destroy();
    Command(10304);
    EXPECT_FALSE(app.currentImage.IsValid());
    EXPECT_EQ(app.history.position, 0);
}

TEST_F(Crop, ASelectionOutsideThePictureKeepsThePicture) {
    AppState& app = App();
    Select(2, 2, 8, 8);
    // Corners that do not meet the picture (a stale record).
    const LONG corners[4] = {60, 40, 90, 70};
    std::memcpy(app.selectionCorners, corners, sizeof corners);
    Command(10304);
    EXPECT_TRUE(SamePixels(app.currentImage, original_));
    EXPECT_EQ(app.history.position, 0);
}

TEST_F(Commands, GatesKeepCommandsFromActingWithoutADocument) {
    AppState& app = App();
    // The start-up picture: zoom (doc) leaves the window as it is.
    app.currentImage = TaggedImage(100, 80, 24, 3);
    app.startupPictureShown = true;
    RECT before, after;
    GetWindowRect(app.mainWindow, &before);
    Command(11003);
    GetWindowRect(app.mainWindow, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // As a document it takes the zoom.
    app.startupPictureShown = false;
    Command(11003);
    GetWindowRect(app.mainWindow, &after);
    EXPECT_NE(after.right - after.left, before.right - before.left);
}

TEST_F(Commands, ExitClosesTheWindowBeforeTheCommandReturns) {
    AppState& app = App();
    HWND wnd = app.mainWindow;
    Command(10017);
    EXPECT_FALSE(IsWindow(wnd));
    app.mainWindow = nullptr;
}
