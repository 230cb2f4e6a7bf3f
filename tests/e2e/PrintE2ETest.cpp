// Printing as a user meets it: the print setup dialog, the "Printing
// Options:" dialog and its preview, and the page that comes out of the
// printer. The printer is a real CUPS queue that writes PDF files (the test
// run starts it and names its folder in LUMORA_PDF_DIR); each printed page is
// turned into pixels with pdftoppm and the picture's place on it compared
// with the layout the user chose.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr UINT kCmdPrint = 10004;
constexpr int kIdPreview = 1017, kIdPrint = 1019, kIdBestFit = 1021, kIdStretch = 1022, kIdOriginal = 1023,
              kIdCenter = 1024, kIdFileInfo = 1025;
constexpr int kInset = 200;      // printer pixels left blank around the picture
constexpr int kRenderDpi = 150;  // pdftoppm's resolution for the checks

COLORREF Red(int, int) { return RGB(255, 0, 0); }

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string WindowsPath(const std::string& unixPath) {
    std::string out = "Z:" + unixPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// The folder the PDF printer writes into, in Windows form.
std::string PdfFolder() {
    const std::string dir = Env("LUMORA_PDF_DIR");
    return dir.empty() ? std::string() : WindowsPath(dir);
}

std::set<std::string> PdfFiles() {
    std::set<std::string> names;
    WIN32_FIND_DATAA e;
    HANDLE find = FindFirstFileA((PdfFolder() + "\\*.pdf").c_str(), &e);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.insert(e.cFileName);
    while (FindNextFileA(find, &e));
    FindClose(find);
    return names;
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// A finished PDF that was not in `before`, or empty when none arrives.
std::string WaitForNewPdf(const std::set<std::string>& before, DWORD timeoutMs) {
    std::string found;
    WaitUntil(
        [&] {
            for (const std::string& name : PdfFiles()) {
                if (before.count(name)) continue;
                const std::string path = PdfFolder() + "\\" + name;
                const std::string bytes = ReadFile(path);
                if (bytes.find("%%EOF") == std::string::npos) continue;
                found = path;
                return true;
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Starts a program (Wine starts Linux programs too, without waiting for
// them).
void StartProgram(const std::string& commandLine) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// One page rendered to RGB pixels.
struct Page {
    int width = 0, height = 0;
    std::string rgb;
    void At(int x, int y, int& r, int& g, int& b) const {
        const size_t i = (size_t(y) * width + x) * 3;
        r = BYTE(rgb[i]);
        g = BYTE(rgb[i + 1]);
        b = BYTE(rgb[i + 2]);
    }
};

// The PDF's first page as pixels, through pdftoppm. The PDF is copied to a
// plain name first: pdftoppm is a Linux program and takes a Linux path.
Page Render(const std::string& pdf) {
    Page page;
    const std::string copy = PdfFolder() + "\\lumora-check.pdf", ppm = PdfFolder() + "\\lumora-check.ppm";
    DeleteFileA(ppm.c_str());
    if (!CopyFileA(pdf.c_str(), copy.c_str(), FALSE)) return page;
    const std::string dir = Env("LUMORA_PDF_DIR");
    // The pixels appear under their final name only once they are complete.
    StartProgram("/bin/sh -c \"pdftoppm -r " + std::to_string(kRenderDpi) + " -singlefile " + dir +
                 "/lumora-check.pdf " + dir + "/lumora-part && mv " + dir + "/lumora-part.ppm " + dir +
                 "/lumora-check.ppm\"");
    WaitUntil([&] { return GetFileAttributesA(ppm.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000);
    const std::string bytes = ReadFile(ppm);
    DeleteFileA(copy.c_str());
    DeleteFileA(ppm.c_str());
    int maxValue = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &page.width, &page.height, &maxValue, &consumed) != 3)
        return Page{};
    page.rgb = bytes.substr(size_t(consumed) + 1);
    if (page.rgb.size() < size_t(page.width) * page.height * 3) return Page{};
    return page;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
    bool Empty() const { return right < 0; }
    void Add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
};

bool IsRed(int r, int g, int b) { return r > 160 && g < 110 && b < 110; }
// Gray to black: the small print of the path comes out gray once rendered.
bool IsDark(int r, int g, int b) { return std::max({r, g, b}) < 200 && std::abs(r - g) < 40 && std::abs(g - b) < 40; }

// The printer Lumora prints on (the system default), measured from here.
struct PrinterPage {
    int horzRes = 0, vertRes = 0, dpiX = 0, dpiY = 0, width = 0, height = 0;
};

PrinterPage MeasureDefaultPrinter() {
    PrinterPage p;
    char name[512] = {};
    DWORD size = sizeof name;
    if (!GetDefaultPrinterA(name, &size)) return p;
    HDC dc = CreateDCA("WINSPOOL", name, nullptr, nullptr);
    if (!dc) return p;
    p.horzRes = GetDeviceCaps(dc, HORZRES);
    p.vertRes = GetDeviceCaps(dc, VERTRES);
    p.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    p.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    p.width = GetDeviceCaps(dc, PHYSICALWIDTH);
    p.height = GetDeviceCaps(dc, PHYSICALHEIGHT);
    DeleteDC(dc);
    return p;
}

// Where the layout puts a w x h picture on a pw x ph page: the rule the
// user reads next to the options, written out independently here.
RECT Expected(int style, bool center, long pw, long ph, long w, long h) {
    auto half = [](long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    if (style == 0 && w > h) {
        const long hh = long((long long)pw * h / w), top = center ? half(ph - hh) : 0;
        return RECT{0, top, pw, top + hh};
    }
    if (style == 0 && w < h) {
        const long ww = long((long long)ph * w / h), left = center ? half(pw - ww) : 0;
        return RECT{left, 0, left + ww, ph};
    }
    if (style == 2 && center) {
        const long left = half(pw - w), top = half(ph - h);
        return RECT{left, top, left + w, top + h};
    }
    if (style == 2) return RECT{0, 0, w, h};
    return RECT{0, 0, pw, ph};
}

void SetOption(HWND dialog, int id, bool on) {
    HWND control = GetDlgItem(dialog, id);
    DWORD_PTR result = 0;
    SendMessageTimeoutA(control, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0, SMTO_NORMAL, 5000, &result);
    if (on || id == kIdCenter || id == kIdFileInfo) PressButton(dialog, id);
}

class PrintTest : public LumoraTest {
protected:
    void SetUp() override {
        LumoraTest::SetUp();
        ASSERT_FALSE(Env("LUMORA_PDF_DIR").empty()) << "the test run names the PDF printer's folder";
        printer_ = MeasureDefaultPrinter();
        ASSERT_GT(printer_.width, 0) << "a default printer (the PDF queue) is installed";
    }

    // Starts Lumora on a w x h red picture and opens the options dialog
    // through the print setup dialog.
    HWND OpenOptions(const std::string& fileName, int w, int h) {
        path_ = MakeFile(fileName, BmpBytes(w, h, Red));
        EXPECT_TRUE(lumora_.Start("\"" + path_ + "\""));
        HWND main = lumora_.WaitForMainWindow();
        if (!main) return nullptr;
        PostCommand(main, kCmdPrint);
        HWND setup = lumora_.WaitForDialog("Print Setup");
        EXPECT_NE(setup, nullptr) << "the print setup dialog opens";
        if (!setup) return nullptr;
        PressButton(setup, IDOK);
        HWND options = lumora_.WaitForDialog("Printing Options:");
        EXPECT_NE(options, nullptr);
        return options;
    }

    LumoraProcess lumora_;
    PrinterPage printer_;
    std::string path_;
};

struct LayoutCase {
    const char* name;
    int w, h;
    int styleId;
    int style;
    bool center;
    bool fileInfo;
};

const LayoutCase kLayouts[] = {
    {"wide-best-fit", 900, 600, kIdBestFit, 0, false, false},
    {"wide-best-fit-centred", 900, 600, kIdBestFit, 0, true, true},
    {"tall-best-fit-centred", 600, 900, kIdBestFit, 0, true, false},
    {"stretch", 700, 500, kIdStretch, 1, false, true},
    {"original-size-centred", 1200, 900, kIdOriginal, 2, true, true},
    {"original-size", 1200, 900, kIdOriginal, 2, false, false},
};

class PrintLayoutTest : public PrintTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PrintLayoutTest, PreviewAndPageShowThePictureWhereTheLayoutPutsIt) {
    const LayoutCase c = GetParam();
    HWND options = OpenOptions(std::string("print-") + c.name + ".bmp", c.w, c.h);
    ASSERT_NE(options, nullptr);
    // The dialog opens on "Original Size" with both boxes clear.
    EXPECT_EQ(SendMessageA(GetDlgItem(options, kIdOriginal), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(GetDlgItem(options, kIdCenter), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(GetDlgItem(options, kIdFileInfo), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(lumora_.MainWindow()));

    for (int id : {kIdBestFit, kIdStretch, kIdOriginal}) SetOption(options, id, id == c.styleId);
    SetOption(options, kIdCenter, c.center);
    SetOption(options, kIdFileInfo, c.fileInfo);

    // The preview: the page at one sixteenth, scaled into the box.
    {
        const long pw = printer_.horzRes >> 4, ph = printer_.vertRes >> 4;
        long w = c.w, h = c.h;
        if (c.style == 2) w >>= 4, h >>= 4;
        const RECT want = Expected(c.style, c.center, pw, ph, w, h);
        const RECT box = ClientRectOnScreen(GetDlgItem(options, kIdPreview));
        const int bw = box.right - box.left, bh = box.bottom - box.top;
        ASSERT_GT(bw, 20);
        Box red;
        // The dialog repaints on its own time: read until the picture's
        // outline holds still.
        WaitUntil([&] {
            Sleep(300);
            ScreenShot shot(box);
            Box now;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x) {
                    const COLORREF px = shot.At(x, y);
                    if (IsRed(GetRValue(px), GetGValue(px), GetBValue(px))) now.Add(x - box.left, y - box.top);
                }
            const bool same = !now.Empty() && now.left == red.left && now.right == red.right && now.top == red.top &&
                              now.bottom == red.bottom;
            red = now;
            return same;
        });
        ASSERT_FALSE(red.Empty()) << "the preview shows the picture";
        const double sx = double(bw) / pw, sy = double(bh) / ph;
        const double tol = 2 + std::max(sx, sy);
        EXPECT_NEAR(red.left, want.left * sx, tol) << c.name;
        EXPECT_NEAR(red.right, std::min<long>(want.right, pw) * sx, tol) << c.name;
        EXPECT_NEAR(red.top, want.top * sy, tol) << c.name;
        EXPECT_NEAR(red.bottom, std::min<long>(want.bottom, ph) * sy, tol) << c.name;
    }

    const std::set<std::string> before = PdfFiles();
    PressButton(options, kIdPrint);
    const std::string pdf = WaitForNewPdf(before, 60000);
    ASSERT_FALSE(pdf.empty()) << "a page arrives at the printer";
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(lumora_.MainWindow()) != FALSE; }));
    EXPECT_EQ(FindWindowA("#32770", "Printing..."), nullptr);

    const Page page = Render(pdf);
    DeleteFileA(pdf.c_str());
    ASSERT_GT(page.width, 0);
    const double sx = double(kRenderDpi) / printer_.dpiX, sy = double(kRenderDpi) / printer_.dpiY;
    EXPECT_NEAR(page.width, printer_.width * sx, 2) << "the PDF page is the printer's paper";

    RECT want = Expected(c.style, c.center, printer_.width, printer_.height, c.w, c.h);
    InflateRect(&want, -kInset, -kInset);
    Box red, dark;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            int r, g, b;
            page.At(x, y, r, g, b);
            if (IsRed(r, g, b)) red.Add(x, y);
            else if (IsDark(r, g, b)) dark.Add(x, y);
        }
    ASSERT_FALSE(red.Empty()) << "the picture is on the page";
    const double tol = 3;
    EXPECT_NEAR(red.left, std::max<long>(want.left, 0) * sx, tol) << c.name;
    EXPECT_NEAR(red.top, std::max<long>(want.top, 0) * sy, tol) << c.name;
    EXPECT_NEAR(red.right, std::min<long>(want.right, printer_.width) * sx, tol) << c.name;
    EXPECT_NEAR(red.bottom, std::min<long>(want.bottom, printer_.height) * sy, tol) << c.name;

    if (c.fileInfo) {
        // The path, in black, right under the picture and about the middle
        // of the paper.
        ASSERT_FALSE(dark.Empty()) << "the file information is printed";
        EXPECT_GE(dark.top, red.bottom - 2);
        EXPECT_LE(dark.top, red.bottom + 30 * sy);
        EXPECT_NEAR((dark.left + dark.right) / 2.0, page.width / 2.0, page.width / 8.0);
    } else {
        EXPECT_TRUE(dark.Empty()) << "nothing but the picture on the page";
    }

    EXPECT_TRUE(lumora_.Close());
    EXPECT_EQ(lumora_.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PrintLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST_F(PrintTest, CancelInTheOptionsDialogPrintsNothing) {
    HWND options = OpenOptions("print-cancel-options.bmp", 500, 500);
    ASSERT_NE(options, nullptr);
    const std::set<std::string> before = PdfFiles();
    PressButton(options, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(options); }));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(lumora_.MainWindow()) != FALSE; }));
    EXPECT_TRUE(WaitForNewPdf(before, 5000).empty()) << "no page reaches the printer";
    EXPECT_TRUE(lumora_.Close());
    EXPECT_EQ(lumora_.ExitCode(), 0u);
}

// Runs a shell command line and waits until it has finished.
bool RunShell(const std::string& command, DWORD timeoutMs = 30000) {
    const std::string dir = Env("LUMORA_PDF_DIR"), done = PdfFolder() + "\\lumora-shell.done";
    DeleteFileA(done.c_str());
    StartProgram("/bin/sh -c \"" + command + "; touch " + dir + "/lumora-shell.done\"");
    const bool finished =
        WaitUntil([&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs);
    DeleteFileA(done.c_str());
    return finished;
}

// The jobs the print server has seen on the PDF queue, finished or not; -1
// when it does not answer.
int SpoolerJobCount() {
    const std::string dir = Env("LUMORA_PDF_DIR"), list = PdfFolder() + "\\lumora-jobs.txt";
    if (!RunShell("lpstat -W all -o LumoraPDF > " + dir + "/lumora-jobs.txt && echo answered >> " + dir +
                  "/lumora-jobs.txt"))
        return -1;
    const std::string text = ReadFile(list);
    DeleteFileA(list.c_str());
    if (text.size() < 9 || text.compare(text.size() - 9, 9, "answered\n") != 0) return -1;
    return int(std::count(text.begin(), text.end(), '\n')) - 1;
}

// Holds Lumora's user-interface thread as its "Printing..." dialog opens,
// before the job is started, through a window hook of the tests' own (see
// tests/printhold). While it is held, the test can press Cancel without a
// race: the press is waiting when the printing system first asks whether to
// go on.
class PrintHold {
public:
    explicit PrintHold(HWND lumoraWindow) {
        held_ = CreateEventA(nullptr, TRUE, FALSE, "LumoraTestPrintHeld");
        release_ = CreateEventA(nullptr, TRUE, FALSE, "LumoraTestPrintRelease");
        dll_ = LoadLibraryA(WindowsPath(LUMORA_PRINT_HOLD).c_str());
        const auto proc =
            dll_ ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(dll_, "PrintHoldProc"))) : nullptr;
        if (proc)
            hook_ = SetWindowsHookExA(WH_CALLWNDPROC, proc, dll_, GetWindowThreadProcessId(lumoraWindow, nullptr));
    }
    ~PrintHold() {
        Release();
        if (hook_) UnhookWindowsHookEx(hook_);
        if (dll_) FreeLibrary(dll_);
        if (held_) CloseHandle(held_);
        if (release_) CloseHandle(release_);
    }
    PrintHold(const PrintHold&) = delete;
    PrintHold& operator=(const PrintHold&) = delete;

    bool Placed() const { return hook_ != nullptr && held_ != nullptr && release_ != nullptr; }
    bool WaitUntilHeld(DWORD timeoutMs) const { return WaitForSingleObject(held_, timeoutMs) == WAIT_OBJECT_0; }
    void Release() {
        if (release_) SetEvent(release_);
    }

private:
    HANDLE held_ = nullptr, release_ = nullptr;
    HMODULE dll_ = nullptr;
    HHOOK hook_ = nullptr;
};

// The main window takes commands again: the print command opens its setup
// dialog, which is closed again.
void ExpectUsableAfterPrinting(LumoraProcess& lumora) {
    HWND main = lumora.MainWindow();
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }, 30000))
        << "the main window takes input again";
    PostCommand(main, kCmdPrint);
    HWND setup = lumora.WaitForDialog("Print Setup");
    ASSERT_NE(setup, nullptr) << "the print command works again";
    PressButton(setup, IDCANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(setup); }));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
}

TEST_F(PrintTest, CancelWhilePrintingAbortsTheJob) {
    HWND options = OpenOptions("print-cancel-job.bmp", 1200, 1200);
    ASSERT_NE(options, nullptr);
    SetOption(options, kIdStretch, true);
    PrintHold hold(lumora_.MainWindow());
    ASSERT_TRUE(hold.Placed()) << "the hook is on Lumora's window thread";
    const std::set<std::string> before = PdfFiles();
    const int jobsBefore = SpoolerJobCount();
    ASSERT_GE(jobsBefore, 0) << "the print server answers";

    PressButton(options, kIdPrint);
    ASSERT_TRUE(hold.WaitUntilHeld(30000)) << "Lumora opens \"Printing...\"";
    // Found by its caption alone: the held thread answers no messages.
    HWND printing = FindWindowA("#32770", "Printing...");
    ASSERT_NE(printing, nullptr);
    PressButton(printing, IDCANCEL);
    hold.Release();

    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(printing); }, 30000)) << "\"Printing...\" closes";
    // Cancelling is not a fault: it closes quietly, with no error box.
    EXPECT_FALSE(WaitUntil([&] { return lumora_.WaitForDialog("", 0) != nullptr; }, 3000))
        << "a dialog opened: \"" << WindowText(lumora_.WaitForDialog("", 0)) << "\"";
    EXPECT_TRUE(WaitForNewPdf(before, 8000).empty()) << "the cancelled page does not come out";
    EXPECT_EQ(SpoolerJobCount(), jobsBefore) << "no job reaches the print server";
    ExpectUsableAfterPrinting(lumora_);
    EXPECT_TRUE(lumora_.Close());
    EXPECT_EQ(lumora_.ExitCode(), 0u);
}

// The error box Lumora shows while printing, answered with OK; its texts,
// or none when no box comes.
std::vector<std::string> AnswerErrorBox(LumoraProcess& lumora, const std::string& caption, DWORD timeoutMs = 30000) {
    HWND box = lumora.WaitForDialog(caption, timeoutMs);
    if (!box) return {};
    std::vector<std::string> texts = DialogTexts(box);
    PressButton(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); }, 5000);
    return texts;
}

// A print server whose queue refuses jobs: Lumora says the page was not
// printed, and nothing is left half done.
TEST_F(PrintTest, QueueThatRefusesJobsGivesAnError) {
    HWND options = OpenOptions("print-refused.bmp", 600, 400);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(RunShell("cupsreject -r 'test: refusing jobs' LumoraPDF"));
    const std::set<std::string> before = PdfFiles();
    PressButton(options, kIdPrint);
    const std::vector<std::string> texts = AnswerErrorBox(lumora_, "Lumora Error");
    RunShell("cupsaccept LumoraPDF");
    ASSERT_FALSE(texts.empty()) << "an error box says the page was not printed";
    EXPECT_EQ(texts.back(), "The page was not printed: the printer did not accept it.");
    EXPECT_EQ(lumora_.WaitForDialog("Printing...", 0), nullptr);
    EXPECT_TRUE(WaitForNewPdf(before, 5000).empty());
    EXPECT_EQ(WindowText(lumora_.MainWindow()).rfind("print-refused.bmp", 0), 0u) << "the picture is still open";
    ExpectUsableAfterPrinting(lumora_);
    EXPECT_TRUE(lumora_.Close());
    EXPECT_EQ(lumora_.ExitCode(), 0u);
}

// No printer to print on: no default printer is set and the print server
// has no queue (both taken away for the test and put back after it). The
// print command says so instead of doing nothing.
class PrintWithoutPrinterTest : public LumoraTest {
protected:
    static constexpr char kWindowsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

    void SetUp() override {
        LumoraTest::SetUp();
        ASSERT_FALSE(Env("LUMORA_PDF_DIR").empty()) << "the test run starts a print server";
        char name[512] = {};
        DWORD size = sizeof name;
        ASSERT_TRUE(GetDefaultPrinterA(name, &size)) << "the PDF queue is the default before the test";
        defaultPrinter_ = name;
        ASSERT_TRUE(RunShell("lpadmin -x LumoraPDF"));
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kWindowsKey, "Device");
        size = sizeof name;
        ASSERT_FALSE(GetDefaultPrinterA(name, &size)) << "no default printer is left";
    }
    void TearDown() override {
        // As the test run sets it up: the PDF queue, the default.
        RunShell(
            "lpadmin -p LumoraPDF -v cups-pdf:/ -E -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null && "
            "lpadmin -d LumoraPDF 2>/dev/null");
        if (!defaultPrinter_.empty()) SetDefaultPrinterA(defaultPrinter_.c_str());
        LumoraTest::TearDown();
    }

    std::string defaultPrinter_;
};

TEST_F(PrintWithoutPrinterTest, PrintCommandSaysThereIsNoPrinter) {
    const std::string picture = MakeFile("print-no-printer.bmp", BmpBytes(300, 200, Red));
    LumoraProcess lumora;
    ASSERT_TRUE(lumora.Start("\"" + picture + "\""));
    HWND main = lumora.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    PostCommand(main, kCmdPrint);
    const std::vector<std::string> texts = AnswerErrorBox(lumora, "Lumora Error", 20000);
    ASSERT_FALSE(texts.empty()) << "an error box says there is no printer (open: \""
                                << WindowText(lumora.WaitForDialog("", 0)) << "\")";
    EXPECT_EQ(texts.back(), "No printer is available. Install a printer, or make one the default, and try again.");
    EXPECT_EQ(lumora.WaitForDialog("", 0), nullptr) << "no print setup, no options: nothing to print on";
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
    EXPECT_EQ(WindowText(main).rfind("print-no-printer.bmp", 0), 0u) << "the picture is still open";
    EXPECT_TRUE(lumora.Close());
    EXPECT_EQ(lumora.ExitCode(), 0u);
}

}  // namespace
