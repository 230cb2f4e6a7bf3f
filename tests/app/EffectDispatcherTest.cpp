// The effect dispatcher on the program's own state and a real main window:
// the undo step, the selection and its flags, the window's enabled state,
// and the commands that must leave everything alone.
#include "support/ShellTestSupport.h"

#include "app/EffectDispatcher.h"
#include "effects/EffectTable.h"

using namespace shelltest;
using lumora::RunEffect;

namespace {

// Records the WM_ENABLE messages the main window receives while alive.
class EnableWatch {
public:
    // seen_ is static because the hook procedure gets no user data, so it is pointed at this
    // instance's string; the hook is installed for the current thread only, which must be the
    // thread that owns the main window. Only one watch should be alive at a time, since a second
    // would take over seen_.
    EnableWatch() {
        seen_ = &states_;
        hook_ = SetWindowsHookExA(WH_CALLWNDPROC, Record, nullptr, GetCurrentThreadId());
    }
    // seen_ is cleared after unhooking, so a call of Record that still arrives after the watch is
    // gone appends nothing.
    ~EnableWatch() {
        if (hook_) UnhookWindowsHookEx(hook_);
        seen_ = nullptr;
    }
    EnableWatch(const EnableWatch&) = delete;
    EnableWatch& operator=(const EnableWatch&) = delete;
    // "01": disabled, then enabled again.
    const std::string& States() const { return states_; }

private:
    // The hook runs before the window procedure sees each sent message; only WM_ENABLE for the
    // main window is recorded, '1' when wParam enables and '0' when it disables. Every message is
    // passed on to the next hook whatever its kind.
    static LRESULT CALLBACK Record(int code, WPARAM wParam, LPARAM lParam) {
        const CWPSTRUCT* msg = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && seen_ && msg->message == WM_ENABLE && msg->hwnd == App().mainWindow)
            seen_->push_back(msg->wParam ? '1' : '0');
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static std::string* seen_;
    HHOOK hook_ = nullptr;
    std::string states_;
};
std::string* EnableWatch::seen_ = nullptr;

class EffectDispatcher : public MainWindowTest {
protected:
    // Clearing the three selection flags and resetting effectParams gives each test no selection
    // and the default effect parameters, which test 82 also uses to build its expected picture.
    void SetUp() override {
        MainWindowTest::SetUp();
        AppState& app = App();
        app.selectArmed = app.selectDragging = app.selectionShown = false;
        app.effectParams = lumora::EffectParams();
    }

    // Makes img the current document, as an open does.
    static void Show(const Image& img) {
        AppState& app = App();
        app.currentImage = img;
        // The fixed path makes this a real document; clearing startupPictureShown matters because
        // the dispatcher leaves a startup picture unchanged (see test 133).
        lumora::SetDocument(app, "C:\\pictures\\test.bmp");
        app.startupPictureShown = false;
        lumora::RefreshView(app);
    }

    // The arguments come in the order left, bottom, right, top but the RECT is built as left, top,
    // right, bottom: SelectRect(4, 3, 12, 10) gives RECT{4, 10, 12, 3}, rows counted from the
    // bottom. All three flags are set as if a drag were under way.
    static void SelectRect(LONG left, LONG bottom, LONG right, LONG top) {
        AppState& app = App();
        app.currentImage.SelectionAddRect(RECT{left, top, right, bottom});
        app.selectArmed = app.selectDragging = app.selectionShown = true;
    }

    // history.position is read as the number of undo steps recorded; the tests expect 0 before any
    // effect has run.
    static int UndoSteps() { return App().history.position; }
};

TEST_F(EffectDispatcher, RecordsAnUndoStepThatRestoresThePicture) {
    const Image before = TaggedImage(40, 30, 24, 9);
    Show(before);
    // The watch starts after Show, so only the enable changes caused by RunEffect are recorded.
    EnableWatch watch;
    RunEffect(lumora::kCmdBlur);
    AppState& app = App();
    EXPECT_EQ(watch.States(), "01");  // disabled while the effect ran
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_FALSE(SamePixels(app.currentImage, before));
    EXPECT_TRUE(IsWindowEnabled(app.mainWindow));

    Image expected(before);
    // The expected picture is the same operation run directly on a copy with default parameters,
    // which are the ones SetUp left in effectParams.
    lumora::RunEffectOperation(lumora::kCmdBlur, expected, lumora::EffectParams());
    EXPECT_TRUE(SamePixels(app.currentImage, expected));

    lumora::Undo();
    EXPECT_TRUE(SamePixels(app.currentImage, before));
}

TEST_F(EffectDispatcher, RefreshesTheViewAfterTheChange) {
    Show(TaggedImage(40, 30, 24, 3));
    // Rotating the 40 x 30 picture to the left must make it 30 wide, and the title must show the
    // new size.
    RunEffect(lumora::kCmdRotateLeft);
    EXPECT_EQ(App().currentImage.GetWidth(), 30u);
    EXPECT_NE(ShownTitle().find("(30 x 40 - 24 Bpp)"), std::string::npos) << ShownTitle();
    EXPECT_TRUE(lumora::HasDisplaySurface());
}

TEST_F(EffectDispatcher, DecreaseDepthReadsTheDialogsChoice) {
    Show(TaggedImage(20, 10, 24, 5));
    // These parameters stand in for the dialog's answer: 4 bits with the quantizer, then dither
    // method 1, which must give 1 bit. Each of the two changes adds one undo step.
    App().effectParams.targetBpp = 4;
    App().effectParams.useQuantizer = true;
    RunEffect(lumora::kCmdDecreaseDepth);
    EXPECT_EQ(App().currentImage.GetBpp(), 4);
    App().effectParams.ditherMethod = 1;
    RunEffect(lumora::kCmdDither);
    EXPECT_EQ(App().currentImage.GetBpp(), 1);
    EXPECT_EQ(UndoSteps(), 2);
}

// Increase on 24 bits and Decrease on 1 bit: no undo step, no change, the
// selection and its flags kept, the window enabled.
TEST_F(EffectDispatcher, DepthCommandsThatCannotActLeaveEverythingAlone) {
    struct Case {
        UINT id;
        WORD bpp;
    } cases[] = {{lumora::kCmdIncreaseDepth, 24}, {lumora::kCmdDecreaseDepth, 1}};
    for (const Case& c : cases) {
        const Image before = TaggedImage(16, 12, c.bpp, 4);
        Show(before);
        SelectRect(2, 2, 9, 9);
        // The watch starts after the selection is made, so an empty record means the window was
        // never disabled or re-enabled.
        EnableWatch watch;
        RunEffect(c.id);
        AppState& app = App();
        EXPECT_EQ(watch.States(), "") << c.id;
        EXPECT_EQ(UndoSteps(), 0) << c.id;
        EXPECT_TRUE(SamePixels(app.currentImage, before)) << c.id;
        EXPECT_TRUE(app.currentImage.SelectionIsValid()) << c.id;
        EXPECT_TRUE(app.selectionShown && app.selectArmed && app.selectDragging) << c.id;
        EXPECT_TRUE(IsWindowEnabled(app.mainWindow)) << c.id;
    }
}

TEST_F(EffectDispatcher, StartupPictureIsNotChangedButLosesItsSelection) {
    const Image before = TaggedImage(16, 12, 24, 6);
    Show(before);
    // This is set after Show, because Show clears it.
    App().startupPictureShown = true;
    SelectRect(1, 1, 5, 5);
    RunEffect(lumora::kCmdInvert);
    AppState& app = App();
    EXPECT_EQ(UndoSteps(), 0);
    EXPECT_TRUE(SamePixels(app.currentImage, before));
    EXPECT_FALSE(app.currentImage.SelectionIsValid());
    EXPECT_TRUE(IsWindowEnabled(app.mainWindow));

    // No picture at all: nothing happens.
    app.currentImage.Destroy();
    app.startupPictureShown = false;
    RunEffect(lumora::kCmdInvert);
    EXPECT_EQ(UndoSteps(), 0);
    EXPECT_FALSE(app.currentImage.IsValid());
}

TEST_F(EffectDispatcher, SelectionLimitsTheEffectAndIsRemovedAfterwards) {
    const Image before = TaggedImage(20, 16, 24, 8);
    Show(before);
    SelectRect(4, 3, 12, 10);  // columns 4..11, rows 3..9 from the bottom
    RunEffect(lumora::kCmdInvert);
    AppState& app = App();
    EXPECT_FALSE(app.currentImage.SelectionIsValid());
    EXPECT_FALSE(app.selectArmed);
    EXPECT_FALSE(app.selectDragging);
    EXPECT_FALSE(app.selectionShown);
    EXPECT_TRUE(IsWindowEnabled(app.mainWindow));
    for (LONG y = 0; y < 16; ++y) {
        for (LONG x = 0; x < 20; ++x) {
            const RGBQUAD was = before.GetPixelColor(x, y);
            const RGBQUAD now = app.currentImage.GetPixelColor(x, y);
            // Inverting changes red to 255 minus its old value: a red of 200 inside the selection
            // becomes 55, while a red outside it stays 200.
            const bool inside = x >= 4 && x < 12 && y >= 3 && y < 10;
            const BYTE red = inside ? BYTE(255 - was.rgbRed) : was.rgbRed;
            ASSERT_EQ(now.rgbRed, red) << x << "," << y;
        }
    }
    lumora::Undo();
    EXPECT_TRUE(SamePixels(app.currentImage, before));
}

// A command the table does not hold still goes through the preparation and
// completion: an undo step of the unchanged picture, the selection gone.
TEST_F(EffectDispatcher, IdOutsideTheTableOnlyRecordsAndCleansUp) {
    const Image before = TaggedImage(10, 10, 8, 2);
    Show(before);
    SelectRect(0, 0, 5, 5);
    // Equal pixels show that no operation ran, yet UndoSteps of 1 and the cleared selection show
    // that the preparation and completion still happened.
    RunEffect(10400);
    AppState& app = App();
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_TRUE(SamePixels(app.currentImage, before));
    EXPECT_FALSE(app.currentImage.SelectionIsValid());
    EXPECT_FALSE(app.selectionShown);
    EXPECT_TRUE(IsWindowEnabled(app.mainWindow));
}

}  // namespace
