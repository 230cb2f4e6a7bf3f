// Lumora started as a user starts it, watched from outside.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

// Adds nothing to LumoraTest; it only groups the tests below under the name Startup.
class Startup : public LumoraTest {};

// The host (Linux) path of a file, as Wine names it.
std::string HostPathOf(const std::string& windowsPath) {
    using UnixNameFn = char*(CDECL*)(const WCHAR*);
    // The Wine export is looked up at run time, so the test still links on Windows; there the
    // lookup yields null.
    auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // Without Wine the result is an empty string, which fails the check in CommandLineForms that
    // the host path starts with '/'.
    if (!unixName) return "";
    WCHAR wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH);
    char* host = unixName(wide);
    if (!host) return "";
    std::string out = host;
    // The name comes back on the process heap, so it is copied into the std::string before being
    // freed.
    HeapFree(GetProcessHeap(), 0, host);
    return out;
}

}  // namespace

TEST_F(Startup, FirstStartWritesDefaultsAndClosesCleanly) {
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(WindowText(wnd), "Lumora");
    // A first start writes 51 values; closing adds exactly one more, checked at 52 below.
    EXPECT_EQ(CountSettings(), 51);
    DWORD caption = 0;
    ASSERT_TRUE(ReadSettingNumber("Caption", &caption));
    EXPECT_EQ(caption, 1u);
    // "Caption" on: the window has the overlapped frame.
    EXPECT_EQ(GetWindowLongPtrA(wnd, GWL_STYLE) & WS_CAPTION, LONG_PTR(WS_CAPTION));

    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
    EXPECT_EQ(CountSettings(), 52);
    DWORD preview = 1;
    EXPECT_TRUE(ReadSettingNumber("Disable Windows Preview", &preview));
    EXPECT_EQ(preview, 0u);
    DWORD pos = 0;
    EXPECT_TRUE(ReadSettingNumber("MagnifyX Pos", &pos));
    EXPECT_EQ(pos, 0u);  // written as 100 at first, saved from the field (0) at exit
}

TEST_F(Startup, WithoutAFileTheStartupPictureIsDecodedAndShown) {
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    // gtest builds the streamed message only when the expectation fails, so front() is called only
    // when the list of errors is not empty.
    EXPECT_TRUE(lumora.StartupErrors().empty()) << lumora.StartupErrors().front();
    // The window fits the 360 x 244 picture.
    RECT client;
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 360);
    EXPECT_EQ(client.bottom, 244);
    // Forces an immediate repaint, then pauses so the screen capture sees the painted picture
    // rather than a blank client area.
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(300);
    // On the screen: the pale grey-green ground and the dark green logo.
    const RECT area = ClientRectOnScreen(wnd);
    const ScreenShot shot(area);
    struct {
        int x, y;
        COLORREF colour;
    } samples[] = {{5, 5, RGB(217, 228, 214)}, {350, 200, RGB(217, 228, 214)}, {120, 60, RGB(43, 114, 100)}};
    for (const auto& s : samples) {
        // Sample points are given in picture pixels and scaled to the client size; with a 360 x
        // 244 client the scale is 1, so (350, 200) is read at area.left + 350, area.top + 200.
        const COLORREF seen = shot.At(area.left + s.x * client.right / 360, area.top + s.y * client.bottom / 244);
        // Each channel may differ by up to 16 from the expected colour.
        EXPECT_NEAR(GetRValue(seen), GetRValue(s.colour), 16) << s.x << "," << s.y;
        EXPECT_NEAR(GetGValue(seen), GetGValue(s.colour), 16) << s.x << "," << s.y;
        EXPECT_NEAR(GetBValue(seen), GetBValue(s.colour), 16) << s.x << "," << s.y;
    }
    ASSERT_TRUE(lumora.Close());
}

TEST_F(Startup, CaptionOffKeepsThePopupFrameAndOnTopMakesItTopmost) {
    // Both settings are written before the start so the program reads them while creating its
    // window.
    WriteSettingNumber("Caption", 0);
    WriteSettingNumber("On Top", 1);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    const LONG_PTR style = GetWindowLongPtrA(wnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_THICKFRAME);
    // WS_CAPTION is a two-bit value, so this checks that the full caption is not present, not
    // merely that some bit is clear.
    EXPECT_NE(style & WS_CAPTION, LONG_PTR(WS_CAPTION));
    EXPECT_TRUE(GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}

TEST_F(Startup, SecondStartHandsItsFileToTheRunningCopy) {
    WriteSettingNumber("Single Instance", 1);
    // The content is not a picture; only the file's name has to reach the running copy's title.
    const std::string file = MakeFile("hand over.bmp", "not really a picture");
    LumoraProcess first;
    ASSERT_TRUE(first.Start());
    HWND wnd = first.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);

    LumoraProcess second;
    // The path is quoted because the file name contains a space.
    ASSERT_TRUE(second.Start("\"" + file + "\""));
    // With "Single Instance" on, the second copy hands over its file and exits by itself; it opens
    // no window of its own.
    ASSERT_TRUE(second.WaitForExit());
    EXPECT_EQ(second.ExitCode(), 0u);
    EXPECT_EQ(LumoraWindows().size(), 1u);
    // rfind(prefix, 0) == 0 is a prefix test: the title must begin with the file name followed by
    // " (".
    EXPECT_EQ(TitleAfterResize(wnd).rfind("hand over.bmp (", 0), 0u) << WindowText(wnd);

    ASSERT_TRUE(first.Close());
    EXPECT_EQ(first.ExitCode(), 0u);
}

TEST_F(Startup, SecondStartWithoutAnExistingFileSendsNothing) {
    WriteSettingNumber("Single Instance", 1);
    LumoraProcess first;
    ASSERT_TRUE(first.Start());
    HWND wnd = first.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    // An empty command line and a path into a missing folder: neither may change the first copy,
    // whose title stays "Lumora".
    for (const std::string& line : {std::string(), std::string("\"C:\\no such folder\\none.png\"")}) {
        LumoraProcess second;
        ASSERT_TRUE(second.Start(line));
        ASSERT_TRUE(second.WaitForExit()) << line;
        EXPECT_EQ(second.ExitCode(), 0u);
    }
    EXPECT_EQ(LumoraWindows().size(), 1u);
    EXPECT_EQ(TitleAfterResize(wnd), "Lumora");
    ASSERT_TRUE(first.Close());
}

TEST_F(Startup, WithoutSingleInstanceCopiesRunSideBySide) {
    LumoraProcess a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_NE(a.WaitForMainWindow(), nullptr);
    ASSERT_TRUE(b.Start());
    ASSERT_NE(b.WaitForMainWindow(), nullptr);
    EXPECT_EQ(LumoraWindows().size(), 2u);
    // No mutex is created when the setting is off.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "LumoraMuteX");
    EXPECT_EQ(mutex, nullptr);
    if (mutex) CloseHandle(mutex);
    ASSERT_TRUE(a.Close());
    ASSERT_TRUE(b.Close());
    EXPECT_EQ(a.ExitCode(), 0u);
    EXPECT_EQ(b.ExitCode(), 0u);
}

TEST_F(Startup, CommandLineForms) {
    const std::string file = MakeFile("a picture with a long name.bmp", "junk");
    char shortPath[MAX_PATH] = {};
    // A non-zero length means the 8.3 short form was obtained and fits in the buffer.
    ASSERT_GT(GetShortPathNameA(file.c_str(), shortPath, MAX_PATH), 0u);
    const std::string folder = ScratchFolder();
    // The host form must be an absolute path beginning with '/', which holds only when the test
    // runs under Wine.
    ASSERT_EQ(HostPathOf(file).rfind('/', 0), 0u) << HostPathOf(file);
    struct Case {
        std::string line;
        std::string titlePrefix;  // after a resize
    } cases[] = {
        // A quoted short path is taken in its long form.
        {"\"" + std::string(shortPath) + "\"", "a picture with a long name.bmp ("},
        // Unquoted, as typed at a prompt: found all the same.
        {file, "a picture with a long name.bmp ("},
        {"  \"" + file + "\"  ", "a picture with a long name.bmp ("},
        // The host's own form of the path, as a script under Wine hands it over.
        {HostPathOf(file), "a picture with a long name.bmp ("},
        {"\"\"", "Lumora"},
        {"x", "Lumora"},
        // Longer than the 260-character buffer: no path, and nothing overflows.
        {"\"" + folder + "\\" + std::string(400, 'y') + ".bmp\"", "Lumora"},
        // A folder is accepted as the document path.
        {"\"" + folder + "\"", "lumora-e2e ("},
    };
    // Each command line gets its own process, and its title is read only after a resize.
    for (const Case& c : cases) {
        LumoraProcess lumora;
        ASSERT_TRUE(lumora.Start(c.line));
        HWND wnd = lumora.WaitForMainWindow();
        ASSERT_NE(wnd, nullptr) << c.line;
        const std::string title = TitleAfterResize(wnd);
        EXPECT_EQ(title.rfind(c.titlePrefix, 0), 0u) << c.line << " -> " << title;
        ASSERT_TRUE(lumora.Close()) << c.line;
        EXPECT_EQ(lumora.ExitCode(), 0u);
    }
}

TEST_F(Startup, MissingDirectDrawIsReportedBeforeAnythingElse) {
    // With "Single Instance" on and a copy running, the check still comes first.
    WriteSettingNumber("Single Instance", 1);
    LumoraProcess running;
    ASSERT_TRUE(running.Start());
    ASSERT_NE(running.WaitForMainWindow(), nullptr);

    const std::string file = MakeFile("dd.bmp", "junk");
    // The program is run from noDirectX.Path() instead of the usual executable, with the file as
    // its argument.
    ProgramWithoutDll noDirectX("LumoraNoDirectX.exe", "ddraw");
    LumoraProcess lumora;
    lumora.SetExecutable(noDirectX.Path());
    ASSERT_TRUE(lumora.Start("\"" + file + "\""));
    HWND box = lumora.WaitForDialog("Lumora Error");
    ASSERT_NE(box, nullptr);
    bool found = false;
    // The message may sit in any of the dialog's texts; a single exact match is enough.
    for (const std::string& text : DialogTexts(box))
        found |= text == "Error: This Application Requires Microsoft DirectX 6.0 or Later";
    EXPECT_TRUE(found);
    // While the error box is up, no main window exists.
    EXPECT_EQ(lumora.MainWindow(), nullptr);
    // Dismissing the box lets the process end, and it must still exit with code 0.
    PressButton(box, IDOK);
    ASSERT_TRUE(lumora.WaitForExit());
    EXPECT_EQ(lumora.ExitCode(), 0u);
    ASSERT_TRUE(running.Close());
}

TEST_F(Startup, WindowWithoutAPictureShowsTheButtonFace) {
    // The file is not a bitmap, so the window opens with no picture to draw.
    const std::string file = MakeFile("empty.bmp", "not a bitmap");
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + file + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    ResizeWindow(wnd, 300, 220);
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(200);
    const RECT client = ClientRectOnScreen(wnd);
    ScreenShot shot(client);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    int matching = 0, total = 0;
    // A grid sampled every 7 pixels, keeping 2 pixels away from each client edge; every sampled
    // pixel must equal the button-face colour exactly.
    for (int y = client.top + 2; y < client.bottom - 2; y += 7)
        for (int x = client.left + 2; x < client.right - 2; x += 7, ++total) matching += shot.At(x, y) == face;
    EXPECT_EQ(matching, total);
    ASSERT_TRUE(lumora.Close());
}
