// The image document as a user meets it: opening and saving through the
// real file dialogs, files that do not decode, copying between two running
// copies of the program, deleting from a folder. Lumora.exe is driven from
// this process, the results read from its window, the clipboard and the disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

// Four coloured quarters, so that a picture upside down or mirrored shows.
COLORREF Quarters(int x, int y) {
    const bool right = x >= 20, bottom = y >= 15;
    if (!right && !bottom) return RGB(255, 0, 0);
    if (right && !bottom) return RGB(0, 255, 0);
    if (!right && bottom) return RGB(0, 0, 255);
    return RGB(255, 255, 0);
}

COLORREF Teal(int, int) { return RGB(0, 128, 128); }

// The pixel rows of a BMP file made by BmpBytes (after its 54-byte headers).
std::string PixelsOf(const std::string& bmp) { return bmp.substr(54); }

// The pixel rows of a CF_DIB block with a 40-byte header and no palette.
std::string PixelsOfDib(const std::string& dib, size_t size) { return dib.substr(40, size); }

// The window shows the 40 x 30 Quarters picture the right way round.
void ExpectQuartersShown(HWND wnd) {
    EXPECT_EQ(ShownAt(wnd, 40, 30, 0.25, 0.25), RGB(255, 0, 0));
    EXPECT_EQ(ShownAt(wnd, 40, 30, 0.75, 0.25), RGB(0, 255, 0));
    EXPECT_EQ(ShownAt(wnd, 40, 30, 0.25, 0.75), RGB(0, 0, 255));
    EXPECT_EQ(ShownAt(wnd, 40, 30, 0.75, 0.75), RGB(255, 255, 0));
}

struct IdSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchId(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<IdSearch*>(param);
    if (GetDlgCtrlID(wnd) != s->id) return TRUE;
    s->found = wnd;
    return FALSE;
}

// A control anywhere below `parent` with the given id.
HWND Descendant(HWND parent, int id) {
    IdSearch search{id, nullptr};
    EnumChildWindows(parent, MatchId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return bytes;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n) bytes.append(buf, n);
    CloseHandle(f);
    return bytes;
}

// A lossless WebP file of w x h pixels whose colour is pixel(x, y) (x from
// the left, y from the top), made with libwebp's encoder.
std::string WebpBytes(int w, int h, COLORREF (*pixel)(int x, int y)) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = pixel(x, y);
            rgb.insert(rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return bytes;
}

class Document : public LumoraTest {
protected:
    static bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
};

}  // namespace

TEST_F(Document, OpenThroughTheDialogShowsThePicture) {
    const std::string folder = EmptyFolder("open");
    const std::string path = WriteBytes(folder + "\\quarters.bmp", BmpBytes(40, 30, Quarters));
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);

    PostCommand(wnd, 10005);
    HWND dialog = lumora.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    // The preview panel with its four figures is part of the open dialog.
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int id : {1010, 1013, 1014, 1015, 1016})
                if (!Descendant(dialog, id)) return false;
            return true;
        },
        5000));
    ChooseFile(dialog, path);

    const std::string title = WaitForTitle(wnd, [](const std::string& t) { return t != "Lumora"; });
    EXPECT_EQ(title, "quarters.bmp (40 x 30 - 24 Bpp) - Lumora");
    Sleep(300);
    ExpectQuartersShown(wnd);
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}

TEST_F(Document, FilesThatDoNotDecodeShowAnErrorAndTheStartupPicture) {
    const std::string folder = EmptyFolder("open-bad");
    const std::string good = BmpBytes(40, 30, Teal);
    std::string huge = BmpBytes(2, 2, Teal);
    const uint32_t side = 50000;  // 50000 x 50000 x 3 bytes declared, 12 present
    std::memcpy(&huge[18], &side, 4);
    std::memcpy(&huge[22], &side, 4);
    std::string negative = good;
    const int32_t minus = -40;
    std::memcpy(&negative[18], &minus, 4);
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"damaged.bmp", std::string(700, '\x3c')},
        {"truncated.bmp", good.substr(0, good.size() / 3)},
        {"declared too large.bmp", huge},
        {"negative width.bmp", negative},
        {"empty.jpg", ""},
        {"words.txt", good},
    };
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + WriteBytes(folder + "\\good.bmp", good) + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    for (const auto& c : cases) {
        const std::string path = WriteBytes(folder + "\\" + c.name, c.bytes);
        PostCommand(wnd, 10005);
        HWND dialog = lumora.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        ChooseFile(dialog, path);
        HWND box = lumora.WaitForDialog("Lumora Error");
        ASSERT_NE(box, nullptr) << c.name;
        const std::vector<std::string> texts = DialogTexts(box);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Error Loading Picture"), texts.end()) << c.name;
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the box has no owner";
        PressButton(box, IDOK);
        EXPECT_EQ(WaitForTitle(wnd, [](const std::string& t) { return t == "Lumora"; }), "Lumora") << c.name;
        EXPECT_TRUE(lumora.Running()) << c.name;
    }
    // The program goes on: a good file opens afterwards.
    PostCommand(wnd, 10005);
    HWND dialog = lumora.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    ChooseFile(dialog, folder + "\\good.bmp");
    EXPECT_EQ(WaitForTitle(wnd, [](const std::string& t) { return t != "Lumora"; }),
              "good.bmp (40 x 30 - 24 Bpp) - Lumora");
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}

TEST_F(Document, SaveAsWritesTheChosenFileAndShowsIt) {
    const std::string folder = EmptyFolder("save-as");
    const std::string original = BmpBytes(40, 30, Quarters);
    const std::string source = WriteBytes(folder + "\\source.bmp", original);
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + source + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    PostCommand(wnd, 10008);
    HWND dialog = lumora.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string target = folder + "\\copy.bmp";
    ChooseFile(dialog, target);
    // A question from the dialog itself (create the file?) is answered yes.
    WaitUntil([&] { return !IsWindow(dialog); }, 3000);
    if (IsWindow(dialog)) {
        if (HWND question = lumora.WaitForDialog("Save As", 1000)) PressButton(question, IDYES);
    }
    EXPECT_EQ(WaitForTitle(wnd, [](const std::string& t) { return StartsWith(t, "copy.bmp"); }),
              "copy.bmp (40 x 30 - 24 Bpp) - Lumora");
    ASSERT_TRUE(WaitUntil([&] { return Exists(target); }));
    const std::string written = ReadFileBytes(target);
    ASSERT_GE(written.size(), 54u);
    EXPECT_EQ(written.substr(0, 2), "BM");
    EXPECT_EQ(PixelsOf(written), PixelsOf(original));
    ASSERT_TRUE(lumora.Close());
}

TEST_F(Document, CopyInOneProgramPasteInAnother) {
    const std::string folder = EmptyFolder("clipboard");
    const std::string bmp = BmpBytes(40, 30, Quarters);
    const std::string path = WriteBytes(folder + "\\quarters.bmp", bmp);
    const size_t pixelBytes = bmp.size() - 54;

    LumoraProcess source, target;
    ASSERT_TRUE(source.Start("\"" + path + "\""));
    HWND from = source.WaitForMainWindow();
    ASSERT_NE(from, nullptr);
    ASSERT_TRUE(target.Start());
    HWND to = target.WaitForMainWindow();
    ASSERT_NE(to, nullptr);

    PutTextOnClipboard("before the copy");
    PostCommand(from, 10001);
    const std::string copied = ClipboardDib(10000);
    ASSERT_GE(copied.size(), 40 + pixelBytes);
    EXPECT_EQ(PixelsOfDib(copied, pixelBytes), PixelsOf(bmp));

    PostCommand(to, 10003);
    EXPECT_EQ(WaitForTitle(to, [](const std::string& t) { return StartsWith(t, "Untitled"); }),
              "Untitled (40 x 30 - 24 Bpp) - Lumora");
    // Apart from each other, so that the screen shows the second window.
    SetWindowPos(from, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(to, HWND_TOP, 700, 500, 300, 240, SWP_NOACTIVATE);
    Sleep(500);
    ExpectQuartersShown(to);

    // What the second program holds copies back out pixel for pixel.
    PutTextOnClipboard("between");
    PostCommand(to, 10001);
    const std::string recopied = ClipboardDib(10000);
    ASSERT_GE(recopied.size(), 40 + pixelBytes);
    EXPECT_EQ(PixelsOfDib(recopied, pixelBytes), PixelsOf(bmp));

    ASSERT_TRUE(source.Close());
    ASSERT_TRUE(target.Close());
}

TEST_F(Document, PasteOfTextChangesNothing) {
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start());
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    PutTextOnClipboard("only words here");
    PostCommand(wnd, 10003);
    EXPECT_EQ(TitleAfterResize(wnd), "Lumora");
    EXPECT_EQ(ClipboardText(), "only words here");
    EXPECT_TRUE(ClipboardDib().empty());
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}

TEST_F(Document, DeleteAsksAndRemovesOnlyTheCurrentFile) {
    const std::string folder = EmptyFolder("delete");
    for (const char* name : {"one.bmp", "two.bmp", "three.bmp"})
        WriteBytes(folder + "\\" + name, BmpBytes(20, 10, Teal));
    WriteBytes(folder + "\\notes.txt", "keep me");
    // The pictures in the order the file system gives them.
    std::vector<std::string> pictures;
    std::set<std::string> all;
    WIN32_FIND_DATAA e;
    HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &e);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        all.insert(e.cFileName);
        const std::string name = e.cFileName;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp") pictures.push_back(name);
    } while (FindNextFileA(find, &e));
    FindClose(find);
    ASSERT_EQ(pictures.size(), 3u);

    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + folder + "\\" + pictures[0] + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    PostCommand(wnd, 10010);
    HWND question = lumora.WaitForDialog("Are you sure?");
    ASSERT_NE(question, nullptr);
    const std::vector<std::string> texts = DialogTexts(question);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Are you sure you want to delete the specified file?"),
              texts.end());
    PressButton(question, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return !Exists(folder + "\\" + pictures[0]); }));
    EXPECT_TRUE(StartsWith(WaitForTitle(wnd, [&](const std::string& t) { return StartsWith(t, pictures[1]); }),
                           pictures[1] + " (20 x 10"));
    for (const std::string& name : all) EXPECT_EQ(Exists(folder + "\\" + name), name != pictures[0]) << name;
    ASSERT_TRUE(lumora.Close());
}

// A WebP picture among bitmaps in a folder: Next Image reaches it, the title
// names it with its size and the screen shows it the right way round.
TEST_F(Document, NextImageReachesAWebpPictureAndShowsIt) {
    const std::string folder = EmptyFolder("webp");
    const std::string first = WriteBytes(folder + "\\a.bmp", BmpBytes(20, 10, Teal));
    const std::string webp = WebpBytes(40, 30, Quarters);
    ASSERT_FALSE(webp.empty());
    WriteBytes(folder + "\\b.webp", webp);

    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + first + "\""));
    HWND wnd = lumora.WaitForMainWindow();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(WaitForTitle(wnd, [](const std::string& t) { return StartsWith(t, "a.bmp"); }),
              "a.bmp (20 x 10 - 24 Bpp) - Lumora");

    PostCommand(wnd, 10012);  // Next Image
    EXPECT_EQ(WaitForTitle(wnd, [](const std::string& t) { return StartsWith(t, "b.webp"); }),
              "b.webp (40 x 30 - 24 Bpp) - Lumora");
    Sleep(300);
    ExpectQuartersShown(wnd);
    ASSERT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}
