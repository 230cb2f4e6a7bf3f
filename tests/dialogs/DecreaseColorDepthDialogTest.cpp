// "Decrease Color Debth" and "Dither": the radio each opening selects, the
// choices handed to the dispatcher, and the pictures the core makes of them.
#include "DialogTestSupport.h"

#include "dialogs/DecreaseColorDepthDialog.h"
#include "effects/EffectTable.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

// Fixture that opens the depth and dither dialogs through their commands.
class DepthDialogs : public DialogTest {
protected:
    static HWND OpenDepth() { return Open(kDecreaseDepthCommand, "Decrease Color Debth"); }
    static HWND OpenDither() { return Open(kDitherCommand, "Dither"); }
};

}  // namespace

TEST_F(DepthDialogs, OpeningSelectsTheDepthOneStepBelowThePictures) {
    struct Case {
        WORD bpp;
        int radio;  // 0: none
    } cases[] = {{1, 0}, {4, IDC_DEPTH_1BPP}, {8, IDC_DEPTH_4BPP}, {24, IDC_DEPTH_8BPP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        Show(TaggedImage(16, 16, c.bpp, 1));
        HWND dialog = OpenDepth();
        ASSERT_NE(dialog, nullptr);
        // Only the expected radio may be checked; for a 1-bit picture all three must be clear.
        for (int id : {IDC_DEPTH_1BPP, IDC_DEPTH_4BPP, IDC_DEPTH_8BPP}) EXPECT_EQ(Checked(dialog, id), id == c.radio);
        EXPECT_FALSE(Checked(dialog, IDC_QUANTIZER));
        EXPECT_FALSE(Checked(dialog, IDC_ERROR_DIFFUSION));
        PressNow(dialog, IDCANCEL);
    }
    // Depths the picture object does not make itself.
    EXPECT_EQ(lumora::InitialDepthRadio(16), 0);
    EXPECT_EQ(lumora::InitialDepthRadio(32), IDC_DEPTH_8BPP);
}

// Each choice reaches the picture as the core's decrease with the same
// parameters; with no radio selected (as on a 16-bit picture) 1 bit is asked.
TEST_F(DepthDialogs, OkDecreasesAsTheCoreDoesWithTheChosenParameters) {
    struct Case {
        const char* name;
        WORD bpp;
        // A radio of 0 keeps the one the dialog opened with, so a 24-bit picture goes to 8 and an
        // 8-bit picture goes to 4.
        int radio;  // -1: none selected
        bool quantizer, diffusion;
        int targetBpp;
    } cases[] = {
        {"24 to 8 as opened", 24, 0, false, false, 8},
        {"24 to 4, quantizer", 24, IDC_DEPTH_4BPP, true, false, 4},
        {"24 to 1, both", 24, IDC_DEPTH_1BPP, true, true, 1},
        {"8 to 4, diffusion", 8, 0, false, true, 4},
        {"no radio", 24, -1, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the history so that the single expected step can be counted.
        lumora::ClearHistory(App().history);
        const Image original = TaggedImage(33, 21, c.bpp, 5);
        Show(original);
        HWND dialog = OpenDepth();
        ASSERT_NE(dialog, nullptr);
        if (c.radio > 0) Click(dialog, c.radio);
        if (c.radio < 0)
            for (int id : {IDC_DEPTH_1BPP, IDC_DEPTH_4BPP, IDC_DEPTH_8BPP}) CheckDlgButton(dialog, id, BST_UNCHECKED);
        if (c.quantizer) Click(dialog, IDC_QUANTIZER);
        if (c.diffusion) Click(dialog, IDC_ERROR_DIFFUSION);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        // The dispatcher keeps the choices it was given in effectParams.
        const lumora::EffectParams& chosen = App().effectParams;
        EXPECT_EQ(chosen.targetBpp, c.targetBpp);
        EXPECT_EQ(chosen.useQuantizer, c.quantizer);
        EXPECT_EQ(chosen.errorDiffusion, c.diffusion);
        // Runs the core's decrease with the same parameters on a copy of the original, giving the
        // picture OK should produce.
        Image expected(original);
        lumora::DecreaseDepth(expected, chosen);
        EXPECT_EQ(App().currentImage.GetBpp(), c.targetBpp);
        EXPECT_TRUE(SamePixels(App().currentImage, expected));
        EXPECT_EQ(UndoSteps(), 1);
    }
}

// A 1-bit picture cannot go lower: the dispatcher refuses, the dialog
// still closes.
TEST_F(DepthDialogs, OneBitPictureIsLeftAloneAndTheDialogCloses) {
    // A 1-bit picture opens with no radio selected; pressing OK must leave its pixels and the
    // history untouched.
    const Image original = TaggedImage(20, 20, 1, 1);
    Show(original);
    HWND dialog = OpenDepth();
    ASSERT_NE(dialog, nullptr);
    PressNow(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
    EXPECT_TRUE(SamePixels(App().currentImage, original));
    // A refused decrease adds no undo step.
    EXPECT_EQ(UndoSteps(), 0);
}

TEST_F(DepthDialogs, DitherOkDithersWithTheChosenMethod) {
    struct Case {
        int radio;  // 0: as opened
        int method;
    } cases[] = {{0, 0}, {IDC_ORDERED_DITHERING, 1}, {IDC_FLOYD_STEINBERG, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const Image original = TaggedImage(40, 30, 24, 6);
        Show(original);
        HWND dialog = OpenDither();
        ASSERT_NE(dialog, nullptr);
        if (c.radio == 0) {
            EXPECT_TRUE(Checked(dialog, IDC_FLOYD_STEINBERG));
            EXPECT_FALSE(Checked(dialog, IDC_ORDERED_DITHERING));
        } else {
            // Ordered dithering is clicked first, so the click on Floyd-Steinberg really changes
            // the selection.
            if (c.radio == IDC_FLOYD_STEINBERG) Click(dialog, IDC_ORDERED_DITHERING);
            Click(dialog, c.radio);
        }
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        EXPECT_EQ(App().effectParams.ditherMethod, c.method);
        Image expected(original);
        // The core dithers a copy of the original with the expected method; the dialog's result
        // must match it.
        ASSERT_TRUE(expected.Dither(c.method));
        EXPECT_TRUE(SamePixels(App().currentImage, expected));
    }
    // The two methods differ, so the comparison tells them apart.
    Image floyd = TaggedImage(40, 30, 24, 6), ordered = TaggedImage(40, 30, 24, 6);
    floyd.Dither(0);
    ordered.Dither(1);
    // The two methods give different pixels, so a wrong method cannot pass the comparison above.
    EXPECT_FALSE(SamePixels(floyd, ordered));
}
