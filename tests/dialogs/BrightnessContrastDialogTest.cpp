// "Adjust Brightness/Contrast/Gamma": the three trackbars' values applied
// as the core applies them, identity when untouched, and the preview box
// as the user sees it on the screen.
#include "DialogTestSupport.h"

#include "dialogs/BrightnessContrastDialog.h"
#include "dialogs/ParameterDialog.h"
#include "resources/resource.h"

using namespace dialogtest;
using lumora::ToneChoice;

namespace {

// Fixture for the tone dialog; its helpers build the picture the test expects and find where the
// preview sits on the screen.
class BrightnessContrastDialog : public DialogTest {
protected:
    // Answers null if the command opened no dialog with this caption.
    static HWND OpenTone() { return Open(kToneCommand, "Adjust Brightness/Contrast/Gamma"); }

    // The expected result is built from a copy: gamma first, then brightness and contrast. The
    // test below compares OK's picture with this order.
    static Image CoreTone(const Image& picture, LONG brightness, LONG contrast, float gamma) {
        Image out(picture);
        out.Gamma(gamma);
        out.Light(brightness, contrast);
        return out;
    }

    // The preview box's inside on the screen (within its sunken edge).
    static RECT PreviewOnScreen(HWND dialog) { return ClientOnScreen(GetDlgItem(dialog, IDC_DIALOG_PREVIEW)); }
};

}  // namespace

TEST_F(BrightnessContrastDialog, TrackbarsStartAtTheNeutralPositions) {
    Show(TaggedImage(30, 20, 24, 1));
    HWND dialog = OpenTone();
    ASSERT_NE(dialog, nullptr);
    const struct {
        // Each trackbar's range and its starting position. The start is the neutral setting:
        // brightness 255, contrast 100, gamma 10.
        int id, min, max, start;
    } bars[] = {{IDC_BRIGHTNESS_TRACKBAR, 0, 460, 255},
                {IDC_CONTRAST_TRACKBAR, 0, 200, 100},
                {IDC_GAMMA_TRACKBAR, 1, lumora::kGammaMax, 10}};
    for (const auto& b : bars) {
        EXPECT_EQ(TrackbarMin(dialog, b.id), b.min) << b.id;
        EXPECT_EQ(TrackbarMax(dialog, b.id), b.max) << b.id;
        EXPECT_EQ(TrackbarAt(dialog, b.id), b.start) << b.id;
    }
    // Keeps the neutral gamma position of 10 inside the gamma trackbar's range.
    EXPECT_GE(lumora::kGammaMax, 10);
    PressNow(dialog, IDCANCEL);
}

TEST_F(BrightnessContrastDialog, OkAppliesGammaThenLightWithTheTrackbarsValues) {
    // Each case maps positions to values. Brightness is the position minus 255 (300 gives 45),
    // contrast is the position minus 100 (130 gives 30), and gamma is the position times 0.1 (17
    // gives 1.7).
    struct Case {
        const char* name;
        int brightness, contrast, gamma;  // positions; -1 untouched
        LONG b, c;
        float g;
    } cases[] = {
        {"untouched", -1, -1, -1, 0, 0, 1.0f},
        {"lowest ends", 0, 0, 1, -255, -100, 0.1f},
        {"highest ends", 460, 200, lumora::kGammaMax, 205, 100, float(lumora::kGammaMax * 0.1)},
        {"in between", 300, 130, 17, 45, 30, 1.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the history so that UndoSteps counts only the step this case adds.
        lumora::ClearHistory(App().history);
        const Image original = TaggedImage(40, 30, 24, 8);
        Show(original);
        HWND dialog = OpenTone();
        ASSERT_NE(dialog, nullptr);
        // Only the trackbars a case names are dragged; the others stay at their neutral start.
        if (c.brightness >= 0) DragTrackbar(dialog, IDC_BRIGHTNESS_TRACKBAR, c.brightness);
        if (c.contrast >= 0) DragTrackbar(dialog, IDC_CONTRAST_TRACKBAR, c.contrast);
        if (c.gamma >= 0) DragTrackbar(dialog, IDC_GAMMA_TRACKBAR, c.gamma);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        EXPECT_TRUE(SamePixels(App().currentImage, CoreTone(original, c.b, c.c, c.g)));
        // OK must add exactly one history step, and undoing it must bring back the original
        // pixels.
        EXPECT_EQ(UndoSteps(), 1);
        lumora::Undo();
        EXPECT_TRUE(SamePixels(App().currentImage, original));
    }
}

TEST_F(BrightnessContrastDialog, UntouchedChangesNothing) {
    const Image original = TaggedImage(40, 30, 24, 8);
    Show(original);
    HWND dialog = OpenTone();
    ASSERT_NE(dialog, nullptr);
    PressNow(dialog, IDOK);
    EXPECT_TRUE(SamePixels(App().currentImage, original));
}

// The mapping is checked on its own, with no dialog: the neutral positions give the identity
// values, and the lowest positions give the lowest values.
TEST(ToneChoice, PositionsToValues) {
    const ToneChoice neutral = lumora::ToneChoiceOf(255, 100, 10);
    EXPECT_EQ(neutral.brightness, 0);
    EXPECT_EQ(neutral.contrast, 0);
    EXPECT_EQ(neutral.gamma, 1.0f);
    const ToneChoice low = lumora::ToneChoiceOf(0, 0, 1);
    EXPECT_EQ(low.brightness, -255);
    EXPECT_EQ(low.contrast, -100);
    EXPECT_FLOAT_EQ(low.gamma, 0.1f);
}

// The preview on the screen: the picture between bands of the dialog's
// colour, above and below a wide picture and left and right of a tall
// one; after a trackbar is let go, the adjusted colour.
TEST_F(BrightnessContrastDialog, PreviewShowsThePictureFittedAndThenAdjusted) {
    // The bands around the fitted picture are expected in the system button-face colour.
    const COLORREF band = GetSysColor(COLOR_BTNFACE);
    const COLORREF shade = RGB(40, 90, 200);
    const struct {
        const char* name;
        DWORD w, h;
    } cases[] = {{"wide", 300, 60}, {"tall", 40, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show(Solid(c.w, c.h, shade));
        HWND dialog = OpenTone();
        ASSERT_NE(dialog, nullptr);
        // The dialog is painted before the screen is read.
        UpdateWindow(dialog);
        const RECT box = PreviewOnScreen(dialog);
        // fit is relative to the preview's client area, so every screen point below adds box.left
        // or box.top.
        const RECT fit = lumora::PreviewFitRect(box.right - box.left, box.bottom - box.top, App().currentImage);
        // A band more than one pixel wide is needed, because the checks below read the pixel just
        // outside the fit and the box's outermost pixel as two points.
        ASSERT_TRUE(fit.left > 1 || fit.top > 1) << "the picture must leave bands";
        {
            ScreenArea screen(box);
            const LONG midX = box.left + (fit.left + fit.right) / 2, midY = box.top + (fit.top + fit.bottom) / 2;
            // Inside the fitted rectangle, next to each of its edges.
            EXPECT_EQ(screen.At(box.left + fit.left, midY), shade);
            EXPECT_EQ(screen.At(box.left + fit.right - 1, midY), shade);
            EXPECT_EQ(screen.At(midX, box.top + fit.top), shade);
            EXPECT_EQ(screen.At(midX, box.top + fit.bottom - 1), shade);
            // The bands beside it.
            if (fit.top > 0) {
                EXPECT_EQ(screen.At(midX, box.top + fit.top - 1), band);
                EXPECT_EQ(screen.At(midX, box.top), band);
                EXPECT_EQ(screen.At(midX, box.top + fit.bottom), band);
                EXPECT_EQ(screen.At(midX, box.bottom - 1), band);
            } else {
                EXPECT_EQ(screen.At(box.left + fit.left - 1, midY), band);
                EXPECT_EQ(screen.At(box.left, midY), band);
                EXPECT_EQ(screen.At(box.left + fit.right, midY), band);
                EXPECT_EQ(screen.At(box.right - 1, midY), band);
            }
        }
        // Darkest brightness: the preview turns black, the picture stays.
        DragTrackbar(dialog, IDC_BRIGHTNESS_TRACKBAR, 0);
        {
            ScreenArea screen(box);
            const LONG midX = box.left + (fit.left + fit.right) / 2, midY = box.top + (fit.top + fit.bottom) / 2;
            // The picture has a single colour, so the core's result at (0, 0) gives the colour the
            // whole fitted area should show.
            Image adjusted = CoreTone(App().currentImage, -255, 0, 1.0f);
            const RGBQUAD q = adjusted.GetPixelColor(0, 0);
            EXPECT_EQ(screen.At(midX, midY), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
            // The adjusted colour must differ from the original, so that an unadjusted preview
            // cannot pass.
            EXPECT_NE(screen.At(midX, midY), shade);
            // Covered and uncovered, the box keeps the adjusted picture.
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            ScreenArea again(box);
            EXPECT_EQ(again.At(midX, midY), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
        }
        // The document itself keeps the original blue: the trackbar changed only the preview.
        EXPECT_EQ(App().currentImage.GetPixelColor(0, 0).rgbBlue, GetBValue(shade));
        PressNow(dialog, IDCANCEL);
    }
}
