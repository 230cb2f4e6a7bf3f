// The three wallpaper commands as a user meets them: the JPEG in the Windows
// folder, the desktop's registry values, and the open picture left as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "DesktopPeers.h"
#include "LumoraDriver.h"

using namespace e2e;

namespace {

// Command ids posted to the main window: the copy command puts the open picture on the clipboard,
// and the other three are the wallpaper styles the cases below try in turn.
constexpr UINT kCmdCopy = 10001;
constexpr UINT kCmdTiled = 10100, kCmdCentered = 10101, kCmdStretched = 10102;
// Subkey under HKEY_CURRENT_USER where both tests read and write the desktop's wallpaper values.
const char kDesktopKey[] = "Control Panel\\Desktop";

// An 8-bit palette picture of four colours in stripes.
std::string PaletteBmp(int w, int h) {
    // Each 8-bit row is padded to a multiple of four bytes: width 64 keeps a stride of 64, while
    // width 30 would get 32.
    const int stride = (w + 3) & ~3;
    const DWORD paletteSize = 256 * 4, dataSize = DWORD(stride * h);
    // A 14-byte file header, a 40-byte info header, a full 256-entry palette, then the rows; for
    // 64 x 48 that is 14 + 40 + 1024 + 3072 = 4150 bytes. The zero fill leaves compression, colour
    // counts and palette entries 4 to 255 at zero.
    std::string b(14 + 40 + paletteSize + dataSize, '\0');
    auto put16 = [&](size_t at, WORD v) { std::memcpy(&b[at], &v, 2); };
    auto put32 = [&](size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, DWORD(b.size()));
    put32(10, 14 + 40 + paletteSize);
    put32(14, 40);
    put32(18, DWORD(w));
    // A positive height means the rows are stored bottom-up.
    put32(22, DWORD(h));
    put16(26, 1);
    put16(28, 8);
    put32(34, dataSize);
    const BYTE colours[4][3] = {{0, 0, 200}, {0, 180, 0}, {190, 0, 0}, {20, 200, 220}};  // B, G, R
    // Only three bytes are copied per entry, so each entry's fourth, reserved byte stays zero.
    for (int i = 0; i < 4; ++i) std::memcpy(&b[54 + i * 4], colours[i], 3);
    // Each pixel takes one of the four palette indices, changing every 8 pixels across and down:
    // pixel (9, 17) gets (1 + 2) % 4 = 3.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[54 + paletteSize + size_t(y) * stride + x] = char((x / 8 + y / 8) % 4);
    return b;
}

std::string WindowsFolderWallpaper() {
    // Zero-filled, so if GetWindowsDirectoryA fails the path is only a backslash and the file
    // name.
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\Lumora Wallpaper.jpg";
}

class WallpaperE2ETest : public LumoraTest {};

TEST_F(WallpaperE2ETest, EachStyleSetsTheDesktopAndLeavesThePictureAsItWas) {
    const std::string picture = MakeFile("wallpaper-palette.bmp", PaletteBmp(64, 48));
    const std::string wallpaper = WindowsFolderWallpaper();
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + picture + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_TRUE(wnd);
    const std::string title =
        WaitForTitle(wnd, [](const std::string& t) { return t == "wallpaper-palette.bmp (64 x 48 - 8 Bpp) - Lumora"; });
    ASSERT_EQ("wallpaper-palette.bmp (64 x 48 - 8 Bpp) - Lumora", title);
    // Putting text on the clipboard first means a DIB read afterwards can only come from the copy
    // command, not from an earlier run.
    PutTextOnClipboard("before");
    PostCommand(wnd, kCmdCopy);
    const std::string before = ClipboardDib(5000);
    ASSERT_FALSE(before.empty());

    // tile and style are the strings expected in TileWallpaper and WallpaperStyle after each
    // command.
    struct Case {
        UINT command;
        const char* tile;
        const char* style;
    } cases[] = {
        {kCmdTiled, "1", "0"},
        {kCmdCentered, "0", "0"},
        {kCmdStretched, "0", "2"},
    };
    for (const Case& c : cases) {
        // Removing the file and the Wallpaper value before each command means the wait below
        // passes only once this command has written them.
        DeleteFileA(wallpaper.c_str());
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "Wallpaper");
        PostCommand(wnd, c.command);
        // If the wait fails, the message shows the command id and the value actually found.
        ASSERT_TRUE(WaitUntil([&] { return ReadUserText(kDesktopKey, "Wallpaper") == wallpaper; }, 10000))
            << c.command << ": " << ReadUserText(kDesktopKey, "Wallpaper");
        EXPECT_EQ(c.tile, ReadUserText(kDesktopKey, "TileWallpaper")) << c.command;
        EXPECT_EQ(c.style, ReadUserText(kDesktopKey, "WallpaperStyle")) << c.command;
        const std::string jpeg = ReadFileBytes(wallpaper);
        ASSERT_GT(jpeg.size(), 2u) << c.command;
        // "\xFF\xD8" is the JPEG start-of-image marker, so the file written is a JPEG rather than
        // a copy of the bitmap.
        EXPECT_EQ("\xFF\xD8", jpeg.substr(0, 2)) << c.command;
        // A short wait for an error box; any error dialog after a successful write fails the case.
        EXPECT_FALSE(lumora.WaitForDialog("Lumora Error", 300)) << c.command;
    }
    // The open picture keeps its depth and its pixels.
    EXPECT_EQ("wallpaper-palette.bmp (64 x 48 - 8 Bpp) - Lumora", TitleAfterResize(wnd));
    PutTextOnClipboard("after");
    PostCommand(wnd, kCmdCopy);
    // The same DIB bytes as before the loop show that the wallpaper commands left the open
    // picture's pixels untouched.
    EXPECT_EQ(before, ClipboardDib(5000));
    ASSERT_TRUE(lumora.Close());
}

TEST_F(WallpaperE2ETest, AFileThatCannotBeWrittenIsReportedAndTheDesktopLeftAlone) {
    const std::string picture = MakeFile("wallpaper-blocked.bmp", PaletteBmp(32, 32));
    const std::string wallpaper = WindowsFolderWallpaper();
    // A folder where the file should go: the save fails.
    DeleteFileA(wallpaper.c_str());
    // A directory at the wallpaper's path makes saving the JPEG there fail.
    ASSERT_TRUE(CreateDirectoryA(wallpaper.c_str(), nullptr));
    // The 11 bytes are the ten characters of the path plus its terminating zero. This old value
    // must survive the failed command.
    RegSetKeyValueA(HKEY_CURRENT_USER, kDesktopKey, "Wallpaper", REG_SZ, "C:\\old.bmp", 11);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + picture + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_TRUE(wnd);
    // rfind at position 0 is a prefix test, so any title starting with the file name passes.
    WaitForTitle(wnd, [](const std::string& t) { return t.rfind("wallpaper-blocked.bmp", 0) == 0; });
    PostCommand(wnd, kCmdStretched);
    HWND box = lumora.WaitForDialog("Lumora Error", 10000);
    EXPECT_TRUE(box);
    if (box) {
        const std::vector<std::string> texts = DialogTexts(box);
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Error: Unable to set wallpaper!"));
        // Dismissing the box lets Close below proceed without a modal dialog in the way.
        PressButton(box, IDOK);
    }
    EXPECT_EQ("C:\\old.bmp", ReadUserText(kDesktopKey, "Wallpaper"));
    // Removing the directory lets later runs write the wallpaper file at this path again.
    RemoveDirectoryA(wallpaper.c_str());
    ASSERT_TRUE(lumora.Close());
}

}  // namespace
