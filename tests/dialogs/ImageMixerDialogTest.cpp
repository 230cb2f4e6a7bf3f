// "Image Mixer": sources from files (the document's own picture first when
// it was saved), the preview on the screen, what OK delivers, and the
// refusals when a source is missing or does not load.
#include "DialogTestSupport.h"

#include "dialogs/ImageMixerDialog.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

class ImageMixerDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        folder_ = ScratchFolder("mixer");
    }
    static HWND OpenMixer() { return Open(kMixerCommand, "Image Mixer"); }

    static void ChooseOperation(HWND dialog, int index) {
        SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_MIX_LIST, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_MIX_LIST)));
    }

    // The core's mix of the two pictures (source 2 with or without alpha).
    static Image CoreMix(const Image& first, const Image& second, int op) {
        Image out(first, true, false, true);
        const Image other(second, true, false, true);
        out.Mix(other, Image::ImageOpType(op));
        return out;
    }

    // A document picture saved in the scratch folder and shown.
    std::string ShowSaved(const Image& picture, const std::string& name) {
        const std::string path = SaveBmp(picture, folder_ + "\\" + name);
        Show(picture, path.c_str());
        return path;
    }

    std::string folder_;
};

}  // namespace

TEST_F(ImageMixerDialog, OpensWithTheOperationsAndTheSavedDocumentAsSourceOne) {
    const Image picture = TaggedImage(30, 20, 24, 4);
    const std::string path = ShowSaved(picture, "first.bmp");
    HWND dialog = OpenMixer();
    ASSERT_NE(dialog, nullptr);
    const char* expected[] = {"Add Operation", "And Operation",    "Xor Operation", "Or Operation", "Mask Operation",
                              "Source Copy",   "Destination Copy", "Sub Operation", "Source Blend"};
    ASSERT_EQ(SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETCOUNT, 0, 0), 9);
    for (int i = 0; i < 9; ++i) {
        char text[64] = {};
        SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, expected[i]);
    }
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ControlText(dialog, IDC_SOURCE1_PATH), path);
    EXPECT_TRUE(SamePixels(lumora::MixerSource(1), picture));
    EXPECT_FALSE(lumora::MixerSource(2).IsValid());
    PressNow(dialog, IDCANCEL);
    // Closing empties every picture of the dialog.
    EXPECT_FALSE(lumora::MixerSource(1).IsValid());
}

// A pasted or captured picture has no file: it is not offered.
TEST_F(ImageMixerDialog, UnsavedPictureIsNotOfferedAsSourceOne) {
    for (const char* path : {"", "C:\\nowhere\\never saved.bmp"}) {
        SCOPED_TRACE(path);
        Show(TaggedImage(30, 20, 24, 4), path);
        if (!path[0]) lumora::ClearDocument(App());
        HWND dialog = OpenMixer();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ControlText(dialog, IDC_SOURCE1_PATH), "");
        EXPECT_FALSE(lumora::MixerSource(1).IsValid());
        PressNow(dialog, IDCANCEL);
    }
}

// The "?" button: the open dialog, then the chosen file as the source; a
// file that does not load leaves the source empty with a message.
TEST_F(ImageMixerDialog, QuestionButtonLoadsTheChosenFile) {
    ShowSaved(TaggedImage(30, 20, 24, 4), "document.bmp");
    const Image second = TaggedImage(25, 18, 24, 9);
    const std::string secondPath = SaveBmp(second, folder_ + "\\second.bmp");
    const std::string brokenPath = folder_ + "\\broken.bmp";
    WriteBytes(brokenPath, "this is not a picture");
    HWND dialog = OpenMixer();
    ASSERT_NE(dialog, nullptr);
    {
        DialogWatcher watcher([&] {
            HWND files = WaitForOwnDialog("Open");
            if (!files) return;
            HWND field = GetDlgItem(files, 0x47c);
            if (!field) field = GetDlgItem(files, 0x480);
            SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(secondPath.c_str()));
            Press(files, IDOK);
        });
        PressNow(dialog, IDC_SOURCE2_BROWSE);
    }
    EXPECT_EQ(ControlText(dialog, IDC_SOURCE2_PATH), secondPath);
    EXPECT_TRUE(SamePixels(lumora::MixerSource(2), second));

    BoxWatch boxes(L"Lumora Error");
    lumora::LoadMixerSource(dialog, 2, brokenPath.c_str());
    ASSERT_EQ(boxes.Stop(), 1);
    EXPECT_TRUE(HasText(boxes.Texts(), "Error Loading Picture"));
    EXPECT_EQ(boxes.Owner(), nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_SOURCE2_PATH), "");
    EXPECT_FALSE(lumora::MixerSource(2).IsValid());
    PressNow(dialog, IDCANCEL);
}

// Without a preview, OK mixes with the operation chosen last; the result
// is a new unsaved picture with no history.
TEST_F(ImageMixerDialog, OkDeliversTheMixAsAnUntitledPicture) {
    const Image first = TaggedImage(40, 30, 24, 3), second = TaggedImage(40, 30, 24, 11);
    for (int op : {0, 2, 7, 8}) {
        SCOPED_TRACE(op);
        ShowSaved(first, "first.bmp");
        lumora::PushUndo();
        const std::string secondPath = SaveBmp(second, folder_ + "\\second.bmp");
        HWND dialog = OpenMixer();
        ASSERT_NE(dialog, nullptr);
        lumora::LoadMixerSource(dialog, 2, secondPath.c_str());
        ChooseOperation(dialog, op);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        AppState& app = App();
        EXPECT_TRUE(IsWindowEnabled(app.mainWindow));
        EXPECT_TRUE(SamePixels(app.currentImage, CoreMix(first, second, op)));
        EXPECT_STREQ(app.documentTitle, "Untitled");
        EXPECT_STREQ(app.documentPath, "");
        EXPECT_FALSE(app.startupPictureShown);
        EXPECT_EQ(UndoSteps(), 0);
        EXPECT_FALSE(app.history.slots[0].IsValid());
        EXPECT_EQ(ShownTitle(), "Untitled (40 x 30 - 24 Bpp) - Lumora");
        EXPECT_FALSE(lumora::MixerSource(1).IsValid() || lumora::MixerSource(2).IsValid());
    }
}

// The preview is what OK delivers, even after another operation or another
// source was chosen; and the preview is on the screen.
TEST_F(ImageMixerDialog, PreviewIsShownAndIsWhatOkDelivers) {
    const Image first = Solid(60, 30, RGB(100, 50, 20)), second = Solid(60, 30, RGB(20, 30, 40));
    ShowSaved(first, "first.bmp");
    const std::string secondPath = SaveBmp(second, folder_ + "\\second.bmp");
    const std::string otherPath = SaveBmp(Solid(60, 30, RGB(200, 200, 200)), folder_ + "\\other.bmp");
    HWND dialog = OpenMixer();
    ASSERT_NE(dialog, nullptr);
    lumora::LoadMixerSource(dialog, 2, secondPath.c_str());
    PressNow(dialog, IDC_PREVIEW_BUTTON);
    const Image added = CoreMix(first, second, 0);
    EXPECT_TRUE(SamePixels(lumora::MixerPreview(), added));
    {
        const RECT box = ClientOnScreen(GetDlgItem(dialog, IDC_DIALOG_PREVIEW));
        ScreenArea screen(box);
        EXPECT_EQ(screen.At((box.left + box.right) / 2, (box.top + box.bottom) / 2), RGB(120, 80, 60));
        // Wider than the box: bands above and below.
        EXPECT_EQ(screen.At((box.left + box.right) / 2, box.top), GetSysColor(COLOR_BTNFACE));
    }
    ChooseOperation(dialog, 2);  // Xor
    lumora::LoadMixerSource(dialog, 2, otherPath.c_str());
    PressNow(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(SamePixels(App().currentImage, added));
    EXPECT_FALSE(lumora::MixerPreview().IsValid());
}

// A missing source: the message, and the dialog stays open for another try.
TEST_F(ImageMixerDialog, MissingSourceIsRefusedAndTheDialogStaysOpen) {
    const Image first = TaggedImage(20, 20, 24, 1);
    ShowSaved(first, "alone.bmp");
    HWND dialog = OpenMixer();
    ASSERT_NE(dialog, nullptr);
    for (int button : {IDC_PREVIEW_BUTTON, IDOK}) {
        SCOPED_TRACE(button);
        BoxWatch boxes(L"Lumora Error");
        PressNow(dialog, button);
        ASSERT_EQ(boxes.Stop(), 1);
        EXPECT_TRUE(HasText(boxes.Texts(), "One or more Images are invalid."));
        EXPECT_EQ(boxes.Owner(), nullptr);
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_FALSE(IsWindowEnabled(App().mainWindow));
    }
    EXPECT_TRUE(SamePixels(App().currentImage, first));
    EXPECT_STREQ(App().documentTitle, "alone.bmp");
    PressNow(dialog, IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
}
