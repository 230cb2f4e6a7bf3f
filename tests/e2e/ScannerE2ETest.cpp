// Acquiring from a scanner as a user meets it: Wine's own TWAIN data source
// manager, and a small data source of the tests' own (tests/twainsource)
// installed where the manager looks for sources. The source shows a window
// with "Scan" and "Close" and logs every operation it is asked for, so the
// tests see both what the user sees and what the program asked of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr UINT kCmdSelectSource = 10202, kCmdAcquire = 10203, kCmdFromDevice = 10204;
constexpr int kScanButton = 101, kCloseButton = 102;
constexpr int kWidth = 40, kHeight = 30;  // the test source's pictures
const char kSourceTitle[] = "Lumora Test Scanner";
// Where Wine's manager looks for a 64-bit program's sources.
const char kSourceFolder[] = "C:\\windows\\twain_64";
const char kInstalledSource[] = "C:\\windows\\twain_64\\sane.ds";

// The colour of pixel (x, y), y from the top, of the source's n-th picture.
COLORREF PictureColor(int n, int x, int y) {
    return RGB((x * 6 + n * 50) & 0xFF, (y * 8) & 0xFF, (x < kWidth / 2) != (y < kHeight / 2) ? 200 : 40);
}

COLORREF Gray(int, int) { return RGB(90, 90, 90); }

std::string WindowsPath(const std::string& unixPath) {
    std::string out = "Z:" + unixPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The test source's window, of any process.
HWND SourceWindow() { return FindWindowA("LumoraTestScanner", kSourceTitle); }

void ClickSource(int button) {
    HWND wnd = SourceWindow();
    PostMessageA(wnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(wnd, button)));
}

class ScannerTest : public LumoraTest {
protected:
    void SetUp() override {
        LumoraTest::SetUp();
        CreateDirectoryA(kSourceFolder, nullptr);
        log_ = ScratchFolder() + "\\scanner.log";
        DeleteFileA(log_.c_str());
    }
    void TearDown() override {
        if (lumora_.Running()) lumora_.Kill();
        DeleteFileA(kInstalledSource);
        LumoraTest::TearDown();
    }

    void InstallSource() {
        ASSERT_TRUE(CopyFileA(WindowsPath(LUMORA_TEST_SOURCE).c_str(), kInstalledSource, FALSE))
            << "the test source is copied into the prefix";
    }

    // Starts Lumora on a gray picture with the source set up by mode.
    HWND Start(const std::string& mode, int images = 1) {
        picture_ = MakeFile("scanner-start.bmp", BmpBytes(20, 20, Gray));
        EXPECT_TRUE(
            lumora_.Start("\"" + picture_ + "\"", {"LUMORA_TEST_SOURCE_LOG=" + log_, "LUMORA_TEST_SOURCE_MODE=" + mode,
                                                   "LUMORA_TEST_SOURCE_IMAGES=" + std::to_string(images)}));
        HWND main = lumora_.WaitForMainWindow();
        EXPECT_NE(main, nullptr);
        if (main) WaitForTitle(main, [](const std::string& t) { return t.find("scanner-start.bmp") == 0; });
        return main;
    }

    std::vector<std::string> Log() const { return Lines(ReadText(log_)); }

    bool WaitForLog(const std::string& line, size_t times = 1, DWORD timeoutMs = 10000) const {
        return WaitUntil([&] { return Count(Log(), line) >= times; }, timeoutMs);
    }

    // Acquire: the source's window comes up and is asked for one picture.
    void AcquireAndScan(HWND main, UINT command = kCmdAcquire) {
        PostCommand(main, command);
        ASSERT_TRUE(WaitUntil([] { return SourceWindow() != nullptr; })) << "the source shows its window";
        ClickSource(kScanButton);
    }

    // Closes Lumora as the user does and checks that it ended well and left
    // no source open.
    void CloseAndCheckSourceClosed() {
        EXPECT_TRUE(lumora_.Close());
        EXPECT_EQ(lumora_.ExitCode(), 0u);
        const std::vector<std::string> log = Log();
        EXPECT_EQ(Count(log, "open"), Count(log, "close")) << ReadText(log_);
        EXPECT_EQ(Count(log, "enable show 1"), Count(log, "disable")) << ReadText(log_);
    }

    // The picture as the window shows it, sampled at the middle of pixel
    // (x, y) of a w x h picture, read from the screen.
    COLORREF Shown(HWND main, int w, int h, int x, int y) {
        const RECT client = ClientRectOnScreen(main);
        const double cw = client.right - client.left, ch = client.bottom - client.top;
        const double scale = std::min(cw / w, ch / h);
        const double left = client.left + (cw - w * scale) / 2, top = client.top + (ch - h * scale) / 2;
        const int sx = int(left + (x + 0.5) * scale), sy = int(top + (y + 0.5) * scale);
        ScreenShot shot(RECT{sx, sy, sx + 1, sy + 1});
        return shot.At(sx, sy);
    }

    bool ShowsPicture(HWND main, int n) {
        for (int y = 2; y < kHeight; y += 9)
            for (int x = 3; x < kWidth; x += 11)
                if (Shown(main, kWidth, kHeight, x, y) != PictureColor(n, x, y)) return false;
        return true;
    }

    LumoraProcess lumora_;
    std::string log_, picture_;
};

TEST_F(ScannerTest, AcquireWithoutSelectingOpensTheDefaultSourceAndShowsItsPicture) {
    InstallSource();
    HWND main = Start("ok");
    ASSERT_NE(main, nullptr);
    AcquireAndScan(main);
    const std::string title = WaitForTitle(main, [](const std::string& t) { return t.find("Untitled") == 0; });
    EXPECT_EQ(title.find("Untitled (40 x 30"), 0u) << title;
    // Pixel for pixel on the screen, in the right place and the right way up.
    EXPECT_TRUE(WaitUntil([&] { return ShowsPicture(main, 0); })) << "the scanned picture is on the screen";
    const std::vector<std::string> log = Log();
    EXPECT_EQ(Count(log, "open"), 1u);
    EXPECT_EQ(Count(log, "xfercount type 1 value 1"), 1u) << "one picture per acquisition is asked for";
    EXPECT_EQ(Count(log, "transfer done"), 1u);
    EXPECT_EQ(Count(log, "endxfer left 0"), 1u);

    // The source asks to be closed: it is disabled and closed, and its
    // window goes.
    ClickSource(kCloseButton);
    EXPECT_TRUE(WaitForLog("close"));
    EXPECT_EQ(Count(Log(), "disable"), 1u);
    EXPECT_TRUE(WaitUntil([] { return SourceWindow() == nullptr; }));
    // The program goes on answering: the picture is still there.
    EXPECT_EQ(WindowText(main).find("Untitled"), 0u);
    CloseAndCheckSourceClosed();
}

TEST_F(ScannerTest, AutoSaveNamesAcquisitionsWithTheFirstFreeNumbers) {
    InstallSource();
    const std::string folder = EmptyFolder("scanner-autosave");
    // Number 1 is taken by a folder of that name: the second picture skips it.
    CreateDirectoryA((folder + "\\Lumora DC 1.jpg").c_str(), nullptr);
    WriteSettingNumber("Auto Save Screen Shots", 1);
    WriteSettingNumber("Auto Save Type", 1);
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Lumora", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::string path = folder + "\\";
    RegSetValueExA(key, "Screen Shot Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   DWORD(path.size() + 1));
    RegCloseKey(key);

    HWND main = Start("ok");
    ASSERT_NE(main, nullptr);
    AcquireAndScan(main);
    EXPECT_EQ(
        WaitForTitle(main, [](const std::string& t) { return t.find("Lumora DC 0.jpg") == 0; }).find("Lumora DC 0.jpg"),
        0u);
    AcquireAndScan(main);
    EXPECT_EQ(
        WaitForTitle(main, [](const std::string& t) { return t.find("Lumora DC 2.jpg") == 0; }).find("Lumora DC 2.jpg"),
        0u);
    EXPECT_TRUE(
        WaitUntil([&] { return Exists(folder + "\\Lumora DC 0.jpg") && Exists(folder + "\\Lumora DC 2.jpg"); }));
    // The saved files are JPEG pictures of the scan.
    EXPECT_EQ(ReadText(folder + "\\Lumora DC 0.jpg").substr(0, 2), std::string("\xFF\xD8"));
    EXPECT_EQ(Count(Log(), "open"), 1u) << "the source stays open between acquisitions";
    CloseAndCheckSourceClosed();
}

TEST_F(ScannerTest, SeveralPicturesInOneAcquisitionEndOnTheLast) {
    InstallSource();
    HWND main = Start("ok", 3);
    ASSERT_NE(main, nullptr);
    AcquireAndScan(main);
    EXPECT_TRUE(WaitForLog("endxfer left 0"));
    const std::vector<std::string> log = Log();
    EXPECT_EQ(Count(log, "transfer done"), 3u);
    EXPECT_EQ(Count(log, "imageinfo"), 3u);
    EXPECT_TRUE(WaitUntil([&] { return ShowsPicture(main, 2); })) << "the last picture is shown";
    CloseAndCheckSourceClosed();
}

// Transfers that bring no picture: the current picture stays as it was, and
// the program goes on.
struct NoPictureCase {
    const char* mode;
    const char* logged;  // what the source saw last
    bool refusal;        // a "Lumora Error" box explains it
};

const NoPictureCase kNoPicture[] = {
    {"cancel", "transfer cancelled", false}, {"zero", "transfer done", false}, {"noinfo", "reset", false},
    {"damaged", "transfer done", true},      {"huge", "transfer done", true},
};

class ScannerNoPictureTest : public ScannerTest, public ::testing::WithParamInterface<NoPictureCase> {};

TEST_P(ScannerNoPictureTest, KeepsTheCurrentPicture) {
    const NoPictureCase c = GetParam();
    InstallSource();
    HWND main = Start(c.mode);
    ASSERT_NE(main, nullptr);
    const std::string before = WindowText(main);
    AcquireAndScan(main);
    ASSERT_TRUE(WaitForLog(c.logged)) << ReadText(log_);
    if (c.refusal) {
        HWND box = lumora_.WaitForDialog("Lumora Error", 10000);
        ASSERT_NE(box, nullptr) << "the unreadable picture is refused with a message";
        PressButton(box, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    } else {
        Sleep(500);
        EXPECT_EQ(lumora_.WaitForDialog("Lumora Error", 500), nullptr);
    }
    // The loop stopped: the source's count is back at 0 or its transfer ended.
    EXPECT_TRUE(WaitUntil([&] {
        const auto log = Log();
        return Count(log, "endxfer left 0") + Count(log, "reset") >= 1;
    }));
    EXPECT_EQ(WindowText(main), before);
    EXPECT_EQ(Shown(main, 20, 20, 10, 10), RGB(90, 90, 90)) << "the gray picture is still on the screen";
    CloseAndCheckSourceClosed();
}

INSTANTIATE_TEST_SUITE_P(Transfers, ScannerNoPictureTest, ::testing::ValuesIn(kNoPicture),
                         [](const ::testing::TestParamInfo<NoPictureCase>& info) {
                             return std::string(info.param.mode);
                         });

TEST_F(ScannerTest, ASourceThatRefusesEverythingEndsEachStepQuietly) {
    InstallSource();
    HWND main = Start("fail");
    ASSERT_NE(main, nullptr);
    const std::string before = WindowText(main);
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        PostCommand(main, kCmdAcquire);
        ASSERT_TRUE(WaitForLog("refused 1/6", attempt)) << ReadText(log_);
    }
    EXPECT_EQ(Count(Log(), "open"), 1u) << "the open source is used again";
    EXPECT_EQ(SourceWindow(), nullptr);
    EXPECT_EQ(lumora_.WaitForDialog("Lumora Error", 500), nullptr);
    EXPECT_EQ(WindowText(main), before);
    CloseAndCheckSourceClosed();
}

TEST_F(ScannerTest, ASourceThatFailsEventsDoesNotTakeTheProgramsMessages) {
    InstallSource();
    HWND main = Start("badevents");
    ASSERT_NE(main, nullptr);
    PostCommand(main, kCmdAcquire);
    ASSERT_TRUE(WaitUntil([] { return SourceWindow() != nullptr; }));
    // The window still takes its messages: a resize reaches it, and closing
    // it ends the program.
    EXPECT_EQ(TitleAfterResize(main, 420, 320).find("scanner-start.bmp"), 0u);
    CloseAndCheckSourceClosed();
}

TEST_F(ScannerTest, WithoutASourceTheCommandsDoNothing) {
    DeleteFileA(kInstalledSource);
    HWND main = Start("ok");
    ASSERT_NE(main, nullptr);
    const std::string before = WindowText(main);
    for (UINT command : {kCmdSelectSource, kCmdAcquire, kCmdFromDevice}) {
        PostCommand(main, command);
        // A selection dialog the manager may show has nothing to offer.
        if (HWND select = lumora_.WaitForDialog("Select Source", 1500)) PressButton(select, IDCANCEL);
    }
    Sleep(500);
    EXPECT_EQ(lumora_.WaitForDialog("Lumora Error", 500), nullptr);
    EXPECT_EQ(SourceWindow(), nullptr);
    EXPECT_EQ(WindowText(main), before);
    EXPECT_TRUE(ReadText(log_).empty());
    CloseAndCheckSourceClosed();
}

TEST_F(ScannerTest, SelectSourceThenAcquireFromTheChosenSource) {
    InstallSource();
    HWND main = Start("ok");
    ASSERT_NE(main, nullptr);
    PostCommand(main, kCmdFromDevice);
    HWND select = lumora_.WaitForDialog("Select Source");
    ASSERT_NE(select, nullptr) << "the manager's selection dialog opens";
    PressButton(select, IDOK);
    ASSERT_TRUE(WaitUntil([] { return SourceWindow() != nullptr; })) << "then the chosen source is acquired from";
    ClickSource(kScanButton);
    EXPECT_EQ(WaitForTitle(main, [](const std::string& t) { return t.find("Untitled") == 0; }).find("Untitled"), 0u);
    CloseAndCheckSourceClosed();
}

}  // namespace
