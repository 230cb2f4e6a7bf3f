// The Options sheet in the running program: each page shows the settings and
// writes them back on OK; the caption bar goes at once; the sizing
// percentages stay even when the sheet is cancelled; the associations page
// makes the shell open pictures with Lumora and gives them back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr UINT kCmdOptions = 10015;

// The preset value is what comes back whenever ReadSettingNumber does not write v, so an unread
// setting cannot pass as one of the small values the tests expect.
LONG Setting(const char* name) {
    DWORD v = 0xDEADBEEF;
    ReadSettingNumber(name, &v);
    return LONG(v);
}

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
// BM_SETCHECK only changes the box's state and sends no click notification, so the page learns of
// the change when it reads its boxes, for example on OK.
void SetCheck(HWND page, int id, bool on) {
    SendDlgItemMessageA(page, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
// Unlike SetCheck, BM_CLICK makes the button send its click notification, so the page's own
// handler for that button runs.
void Click(HWND page, int id) { SendMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0); }
LRESULT TrackbarPos(HWND page, int id) { return SendDlgItemMessageA(page, id, TBM_GETPOS, 0, 0); }

// The command is handed to the main window, and the sheet is then found by its caption, waiting at
// most 5000 ms.
HWND OpenSheet(LumoraProcess& lumora, HWND main) {
    PostCommand(main, kCmdOptions);
    return lumora.WaitForDialog("Lumora Options", 5000);
}

// Property sheet pages are created when first selected, so the page is selected by its zero-based
// index before its window is asked for; the control IDs below live in that page window.
HWND ShowPage(HWND sheet, int index) {
    SendMessageA(sheet, PSM_SETCURSEL, WPARAM(index), 0);
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// True once the sheet window has been destroyed, within 5000 ms.
bool Closes(HWND sheet) {
    return WaitUntil([&] { return !IsWindow(sheet); }, 5000);
}

TEST_F(LumoraTest, OptionsPageShowsTheSettingsAndOkAppliesThemAtOnce) {
    WriteSettingNumber("On Top", 0);
    WriteSettingNumber("Auto Center", 1);
    WriteSettingNumber("Auto Resize", 0);
    WriteSettingNumber("Caption", 1);
    WriteSettingNumber("Maintain Aspect Ratio", 1);
    WriteSettingNumber("Single Instance", 0);
    WriteSettingNumber("GIF Quantizer", 1);
    WriteSettingNumber("GIF Compressor", 1);
    WriteSettingNumber("JPEG Save Quality", 77);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND main = lumora.WaitForMainWindow();
    ASSERT_TRUE(main);
    // The caption is present at start, so its absence later can only come from the OK below.
    ASSERT_TRUE(GetWindowLongA(main, GWL_STYLE) & WS_CAPTION);
    HWND sheet = OpenSheet(lumora, main);
    ASSERT_TRUE(sheet);
    HWND page = ShowPage(sheet, 0);
    ASSERT_TRUE(page);
    struct Box {
        int id;
        bool on;
    } boxes[] = {{1030, false}, {1031, true}, {1032, false}, {1033, true}, {1034, true}, {1035, false}, {1036, true}};
    for (const Box& b : boxes) EXPECT_EQ(Checked(page, b.id), b.on) << b.id;
    EXPECT_FALSE(Checked(page, 1038));
    EXPECT_FALSE(Checked(page, 1039));
    EXPECT_TRUE(Checked(page, 1040));
    // The trackbar starts at 77, the JPEG Save Quality written before start.
    EXPECT_EQ(TrackbarPos(page, 1046), 77);
    EXPECT_EQ(WindowText(GetDlgItem(page, 1048)), "JPEG Save Quality 77%");

    // Released at 55: the text follows, the setting waits for OK.
    SendDlgItemMessageA(page, 1046, TBM_SETPOS, TRUE, 55);
    // TBM_SETPOS does not notify the parent, so the release a user would make is sent to the page
    // by hand as WM_HSCROLL with TB_ENDTRACK and the trackbar's window.
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(GetDlgItem(page, 1046)));
    EXPECT_EQ(WindowText(GetDlgItem(page, 1048)), "JPEG Save Quality 55%");
    // Between release and OK the stored value is still the 77 written at start.
    EXPECT_EQ(Setting("JPEG Save Quality"), 77);

    SetCheck(page, 1033, false);  // no caption bar
    SetCheck(page, 1030, true);   // always on top
    SetCheck(page, 1031, false);
    SetCheck(page, 1036, false);
    SetCheck(page, 1040, false);
    SetCheck(page, 1039, true);  // run-length GIFs
    PressButton(sheet, IDOK);
    ASSERT_TRUE(Closes(sheet));

    // Saved at once, not only at exit.
    EXPECT_EQ(Setting("Caption"), 0);
    EXPECT_EQ(Setting("On Top"), 1);
    EXPECT_EQ(Setting("Auto Center"), 0);
    EXPECT_EQ(Setting("GIF Quantizer"), 0);
    EXPECT_EQ(Setting("GIF Compressor"), 0);
    EXPECT_EQ(Setting("JPEG Save Quality"), 55);
    // Maintain Aspect Ratio was written as 1 and not changed on the page, so it stays 1.
    EXPECT_EQ(Setting("Maintain Aspect Ratio"), 1);

    // A captionless sizeable popup, topmost, on the screen now.
    const LONG style = GetWindowLongA(main, GWL_STYLE);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_THICKFRAME);
    // Read from the window: Wine's X windows do not keep the topmost band in
    // their stacking (a window raised later shows over it on the screen).
    EXPECT_TRUE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT outer;
    GetWindowRect(main, &outer);
    const RECT client = ClientRectOnScreen(main);
    // With a caption bar the gap between the window top and the client top would be at least
    // SM_CYCAPTION, since the frame adds to it.
    EXPECT_LT(client.top - outer.top, GetSystemMetrics(SM_CYCAPTION));
    // No caption drawn above the client area: the frame's rows look like the
    // frame at the sides, not like a title bar.
    const ScreenShot shot(outer);
    const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
    // Samples the middle column of every row above the client area; none may have the active
    // caption colour.
    for (int y = outer.top; y < client.top; ++y) EXPECT_NE(shot.At((outer.left + outer.right) / 2, y), caption) << y;

    // Unticked again, the window leaves the topmost band.
    sheet = OpenSheet(lumora, main);
    ASSERT_TRUE(sheet);
    page = ShowPage(sheet, 0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Checked(page, 1030));
    SetCheck(page, 1030, false);
    PressButton(sheet, IDOK);
    ASSERT_TRUE(Closes(sheet));
    EXPECT_EQ(Setting("On Top"), 0);
    EXPECT_FALSE(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(lumora.Close());
}

TEST_F(LumoraTest, SizingPercentagesChangeOnReleaseEvenWhenTheSheetIsCancelled) {
    WriteSettingNumber("Resize Percent", 60);
    WriteSettingNumber("Window Percent", 70);
    WriteSettingNumber("Confirm Delete", 0);
    WriteSettingNumber("Use Default Load/Save Path", 1);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND main = lumora.WaitForMainWindow();
    ASSERT_TRUE(main);
    const std::string folder = ReadSettingText("Default Load/Save Path");
    HWND sheet = OpenSheet(lumora, main);
    ASSERT_TRUE(sheet);
    HWND page = ShowPage(sheet, 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(TrackbarPos(page, 1043), 60);
    EXPECT_EQ(TrackbarPos(page, 1099), 70);
    // The label shows both percentages; moving trackbar 1043 alone later changes only the first,
    // from 60 to 33.
    EXPECT_EQ(WindowText(GetDlgItem(page, 1101)), "Resize window to 60% if Image is greater than 70% of desktop");
    EXPECT_FALSE(Checked(page, 1100));
    EXPECT_TRUE(Checked(page, 1102));
    EXPECT_EQ(WindowText(GetDlgItem(page, 2000)), folder);

    SendDlgItemMessageA(page, 1043, TBM_SETPOS, TRUE, 33);
    SendMessageA(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(GetDlgItem(page, 1043)));
    EXPECT_EQ(WindowText(GetDlgItem(page, 1101)), "Resize window to 33% if Image is greater than 70% of desktop");
    SetCheck(page, 1100, true);
    PressButton(sheet, IDCANCEL);
    ASSERT_TRUE(Closes(sheet));
    ASSERT_TRUE(lumora.Close());
    // Settings are read after the process has exited: the released trackbar value (33) was kept
    // despite Cancel, while Window Percent stays 70.
    EXPECT_EQ(Setting("Resize Percent"), 33);
    EXPECT_EQ(Setting("Window Percent"), 70);
    EXPECT_EQ(Setting("Confirm Delete"), 0);  // cancelled
}

TEST_F(LumoraTest, CapturePageKeepsItsValuesForTheNextSave) {
    WriteSettingNumber("Auto Save Screen Shots", 1);
    WriteSettingNumber("Auto Save Type", 2);
    WriteSettingNumber("Associated With JPEG 2k", 0);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND main = lumora.WaitForMainWindow();
    ASSERT_TRUE(main);
    const std::string folder = ReadSettingText("Screen Shot Path");
    HWND sheet = OpenSheet(lumora, main);
    ASSERT_TRUE(sheet);
    HWND page = ShowPage(sheet, 3);
    ASSERT_TRUE(page);
    EXPECT_TRUE(Checked(page, 1053));
    EXPECT_EQ(WindowText(GetDlgItem(page, 1057)), folder);
    EXPECT_FALSE(Checked(page, 1038));
    EXPECT_FALSE(Checked(page, 1055));
    EXPECT_TRUE(Checked(page, 1056));
    SetCheck(page, 1056, false);
    SetCheck(page, 1055, true);
    SetCheck(page, 1053, false);
    PressButton(sheet, IDOK);
    ASSERT_TRUE(Closes(sheet));
    // Right after OK the stored type is still 2; it turns to 1 only after the process closes.
    EXPECT_EQ(Setting("Auto Save Type"), 2);  // not saved by this page
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(Setting("Auto Save Type"), 1);
    EXPECT_EQ(Setting("Auto Save Screen Shots"), 0);
    EXPECT_EQ(Setting("Associated With JPEG 2k"), 0);
}

// --- File associations through the shell -------------------------------------

std::string ClassesValue(const std::string& key, const char* name = "") {
    // The buffer starts zeroed and one byte is held back from size, so the text is always
    // terminated.
    char buf[1024] = {};
    DWORD size = sizeof buf - 1, type = 0;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS)
        return "<absent>";
    return buf;
}

void SetClassesValue(const std::string& key, const char* name, const std::string& text) {
    if (text == "<absent>") {
        RegDeleteKeyValueA(HKEY_CLASSES_ROOT, key.c_str(), name);
        return;
    }
    HKEY k;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The stored size counts the terminating zero.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(k);
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // Standard reflected CRC-32 as PNG chunks carry it: 0u - (crc & 1) is all ones when the
        // low bit is set and zero otherwise, so the polynomial is XORed in only for odd values.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG stores lengths and checksums most significant byte first; 200 becomes 00 00 00 C8.
std::string BigEndian(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string Chunk(const char* type, const std::string& data) {
    const std::string body = type + data;
    // The length counts only the data, while the CRC covers the type and the data.
    return BigEndian(uint32_t(data.size())) + body + BigEndian(Crc32(body));
}

// An 8 x 8 RGB PNG with its pixels in one stored deflate block.
std::string TinyPng() {
    std::string raw;
    for (int y = 0; y < 8; ++y) {
        // Each scanline begins with filter type 0, so the stored bytes are the pixels themselves.
        raw += '\0';
        // Red grows with x and green with y, up to 7 * 30 = 210, which still fits a byte.
        for (int x = 0; x < 8; ++x) raw += std::string{char(x * 30), char(y * 30), char(90)};
    }
    // Adler-32 over the uncompressed bytes, which zlib puts after the deflate data.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // 8 rows of 1 + 8 * 3 bytes make 200, well within one stored block's 65535-byte limit.
    const uint16_t n = uint16_t(raw.size());
    // A zlib header, then a deflate block header byte marking the final block as stored.
    std::string z = "\x78\x01";
    z += '\x01';
    // LEN and its one's complement NLEN, low byte first: for n = 200 this gives C8 00 37 FF.
    z += std::string{char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
    z += raw + BigEndian((b << 16) | a);
    // Width 8, height 8, then bit depth 8, colour type 2 (RGB), and zero compression, filter and
    // interlace methods.
    std::string ihdr = BigEndian(8) + BigEndian(8) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", z) + Chunk("IEND", "");
}

class Associations : public LumoraTest {
protected:
    // Only these four extensions have their handlers saved and restored; the test changes .png,
    // .gif and .jpe before start.
    const std::vector<std::string> kWatched = {".png", ".gif", ".jpg", ".jpe"};
    void SetUp() override {
        LumoraTest::SetUp();
        for (const std::string& ext : kWatched)
            saved_.push_back({ClassesValue(ext), ClassesValue(ext, "Lumora Previous Handler")});
        // Made afresh with this program's path at its start.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "Lumora.Image");
    }
    void TearDown() override {
        for (size_t i = 0; i < kWatched.size(); ++i) {
            // Restores in the same order as saved_, deleting values that were absent before the
            // test.
            SetClassesValue(kWatched[i], "", saved_[i].first);
            SetClassesValue(kWatched[i], "Lumora Previous Handler", saved_[i].second);
        }
        // Closes any Lumora window still open, such as one the shell started, before the base
        // class tears down.
        for (HWND stray : LumoraWindows()) PostMessageA(stray, WM_CLOSE, 0, 0);
        WaitUntil([] { return LumoraWindows().empty(); });
        LumoraTest::TearDown();
    }
    // One (handler, previous handler) pair per entry of kWatched, in the same order.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Associations, SelectAllMakesTheShellOpenPicturesInLumoraAndSelectNoneGivesThemBack) {
    SetClassesValue(".png", "", "Test.PngViewer");
    SetClassesValue(".gif", "", "Test.GifViewer");
    SetClassesValue(".jpe", "", "<absent>");
    const std::string png = WriteBytes(EmptyFolder("assoc") + "\\shell.png", TinyPng());

    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND main = lumora.WaitForMainWindow();
    ASSERT_TRUE(main);
    std::string command = ClassesValue("Lumora.Image\\shell\\open\\command");
    std::string expected = "\"" + LumoraExe() + "\" \"%1\"";
    // Both sides are lower-cased, so only the letter case of the path may differ.
    std::transform(command.begin(), command.end(), command.begin(), ::tolower);
    std::transform(expected.begin(), expected.end(), expected.begin(), ::tolower);
    EXPECT_EQ(command, expected);

    HWND sheet = OpenSheet(lumora, main);
    ASSERT_TRUE(sheet);
    HWND page = ShowPage(sheet, 2);
    ASSERT_TRUE(page);
    const int boxes[] = {1038, 1055, 1060, 1061, 1056, 1063, 1035, 1036, 1064, 1065, 1066, 1067, 1068};
    EXPECT_FALSE(Checked(page, 1056));
    Click(page, 1069);
    // Clicking 1069 must tick every box in the list, including 1056, which started clear.
    for (int id : boxes) EXPECT_TRUE(Checked(page, id)) << id;
    PressButton(sheet, IDOK);
    ASSERT_TRUE(Closes(sheet));
    // After OK every watched extension, .jpg included, points to Lumora.Image.
    for (const std::string& ext : kWatched) EXPECT_EQ(ClassesValue(ext), "Lumora.Image") << ext;

    // The shell now opens a .png with Lumora, which shows its name.
    auto shellExecute = reinterpret_cast<HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT)>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "ShellExecuteA")));
    ASSERT_TRUE(shellExecute);
    // ShellExecuteA returns a value above 32 on success.
    ASSERT_GT(INT_PTR(shellExecute(nullptr, "open", png.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
    HWND opened = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (HWND w : LumoraWindows())
                if (w != main && WindowText(w).rfind("shell.png", 0) == 0) opened = w;
            return opened != nullptr;
        },
        20000));
    if (opened) {
        // Closed here so that only the first window remains for the second round.
        PostMessageA(opened, WM_CLOSE, 0, 0);
        WaitUntil([&] { return !IsWindow(opened); });
    }

    // The page shows what the registry holds; "Select None" gives every
    // extension back to the handler it had, or to none.
    sheet = OpenSheet(lumora, main);
    ASSERT_TRUE(sheet);
    page = ShowPage(sheet, 2);
    for (int id : boxes) EXPECT_TRUE(Checked(page, id)) << id;
    Click(page, 1070);
    for (int id : boxes) EXPECT_FALSE(Checked(page, id)) << id;
    PressButton(sheet, IDOK);
    ASSERT_TRUE(Closes(sheet));
    EXPECT_EQ(ClassesValue(".png"), "Test.PngViewer");
    EXPECT_EQ(ClassesValue(".gif"), "Test.GifViewer");
    // .jpe had no handler before, so it is left with none again.
    EXPECT_EQ(ClassesValue(".jpe"), "<absent>");
    // Once the handler is given back, the saved previous handler is removed as well.
    EXPECT_EQ(ClassesValue(".png", "Lumora Previous Handler"), "<absent>");
    // The file type stays.
    EXPECT_EQ(ClassesValue("Lumora.Image"), "Lumora Image File");
    ASSERT_TRUE(lumora.Close());
}

}  // namespace
