// "Copy" and "Paste" through the real clipboard, sent to the main window.
#include "support/ShellTestSupport.h"

#include "document/Clipboard.h"

using namespace shelltest;

namespace {

// The CF_DIB block on the clipboard; empty when there is none.
std::string ClipboardDib() {
    std::string bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    if (HANDLE h = GetClipboardData(CF_DIB)) {
        const size_t size = GlobalSize(h);
        if (const void* p = GlobalLock(h)) {
            bytes.assign(static_cast<const char*>(p), size);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return bytes;
}

std::string ClipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            text = p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return text;
}

void PutOnClipboard(UINT format, const std::string& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    std::memcpy(GlobalLock(h), bytes.c_str(), bytes.size() + 1);
    GlobalUnlock(h);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(format, h);
    CloseClipboard();
}

std::string BlockOf(const Image& img) {
    return std::string(reinterpret_cast<const char*>(img.GetDIB()), img.GetSize());
}

}  // namespace

class Clipboard : public MainWindowTest {};

TEST_F(Clipboard, CopyPutsTheWholePictureAsADib) {
    AppState& app = App();
    lumora::SetDocument(app, "C:\\pics\\c.bmp");
    // A 256-colour picture travels with its palette; an alpha plane stays
    // behind.
    struct {
        Image img;
        bool withAlpha;
    } cases[] = {
        {TaggedImage(31, 17, 8, 5), false}, {TaggedImage(20, 9, 24, 6), true}, {TaggedImage(9, 3, 1, 1), false}};
    for (auto& c : cases) {
        app.currentImage.Copy(c.img);
        if (c.withAlpha) {
            app.currentImage.AlphaCreate();
            app.currentImage.AlphaSet(40);
        }
        Command(10001);
        const std::string dib = ClipboardDib();
        EXPECT_EQ(dib.substr(0, c.img.GetSize()), BlockOf(c.img)) << c.img.GetBpp();
        // The current picture is not changed.
        EXPECT_EQ(app.currentImage.AlphaIsValid(), c.withAlpha);
    }
}

TEST_F(Clipboard, CopyOfASelectionTakesTheDrawnCornersOnly) {
    // The corners as the selection tools record them (rows from the top, in
    // the order they were dragged); the picture itself is not changed.
    AppState& app = App();
    app.currentImage.Copy(TaggedImage(50, 40, 24, 1));
    const Image original = app.currentImage;
    app.startupPictureShown = false;
    RECT rect;
    EXPECT_FALSE(lumora::SelectionCutRect(app, &rect));
    const LONG corners[4] = {35, 30, 5, 8};  // dragged from bottom right
    std::memcpy(app.selectionCorners, corners, sizeof corners);
    app.currentImage.SelectionAddRect(RECT{35, 40 - 30 - 1, 5, 40 - 8 - 1});
    Command(10001);
    Image copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    copied.CreateFromHANDLE(GetClipboardData(CF_DIB));
    CloseClipboard();
    ASSERT_EQ(copied.GetWidth(), 30u);
    ASSERT_EQ(copied.GetHeight(), 22u);
    for (LONG y = 0; y < 22; ++y)
        for (LONG x = 0; x < 30; ++x) {
            const RGBQUAD a = copied.GetPixelColor(x, 22 - 1 - y), b = original.GetPixelColor(5 + x, 40 - 1 - (8 + y));
            ASSERT_TRUE(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue) << x << "," << y;
        }
    EXPECT_TRUE(SamePixels(app.currentImage, original));
    EXPECT_TRUE(app.currentImage.SelectionIsValid());
}

TEST_F(Clipboard, CopyNeedsADocument) {
    AppState& app = App();
    PutOnClipboard(CF_TEXT, "left alone");
    app.currentImage.Copy(TaggedImage(8, 8, 24, 2));
    app.startupPictureShown = true;
    Command(10001);
    EXPECT_EQ(ClipboardText(), "left alone");
    app.startupPictureShown = false;
    app.currentImage.Destroy();
    Command(10001);
    EXPECT_EQ(ClipboardText(), "left alone");
}

TEST_F(Clipboard, PasteMakesAnUntitledDocument) {
    AppState& app = App();
    // Over the start-up picture, with an undo step recorded before.
    app.currentImage.Copy(TaggedImage(60, 40, 24, 3));
    app.startupPictureShown = true;
    lumora::PushUndo();
    const Image pasted = TaggedImage(37, 21, 8, 9);
    PutOnClipboard(CF_DIB, BlockOf(pasted));

    Command(10003);
    EXPECT_TRUE(SamePixels(app.currentImage, pasted));
    EXPECT_FALSE(app.startupPictureShown);
    EXPECT_STREQ(app.documentTitle, "Untitled");
    EXPECT_STREQ(app.documentPath, "");
    EXPECT_EQ(app.history.position, 0);
    // The title stays through later paints.
    EXPECT_EQ(ShownTitle(), "Untitled (37 x 21 - 8 Bpp) - Lumora");
    EXPECT_EQ(ShownTitle(), "Untitled (37 x 21 - 8 Bpp) - Lumora");
    // Undo right after a paste does nothing.
    Command(10300);
    EXPECT_TRUE(SamePixels(app.currentImage, pasted));

    // The pasted document copies back out as it came in.
    PutOnClipboard(CF_TEXT, "something else");
    Command(10001);
    EXPECT_EQ(ClipboardDib().substr(0, pasted.GetSize()), BlockOf(pasted));
    // "Save" has no path to write to.
    Command(10007);
    EXPECT_STREQ(app.documentPath, "");
}

TEST_F(Clipboard, PasteWithoutABitmapChangesNothing) {
    AppState& app = App();
    lumora::SetDocument(app, "C:\\pics\\kept.bmp");
    app.currentImage.Copy(TaggedImage(12, 12, 24, 4));
    PutOnClipboard(CF_TEXT, "just text");
    Command(10003);
    EXPECT_STREQ(app.documentTitle, "kept.bmp");
    EXPECT_EQ(app.currentImage.GetWidth(), 12u);
    // The clipboard is closed again and still usable by others.
    EXPECT_EQ(ClipboardText(), "just text");

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    Command(10003);
    EXPECT_STREQ(app.documentTitle, "kept.bmp");
}

TEST_F(Clipboard, PasteOfADamagedBitmapKeepsThePictureAndSaysSo) {
    AppState& app = App();
    lumora::SetDocument(app, "C:\\pics\\keep.bmp");
    app.currentImage.Copy(TaggedImage(12, 12, 24, 4));
    const Image before = app.currentImage;
    app.startupPictureShown = false;
    lumora::RefreshView(app);
    lumora::PushUndo();
    // A header that declares far more pixels than the block holds.
    std::string header(40, '\0');
    const int32_t size[2] = {100000, 100000};
    const uint32_t headerSize = 40;
    const uint16_t planes = 1, bpp = 24;
    std::memcpy(&header[0], &headerSize, 4);
    std::memcpy(&header[4], size, 8);
    std::memcpy(&header[12], &planes, 2);
    std::memcpy(&header[14], &bpp, 2);
    PutOnClipboard(CF_DIB, header + std::string(64, '\x11'));
    DialogAnswer answer;
    {
        DialogWatcher box = AnswerDialog("Lumora Error", IDOK, &answer);
        Command(10003);
    }
    EXPECT_TRUE(answer.seen);
    EXPECT_TRUE(HasText(answer.texts, lumora::kPasteFailed));
    // Nothing is lost: the picture, its name and (after the second attempt,
    // which the paste would have cleared anyway) the window.
    EXPECT_TRUE(SamePixels(app.currentImage, before));
    EXPECT_STREQ(app.documentTitle, "keep.bmp");
    EXPECT_EQ(ShownTitle(), "keep.bmp (12 x 12 - 24 Bpp) - Lumora");
}
