// "Resize Image" driven as a user drives it: the sizes typed, the aspect
// kept while typing, the mode chosen, and the refusal when memory is short.
#include "DialogTestSupport.h"

#include "dialogs/ResizeDialog.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

ULONGLONG g_memoryFigure = 0;
ULONGLONG MemoryFigure() { return g_memoryFigure; }

class ResizeDialog : public DialogTest {
protected:
    void TearDown() override {
        lumora::SetAvailableMemorySource(nullptr);
        DialogTest::TearDown();
    }
    static HWND OpenResize() { return Open(kResizeCommand, "Resize Image"); }
};

}  // namespace

TEST_F(ResizeDialog, OpensWithThePicturesSizeBilinearAndFourDigitEdits) {
    Show(TaggedImage(400, 300, 24, 1));
    HWND dialog = OpenResize();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_WIDTH), "400");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "300");
    EXPECT_TRUE(Checked(dialog, IDC_BILINEAR));
    EXPECT_FALSE(Checked(dialog, IDC_NEAREST_PIXEL));
    EXPECT_FALSE(Checked(dialog, IDC_BICUBIC));
    EXPECT_FALSE(Checked(dialog, IDC_KEEP_ASPECT));
    // No more than four digits, and only digits.
    TypeInto(dialog, IDC_RESIZE_WIDTH, "12345");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_WIDTH), "1234");
    TypeInto(dialog, IDC_RESIZE_HEIGHT, "7x8");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "78");
    PressNow(dialog, IDCANCEL);
}

TEST_F(ResizeDialog, KeepAspectFollowsTheTypedSideFromThePicturesOwnSize) {
    Show(TaggedImage(400, 300, 24, 1));
    HWND dialog = OpenResize();
    ASSERT_NE(dialog, nullptr);
    // Without "Keep Aspect" the other side stays as it is.
    TypeInto(dialog, IDC_RESIZE_WIDTH, "200");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "300");
    // Ticking it sets the height from the width.
    Click(dialog, IDC_KEEP_ASPECT);
    EXPECT_TRUE(Checked(dialog, IDC_KEEP_ASPECT));
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "150");
    TypeInto(dialog, IDC_RESIZE_WIDTH, "100");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "75");
    // From 400 x 300, not from 100 x 75: 50 * 400 / 300 = 66.
    TypeInto(dialog, IDC_RESIZE_HEIGHT, "50");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_WIDTH), "66");
    // Clearing it sets the height from the width as well.
    TypeInto(dialog, IDC_RESIZE_WIDTH, "80");
    Click(dialog, IDC_KEEP_ASPECT);
    EXPECT_FALSE(Checked(dialog, IDC_KEEP_ASPECT));
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "60");
    PressNow(dialog, IDCANCEL);
}

TEST_F(ResizeDialog, TabMovesBetweenTheEditsAndIsNotTyped) {
    Show(TaggedImage(40, 30, 24, 1));
    HWND dialog = OpenResize();
    ASSERT_NE(dialog, nullptr);
    HWND width = GetDlgItem(dialog, IDC_RESIZE_WIDTH), height = GetDlgItem(dialog, IDC_RESIZE_HEIGHT);
    SetFocus(width);
    SendMessageA(width, WM_CHAR, '\t', 1);
    EXPECT_EQ(GetFocus(), height);
    SendMessageA(height, WM_CHAR, '\t', 1);
    EXPECT_EQ(GetFocus(), width);
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_WIDTH), "40");
    EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "30");
    PressNow(dialog, IDCANCEL);
}

// Each mode gives what the core gives for the same size and mode; the title
// shows the new size; no undo step is recorded.
TEST_F(ResizeDialog, OkResamplesWithTheChosenMode) {
    struct Case {
        int radio;
        int mode;
    } cases[] = {{IDC_BILINEAR, 0}, {IDC_NEAREST_PIXEL, 1}, {IDC_BICUBIC, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Image original = TaggedImage(60, 40, 24, 5);
        Show(original);
        HWND dialog = OpenResize();
        ASSERT_NE(dialog, nullptr);
        TypeInto(dialog, IDC_RESIZE_WIDTH, "97");
        TypeInto(dialog, IDC_RESIZE_HEIGHT, "23");
        Click(dialog, c.radio);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        Image expected(original);
        ASSERT_TRUE(expected.Resample(97, 23, c.mode));
        EXPECT_TRUE(SamePixels(App().currentImage, expected));
        EXPECT_EQ(ShownTitle(), "test.bmp (97 x 23 - 24 Bpp) - Lumora");
        EXPECT_EQ(UndoSteps(), 0);
    }
}

// No mode chosen, a side of 0, an empty edit: the dialog closes and the
// picture stays as it was.
TEST_F(ResizeDialog, NothingToResampleLeavesThePictureAlone) {
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        bool clearModes;
    } cases[] = {
        {"no mode", "20", "20", true},
        {"width 0", "0", "20", false},
        {"empty height", "20", "", false},
        {"both empty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image original = TaggedImage(30, 20, 8, 2);
        Show(original);
        HWND dialog = OpenResize();
        ASSERT_NE(dialog, nullptr);
        TypeInto(dialog, IDC_RESIZE_WIDTH, c.width);
        TypeInto(dialog, IDC_RESIZE_HEIGHT, c.height);
        if (c.clearModes) CheckDlgButton(dialog, IDC_BILINEAR, BST_UNCHECKED);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        EXPECT_TRUE(SamePixels(App().currentImage, original));
        EXPECT_EQ(ShownTitle(), "test.bmp (30 x 20 - 8 Bpp) - Lumora");
    }
}

// The free memory against the bytes the result needs: a figure past 4 GiB
// is not mistaken for a small one, and the bytes per pixel count.
TEST_F(ResizeDialog, MemoryShortKeepsTheDialogOpenWithAMessage) {
    const Image original = TaggedImage(50, 40, 24, 7);
    const ULONGLONG needed = 40 + ULONGLONG((300 * 3 + 3) / 4 * 4) * 200;  // 300 x 200 at 24 bits
    EXPECT_EQ(lumora::ResizedPictureBytes(300, 200, original), needed);
    struct Case {
        const char* name;
        ULONGLONG figure;
        bool resized;
    } cases[] = {
        {"one byte short", needed - 1, false},
        {"pixels but not bytes", 300 * 200, false},
        {"exactly enough", needed, true},
        {"six GiB", 6ull << 30, true},
        {"two GiB and a bit", (2ull << 30) + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(original);
        g_memoryFigure = c.figure;
        lumora::SetAvailableMemorySource(MemoryFigure);
        HWND dialog = OpenResize();
        ASSERT_NE(dialog, nullptr);
        TypeInto(dialog, IDC_RESIZE_WIDTH, "300");
        TypeInto(dialog, IDC_RESIZE_HEIGHT, "200");
        BoxWatch boxes(L"Lumora Error");
        PressNow(dialog, IDOK);
        const int shown = boxes.Stop();
        if (c.resized) {
            EXPECT_EQ(shown, 0);
            EXPECT_FALSE(IsWindow(dialog));
            EXPECT_EQ(App().currentImage.GetWidth(), 300u);
            EXPECT_EQ(App().currentImage.GetHeight(), 200u);
            EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        } else {
            ASSERT_EQ(shown, 1);
            EXPECT_TRUE(HasText(boxes.Texts(), "Not enough free system memory to complete requested operation."));
            EXPECT_EQ(boxes.Owner(), App().mainWindow);
            // Still open with its values, the picture as it was.
            ASSERT_TRUE(IsWindow(dialog));
            EXPECT_EQ(ControlText(dialog, IDC_RESIZE_WIDTH), "300");
            EXPECT_EQ(ControlText(dialog, IDC_RESIZE_HEIGHT), "200");
            EXPECT_TRUE(SamePixels(App().currentImage, original));
            EXPECT_FALSE(IsWindowEnabled(App().mainWindow));
            PressNow(dialog, IDCANCEL);
        }
    }
}

// The alpha plane and the palette count as well.
TEST(ResizedPictureBytes, CountsRowsPaletteAndAlpha) {
    Image eight(10, 10, 8);
    EXPECT_EQ(lumora::ResizedPictureBytes(5, 3, eight), 40u + 1024u + 8u * 3u);
    Image one(10, 10, 1);
    EXPECT_EQ(lumora::ResizedPictureBytes(33, 2, one), 40u + 8u + 8u * 2u);
    Image alpha(10, 10, 24);
    alpha.AlphaCreate();
    EXPECT_EQ(lumora::ResizedPictureBytes(4, 4, alpha), 40u + 12u * 4u + 16u);
    EXPECT_EQ(lumora::ResizedPictureBytes(9999, 9999, alpha),
              40ull + ((9999ull * 3 + 3) / 4 * 4) * 9999ull + 9999ull * 9999ull);
    EXPECT_EQ(lumora::ResizedPictureBytes(0, 10, alpha), 0u);
}
