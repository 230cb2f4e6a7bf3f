// "Image Combiner": the lists as they open, the channels and colour space
// reaching the core's combination, the preview kept over later changes,
// and the refusals for missing sources.
#include "DialogTestSupport.h"

#include "dialogs/ImageCombinerDialog.h"
#include "resources/resource.h"

using namespace dialogtest;
using lumora::CombinerSlot;

namespace {

// Listed in slot order red, green, blue, alpha, so an index s here matches CombinerSlot(s) and the
// s-th entry of each per-slot array in the tests.
const int kLists[4] = {IDC_RED_CHANNEL, IDC_GREEN_CHANNEL, IDC_BLUE_CHANNEL, IDC_ALPHA_CHANNEL};

class ImageCombinerDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        folder_ = ScratchFolder("combiner");
        // The picture each test starts with; MissingSourcesAreRefused checks that refused attempts
        // leave it untouched.
        Show(TaggedImage(16, 16, 24, 1));
    }
    static HWND OpenCombiner() { return Open(kCombineCommand, "Image Combiner"); }

    static void Choose(HWND dialog, int list, int index) {
        // CB_SETCURSEL sends no CBN_SELCHANGE by itself, so the notification is sent by hand to
        // make the dialog react as it would to a user's choice.
        SendDlgItemMessageA(dialog, list, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, list)));
    }

    // Writes the picture as a bitmap in the scratch folder and returns the path that
    // LoadCombinerSource is given.
    std::string Saved(const Image& picture, const std::string& name) { return SaveBmp(picture, folder_ + "\\" + name); }

    // The core's way to one channel: 0 gray, 1..3 the split-out channel.
    static Image Channel(const Image& source, int channel) {
        // Works on a copy so that GrayScale and SplitRGB never change the caller's const source.
        Image out(source);
        if (channel == 0) {
            out.GrayScale();
            return out;
        }
        Image part;
        // Only the pointer for the wanted channel is non-null, so SplitRGB fills just part;
        // channel 2, for example, passes (nullptr, &part, nullptr).
        out.SplitRGB(channel == 1 ? &part : nullptr, channel == 2 ? &part : nullptr, channel == 3 ? &part : nullptr);
        return part;
    }

    static Image CoreCombine(Image red, Image green, Image blue, Image* alpha, LONG space) {
        Image out;
        // EXPECT_TRUE records a failed combination without stopping the test, so the later pixel
        // comparison fails as well; a null alpha means no alpha plane.
        EXPECT_TRUE(out.Combine(&red, &green, &blue, alpha, space));
        return out;
    }

    std::string folder_;
};

}  // namespace

TEST_F(ImageCombinerDialog, ListsOpenOnRedGreenBlueGrayAndRgb) {
    HWND dialog = OpenCombiner();
    ASSERT_NE(dialog, nullptr);
    const char* channels[] = {"Gray", "Red", "Green", "Blue"};
    // Indices into the Gray, Red, Green, Blue entries: red opens on Red (1), green on Green (2),
    // blue on Blue (3), alpha on Gray (0).
    const int initial[4] = {1, 2, 3, 0};
    for (int s = 0; s < 4; ++s) {
        // The count is asserted first so the reads below never index past the list.
        ASSERT_EQ(SendDlgItemMessageA(dialog, kLists[s], CB_GETCOUNT, 0, 0), 4);
        for (int i = 0; i < 4; ++i) {
            char text[32] = {};
            SendDlgItemMessageA(dialog, kLists[s], CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            EXPECT_STREQ(text, channels[i]);
        }
        EXPECT_EQ(SendDlgItemMessageA(dialog, kLists[s], CB_GETCURSEL, 0, 0), initial[s]) << s;
    }
    const char* spaces[] = {"RGB", "HSL", "YUV", "YIQ", "XYZ"};
    ASSERT_EQ(SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETCOUNT, 0, 0), 5);
    for (int i = 0; i < 5; ++i) {
        char text[32] = {};
        SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, spaces[i]);
    }
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_MIX_LIST, CB_GETCURSEL, 0, 0), 0);
    // Cancel closes the dialog, so no dialog is left open when the test ends.
    PressNow(dialog, IDCANCEL);
}

// OK without a preview: each source reduced to its list's channel, the
// combination in the chosen colour space, an untitled picture with no
// history. A green source of another size is brought to the red one's.
TEST_F(ImageCombinerDialog, OkCombinesTheChosenChannels) {
    // Three same-sized sources with different tags, so a channel taken from the wrong source
    // changes the result.
    const Image a = TaggedImage(40, 30, 24, 3), b = TaggedImage(40, 30, 24, 50), c = TaggedImage(40, 30, 24, 90);
    // small differs in size from the red source; gray is an 8-bit picture used as the alpha
    // source.
    const Image small = TaggedImage(20, 12, 24, 7), gray = TaggedImage(40, 30, 8, 5);
    struct Case {
        const char* name;
        const Image* sources[4];  // red, green, blue, alpha (null: none)
        int channels[4];          // list choices
        int space;
    } cases[] = {
        {"as opened", {&a, &b, &c, nullptr}, {1, 2, 3, 0}, 0},
        {"other channels, YUV", {&a, &b, &c, nullptr}, {3, 0, 1, 0}, 2},
        {"with alpha", {&a, &b, &c, &gray}, {1, 2, 3, 0}, 0},
        {"green of another size, HSL", {&a, &small, &c, nullptr}, {1, 2, 3, 0}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A step is pushed before opening, so the UndoSteps() == 0 check below shows that the
        // result arrives with the history emptied.
        lumora::PushUndo();
        HWND dialog = OpenCombiner();
        ASSERT_NE(dialog, nullptr);
        for (int s = 0; s < 4; ++s) {
            // A null source leaves its slot empty; only "with alpha" fills slot 3.
            if (!k.sources[s]) continue;
            lumora::LoadCombinerSource(dialog, CombinerSlot(s),
                                       Saved(*k.sources[s], "s" + std::to_string(s) + ".bmp").c_str());
            // The channel is chosen after the source is loaded, in slot order.
            Choose(dialog, kLists[s], k.channels[s]);
        }
        Choose(dialog, IDC_MIX_LIST, k.space);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        AppState& app = App();
        EXPECT_TRUE(IsWindowEnabled(app.mainWindow));
        // Kept in a named local so its address can be passed to CoreCombine; the empty Image is
        // never passed.
        Image alpha = k.sources[3] ? Channel(*k.sources[3], k.channels[3]) : Image();
        const Image expected =
            CoreCombine(Channel(*k.sources[0], k.channels[0]), Channel(*k.sources[1], k.channels[1]),
                        Channel(*k.sources[2], k.channels[2]), k.sources[3] ? &alpha : nullptr, k.space);
        EXPECT_TRUE(SamePixels(app.currentImage, expected));
        EXPECT_EQ(app.currentImage.AlphaIsValid(), k.sources[3] != nullptr);
        // The width stays 40 in every case, the red source's width, including the case with the 20
        // x 12 green source.
        EXPECT_EQ(app.currentImage.GetWidth(), 40u);
        EXPECT_STREQ(app.documentTitle, "Untitled");
        EXPECT_EQ(UndoSteps(), 0);
        // 24 Bpp even when the alpha source is an 8-bit picture.
        EXPECT_EQ(ShownTitle(), "Untitled (40 x 30 - 24 Bpp) - Lumora");
    }
}

// A preview, once made, is delivered even when a list changes afterwards.
TEST_F(ImageCombinerDialog, PreviewIsWhatOkDeliversAfterAListChanges) {
    const Image a = TaggedImage(30, 20, 24, 3), b = TaggedImage(30, 20, 24, 50), c = TaggedImage(30, 20, 24, 90);
    HWND dialog = OpenCombiner();
    ASSERT_NE(dialog, nullptr);
    lumora::LoadCombinerSource(dialog, lumora::kCombineRed, Saved(a, "r.bmp").c_str());
    lumora::LoadCombinerSource(dialog, lumora::kCombineGreen, Saved(b, "g.bmp").c_str());
    lumora::LoadCombinerSource(dialog, lumora::kCombineBlue, Saved(c, "b.bmp").c_str());
    PressNow(dialog, IDC_PREVIEW_BUTTON);
    // The sources as the lists open (Red, Green, Blue) and space 0, RGB.
    const Image expected = CoreCombine(Channel(a, 1), Channel(b, 2), Channel(c, 3), nullptr, 0);
    EXPECT_TRUE(SamePixels(lumora::CombinerPreview(), expected));
    // The red list now asks for Green; OK still delivers the earlier preview, so OK reuses the
    // preview instead of combining again.
    Choose(dialog, IDC_RED_CHANNEL, 2);
    PressNow(dialog, IDOK);
    EXPECT_TRUE(SamePixels(App().currentImage, expected));
}

// Two sources pass the preview's count but without green and blue nothing
// is combined; OK needs red, green and blue; one source is not enough to
// preview.
TEST_F(ImageCombinerDialog, MissingSourcesAreRefused) {
    const Image original(App().currentImage);
    HWND dialog = OpenCombiner();
    ASSERT_NE(dialog, nullptr);
    lumora::LoadCombinerSource(dialog, lumora::kCombineRed, Saved(TaggedImage(20, 20, 24, 1), "r.bmp").c_str());
    {
        BoxWatch boxes(L"Lumora Error");
        PressNow(dialog, IDC_PREVIEW_BUTTON);
        // A single source is refused with a message before any combination is tried.
        ASSERT_EQ(boxes.Stop(), 1);
        EXPECT_TRUE(HasText(boxes.Texts(), "One or more Images are invalid."));
    }
    lumora::LoadCombinerSource(dialog, lumora::kCombineAlpha, Saved(TaggedImage(20, 20, 24, 2), "a.bmp").c_str());
    {
        BoxWatch boxes(L"Lumora Error");
        PressNow(dialog, IDC_PREVIEW_BUTTON);
        // With red and alpha loaded, no message appears, yet the preview stays invalid because
        // green and blue are missing.
        EXPECT_EQ(boxes.Stop(), 0);
        EXPECT_FALSE(lumora::CombinerPreview().IsValid());
    }
    {
        BoxWatch boxes(L"Lumora Error");
        PressNow(dialog, IDOK);
        ASSERT_EQ(boxes.Stop(), 1);
        EXPECT_TRUE(HasText(boxes.Texts(), "One or more Images are invalid."));
        // The box has no owner window.
        EXPECT_EQ(boxes.Owner(), nullptr);
    }
    // After the refusal the dialog stays open and the picture is unchanged.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(SamePixels(App().currentImage, original));
    // A file that does not load: the message, the source empty.
    const std::string broken = folder_ + "\\broken.png";
    // Bytes that are no picture, under an image extension.
    WriteBytes(broken, "no picture");
    {
        BoxWatch boxes(L"Lumora Error");
        lumora::LoadCombinerSource(dialog, lumora::kCombineRed, broken.c_str());
        ASSERT_EQ(boxes.Stop(), 1);
        EXPECT_TRUE(HasText(boxes.Texts(), "Error Loading Picture"));
    }
    // The failed load empties the red slot, dropping the picture that loaded there before, and
    // clears its path field.
    EXPECT_FALSE(lumora::CombinerSource(lumora::kCombineRed).IsValid());
    EXPECT_EQ(ControlText(dialog, IDC_RED_PATH), "");
    CloseBox(dialog);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
    // Closing the dialog also empties the alpha slot.
    EXPECT_FALSE(lumora::CombinerSource(lumora::kCombineAlpha).IsValid());
}
