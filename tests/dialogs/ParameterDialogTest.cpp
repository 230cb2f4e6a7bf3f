// What every dialog shares: opened by its command over a disabled main
// window, centred over it and kept on the screen, and the main window
// enabled again on every way out.
#include "DialogTestSupport.h"

#include "dialogs/ParameterDialog.h"
#include "document/UndoHistory.h"
#include "image/core/PixelBlockBudget.h"

using namespace dialogtest;

namespace {

struct DialogCase {
    UINT command;
    const char* caption;
};

// Every dialog opened with the opening sequence.
const DialogCase kDialogs[] = {
    {kResizeCommand, "Resize Image"},
    {kToneCommand, "Adjust Brightness/Contrast/Gamma"},
    {kDecreaseDepthCommand, "Decrease Color Debth"},
    {kDitherCommand, "Dither"},
    {kRotateCommand, "Rotate By Angle"},
    {kWarpCommand, "Dialog"},
    {kMixerCommand, "Image Mixer"},
    {kCombineCommand, "Image Combiner"},
    {kFileInfoCommand, "Lumora File Information"},
};

class OpeningSequence : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // File Information needs a file that exists.
        folder_ = ScratchFolder("opening");
        Show(TaggedImage(64, 48, 24, 3), SaveBmp(TaggedImage(64, 48, 24, 3), folder_ + "\\shown.bmp").c_str());
    }
    std::string folder_;
};

// Where the centring puts a w x h window over the reference rectangle.
POINT CentredOver(const RECT& ref, int w, int h) {
    int x = ref.left + (ref.right - ref.left - w) / 2;
    int y = ref.top + (ref.bottom - ref.top - h) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (x + w > sw) x = sw - w;
    if (y + h > sh) y = sh - h;
    return POINT{x, y};
}

}  // namespace

TEST_F(OpeningSequence, EachDialogOpensCentredOverTheDisabledMainWindowAndEveryWayOutEnablesIt) {
    HWND main = App().mainWindow;
    enum Way { kCancel, kCloseBox };
    for (const DialogCase& d : kDialogs) {
        for (Way way : {kCancel, kCloseBox}) {
            SCOPED_TRACE(std::string(d.caption) + (way == kCancel ? " / Cancel" : " / close box"));
            HWND dialog = Open(d.command, d.caption);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);
            EXPECT_FALSE(IsWindowEnabled(main));
            EXPECT_TRUE(IsWindowVisible(dialog));
            RECT ref, rect;
            GetWindowRect(main, &ref);
            GetWindowRect(dialog, &rect);
            const POINT at = CentredOver(ref, rect.right - rect.left, rect.bottom - rect.top);
            EXPECT_EQ(rect.left, at.x);
            EXPECT_EQ(rect.top, at.y);

            const Image before(App().currentImage);
            if (way == kCancel && GetDlgItem(dialog, IDCANCEL)) PressNow(dialog, IDCANCEL);
            else CloseBox(dialog);
            DrainMessages();
            EXPECT_FALSE(IsWindow(dialog));
            EXPECT_TRUE(IsWindowEnabled(main));
            EXPECT_TRUE(SamePixels(App().currentImage, before));
            EXPECT_EQ(UndoSteps(), 0);
        }
    }
}

// The dialogs that change the picture in place keep an undo step first:
// with no memory for it, OK leaves the picture as it was and says so in a
// box over the dialog, so that the main window stays disabled under it.
TEST_F(OpeningSequence, OkWithoutMemoryForAnUndoStepLeavesThePictureAndSaysSo) {
    HWND main = App().mainWindow;
    const DialogCase inPlace[] = {
        {kToneCommand, "Adjust Brightness/Contrast/Gamma"},
        {kRotateCommand, "Rotate By Angle"},
        {kWarpCommand, "Dialog"},
    };
    for (const DialogCase& d : inPlace) {
        SCOPED_TRACE(d.caption);
        lumora::ClearHistory(App().history);
        HWND dialog = Open(d.command, d.caption);
        ASSERT_NE(dialog, nullptr);
        const Image before(App().currentImage);
        // Room for half a picture more: the undo copy cannot be made.
        SetPixelBlockBudget(size_t(before.GetSize()) / 2);
        DialogAnswer answer;
        {
            DialogWatcher box = AnswerDialog("Lumora Error", IDOK, &answer);
            PressNow(dialog, IDOK);
        }
        SetPixelBlockBudget(0);
        DrainMessages();
        EXPECT_TRUE(answer.seen);
        EXPECT_TRUE(HasText(answer.texts, lumora::kNoMemoryForUndo));
        EXPECT_EQ(answer.owner, dialog);
        EXPECT_TRUE(SamePixels(App().currentImage, before));
        EXPECT_EQ(UndoSteps(), 0);
        if (IsWindow(dialog)) PressNow(dialog, IDCANCEL);
        EXPECT_TRUE(IsWindowEnabled(main));
    }
}

// A main window at a corner of the screen, or partly off it: the dialog
// stays whole on the screen.
TEST_F(OpeningSequence, DialogOverAMainWindowAtTheScreensEdgeStaysOnTheScreen) {
    HWND main = App().mainWindow;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const POINT corners[] = {{sw - 120, sh - 90}, {-300, -200}, {sw - 60, -150}};
    for (const POINT& corner : corners) {
        SCOPED_TRACE(std::to_string(corner.x) + "," + std::to_string(corner.y));
        SetWindowPos(main, nullptr, corner.x, corner.y, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        HWND dialog = Open(kResizeCommand, "Resize Image");
        ASSERT_NE(dialog, nullptr);
        RECT rect;
        GetWindowRect(dialog, &rect);
        EXPECT_GE(rect.left, 0);
        EXPECT_GE(rect.top, 0);
        EXPECT_LE(rect.right, sw);
        EXPECT_LE(rect.bottom, sh);
        PressNow(dialog, IDCANCEL);
        EXPECT_TRUE(IsWindowEnabled(main));
    }
}

// The fit rule: bands above and below a wide picture, left and right of a
// tall one, none for one of the box's own proportions.
TEST(PreviewFit, BandsForWideTallAndFittingPictures) {
    struct Case {
        LONG boxW, boxH, w, h;
        RECT expected;
    } cases[] = {
        {200, 100, 400, 100, {0, 25, 200, 75}},  // wider: h = 200 * 100 / 400 = 50
        {200, 100, 50, 100, {75, 0, 125, 100}},  // taller: w = 100 * 50 / 100 = 50
        {200, 100, 400, 200, {0, 0, 200, 100}},  // the same proportions
        {101, 90, 300, 100, {0, 28, 101, 61}},   // h = trunc(101 * 100 / 300) = 33, top = (90 - 33) / 2
    };
    for (const Case& c : cases) {
        Image picture(DWORD(c.w), DWORD(c.h), 24);
        const RECT r = lumora::PreviewFitRect(c.boxW, c.boxH, picture);
        EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
    }
}
