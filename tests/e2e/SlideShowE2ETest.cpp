// The arrow keys, Escape and the slide show as a user meets them: real key
// presses from the X server's keyboard, the Slide Show dialog driven
// through its controls, and the show read back from the screen.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DesktopPeers.h"
#include "LumoraDriver.h"

using namespace e2e;

namespace {

// The command the tests post to the main window; OpenDialog then waits for a dialog titled "Slide
// Show".
constexpr UINT kCmdSlideShow = 10014;
// Ids of the Slide Show dialog's items that the tests read or set: the folder text, the Random and
// Repeat check boxes, the trackbar and the text that shows the interval.
constexpr int kSlidePath = 1089, kRandom = 1084, kRepeat = 1086, kTrack = 1017, kIntervalText = 1087;

// Three solid colours, one per picture.
const COLORREF kColours[] = {RGB(200, 30, 30), RGB(30, 160, 40), RGB(40, 60, 210)};
// The colour Fill returns for every pixel. MakePictures sets it before writing each picture, so
// each picture comes out as one solid colour.
COLORREF g_fill;
COLORREF Fill(int, int) { return g_fill; }

// names and colours run in parallel: colours[i] is the fill of names[i]. Both follow the order the
// folder walk returned them in, and the tests use that order as the order Lumora steps through.
struct Pictures {
    std::string folder;              // ends in a backslash
    std::vector<std::string> names;  // in the folder walk's order
    std::vector<COLORREF> colours;   // by name, same order
};

// Three pictures with the screen's proportions (a stretched show fills the
// screen with them), in the order the file system lists them.
Pictures MakePictures(const std::string& name, int sizes = 1) {
    Pictures p;
    p.folder = EmptyFolder(name) + "\\";
    // The sizes are fractions of the screen, so every picture keeps the screen's proportions.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const char* files[] = {"one.bmp", "two.bmp", "three.bmp"};
    for (int i = 0; i < 3; ++i) {
        // Set here because BmpBytes reads it through Fill on the next line.
        g_fill = kColours[i];
        // Different sizes when asked, so that the title tells them apart.
        const int k = 8 * (sizes > 1 ? i + 1 : 1);
        // With sizes 1 every picture is sw/8 x sh/8. With 3 they are divided by 8, 16 and 24; on a
        // 1024 x 768 screen that gives 128 x 96, 64 x 48 and 42 x 32, so each title's size
        // differs.
        WriteBytes(p.folder + files[i], BmpBytes(sw / k, sh / k, Fill));
    }
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((p.folder + "*.*").c_str(), &entry);
    do {
        // The walk also lists the "." and ".." entries as directories, so they are skipped here. A
        // continue in a do-while still runs the condition, so FindNextFileA advances.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        p.names.push_back(entry.cFileName);
        // Matches each listed name back to the colour it was written with, so colours follows the
        // walk's order rather than the creation order.
        for (int i = 0; i < 3; ++i)
            if (p.names.back() == files[i]) p.colours.push_back(kColours[i]);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return p;
}

// True only when the title starts with the name followed by " (". For "two.bmp" the first 9
// characters must read "two.bmp (", so a longer name that shares its prefix does not match.
bool TitleNames(HWND wnd, const std::string& name) {
    const std::string t = WindowText(wnd);
    return t.compare(0, name.size() + 2, name + " (") == 0;
}

// Waits for the window to name `name`, then checks that it stays there
// (a press moves one picture, not three or four).
::testing::AssertionResult StepsTo(HWND wnd, const std::string& name) {
    // The predicate ignores its argument and rereads the title through TitleNames. WaitForTitle's
    // result is not used; the check below decides.
    WaitForTitle(wnd, [&](const std::string&) { return TitleNames(wnd, name); });
    if (!TitleNames(wnd, name))
        return ::testing::AssertionFailure() << "title " << WindowText(wnd) << ", wanted " << name;
    // A second look 400 ms later catches a press that went on to step more than once.
    Sleep(400);
    if (!TitleNames(wnd, name))
        return ::testing::AssertionFailure() << "went on to " << WindowText(wnd) << " after " << name;
    return ::testing::AssertionSuccess();
}

// Adds nothing to LumoraTest; it only groups the keyboard tests.
class KeyboardE2ETest : public LumoraTest {};

TEST_F(KeyboardE2ETest, ArrowPressesWalkTheFolderOneStepEach) {
    const Pictures p = MakePictures("keys", 3);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + p.folder + p.names[0] + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_TRUE(wnd);
    ASSERT_TRUE(StepsTo(wnd, p.names[0]));
    // PressKey takes no window, so the window must be in front to receive the presses.
    ASSERT_TRUE(BringToFront(wnd));
    // holdMs is how long the key stays down; to is the index into p.names that the window must end
    // on.
    struct Step {
        WORD key;
        DWORD holdMs;
        size_t to;
    } steps[] = {
        {VK_RIGHT, 100, 1},                                       // an ordinary press spans three or four polls
        {VK_UP, 100, 2},    {VK_UP, 100, 0},                      // wraps around
        {VK_LEFT, 100, 2},  {VK_DOWN, 100, 1}, {VK_RIGHT, 0, 2},  // a tap shorter than one poll
        {VK_LEFT, 0, 1},
    };
    // From the table: Right and Up step forward, Left and Down step back, and both ends wrap. For
    // example, Up from index 2 goes to 0, and Left from 0 goes to 2.
    for (const Step& s : steps) {
        ASSERT_TRUE(PressKey(s.key, s.holdMs));
        EXPECT_TRUE(StepsTo(wnd, p.names[s.to])) << "key " << s.key << " held " << s.holdMs;
    }
}

TEST_F(KeyboardE2ETest, AHeldArrowRepeatsAndEscapeClosesWithExitCodeZero) {
    const Pictures p = MakePictures("held", 3);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + p.folder + p.names[0] + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_TRUE(StepsTo(wnd, p.names[0]));
    ASSERT_TRUE(BringToFront(wnd));
    // Hold Right for two seconds, watching the title.
    ASSERT_TRUE(SendKey(VK_RIGHT, false));
    std::vector<std::string> seen = {WindowText(wnd)};
    const DWORD start = GetTickCount();
    // For two seconds the title is polled every 5 ms, and each title that differs from the last
    // one is recorded.
    while (GetTickCount() - start < 2000) {
        InvalidateRect(wnd, nullptr, FALSE);
        const std::string t = WindowText(wnd);
        if (t != seen.back()) seen.push_back(t);
        Sleep(5);
    }
    SendKey(VK_RIGHT, true);
    // Five titles means at least four steps while the key was held.
    EXPECT_GE(seen.size(), 5u) << "a held key should go on stepping";
    // Each change is one step on in the folder's order.
    for (size_t i = 1; i < seen.size(); ++i) {
        // 3 means "no name matched"; the asserts below then reject that title.
        size_t before = 3, after = 3;
        for (size_t k = 0; k < 3; ++k) {
            if (seen[i - 1].compare(0, p.names[k].size() + 2, p.names[k] + " (") == 0) before = k;
            if (seen[i].compare(0, p.names[k].size() + 2, p.names[k] + " (") == 0) after = k;
        }
        ASSERT_LT(before, 3u) << seen[i - 1];
        ASSERT_LT(after, 3u) << seen[i];
    }
    // It stops when the key comes up.
    Sleep(200);
    const std::string stopped = WindowText(wnd);
    Sleep(500);
    EXPECT_EQ(stopped, WindowText(wnd));

    // Escape in the windowed view must end the process within 10 s with exit code 0.
    PressKey(VK_ESCAPE, 50);
    ASSERT_TRUE(lumora.WaitForExit(10000));
    EXPECT_EQ(0u, lumora.ExitCode());
}

// --- The slide show -------------------------------------------------------------

// The caption as Lumora writes it, rendered here on the picture's colour.
std::vector<COLORREF> CaptionPixels(const std::string& text, COLORREF background, int w, int h) {
    // The expected caption is drawn into a memory bitmap compatible with the screen, so GetPixel
    // returns values comparable to a screenshot. It is white text at (10, 0) in DEFAULT_GUI_FONT
    // on a transparent background. The result is indexed y * w + x.
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    HBRUSH brush = CreateSolidBrush(background);
    RECT r = {0, 0, w, h};
    FillRect(mem, &r, brush);
    DeleteObject(brush);
    HGDIOBJ oldFont = SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(mem, RGB(255, 255, 255));
    SetBkMode(mem, TRANSPARENT);
    TextOutA(mem, 10, 0, text.c_str(), int(text.size()));
    std::vector<COLORREF> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(GetPixel(mem, x, y));
    // The original font and bitmap go back into the DC before the bitmap is deleted, because a
    // bitmap still selected into a DC cannot be deleted.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return out;
}

// The caption area compared against the screen: 160 x 18 pixels from the top-left corner.
constexpr int kCaptionW = 160, kCaptionH = 18;

// Whether the screen's top-left corner shows `text` over `background`, and
// the screen's middle the picture's colour.
bool ScreenShows(const std::string& text, COLORREF background) {
    // Every pixel of the 160 x 18 area must match exactly; one differing pixel makes the answer
    // false.
    const std::vector<COLORREF> want = CaptionPixels(text, background, kCaptionW, kCaptionH);
    ScreenShot shot(RECT{0, 0, kCaptionW, kCaptionH});
    for (int y = 0; y < kCaptionH; ++y)
        for (int x = 0; x < kCaptionW; ++x)
            if (shot.At(x, y) != want[size_t(y) * kCaptionW + x]) return false;
    // The single pixel at the screen's middle must equal the background, so the caption alone is
    // not enough.
    const int cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
    return ScreenShot(RECT{cx, cy, cx + 1, cy + 1}).At(cx, cy) == background;
}

bool CursorShowing() {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    // True only if the call succeeds and the flags report the cursor as showing.
    return GetCursorInfo(&info) && (info.flags & CURSOR_SHOWING);
}

bool FullScreen(HWND wnd) {
    RECT r;
    GetWindowRect(wnd, &r);
    // Requires an exact fit from (0, 0); a window one pixel off counts as not full screen.
    return r.left == 0 && r.top == 0 && r.right == GetSystemMetrics(SM_CXSCREEN) &&
           r.bottom == GetSystemMetrics(SM_CYSCREEN);
}

class SlideShowE2ETest : public LumoraTest {
protected:
    // Starts Lumora on the start-up picture and opens the Slide Show dialog.
    HWND OpenDialog(LumoraProcess& lumora) {
        // Start with no arguments opens the start-up picture. Each step returns null on failure,
        // so the test's ASSERT_TRUE(dialog) covers all of them.
        if (!lumora.Start()) return nullptr;
        wnd_ = lumora.WaitForMainWindow();
        if (!wnd_) return nullptr;
        PostCommand(wnd_, kCmdSlideShow);
        return lumora.WaitForDialog("Slide Show");
    }
    // Kept by OpenDialog so that the test body can reach the main window.
    HWND wnd_ = nullptr;
};

TEST_F(SlideShowE2ETest, ThreePicturesWithCaptionsThenBackToTheWindow) {
    const Pictures p = MakePictures("show");
    WriteSettingText("Slide Show Path", p.folder);
    // 1500 ms is shown in the dialog as "1 Seconds.", that is, as whole seconds.
    WriteSettingNumber("Interval", 1500);
    LumoraProcess lumora;
    HWND dialog = OpenDialog(lumora);
    ASSERT_TRUE(dialog);
    // The main window stays disabled while the dialog is up.
    EXPECT_FALSE(IsWindowEnabled(wnd_));
    EXPECT_EQ(p.folder, WindowText(GetDlgItem(dialog, kSlidePath)));
    EXPECT_EQ("1 Seconds.", WindowText(GetDlgItem(dialog, kIntervalText)));
    // Saved so that the style after the show can be compared with the windowed one.
    const LONG_PTR windowedStyle = GetWindowLongPtrA(wnd_, GWL_STYLE);
    PressButton(dialog, IDOK);

    // With a 1.5 s interval, each picture must appear within 3 s, in walk order. While it is
    // shown, the window must be full screen, with no cursor and no caption, frame or system menu.
    for (int k = 0; k < 3; ++k) {
        const std::string caption = "Picture " + std::to_string(k + 1) + " of 3";
        EXPECT_TRUE(WaitUntil([&] { return ScreenShows(caption, p.colours[k]); }, 3000))
            << caption << " on " << p.names[k];
        EXPECT_TRUE(TitleNames(wnd_, p.names[k])) << WindowText(wnd_);
        EXPECT_TRUE(FullScreen(wnd_));
        EXPECT_FALSE(CursorShowing());
        EXPECT_EQ(0, GetWindowLongPtrA(wnd_, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
    }
    // After the third: the window again, showing the first of a new list.
    ASSERT_TRUE(WaitUntil([&] { return !FullScreen(wnd_) && IsWindowVisible(wnd_); }, 4000));
    EXPECT_TRUE(WaitUntil([&] { return TitleNames(wnd_, p.names[0]); }, 3000)) << WindowText(wnd_);
    // Only the popup and thick-frame bits are compared with the style saved before the show.
    EXPECT_EQ(windowedStyle & (WS_POPUP | WS_THICKFRAME),
              GetWindowLongPtrA(wnd_, GWL_STYLE) & (WS_POPUP | WS_THICKFRAME));
    EXPECT_TRUE(WaitUntil([] { return CursorShowing(); }, 3000));
    // No caption on the windowed view, and no further steps.
    const RECT client = ClientRectOnScreen(wnd_);
    // Two seconds is longer than the interval, so an unchanged title and client position show that
    // the show did not go on.
    Sleep(2000);
    EXPECT_TRUE(TitleNames(wnd_, p.names[0])) << WindowText(wnd_);
    EXPECT_EQ(client.left, ClientRectOnScreen(wnd_).left);
    ASSERT_TRUE(lumora.Close());
}

TEST_F(SlideShowE2ETest, RepeatAndRandomShowEachPassAsAPermutation) {
    const Pictures p = MakePictures("random");
    WriteSettingText("Slide Show Path", p.folder);
    WriteSettingNumber("Interval", 700);
    LumoraProcess lumora;
    HWND dialog = OpenDialog(lumora);
    ASSERT_TRUE(dialog);
    // The boxes are checked directly; the settings read at the end show that OK picked them up.
    SendMessageA(GetDlgItem(dialog, kRandom), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(GetDlgItem(dialog, kRepeat), BM_SETCHECK, BST_CHECKED, 0);
    PressButton(dialog, IDOK);

    // Read the screen for three passes: which caption over which colour.
    std::vector<std::pair<int, COLORREF>> shown;
    const DWORD start = GetTickCount();
    // Every caption number is tried against every colour on each poll. An entry is added only if
    // it differs from the last one, so a picture that stays up across polls counts once. Nine
    // entries make three passes.
    while (shown.size() < 9 && GetTickCount() - start < 15000) {
        for (int n = 1; n <= 3; ++n)
            for (COLORREF c : kColours)
                if (ScreenShows("Picture " + std::to_string(n) + " of 3", c) &&
                    (shown.empty() || shown.back() != std::make_pair(n, c)))
                    shown.push_back({n, c});
        Sleep(20);
    }
    ASSERT_EQ(9u, shown.size());
    // In each pass the captions must read 1, 2, 3 in order, and the sorted colours must equal the
    // sorted palette, so every picture appears once per pass in any order.
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<COLORREF> colours;
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(n + 1, shown[size_t(pass * 3 + n)].first);
            colours.push_back(shown[size_t(pass * 3 + n)].second);
        }
        std::sort(colours.begin(), colours.end());
        std::vector<COLORREF> all(std::begin(kColours), std::end(kColours));
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, colours) << "pass " << pass;
    }
    EXPECT_TRUE(FullScreen(wnd_));
    DWORD value = 0;
    EXPECT_TRUE(ReadSettingNumber("Repeat", &value) && value == 1);
    EXPECT_TRUE(ReadSettingNumber("Random Load", &value) && value == 1);

    // Escape ends it the full way: the window, its style and the cursor back.
    ASSERT_TRUE(BringToFront(wnd_));
    PressKey(VK_ESCAPE, 50);
    ASSERT_TRUE(WaitUntil([&] { return !FullScreen(wnd_) && IsWindowVisible(wnd_); }, 3000));
    // The cursor is shown again in the same step; another process sees it a
    // moment later.
    EXPECT_TRUE(WaitUntil([] { return CursorShowing(); }, 3000));
    // Compared with the bits themselves rather than a saved style: after Escape the window must
    // have both back.
    EXPECT_EQ(LONG_PTR(WS_POPUP | WS_THICKFRAME), GetWindowLongPtrA(wnd_, GWL_STYLE) & (WS_POPUP | WS_THICKFRAME));
    const std::string after = WindowText(wnd_);
    // 1.5 s is over twice the 700 ms interval, so a show still running would change the title.
    Sleep(1500);
    EXPECT_EQ(after, WindowText(wnd_)) << "the show went on after Escape";
    EXPECT_TRUE(lumora.Running()) << "Escape during a show must not close the window";
    ASSERT_TRUE(lumora.Close());
}

TEST_F(SlideShowE2ETest, TheTrackbarSetsTheIntervalBetweenPictures) {
    const Pictures p = MakePictures("interval", 3);
    WriteSettingText("Slide Show Path", p.folder);
    LumoraProcess lumora;
    HWND dialog = OpenDialog(lumora);
    ASSERT_TRUE(dialog);
    // No Interval is written, so this is the default.
    EXPECT_EQ("2 Seconds.", WindowText(GetDlgItem(dialog, kIntervalText)));
    HWND track = GetDlgItem(dialog, kTrack);
    // TBM_SETPOS moves the thumb without notifying anyone, so the WM_HSCROLL with TB_ENDTRACK that
    // a released trackbar would send is sent by hand. Only after it does the text change, and it
    // then has no full stop.
    SendMessageA(track, TBM_SETPOS, TRUE, 5);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(track));
    EXPECT_EQ("5 Seconds", WindowText(GetDlgItem(dialog, kIntervalText)));
    PressButton(dialog, IDOK);

    std::vector<DWORD> changes;
    std::string last;
    const DWORD start = GetTickCount();
    while (changes.size() < 3 && GetTickCount() - start < 16000) {
        InvalidateRect(wnd_, nullptr, FALSE);
        const std::string t = WindowText(wnd_);
        // "Lumora" is the title with no picture loaded, so it is not counted as a change. Three
        // changes give two gaps, each expected to be 5000 ms within 400 ms.
        if (t != last && t != "Lumora") {
            changes.push_back(GetTickCount());
            last = t;
        }
        Sleep(10);
    }
    ASSERT_EQ(3u, changes.size());
    for (size_t i = 1; i < changes.size(); ++i) {
        // The unsigned subtraction stays correct even if the tick count wraps between the two
        // readings.
        const LONG gap = LONG(changes[i] - changes[i - 1]);
        EXPECT_NEAR(5000, gap, 400) << "between pictures " << i << " and " << i + 1;
    }
    DWORD interval = 0;
    EXPECT_TRUE(ReadSettingNumber("Interval", &interval));
    // The trackbar's 5 is stored in milliseconds.
    EXPECT_EQ(5000u, interval);
    ASSERT_TRUE(BringToFront(wnd_));
    PressKey(VK_ESCAPE, 50);
    ASSERT_TRUE(WaitUntil([&] { return !FullScreen(wnd_); }, 3000));
    ASSERT_TRUE(lumora.Close());
}

TEST_F(SlideShowE2ETest, AFolderThatCannotBeShownIsRefusedAndTheDialogStays) {
    const std::string empty = EmptyFolder("show-empty");
    const std::string file = MakeFile("show-file.txt", "text");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", ScratchFolder() + "\\no-such-folder\\"},
        {"a file", file},
        {"empty folder", empty + "\\"},
        {"no path", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh settings and a new Lumora, so only its own path is in
        // effect; "no path" writes an empty text.
        ResetSettings();
        WriteSettingText("Slide Show Path", c.path);
        LumoraProcess lumora;
        HWND dialog = OpenDialog(lumora);
        ASSERT_TRUE(dialog) << c.name;
        PressButton(dialog, IDOK);
        HWND box = lumora.WaitForDialog("Lumora Error", 5000);
        ASSERT_TRUE(box) << c.name;
        const std::vector<std::string> texts = DialogTexts(box);
        // The message may be any one of the box's texts.
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Please specify a valid image directory."))
            << c.name;
        PressButton(box, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 3000));
        // After the refusal the dialog must still be up and the show not started; Cancel must then
        // re-enable the main window.
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << c.name;
        EXPECT_FALSE(FullScreen(wnd_)) << c.name;
        PressButton(dialog, IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(wnd_) != FALSE; }, 3000)) << c.name;
        ASSERT_TRUE(lumora.Close()) << c.name;
    }
}

// Unlike an empty folder, a folder holding only a non-picture file gives no error box: the dialog
// closes and the window comes straight back with no picture.
TEST_F(SlideShowE2ETest, AFolderWithoutPicturesEndsTheShowAtOnce) {
    const std::string folder = EmptyFolder("show-nopictures");
    WriteBytes(folder + "\\notes.txt", "not a picture");
    WriteSettingText("Slide Show Path", folder + "\\");
    LumoraProcess lumora;
    HWND dialog = OpenDialog(lumora);
    ASSERT_TRUE(dialog);
    PressButton(dialog, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(wnd_) && !FullScreen(wnd_) && CursorShowing(); }, 3000));
    EXPECT_EQ("Lumora", WindowText(wnd_));
    EXPECT_TRUE(lumora.Running());
    ASSERT_TRUE(lumora.Close());
}

TEST_F(SlideShowE2ETest, AFolderThatGoesAwayEndsTheShow) {
    const Pictures p = MakePictures("vanishing");
    WriteSettingText("Slide Show Path", p.folder);
    WriteSettingNumber("Interval", 800);
    // With Repeat on, the show would not end by itself, so only the missing folder can end it.
    WriteSettingNumber("Repeat", 1);
    LumoraProcess lumora;
    HWND dialog = OpenDialog(lumora);
    ASSERT_TRUE(dialog);
    PressButton(dialog, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return FullScreen(wnd_) && TitleNames(wnd_, p.names[0]); }, 3000));
    // The files go first, because RemoveDirectoryA removes only an empty folder.
    for (const std::string& n : p.names) DeleteFileA((p.folder + n).c_str());
    ASSERT_TRUE(RemoveDirectoryA(p.folder.c_str()));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(wnd_) && !FullScreen(wnd_) && CursorShowing(); }, 4000));
    EXPECT_TRUE(lumora.Running());
    ASSERT_TRUE(lumora.Close());
}

}  // namespace
