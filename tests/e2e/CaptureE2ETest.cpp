// Screen and window capture as a user meets them: the captured picture is
// saved automatically as a bitmap and compared with what the screen showed,
// and the Capture Window list is read from its dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DesktopPeers.h"
#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr UINT kCmdCaptureWindow = 10200, kCmdCaptureDesktop = 10201;
constexpr int kCaptureList = 1027;

// A pattern that shows any offset: every pixel's colour follows its place.
COLORREF Ramp(int x, int y) { return RGB((x * 3) & 0xFF, (y * 5) & 0xFF, 0x80); }
COLORREF Olive(int, int) { return RGB(128, 128, 0); }

void AutoSaveInto(const std::string& folder) {
    WriteSettingNumber("Auto Save Screen Shots", 1);
    WriteSettingNumber("Auto Save Type", 0);
    WriteSettingText("Screen Shot Path", folder + "\\");
}

class CaptureE2ETest : public LumoraTest {};

TEST_F(CaptureE2ETest, TheDesktopComesBackWithoutLumorasOwnWindows) {
    const std::string folder = EmptyFolder("capture-desktop");
    AutoSaveInto(folder);
    PatternWindow pattern("Lumora Test Pattern", RECT{40, 40, 440, 340}, Ramp);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_TRUE(wnd);
    // Lumora over the middle of the pattern.
    SetWindowPos(wnd, HWND_TOP, 140, 100, 200, 150, SWP_SHOWWINDOW);
    RECT lumoraRect;
    ASSERT_TRUE(WaitUntil([&] {
        GetWindowRect(wnd, &lumoraRect);
        return lumoraRect.left == 140 && lumoraRect.top == 100;
    }));
    Sleep(300);
    PostCommand(wnd, kCmdCaptureDesktop);
    const std::string saved = folder + "\\Lumora SS 0.bmp";
    ASSERT_TRUE(WaitUntil([&] { return PathExists(saved); }, 10000));
    BmpPixels shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = ReadBmp(saved)).width > 0; }, 5000));
    ScreenShot screen(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), shot.width);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), shot.height);

    // Where Lumora's window stood, the picture shows the pattern under it.
    int wrong = 0;
    for (int y = lumoraRect.top; y < lumoraRect.bottom; y += 3)
        for (int x = lumoraRect.left; x < lumoraRect.right; x += 3)
            if (shot.At(x, y) != Ramp(x - 40, y - 40)) ++wrong;
    EXPECT_EQ(0, wrong) << "Lumora's own window is in the capture";
    // Everywhere else, the picture is the screen as it is now.
    RECT now;
    GetWindowRect(wnd, &now);
    wrong = 0;
    for (int y = 0; y < shot.height; y += 2)
        for (int x = 0; x < shot.width; x += 2) {
            const POINT pt = {x, y};
            if (PtInRect(&now, pt) || PtInRect(&lumoraRect, pt)) continue;
            if (shot.At(x, y) != screen.At(x, y)) ++wrong;
        }
    EXPECT_EQ(0, wrong);
    EXPECT_TRUE(WaitForTitle(wnd, [](const std::string& t) { return t.rfind("Lumora SS 0.bmp (", 0) == 0; }).size());

    // Without automatic saving: "Untitled", and no file written.
    ASSERT_TRUE(lumora.Close());
    WriteSettingNumber("Auto Save Screen Shots", 0);
    LumoraProcess second;
    ASSERT_TRUE(second.Start());
    wnd = second.WaitForMainWindow();
    PostCommand(wnd, kCmdCaptureDesktop);
    const std::string title = WaitForTitle(wnd, [](const std::string& t) { return t.rfind("Untitled (", 0) == 0; });
    EXPECT_EQ(0u, title.rfind("Untitled (", 0)) << title;
    EXPECT_FALSE(PathExists(folder + "\\Lumora SS 1.bmp"));
    ASSERT_TRUE(second.Close());
}

// The list's texts, read through the wide message (the one Wine hands
// across processes whole).
std::vector<std::string> ListTexts(HWND list) {
    std::vector<std::string> texts;
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t wide[512] = {};
        if (SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0) < 511)
            SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(wide));
        char text[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        texts.push_back(text);
    }
    return texts;
}

TEST_F(CaptureE2ETest, AWindowPartlyOffTheScreenComesBackFromItsVisiblePart) {
    const std::string folder = EmptyFolder("capture-window");
    AutoSaveInto(folder);
    PatternWindow target("Lumora Capture Target", RECT{-40, -30, 200, 170}, Ramp);
    PatternWindow other("Another Test Window", RECT{600, 400, 700, 480}, Olive);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_TRUE(wnd);
    const std::string mainTitle = WindowText(wnd);
    PostCommand(wnd, kCmdCaptureWindow);
    HWND dialog = lumora.WaitForDialog("Capture Window");
    ASSERT_TRUE(dialog);
    HWND list = GetDlgItem(dialog, kCaptureList);
    const std::vector<std::string> texts = ListTexts(list);
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Lumora Capture Target"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Another Test Window"));
    for (const std::string& own : {mainTitle, std::string("Capture Window"), std::string("Lumora")})
        EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(), own)) << own;
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    }));

    const LRESULT at =
        SendMessageW(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(L"Lumora Capture Target"));
    ASSERT_NE(LB_ERR, at);
    SendMessageA(list, LB_SETCURSEL, WPARAM(at), 0);
    PressButton(dialog, IDOK);
    const std::string saved = folder + "\\Lumora SS 0.bmp";
    ASSERT_TRUE(WaitUntil([&] { return PathExists(saved); }, 10000));
    BmpPixels shot;
    ASSERT_TRUE(WaitUntil([&] { return (shot = ReadBmp(saved)).width > 0; }, 5000));
    // 240 x 200 with 40 columns and 30 rows off the screen.
    ASSERT_EQ(200, shot.width);
    ASSERT_EQ(170, shot.height);
    int wrong = 0;
    for (int y = 0; y < shot.height; y += 2)
        for (int x = 0; x < shot.width; x += 2)
            if (shot.At(x, y) != Ramp(x + 40, y + 30)) ++wrong;
    EXPECT_EQ(0, wrong);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(wnd) && IsWindowEnabled(wnd) && !IsWindow(dialog); }));
    // The target is no longer kept on top.
    EXPECT_EQ(0, GetWindowLongPtrA(target.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(lumora.Close());
}

}  // namespace
