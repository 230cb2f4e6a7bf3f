// "Rotate By Angle": the trackbar's angle applied when it is let go, 180
// when it is left alone, with an undo step.
#include "DialogTestSupport.h"

#include "dialogs/RotateByAngleDialog.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

class RotateByAngleDialog : public DialogTest {
protected:
    static HWND OpenRotate() { return Open(kRotateCommand, "Rotate By Angle"); }
};

}  // namespace

TEST_F(RotateByAngleDialog, OpensAt180OnARangeOf0To360) {
    Show(TaggedImage(30, 20, 24, 1));
    HWND dialog = OpenRotate();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TrackbarMin(dialog, IDC_ANGLE_TRACKBAR), 0);
    EXPECT_EQ(TrackbarMax(dialog, IDC_ANGLE_TRACKBAR), 360);
    EXPECT_EQ(TrackbarAt(dialog, IDC_ANGLE_TRACKBAR), 180);
    EXPECT_EQ(ControlText(dialog, IDC_ANGLE_LABEL), "Angle: 180");
    PressNow(dialog, IDCANCEL);
}

// Untouched, at both ends and in between; a thumb still held is not taken.
TEST_F(RotateByAngleDialog, OkTurnsByTheAngleTheTrackbarWasLetGoAt) {
    // letGoAt is a value the trackbar is dragged to and released at. heldAt is a value the thumb
    // is moved to afterwards without release. angle is what both the label and the rotation must
    // show. For example, "held at 90 after 45" releases at 45, then holds at 90, and still expects
    // 45.
    struct Case {
        const char* name;
        int letGoAt;  // -1: untouched
        int heldAt;   // -1: not held afterwards
        int angle;
    } cases[] = {
        {"untouched", -1, -1, 180},
        {"0", 0, -1, 0},
        {"37", 37, -1, 37},
        {"360", 360, -1, 360},
        {"held at 90 after 45", 45, 90, 45},
        {"held at 300 only", -1, 300, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // History is cleared per case so that UndoSteps counts only this case's rotation, exactly
        // 1.
        lumora::ClearHistory(App().history);
        const Image original = TaggedImage(41, 23, 24, 4);
        Show(original);
        HWND dialog = OpenRotate();
        ASSERT_NE(dialog, nullptr);
        if (c.letGoAt >= 0) DragTrackbar(dialog, IDC_ANGLE_TRACKBAR, c.letGoAt);
        if (c.heldAt >= 0) HoldTrackbarAt(dialog, IDC_ANGLE_TRACKBAR, c.heldAt);
        EXPECT_EQ(ControlText(dialog, IDC_ANGLE_LABEL), "Angle: " + std::to_string(c.angle));
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        // The expected picture is the original turned by Image::Rotate through the same angle, so
        // the dialog must reach that result pixel for pixel.
        Image expected(original);
        ASSERT_TRUE(expected.Rotate(float(c.angle)));
        EXPECT_TRUE(SamePixels(App().currentImage, expected));
        EXPECT_EQ(UndoSteps(), 1);
        // The title must carry the rotated picture's width and height, taken from the expected
        // image rather than the original, and keep 24 Bpp.
        const std::string size = std::to_string(expected.GetWidth()) + " x " + std::to_string(expected.GetHeight());
        EXPECT_NE(ShownTitle().find("(" + size + " - 24 Bpp)"), std::string::npos) << ShownTitle();
        // A single Undo must bring back the original pixels, so the whole rotation is one undo
        // step.
        lumora::Undo();
        EXPECT_TRUE(SamePixels(App().currentImage, original));
    }
}

// Each opening starts again at 180.
TEST_F(RotateByAngleDialog, ReopeningStartsAgainAt180) {
    Show(TaggedImage(20, 20, 24, 1));
    HWND dialog = OpenRotate();
    ASSERT_NE(dialog, nullptr);
    // The trackbar is moved to 10 and the dialog cancelled. The reopened dialog must still start
    // from 180 rather than keep 10.
    DragTrackbar(dialog, IDC_ANGLE_TRACKBAR, 10);
    PressNow(dialog, IDCANCEL);
    dialog = OpenRotate();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TrackbarAt(dialog, IDC_ANGLE_TRACKBAR), 180);
    EXPECT_EQ(ControlText(dialog, IDC_ANGLE_LABEL), "Angle: 180");
    PressNow(dialog, IDCANCEL);
}
