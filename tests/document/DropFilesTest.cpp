// Files and folders dropped on the main window. The drop is built here, in
// this process, exactly as the shell builds it (a DROPFILES block in global
// memory), and sent through the program's window procedure.
#include "support/ShellTestSupport.h"

#include <shellapi.h>
#include <shlobj.h>

using namespace shelltest;

namespace {

// Builds the block the shell would hand to the window: a DROPFILES header, then each path followed
// by a NUL, then one more NUL to end the list. For example, {"a", "bc"} gives "a\0bc\0\0", six
// bytes after the header.
HDROP MakeDrop(const std::vector<std::string>& paths) {
    std::string names;
    for (const std::string& p : paths) names += p + '\0';
    names += '\0';
    // GMEM_ZEROINIT leaves the header's point and non-client flag at zero, so only the fields set
    // below carry values.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
    auto* drop = static_cast<DROPFILES*>(GlobalLock(h));
    // pFiles is the offset of the name list from the start of the block, which is right after the
    // header.
    drop->pFiles = sizeof(DROPFILES);
    // FALSE marks the names as narrow characters, which matches the std::string bytes copied
    // below.
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size());
    GlobalUnlock(h);
    return static_cast<HDROP>(h);
}

}  // namespace

class DroppedFiles : public MainWindowTest {
protected:
    void Drop(const std::vector<std::string>& paths) {
        // SendMessageA runs the window procedure before returning, so checks right after Drop see
        // the finished drop.
        SendMessageA(App().mainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
    }
};

// Each file has a different width (11, 12, 13), so the width left showing identifies which file
// ended up loaded.
TEST_F(DroppedFiles, EveryFileIsLoadedInTurnAndTheLastStays) {
    const std::string folder = ScratchFolder("drop");
    std::vector<std::string> files;
    for (DWORD w : {11u, 12u, 13u})
        files.push_back(SaveBmp(TaggedImage(w, 5, 24, BYTE(w)), folder + "\\d" + std::to_string(w) + ".bmp"));
    AppState& app = App();
    // The start-up flag and one undo step are set up front so the test can see the drop clear
    // both.
    app.startupPictureShown = true;
    lumora::PushUndo();
    Drop(files);
    EXPECT_EQ(app.currentImage.GetWidth(), 13u);
    EXPECT_EQ(std::string(app.documentPath), files.back());
    EXPECT_STREQ(app.documentTitle, "d13.bmp");
    EXPECT_FALSE(app.startupPictureShown);
    EXPECT_EQ(app.history.position, 0);
    EXPECT_EQ(ShownTitle(), "d13.bmp (13 x 5 - 24 Bpp) - Lumora");
}

TEST_F(DroppedFiles, AFileThatDoesNotDecodeEndsTheDrop) {
    const std::string folder = ScratchFolder("drop-bad");
    const std::string good = SaveBmp(TaggedImage(21, 5, 24, 1), folder + "\\good.bmp");
    const std::string bad = folder + "\\bad.bmp";
    // 100 identical bytes that no reader decodes, placed between two good files.
    WriteBytes(bad, std::string(100, '\x42'));
    const std::string later = SaveBmp(TaggedImage(22, 5, 24, 2), folder + "\\later.bmp");
    AppState& app = App();
    Drop({good, bad, later});
    // The start-up picture instead (this test program carries none, so no
    // picture at all), no document, and the later file was not loaded.
    EXPECT_TRUE(app.startupPictureShown);
    EXPECT_STREQ(app.documentPath, "");
    EXPECT_STREQ(app.documentTitle, "");
    // A width of 22 would mean the file after the bad one had been loaded.
    EXPECT_NE(app.currentImage.GetWidth(), 22u);
    EXPECT_EQ(ShownTitle(), "Lumora");
}

TEST_F(DroppedFiles, AFolderBecomesTheSlideShowPath) {
    const std::string folder = ScratchFolder("drop-folder");
    const std::string file = SaveBmp(TaggedImage(17, 5, 24, 1), folder + "\\f.bmp");
    AppState& app = App();
    // The folder comes first in the drop, so the later file is still loaded after the folder is
    // taken as the slide-show path.
    Drop({folder, file});
    EXPECT_EQ(std::string(app.settings.slideShowPath), folder);
    EXPECT_EQ(app.currentImage.GetWidth(), 17u);
    EXPECT_EQ(std::string(app.documentPath), file);
}

TEST_F(DroppedFiles, AutoCenterPlacesTheWindow) {
    const std::string folder = ScratchFolder("drop-center");
    const std::string file = SaveBmp(TaggedImage(17, 5, 24, 1), folder + "\\f.bmp");
    AppState& app = App();
    app.settings.autoCenter = 1;
    // The window starts at the screen's corner, so the centring has to move it. On a 1920 x 1080
    // screen, for example, the expected corner is (800, 420).
    SetWindowPos(app.mainWindow, nullptr, 0, 0, 320, 240, SWP_NOZORDER);
    Drop({file});
    RECT r;
    GetWindowRect(app.mainWindow, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 320) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 240) / 2);
}
