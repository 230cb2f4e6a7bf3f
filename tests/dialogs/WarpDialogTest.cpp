// The Warp dialog with a fixed seed: the picture the core warps with the
// same lines, at both ends of the intensity and on pictures too small for
// a random range.
#include "DialogTestSupport.h"

#include <cstdlib>

#include "dialogs/WarpDialog.h"
#include "effects/LineWarp.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

// The dialog gets this seed through FixedSeed and CoreWarp passes it to srand, so both draw the
// same lines.
constexpr unsigned kSeed = 20240611;
unsigned FixedSeed() { return kSeed; }

class WarpDialog : public DialogTest {
protected:
    // The seed source is installed after the base setup and cleared before the base teardown, in
    // reverse order.
    void SetUp() override {
        DialogTest::SetUp();
        lumora::SetWarpSeedSource(FixedSeed);
    }
    void TearDown() override {
        lumora::SetWarpSeedSource(nullptr);
        DialogTest::TearDown();
    }
    // OpenWarp returns null if the dialog does not open, which each test checks before using
    // controls.
    static HWND OpenWarp() { return Open(kWarpCommand, "Dialog"); }

    // The core's warp of the picture with the dialog's lines and seed.
    static Image CoreWarp(const Image& picture, int intensity) {
        // Seeding immediately before AddWarpLines repeats the random draw the dialog makes from
        // FixedSeed. The out picture is then warped with those lines at the given intensity.
        Image out(picture);
        std::srand(kSeed);
        LineWarp warp;
        AddWarpLines(warp, LONG(out.GetWidth()), LONG(out.GetHeight()), intensity);
        // A failed warp is recorded here, but the picture is still returned for comparison.
        EXPECT_TRUE(WarpImage(out, warp));
        return out;
    }
};

}  // namespace

TEST_F(WarpDialog, OpensAtFourOnARangeOfOneToTen) {
    Show(TaggedImage(30, 20, 24, 1));
    HWND dialog = OpenWarp();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TrackbarMin(dialog, IDC_WARP_TRACKBAR), 1);
    EXPECT_EQ(TrackbarMax(dialog, IDC_WARP_TRACKBAR), 10);
    EXPECT_EQ(TrackbarAt(dialog, IDC_WARP_TRACKBAR), 4);
    EXPECT_EQ(ControlText(dialog, IDC_WARP_LABEL), "Warp Intensity: 4");
    PressNow(dialog, IDCANCEL);
}

TEST_F(WarpDialog, OkWarpsAsTheCoreDoesWithTheSameSeed) {
    // letGoAt of -1 leaves the trackbar at its opening value, so intensity is then 4. Any other
    // value is dragged to and released, and becomes the intensity.
    struct Case {
        const char* name;
        Image picture;
        int letGoAt;  // -1: untouched
        int intensity;
    } cases[] = {
        {"untouched", TaggedImage(64, 48, 24, 3), -1, 4},
        {"intensity 1", TaggedImage(64, 48, 24, 3), 1, 1},
        {"intensity 10", TaggedImage(64, 48, 24, 3), 10, 10},
        {"8-bit picture", TaggedImage(50, 30, 8, 6), 7, 7},
        // BX = trunc(0.1 x 5) = 0 and BY = 0: no range to draw from.
        {"5 x 5 at 1", TaggedImage(5, 5, 24, 2), 1, 1},
        {"1 x 1 at 10", TaggedImage(1, 1, 24, 2), 10, 10},
        {"40 x 3 at 2", TaggedImage(40, 3, 24, 2), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // History is cleared per case so the warp is the only undo step counted.
        lumora::ClearHistory(App().history);
        Show(c.picture);
        HWND dialog = OpenWarp();
        ASSERT_NE(dialog, nullptr);
        if (c.letGoAt >= 0) DragTrackbar(dialog, IDC_WARP_TRACKBAR, c.letGoAt);
        EXPECT_EQ(ControlText(dialog, IDC_WARP_LABEL), "Warp Intensity: " + std::to_string(c.intensity));
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        // The dialog's result must match the core warp of the same picture at the same intensity,
        // including the 1 x 1 and 5 x 5 pictures.
        EXPECT_TRUE(SamePixels(App().currentImage, CoreWarp(c.picture, c.intensity)));
        EXPECT_EQ(UndoSteps(), 1);
        lumora::Undo();
        EXPECT_TRUE(SamePixels(App().currentImage, c.picture));
    }
}

// The two ends give different pictures: the intensity reaches the warp.
TEST_F(WarpDialog, IntensityOneAndTenDiffer) {
    // This first shows that the core itself gives different pictures at 1 and 10. A dialog result
    // that differs from intensity 1 then proves the trackbar's 10 was used.
    const Image picture = TaggedImage(80, 60, 24, 9);
    EXPECT_FALSE(SamePixels(CoreWarp(picture, 1), CoreWarp(picture, 10)));
    Show(picture);
    HWND dialog = OpenWarp();
    ASSERT_NE(dialog, nullptr);
    DragTrackbar(dialog, IDC_WARP_TRACKBAR, 10);
    PressNow(dialog, IDOK);
    EXPECT_FALSE(SamePixels(App().currentImage, CoreWarp(picture, 1)));
}

TEST_F(WarpDialog, OkDropsTheSelection) {
    Show(TaggedImage(40, 30, 24, 1));
    AppState& app = App();
    // A selection is added and both selection flags are set, so OK must clear the selection and
    // both flags.
    app.currentImage.SelectionAddRect(RECT{2, 20, 30, 3});
    app.selectionShown = app.selectArmed = true;
    HWND dialog = OpenWarp();
    ASSERT_NE(dialog, nullptr);
    PressNow(dialog, IDOK);
    EXPECT_FALSE(app.currentImage.SelectionIsValid());
    EXPECT_FALSE(app.selectionShown);
    EXPECT_FALSE(app.selectArmed);
}
