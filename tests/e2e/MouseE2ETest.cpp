// The mouse as a user meets it in the running program: a selection dragged
// over the picture and what "Copy" and "Invert" then do with it; a long run
// of picture changes that must not leave GDI objects behind. Lumora.exe is
// driven with mouse messages posted to its window; the results are read from
// the clipboard.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr int kW = 120, kH = 80;
constexpr UINT kCmdCopy = 10001, kCmdNext = 10012, kCmdPrevious = 10013;
constexpr UINT kCmdSelectRect = 10302, kCmdInvert = 10406;

// Every pixel tells where it is.
COLORREF Coded(int x, int y) { return RGB(x * 2, y * 3, 77); }
COLORREF Plain(int, int) { return RGB(40, 90, 140); }

// A 24-bit CF_DIB block: size and pixels, rows from the top.
struct Dib {
    int width = 0, height = 0;
    std::string block;
    COLORREF At(int x, int y) const {
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        const size_t row = height - 1 - y;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(block.data()) + 40 + row * stride + x * 3;
        return RGB(p[2], p[1], p[0]);
    }
};

Dib ParseDib(const std::string& block) {
    Dib d;
    if (block.size() < 40) return d;
    int32_t w, h;
    uint16_t bits;
    std::memcpy(&w, &block[4], 4);
    std::memcpy(&h, &block[8], 4);
    std::memcpy(&bits, &block[14], 2);
    if (bits != 24 || h <= 0) return d;
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (block.size() < 40 + stride * size_t(h)) return d;
    d.width = w;
    d.height = h;
    d.block = block;
    return d;
}

LPARAM At(POINT p) { return MAKELPARAM(WORD(SHORT(p.x)), WORD(SHORT(p.y))); }

// The window's thread is in the system's move or size loop.
bool InMoveLoop(HWND wnd) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(wnd, nullptr), &info) && (info.flags & GUI_INMOVESIZE);
}

COLORREF Inverted(COLORREF c) { return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)); }

class Mouse : public LumoraTest {
protected:
    // Opens the coded picture with the picture filling the whole client
    // area ("Maintain Aspect Ratio" off), so that a client point maps to
    // trunc(x * W / cw), trunc(y * H / ch).
    HWND OpenCoded(LumoraProcess& lumora) {
        WriteSettingNumber("Maintain Aspect Ratio", 0);
        const std::string path = WriteBytes(EmptyFolder("mouse-select") + "\\coded.bmp", BmpBytes(kW, kH, Coded));
        if (!lumora.Start("\"" + path + "\"")) return nullptr;
        HWND wnd = lumora.WaitForMainWindow();
        if (!wnd) return nullptr;
        WaitForTitle(wnd, [](const std::string& t) { return t.rfind("coded.bmp", 0) == 0; });
        return wnd;
    }

    // "Select Rect" and a drag from a to b, as the system would deliver it.
    static void DragSelection(HWND wnd, POINT a, POINT b) {
        PostCommand(wnd, kCmdSelectRect);
        PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, At(a));
        PostMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, At(POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}));
        PostMessageA(wnd, WM_MOUSEMOVE, MK_LBUTTON, At(b));
        PostMessageA(wnd, WM_LBUTTONUP, 0, At(b));
    }

    static Dib CopyFrom(HWND wnd) {
        PutTextOnClipboard("nothing copied yet");
        PostCommand(wnd, kCmdCopy);
        return ParseDib(ClipboardDib(10000));
    }

    // The corners of a drag from a to b in picture pixels (x0, y0, x1, y1,
    // rows from the top): the outline covers columns x0 .. x1-1 and rows
    // y0 .. y1-1, and that is what "Copy" and "Crop" cut out.
    static RECT Drawn(HWND wnd, POINT a, POINT b) {
        RECT client;
        GetClientRect(wnd, &client);
        const double cw = client.right, ch = client.bottom;
        return RECT{LONG(a.x * kW / cw), LONG(a.y * kH / ch), LONG(b.x * kW / cw), LONG(b.y * kH / ch)};
    }

    // The selected picture pixels of a drag from a to b, which an effect
    // changes: columns x0 .. x1-1, rows (from the top) y0+1 .. y1.
    static RECT Selected(HWND wnd, POINT a, POINT b) {
        RECT client;
        GetClientRect(wnd, &client);
        const double cw = client.right, ch = client.bottom;
        const LONG x0 = LONG(a.x * kW / cw), y0 = LONG(a.y * kH / ch);
        const LONG x1 = LONG(b.x * kW / cw), y1 = LONG(b.y * kH / ch);
        return RECT{x0, y0 + 1, x1, y1 + 1};
    }
};

// The GDI objects a process holds, counted in its GDI handle table: the
// table the process environment block points at, one entry per handle, the
// entry's type byte zero while the slot is free. Windows keeps one table for
// every process and writes the owner into each entry; Wine gives each process
// a table of its own and leaves the owner 0. (GetGuiResources answers 0 for
// every process under Wine.) Returns -1 when the table cannot be read.
struct GdiHandleEntry {
    std::uint64_t object;
    std::uint16_t processId;
    std::uint16_t count;
    std::uint16_t unique;
    std::uint8_t type;
    std::uint8_t flags;
    std::uint64_t user;
};
static_assert(sizeof(GdiHandleEntry) == 24, "one entry of the GDI handle table");
constexpr size_t kGdiHandleSlots = 0x10000;
constexpr size_t kPebGdiTableOffset = sizeof(void*) == 8 ? 0xF8 : 0x94;

long GdiObjectsOf(HANDLE process, DWORD pid) {
    struct BasicInformation {
        LONG_PTR exitStatus;
        void* peb;
        ULONG_PTR affinity;
        LONG_PTR priority;
        ULONG_PTR uniqueId;
        ULONG_PTR parentId;
    } info = {};
    using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    if (query == nullptr || query(process, 0, &info, sizeof(info), nullptr) != 0 || info.peb == nullptr) return -1;
    void* table = nullptr;
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, static_cast<char*>(info.peb) + kPebGdiTableOffset, &table, sizeof(table), &got) ||
        got != sizeof(table) || table == nullptr)
        return -1;
    std::vector<GdiHandleEntry> entries(kGdiHandleSlots);
    if (!ReadProcessMemory(process, table, entries.data(), entries.size() * sizeof(GdiHandleEntry), &got) ||
        got != entries.size() * sizeof(GdiHandleEntry))
        return -1;
    long n = 0;
    for (const GdiHandleEntry& e : entries)
        if (e.type != 0 && (e.processId == 0 || e.processId == (pid & 0xFFFF))) ++n;
    return n;
}

}  // namespace

TEST_F(Mouse, CopyTakesOnlyTheDraggedRectangle) {
    LumoraProcess lumora;
    HWND wnd = OpenCoded(lumora);
    ASSERT_NE(wnd, nullptr);
    RECT client;
    GetClientRect(wnd, &client);
    // Dragged from bottom right to top left: the same selection.
    const POINT a = {client.right * 3 / 5, client.bottom * 3 / 4}, b = {client.right / 5, client.bottom / 4};
    DragSelection(wnd, a, b);
    const RECT sel = Drawn(wnd, b, a);

    const Dib dib = CopyFrom(wnd);
    ASSERT_EQ(dib.width, sel.right - sel.left);
    ASSERT_EQ(dib.height, sel.bottom - sel.top);
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x) ASSERT_EQ(dib.At(x, y), Coded(sel.left + x, sel.top + y)) << x << "," << y;

    // A plain press afterwards drops the selection (and grabs the window,
    // below): Copy takes the whole picture again.
    PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, At(POINT{10, 10}));
    EXPECT_TRUE(WaitUntil([&] { return InMoveLoop(wnd); }, 5000));
    PostMessageA(wnd, WM_LBUTTONUP, 0, At(POINT{10, 10}));
    EXPECT_TRUE(WaitUntil([&] { return !InMoveLoop(wnd); }, 5000));
    const Dib whole = CopyFrom(wnd);
    EXPECT_EQ(whole.width, kW);
    EXPECT_EQ(whole.height, kH);
    ASSERT_TRUE(lumora.Close());
}

// "Crop" keeps exactly what "Copy" took from the same selection, and the
// window then shows the cut-out.
TEST_F(Mouse, CropKeepsWhatCopyTook) {
    LumoraProcess lumora;
    HWND wnd = OpenCoded(lumora);
    ASSERT_NE(wnd, nullptr);
    RECT client;
    GetClientRect(wnd, &client);
    // Wider than high, dragged from the top right to the bottom left.
    const POINT a = {client.right * 4 / 5, client.bottom / 6}, b = {client.right / 7, client.bottom / 2};
    DragSelection(wnd, a, b);
    const RECT sel = Drawn(wnd, POINT{b.x, a.y}, POINT{a.x, b.y});
    const Dib copied = CopyFrom(wnd);
    ASSERT_EQ(copied.width, sel.right - sel.left);
    ASSERT_EQ(copied.height, sel.bottom - sel.top);

    PostCommand(wnd, 10304);
    const std::string size = std::to_string(copied.width) + " x " + std::to_string(copied.height);
    const std::string title =
        WaitForTitle(wnd, [&](const std::string& t) { return t.find(size) != std::string::npos; });
    ASSERT_NE(title.find(size), std::string::npos) << title;
    const Dib cropped = CopyFrom(wnd);
    ASSERT_EQ(cropped.width, copied.width);
    ASSERT_EQ(cropped.height, copied.height);
    for (int y = 0; y < cropped.height; ++y)
        for (int x = 0; x < cropped.width; ++x)
            ASSERT_EQ(cropped.At(x, y), Coded(sel.left + x, sel.top + y)) << x << "," << y;

    // On the screen: the cut-out fills the client area.
    Sleep(300);
    const RECT area = ClientRectOnScreen(wnd);
    const ScreenShot shot(area);
    const int cw = area.right - area.left, ch = area.bottom - area.top;
    for (const POINT p : {POINT{cw / 4, ch / 4}, POINT{cw / 2, ch / 2}, POINT{cw * 3 / 4, ch * 3 / 4}}) {
        const COLORREF want = Coded(sel.left + p.x * copied.width / cw, sel.top + p.y * copied.height / ch);
        const COLORREF seen = shot.At(area.left + p.x, area.top + p.y);
        EXPECT_NEAR(GetRValue(seen), GetRValue(want), 6) << p.x << "," << p.y;
        EXPECT_NEAR(GetGValue(seen), GetGValue(want), 6) << p.x << "," << p.y;
        EXPECT_EQ(GetBValue(seen), GetBValue(want)) << p.x << "," << p.y;
    }
    ASSERT_TRUE(lumora.Close());
}

// Pressed anywhere on the picture, the window follows the pointer as if its
// caption had been grabbed, until the button is released.
TEST_F(Mouse, PressOnThePictureMovesTheWindow) {
    LumoraProcess lumora;
    HWND wnd = OpenCoded(lumora);
    ASSERT_NE(wnd, nullptr);
    RECT start;
    GetWindowRect(wnd, &start);
    const RECT client = ClientRectOnScreen(wnd);
    const POINT grab = {client.left + 30, client.top + 20};
    SetCursorPos(grab.x, grab.y);
    // The move follows the pointer from where it is when the button goes
    // down: let the program see the pointer at the grab point first (a late
    // pointer event from an earlier position would shift the whole move).
    Sleep(300);
    PostMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, At(POINT{30, 20}));
    ASSERT_TRUE(WaitUntil([&] { return InMoveLoop(wnd); }, 5000));
    // The pointer moves; the window goes with it, by the same distance.
    for (int step = 1; step <= 4; ++step) {
        SetCursorPos(grab.x + 10 * step, grab.y + 6 * step);
        Sleep(50);
    }
    const auto movedBy = [&](LONG dx, LONG dy) {
        RECT now;
        GetWindowRect(wnd, &now);
        return now.left == start.left + dx && now.top == start.top + dy;
    };
    EXPECT_TRUE(WaitUntil([&] { return movedBy(40, 24); }, 5000));
    PostMessageA(wnd, WM_LBUTTONUP, 0, At(POINT{30, 20}));
    ASSERT_TRUE(WaitUntil([&] { return !InMoveLoop(wnd); }, 5000));
    // Released: the pointer moves on alone.
    SetCursorPos(grab.x + 100, grab.y + 80);
    Sleep(300);
    EXPECT_TRUE(movedBy(40, 24));
    RECT now;
    GetWindowRect(wnd, &now);
    EXPECT_EQ(now.left - start.left, 40);
    EXPECT_EQ(now.top - start.top, 24);
    ASSERT_TRUE(lumora.Close());
}

TEST_F(Mouse, InvertChangesOnlyTheSelectedPixels) {
    LumoraProcess lumora;
    HWND wnd = OpenCoded(lumora);
    ASSERT_NE(wnd, nullptr);
    RECT client;
    GetClientRect(wnd, &client);
    const POINT a = {client.right / 4, client.bottom / 5}, b = {client.right * 4 / 5, client.bottom * 2 / 3};
    DragSelection(wnd, a, b);
    const RECT sel = Selected(wnd, a, b);
    PostCommand(wnd, kCmdInvert);

    // The effect ends by removing the selection, so "Copy" takes the whole
    // picture; a cut-out means that "Invert" did not run.
    const Dib dib = CopyFrom(wnd);
    ASSERT_EQ(dib.width, kW);
    ASSERT_EQ(dib.height, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= sel.left && x < sel.right && y >= sel.top && y < sel.bottom;
            ASSERT_EQ(dib.At(x, y), inside ? Inverted(Coded(x, y)) : Coded(x, y)) << x << "," << y;
        }
    ASSERT_TRUE(lumora.Close());
}

TEST_F(Mouse, NoGdiObjectsLeftBehindByAHundredPictureChanges) {
    const std::string folder = EmptyFolder("mouse-gdi");
    WriteBytes(folder + "\\first.bmp", BmpBytes(64, 48, Coded));
    const std::string second = WriteBytes(folder + "\\second.bmp", BmpBytes(48, 64, Plain));
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + second + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, lumora.Pid());
    ASSERT_NE(process, nullptr);
    const auto gdiObjects = [&] { return GdiObjectsOf(process, lumora.Pid()); };
    // A running window holds at least its stock objects and DCs.
    if (gdiObjects() <= 0) {
        CloseHandle(process);
        lumora.Close();
        FAIL() << "the GDI handle table of Lumora.exe could not be read";
    }

    // One change there and back: each step waits for the title of the
    // picture it opened. A selection drag on the way draws a rubber band and
    // an outline.
    const auto cycle = [&] {
        PostCommand(wnd, kCmdNext);
        WaitForTitle(wnd, [](const std::string& t) { return t.rfind("first.bmp", 0) == 0; });
        DragSelection(wnd, POINT{5, 5}, POINT{40, 30});
        PostCommand(wnd, kCmdPrevious);
        WaitForTitle(wnd, [](const std::string& t) { return t.rfind("second.bmp", 0) == 0; });
    };
    for (int i = 0; i < 5; ++i) cycle();
    const long before = gdiObjects();
    for (int i = 0; i < 100; ++i) cycle();
    const long after = gdiObjects();
    CloseHandle(process);
    EXPECT_LE(after, before + 10) << "GDI objects before " << before << ", after " << after;
    ASSERT_TRUE(lumora.Close());
}
