// The folder walk with pictures decoded ahead, in the program's own window:
// the neighbours are decoded after each step, a step takes the decoded
// picture and ends exactly as a load from the file would, a file replaced or
// broken since it was decoded ahead is read again, and pictures over the
// memory limit are not decoded ahead at all.
#include "support/ShellTestSupport.h"

#include <algorithm>

#include "document/FolderNavigation.h"
#include "document/Loader.h"
#include "document/PicturesAhead.h"

using namespace shelltest;

namespace {

class PicturesAhead : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        lumora::ForgetPicturesAhead();
        lumora::SetAheadPictureLimit(0);
        folder_ = ScratchFolder("ahead");
        // Three pictures of distinct sizes and contents.
        for (int i = 0; i < 3; ++i) SaveBmp(TaggedImage(DWORD(40 + i), 30, 24, BYTE(10 * i + 1)), Path(Name(i)));
        order_ = Order();
    }
    void TearDown() override {
        lumora::ForgetPicturesAhead();
        lumora::PicturesAhead().WaitIdle();
        lumora::SetAheadPictureLimit(0);
        MainWindowTest::TearDown();
    }

    static std::string Name(int i) { return "p" + std::to_string(i) + ".bmp"; }
    std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

    // The pictures in the order the walk visits them.
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (const std::string& n : lumora::FolderFileNames(folder_ + "\\"))
            if (lumora::IsPictureName(n.c_str(), App().supportedExtensions)) names.push_back(n);
        return names;
    }

    void Open(const std::string& name) {
        ASSERT_TRUE(OpenDocument(Path(name)));
        lumora::LookAheadFromDocument(App());
        lumora::PicturesAhead().WaitIdle();
    }

    // Everything a load of the file leaves in a fresh picture that the user
    // can see or save: pixels, size, depth, type.
    void ExpectLoadedFromFile(const std::string& name) {
        const Image& shown = App().currentImage;
        Image fresh;
        ASSERT_TRUE(lumora::LoadImageFile(Path(name).c_str(), fresh));
        EXPECT_TRUE(SamePixels(shown, fresh)) << name;
        EXPECT_EQ(shown.GetType(), fresh.GetType());
        EXPECT_EQ(shown.GetXDPI(), fresh.GetXDPI());
        EXPECT_EQ(std::string(App().documentTitle), name);
    }

    std::string folder_;
    std::vector<std::string> order_;
};

TEST_F(PicturesAhead, EachStepTakesTheDecodedNeighbourAndDecodesTheNextOnes) {
    ASSERT_EQ(order_.size(), 3u);
    Open(order_[0]);
    // The next picture first, then the previous (the last, wrapping round).
    EXPECT_EQ(lumora::PicturesAhead().HeldPaths(), (std::vector<std::string>{Path(order_[1]), Path(order_[2])}));

    App().currentImage.SetJpegQuality(33);  // kept through a load, as a save option
    Command(10012);
    ExpectLoadedFromFile(order_[1]);
    EXPECT_EQ(App().currentImage.GetJpegQuality(), 33);
    lumora::PicturesAhead().WaitIdle();
    EXPECT_EQ(lumora::PicturesAhead().HeldPaths(), (std::vector<std::string>{Path(order_[2]), Path(order_[0])}));

    Command(10013);
    ExpectLoadedFromFile(order_[0]);
    EXPECT_EQ(ShownTitle(),
              order_[0] + " (" + std::to_string(App().currentImage.GetWidth()) + " x 30 - 24 Bpp) - Lumora");
}

TEST_F(PicturesAhead, AFileReplacedOrBrokenAfterItWasDecodedAheadIsReadAgain) {
    Open(order_[0]);
    ASSERT_FALSE(lumora::PicturesAhead().HeldPaths().empty());
    // Same size in bytes, other pixels: only the last-write time tells.
    Sleep(30);
    SaveBmp(TaggedImage(DWORD(40 + (order_[1][1] - '0')), 30, 24, 200), Path(order_[1]));
    Command(10012);
    ExpectLoadedFromFile(order_[1]);

    // A neighbour that no longer decodes: no picture, as without decoding
    // ahead, and the title keeps its text.
    lumora::PicturesAhead().WaitIdle();
    const std::string titleBefore = ShownTitle();
    WriteBytes(Path(order_[2]), "BM not a bitmap any more");
    Command(10012);
    EXPECT_FALSE(App().currentImage.IsValid());
    EXPECT_EQ(std::string(App().documentTitle), order_[2]);
    EXPECT_EQ(ShownTitle(), titleBefore);
    EXPECT_TRUE(lumora::PicturesAhead().HeldPaths().empty());
}

TEST_F(PicturesAhead, NothingIsDecodedAheadOfAPictureOverTheMemoryLimit) {
    lumora::SetAheadPictureLimit(40 * 30 * 3 / 2);  // less than one picture
    Open(order_[0]);
    EXPECT_TRUE(lumora::PicturesAhead().HeldPaths().empty());
    Command(10012);
    ExpectLoadedFromFile(order_[1]);
    lumora::PicturesAhead().WaitIdle();
    EXPECT_TRUE(lumora::PicturesAhead().HeldPaths().empty());
}

TEST_F(PicturesAhead, DeleteRemovesTheFileWhileItsNeighboursAreDecodedAhead) {
    App().settings.confirmDelete = 0;
    Open(order_[0]);
    Command(10010);
    EXPECT_FALSE(FileExists(Path(order_[0])));
    ExpectLoadedFromFile(order_[1]);
    // The deleted file was the new picture's previous one: never handed over.
    lumora::PicturesAhead().WaitIdle();
    EXPECT_FALSE(lumora::PicturesAhead().Take(Path(order_[0])));
}

}  // namespace

namespace {

// A large picture's display surface is reduced ahead with it: the surface
// after the step is the one a rebuild from the picture makes, and a picture
// changed in place afterwards is rendered afresh, never from the pixels made
// ahead.
TEST_F(PicturesAhead, ALargePictureArrivesWithItsDisplaySurfaceMadeAhead) {
    const std::string big = folder_ + "\\zz-big.bmp";
    SaveBmp(TaggedImage(2400, 1600, 24, 77), big);
    order_ = Order();
    const auto it = std::find(order_.begin(), order_.end(), "zz-big.bmp");
    ASSERT_NE(it, order_.end());
    const size_t bigAt = size_t(it - order_.begin());
    Open(order_[(bigAt + order_.size() - 1) % order_.size()]);
    ASSERT_FALSE(lumora::PicturesAhead().HeldPaths().empty());
    EXPECT_EQ(lumora::PicturesAhead().HeldPaths()[0], big);

    Command(10012);
    ExpectLoadedFromFile("zz-big.bmp");
    Image shown, rebuilt;
    ASSERT_TRUE(lumora::GrabDisplaySurface(shown));
    lumora::ReleaseDisplaySurface();
    lumora::RebuildDisplaySurface(App().mainWindow, App().currentImage, lumora::PresentModeOf(App()));
    ASSERT_TRUE(lumora::GrabDisplaySurface(rebuilt));
    EXPECT_EQ(shown.GetWidth(), 2000u);
    EXPECT_TRUE(SamePixels(shown, rebuilt));

    // Changed in place (same block): the next rebuild shows the change.
    App().currentImage.Clear(0);
    lumora::RefreshView(App());
    Image cleared;
    ASSERT_TRUE(lumora::GrabDisplaySurface(cleared));
    EXPECT_EQ(cleared.GetPixelColor(1000, 600).rgbGreen, 0);
    EXPECT_EQ(cleared.GetPixelColor(10, 10).rgbRed, 0);
}

// Walking round large pictures of one size: the display surface and the
// blocks of pixels made ahead are used again from picture to picture, and
// each step still shows exactly what a rebuild from its own picture shows.
TEST_F(PicturesAhead, LargePicturesOfOneSizeEachShowTheirOwnSurface) {
    folder_ = ScratchFolder("ahead-large");
    for (int i = 0; i < 3; ++i) {
        const std::string name = "zz-big" + std::to_string(i) + ".bmp";
        SaveBmp(TaggedImage(2400, 1600, 24, BYTE(60 + 40 * i)), Path(name));
    }
    order_ = Order();
    Open(order_[0]);
    for (size_t step = 1; step <= 2 * order_.size(); ++step) {
        const std::string name = order_[step % order_.size()];
        SCOPED_TRACE(name);
        Command(10012);
        ExpectLoadedFromFile(name);
        Image shown, rebuilt;
        ASSERT_TRUE(lumora::GrabDisplaySurface(shown));
        lumora::ReleaseDisplaySurface();
        lumora::RebuildDisplaySurface(App().mainWindow, App().currentImage, lumora::PresentModeOf(App()));
        ASSERT_TRUE(lumora::GrabDisplaySurface(rebuilt));
        EXPECT_TRUE(SamePixels(shown, rebuilt));
        lumora::PicturesAhead().WaitIdle();
    }
}

}  // namespace
