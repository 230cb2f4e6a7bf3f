// The parameter dialogs in the running program: Effects > Resize chosen
// from the right-button menu with the keyboard, the dialog filled in as a
// user fills it, the new size in the title; the main window waits while
// the dialog is open.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

COLORREF Checks(int x, int y) { return ((x / 8 + y / 8) % 2) ? RGB(240, 200, 20) : RGB(20, 60, 200); }

struct MenuSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectMenus(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<MenuSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (pid == s->pid && std::strcmp(cls, "#32768") == 0 && IsWindowVisible(wnd)) s->found.push_back(wnd);
    return TRUE;
}

std::vector<HWND> MenuWindows(DWORD pid) {
    MenuSearch search{pid, {}};
    EnumWindows(CollectMenus, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void MouseButton(DWORD flags) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

// A key for the menu's own loop, posted into the menu window.
void MenuKey(HWND menuWindow, WPARAM vk, int times = 1) {
    for (int i = 0; i < times; ++i) {
        PostMessageA(menuWindow, WM_KEYDOWN, vk, 1);
        PostMessageA(menuWindow, WM_KEYUP, vk, LPARAM(0xC0000001));
        Sleep(40);
    }
}

// Keys typed into an edit of the other process: the character, then the
// key let go. (A posted key-down would come back as a second character
// through the program's TranslateMessage.)
void TypeKeys(HWND edit, const std::string& text) {
    for (char c : text) {
        const SHORT vk = VkKeyScanA(c);
        PostMessageA(edit, WM_CHAR, WPARAM(BYTE(c)), 1);
        PostMessageA(edit, WM_KEYUP, WPARAM(LOBYTE(vk)), LPARAM(0xC0000001));
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutA(edit, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

std::string ControlText(HWND dialog, int id) {
    char text[64] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        5000, &result);
    return text;
}

class DialogsE2E : public LumoraTest {
protected:
    void TearDown() override {
        if (lumora_.Running()) {
            for (HWND m : MenuWindows(lumora_.Pid())) MenuKey(m, VK_ESCAPE);
            lumora_.Close();
        }
        LumoraTest::TearDown();
    }
    LumoraProcess lumora_;
};

}  // namespace

TEST_F(DialogsE2E, ResizeFromTheRightButtonMenuShowsTheNewSizeInTheTitle) {
    const std::string path = MakeFile("resize me.bmp", BmpBytes(120, 90, Checks));
    ASSERT_TRUE(lumora_.Start("\"" + path + "\""));
    HWND wnd = lumora_.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    const std::string shown = WaitForTitle(wnd, [](const std::string& t) { return t.rfind("resize me.bmp", 0) == 0; });
    ASSERT_EQ(shown, "resize me.bmp (120 x 90 - 24 Bpp) - Lumora");

    // The right button opens the menu; End then Up five times reaches
    // "Effects" (Exit, About, View Window, Options, Zoom above it), Right
    // opens it, and End then Up twice reaches "Resize" (below it "Image
    // Mixer" and "Image Combine").
    SetForegroundWindow(wnd);
    const RECT client = ClientRectOnScreen(wnd);
    SetCursorPos((client.left + client.right) / 2, (client.top + client.bottom) / 2);
    Sleep(50);
    MouseButton(MOUSEEVENTF_RIGHTDOWN);
    MouseButton(MOUSEEVENTF_RIGHTUP);
    HWND menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<HWND> menus = MenuWindows(lumora_.Pid());
        menu = menus.empty() ? nullptr : menus.front();
        return menu != nullptr;
    }));
    MenuKey(menu, VK_END);
    MenuKey(menu, VK_UP, 5);
    MenuKey(menu, VK_RIGHT);
    HWND effects = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (HWND m : MenuWindows(lumora_.Pid()))
            if (m != menu) effects = m;
        return effects != nullptr;
    }));
    MenuKey(effects, VK_END);
    MenuKey(effects, VK_UP, 2);
    MenuKey(effects, VK_RETURN);

    HWND dialog = lumora_.WaitForDialog("Resize Image");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), wnd);
    EXPECT_FALSE(IsWindowEnabled(wnd));
    EXPECT_EQ(ControlText(dialog, 1073), "120");
    EXPECT_EQ(ControlText(dialog, 1072), "90");
    // "Keep Aspect" ticked, then a new width typed: the height follows.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, 1093), BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &result);
    HWND width = GetDlgItem(dialog, 1073);
    SendMessageTimeoutA(width, EM_SETSEL, 0, -1, SMTO_NORMAL, 5000, &result);
    TypeKeys(width, "60");
    EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, 1072) == "45"; }, 5000)) << ControlText(dialog, 1072);
    PressButton(dialog, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
    const std::string title =
        WaitForTitle(wnd, [](const std::string& t) { return t == "resize me.bmp (60 x 45 - 24 Bpp) - Lumora"; });
    EXPECT_EQ(title, "resize me.bmp (60 x 45 - 24 Bpp) - Lumora");
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(wnd) != FALSE; }));
}

// The dialog's close box goes the Cancel way: nothing changes and the main
// window takes input again.
TEST_F(DialogsE2E, ClosingTheDialogEnablesTheMainWindowAndKeepsThePicture) {
    const std::string path = MakeFile("keep me.bmp", BmpBytes(64, 48, Checks));
    ASSERT_TRUE(lumora_.Start("\"" + path + "\""));
    HWND wnd = lumora_.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    WaitForTitle(wnd, [](const std::string& t) { return t.rfind("keep me.bmp", 0) == 0; });
    const struct {
        UINT command;
        const char* caption;
    } dialogs[] = {{10503, "Rotate By Angle"}, {10400, "Adjust Brightness/Contrast/Gamma"}, {10306, "Image Mixer"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.caption);
        PostCommand(wnd, d.command);
        HWND dialog = lumora_.WaitForDialog(d.caption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(IsWindowEnabled(wnd));
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(wnd) != FALSE; }));
    }
    EXPECT_EQ(WindowText(wnd), "keep me.bmp (64 x 48 - 24 Bpp) - Lumora");
}
