// "Open....", "Close", "Save" and "Save As...." through the system's real
// common dialogs, driven from a watcher thread while the command runs; the
// open dialog's preview panel; the second start's hand-over.
#include "support/ShellTestSupport.h"

#include "effects/EffectTable.h"

#include <commctrl.h>
#include <cderr.h>
#include <commdlg.h>

#include "app/Startup.h"
#include "document/DocumentCommands.h"
#include "document/FileDialogs.h"
#include "image/core/PixelBlockBudget.h"

using namespace shelltest;

namespace {

// Lumora.exe's resources (the preview panel's template), loaded as data:
// this test program has none of its own. Null when the program is not built
// next to the tests.
HMODULE ProgramResources() {
    static HMODULE module = [] {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string path = self;
        path = path.substr(0, path.rfind('\\'));  // ...\tests
        path = path.substr(0, path.rfind('\\')) + "\\src\\Lumora.exe";
        return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }();
    return module;
}

struct ChildSearch {
    int id;
    const char* cls;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<ChildSearch*>(param);
    if (s->cls) {
        char cls[64] = {};
        GetClassNameA(wnd, cls, sizeof cls);
        if (_stricmp(cls, s->cls) != 0) return TRUE;
    } else if (GetDlgCtrlID(wnd) != s->id) {
        return TRUE;
    }
    s->found = wnd;
    return FALSE;
}

// A descendant of `parent` with the given control id (or window class).
HWND FindDescendant(HWND parent, int id, const char* cls = nullptr) {
    ChildSearch search{id, cls, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Types `name` into a file dialog's name field and presses its OK button.
// The explorer-style dialog has the field as the combo box cmb13 or as the
// edit edt1.
void ChooseFile(HWND dialog, const std::string& name) {
    HWND field = GetDlgItem(dialog, 0x47c);
    if (!field) field = GetDlgItem(dialog, 0x480);
    ASSERT_NE(field, nullptr);
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    Press(dialog, IDOK);
}

// The file dialog of this process (the first visible dialog that has a file
// name field).
HWND WaitForFileDialog() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 15000) {
        HWND d = FindOwnDialog(nullptr);
        if (d && (GetDlgItem(d, 0x47c) || GetDlgItem(d, 0x480))) return d;
        Sleep(30);
    }
    return nullptr;
}

// Answers the file dialog with `name`; when a confirmation box follows (an
// existing file in the save dialog), answers it with `confirm`.
DialogWatcher AnswerFileDialog(const std::string& name, int confirm = IDYES) {
    return DialogWatcher([name, confirm] {
        HWND dialog = WaitForFileDialog();
        if (!dialog) return;
        ChooseFile(dialog, name);
        // A question owned by the file dialog, if one comes.
        const DWORD start = GetTickCount();
        while (IsWindow(dialog) && GetTickCount() - start < 3000) {
            HWND box = FindOwnDialog(nullptr);
            if (box && box != dialog && GetWindow(box, GW_OWNER) == dialog) {
                Press(box, confirm);
                break;
            }
            Sleep(30);
        }
    });
}

}  // namespace

TEST(FileDialogs, ErrorTextsByCode) {
    struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {1,
         "The lStructSize member of the initialization structure for the corresponding common dialog box is "
         "invalid. (CDERR_STRUCTSIZE)"},
        {2,
         "The common dialog box function failed during initialization. This error often occurs when sufficient "
         "memory is not available. (CDERR_INITIALIZATION)"},
        {5, "The common dialog box function failed to load a specified string. (CDERR_LOADSTRFAILURE)"},
        {6, "The common dialog box function failed to find a specified resource. (CDERR_FINDRESFAILURE)"},
        {7, "The common dialog box function failed to load a specified resource. (CDERR_LOADRESFAILURE)"},
        {8, "The common dialog box function failed to lock a specified resource. (CDERR_LOCKRESFAILURE)"},
        {9,
         "The common dialog box function was unable to allocate memory for internal structures. "
         "(CDERR_MEMALLOCFAILURE)"},
        {10,
         "The common dialog box function was unable to lock the memory associated with a handle. "
         "(CDERR_MEMLOCKFAILURE)"},
        {0xFFFF, "Error creating dialog box. (CDERR_DIALOGFAILURE)"},
        {3, "Common dialog caused an interal system error and could not be tracked."},
        {0x3002, "Common dialog caused an interal system error and could not be tracked."},
    };
    for (const auto& c : cases) EXPECT_STREQ(lumora::CommonDialogErrorText(c.code), c.text) << c.code;
}

TEST(FileDialogs, PreviewKeepsTheProportions) {
    struct {
        LONG W, H, w, h;
        RECT r;
    } cases[] = {
        {200, 100, 400, 100, {0, 25, 200, 75}},   // wider: full width
        {200, 100, 100, 100, {50, 0, 150, 100}},  // taller: full height
        {200, 100, 50, 25, {0, 0, 200, 100}},     // same ratio: whole box
        {211, 109, 3000, 1, {0, 54, 211, 54}},    // a line
    };
    for (const auto& c : cases) {
        const RECT r = lumora::PreviewFit(c.W, c.H, c.w, c.h);
        EXPECT_EQ(r.left, c.r.left) << c.w << "x" << c.h;
        EXPECT_EQ(r.top, c.r.top);
        EXPECT_EQ(r.right, c.r.right);
        EXPECT_EQ(r.bottom, c.r.bottom);
    }
}

class DocumentCommands : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        folder_ = ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The open dialog needs the preview template from the program's
    // resources.
    bool UseProgramResources() {
        if (!ProgramResources()) return false;
        App().moduleInstance = reinterpret_cast<HINSTANCE>(ProgramResources());
        return true;
    }
    std::string folder_;
};

TEST_F(DocumentCommands, OpenLoadsTheChosenFile) {
    ASSERT_TRUE(UseProgramResources()) << "Lumora.exe is not built next to the tests";
    AppState& app = App();
    const Image picture = TaggedImage(45, 30, 8, 7);
    const std::string path = SaveBmp(picture, folder_ + "\\chosen one.bmp");
    app.startupPictureShown = true;
    lumora::PushUndo();
    {
        DialogWatcher watcher = AnswerFileDialog(path);
        Command(10005);
    }
    EXPECT_EQ(std::string(app.documentPath), path);
    EXPECT_STREQ(app.documentTitle, "chosen one.bmp");
    EXPECT_TRUE(SamePixels(app.currentImage, picture));
    EXPECT_FALSE(app.startupPictureShown);
    EXPECT_EQ(app.history.position, 0);
    EXPECT_EQ(ShownTitle(), "chosen one.bmp (45 x 30 - 8 Bpp) - Lumora");
}

TEST_F(DocumentCommands, OpenStartsInTheDefaultFolderWhenAsked) {
    ASSERT_TRUE(UseProgramResources()) << "Lumora.exe is not built next to the tests";
    AppState& app = App();
    SaveBmp(TaggedImage(12, 8, 24, 1), folder_ + "\\relative.bmp");
    std::strcpy(app.settings.defaultLoadSavePath, (folder_ + "\\").c_str());
    app.settings.useDefaultLoadSavePath = 1;
    {
        // A bare name is taken in the folder the dialog starts in.
        DialogWatcher watcher = AnswerFileDialog("relative.bmp");
        Command(10005);
    }
    EXPECT_EQ(std::string(app.documentPath), folder_ + "\\relative.bmp");
    EXPECT_EQ(app.currentImage.GetWidth(), 12u);
}

TEST_F(DocumentCommands, OpenOfAFileThatDoesNotDecodeFallsBackToTheStartupPicture) {
    ASSERT_TRUE(UseProgramResources()) << "Lumora.exe is not built next to the tests";
    AppState& app = App();
    std::string huge(54, '\0');
    huge[0] = 'B';
    huge[1] = 'M';
    const uint32_t fields[] = {40, 30000, 30000};
    std::memcpy(&huge[14], fields, sizeof fields);
    huge[26] = 1;
    huge[28] = 24;
    // A whole 2000 x 2000 picture: it opens, unless memory is short.
    const std::string large = ReadBytes(SaveBmp(Image(2000, 2000, 24), folder_ + "\\large.bmp"));
    struct {
        const char* name;
        std::string bytes;
        size_t memoryCeiling;  // 0: no ceiling
    } cases[] = {
        {"damaged.bmp", std::string(500, '\x7e'), 0},
        {"truncated.bmp", ReadBytes(SaveBmp(TaggedImage(50, 50, 24, 1), folder_ + "\\whole.bmp")).substr(0, 400), 0},
        // More than the address space holds.
        {"too large.bmp", huge + std::string(100, '\0'), 0},
        {"too large.bmp", huge + std::string(100, '\0'), 8u << 20},
        // More than the memory left (room for the start-up picture only).
        {"large.bmp", large, 8u << 20},
        {"picture.txt", ReadBytes(folder_ + "\\whole.bmp"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.memoryCeiling ? " with memory short" : ""));
        const std::string path = folder_ + "\\" + c.name;
        WriteBytes(path, c.bytes);
        // A document with an undo step before.
        OpenDocument(folder_ + "\\whole.bmp");
        lumora::ClearHistory();
        lumora::PushUndo();
        SetPixelBlockBudget(c.memoryCeiling);
        DialogAnswer answer;
        {
            DialogWatcher files = AnswerFileDialog(path);
            DialogWatcher box = AnswerDialog("Lumora Error", IDOK, &answer);
            Command(10005);
        }
        SetPixelBlockBudget(0);
        ASSERT_TRUE(answer.seen);
        EXPECT_TRUE(HasText(answer.texts, "Error Loading Picture"));
        EXPECT_EQ(answer.owner, nullptr);
        EXPECT_TRUE(app.startupPictureShown);
        EXPECT_EQ(app.currentImage.GetWidth(), 360u) << "the start-up picture";
        EXPECT_EQ(app.currentImage.GetHeight(), 244u);
        EXPECT_STREQ(app.documentPath, "");
        EXPECT_STREQ(app.documentTitle, "");
        EXPECT_EQ(app.history.position, 1) << "the history is left as it was";
        EXPECT_EQ(ShownTitle(), "Lumora");
    }
    // Without the ceiling the large picture opens.
    {
        DialogWatcher files = AnswerFileDialog(folder_ + "\\large.bmp");
        Command(10005);
    }
    EXPECT_FALSE(app.startupPictureShown);
    EXPECT_EQ(app.currentImage.GetWidth(), 2000u);
}

TEST_F(DocumentCommands, CancelledOpenChangesNothing) {
    ASSERT_TRUE(UseProgramResources()) << "Lumora.exe is not built next to the tests";
    AppState& app = App();
    OpenDocument(SaveBmp(TaggedImage(14, 9, 24, 2), folder_ + "\\stay.bmp"));
    {
        DialogWatcher watcher([] {
            if (HWND d = WaitForFileDialog()) Press(d, IDCANCEL);
        });
        Command(10005);
    }
    EXPECT_STREQ(app.documentTitle, "stay.bmp");
    EXPECT_EQ(app.currentImage.GetWidth(), 14u);
}

TEST_F(DocumentCommands, AFailingDialogReportsItsErrorCode) {
    // A module without the preview template (a system library): the open
    // dialog cannot be made, and its extended error is shown.
    AppState& app = App();
    app.moduleInstance = GetModuleHandleA("kernel32.dll");
    char path[260] = {}, title[260] = {};
    DialogAnswer answer;
    std::string caption;
    bool chosen = true;
    {
        // Wine still shows the dialog, without the panel, and reports the
        // error when it is closed; Windows reports it at once. Either way
        // the error box comes; a file dialog on the way is cancelled.
        DialogWatcher watcher([&] {
            const DWORD start = GetTickCount();
            while (GetTickCount() - start < 15000) {
                HWND d = FindOwnDialog(nullptr);
                if (d && (GetDlgItem(d, 0x47c) || GetDlgItem(d, 0x480))) {
                    Press(d, IDCANCEL);
                    while (IsWindow(d)) Sleep(20);
                    continue;
                }
                if (d) {
                    char text[256] = {};
                    GetWindowTextA(d, text, sizeof text);
                    caption = text;
                    answer.seen = true;
                    answer.texts = StaticTexts(d);
                    answer.owner = GetWindow(d, GW_OWNER);
                    Press(d, IDOK);
                    return;
                }
                Sleep(30);
            }
        });
        chosen = lumora::RunFileDialog(app.mainWindow, app.moduleInstance, path, title, 0, "jpg", true);
    }
    EXPECT_FALSE(chosen);
    ASSERT_TRUE(answer.seen);
    EXPECT_EQ(caption, "Lumora Error: Open File Dialog");
    EXPECT_TRUE(HasText(answer.texts, lumora::CommonDialogErrorText(CDERR_FINDRESFAILURE)));
    EXPECT_EQ(answer.owner, app.mainWindow);
}

TEST_F(DocumentCommands, PreviewShowsTheSelectedFile) {
    ASSERT_TRUE(UseProgramResources()) << "Lumora.exe is not built next to the tests";
    SaveBmp(TaggedImage(64, 48, 8, 3), folder_ + "\\eight.bmp");
    SaveBmp(TaggedImage(40, 90, 24, 4), folder_ + "\\true.bmp");
    WriteBytes(folder_ + "\\broken.bmp", "nothing here");
    CreateDirectoryA((folder_ + "\\a folder.bmp").c_str(), nullptr);
    AppState& app = App();
    std::strcpy(app.settings.defaultLoadSavePath, (folder_ + "\\").c_str());
    app.settings.useDefaultLoadSavePath = 1;

    struct Seen {
        std::string width, height, depth, kind;
        bool previewValid = false;
        RECT rect = {};
    };
    std::vector<Seen> seen;
    bool closedWithPreview = true;
    DialogWatcher watcher([&] {
        HWND dialog = WaitForFileDialog();
        if (!dialog) return;
        HWND list = nullptr;
        HWND panel = nullptr;
        const DWORD start = GetTickCount();
        while ((!list || !panel) && GetTickCount() - start < 10000) {
            list = FindDescendant(dialog, 0, "SysListView32");
            HWND width = FindDescendant(dialog, 1013);
            panel = width ? GetParent(width) : nullptr;
            Sleep(50);
        }
        if (!list || !panel) {
            Press(dialog, IDCANCEL);
            return;
        }
        for (const char* name : {"eight.bmp", "true.bmp", "broken.bmp", "a folder.bmp"}) {
            LVFINDINFOA find = {};
            find.flags = LVFI_STRING;
            find.psz = name;
            int item = int(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
            if (item < 0) {  // shown without its extension
                std::string bare = name;
                bare = bare.substr(0, bare.rfind('.'));
                find.psz = bare.c_str();
                item = int(SendMessageA(list, LVM_FINDITEMA, WPARAM(-1), reinterpret_cast<LPARAM>(&find)));
            }
            // The dialog reports the folder it shows plus the typed name;
            // with the name field empty, the folder itself.
            if (std::strcmp(name, "a folder.bmp") == 0) {
                HWND field = GetDlgItem(dialog, 0x47c);
                if (!field) field = GetDlgItem(dialog, 0x480);
                SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
            }
            LVITEMA state = {};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = 0;
            SendMessageA(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&state));
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(list, LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&state));
            Sleep(300);
            Seen s;
            char text[64];
            GetDlgItemTextA(panel, 1013, text, sizeof text);
            s.width = text;
            GetDlgItemTextA(panel, 1014, text, sizeof text);
            s.height = text;
            GetDlgItemTextA(panel, 1015, text, sizeof text);
            s.depth = text;
            GetDlgItemTextA(panel, 1016, text, sizeof text);
            s.kind = text;
            s.previewValid = lumora::PreviewImage().IsValid();
            s.rect = lumora::PreviewRect();
            seen.push_back(s);
        }
        Press(dialog, IDCANCEL);
    });
    char path[260] = {}, title[260] = {};
    const bool chosen = lumora::RunFileDialog(app.mainWindow, app.moduleInstance, path, title,
                                              OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, "jpg", true);
    watcher.Join();
    closedWithPreview = lumora::PreviewImage().IsValid();
    EXPECT_FALSE(chosen);
    ASSERT_EQ(seen.size(), 4u) << "the dialog's list or preview panel was not found";
    EXPECT_EQ(seen[0].width, "64");
    EXPECT_EQ(seen[0].height, "48");
    EXPECT_EQ(seen[0].depth, "8");
    EXPECT_EQ(seen[0].kind, "Palette");
    EXPECT_TRUE(seen[0].previewValid);
    EXPECT_EQ(seen[1].width, "40");
    EXPECT_EQ(seen[1].height, "90");
    EXPECT_EQ(seen[1].depth, "24");
    EXPECT_EQ(seen[1].kind, "RGB");
    // A tall picture in the 141 x 67 box takes its full height, centred.
    EXPECT_EQ(seen[1].rect.top, 0);
    EXPECT_GT(seen[1].rect.left, 0);
    // A file that does not decode keeps the last preview and its figures.
    EXPECT_EQ(seen[2].width, "40");
    EXPECT_EQ(seen[2].kind, "RGB");
    EXPECT_TRUE(seen[2].previewValid);
    // A folder empties the preview.
    EXPECT_FALSE(seen[3].previewValid);
    // Closing the dialog empties it too.
    EXPECT_FALSE(closedWithPreview);
}

TEST_F(DocumentCommands, SaveAsWritesTheFormatOfTheExtension) {
    AppState& app = App();
    const Image picture = TaggedImage(33, 22, 24, 5);
    OpenDocument(SaveBmp(picture, folder_ + "\\original.bmp"));
    lumora::PushUndo();
    {
        // The extension is stored in lower case.
        DialogWatcher watcher = AnswerFileDialog(folder_ + "\\Copy.BMP");
        Command(10008);
    }
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder_ + "\\copy.bmp").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_STREQ(found.cFileName, "Copy.bmp");
    EXPECT_STREQ(app.documentTitle, "Copy.bmp");
    EXPECT_EQ(std::string(app.documentPath), folder_ + "\\Copy.bmp");
    Image written;
    ASSERT_TRUE(written.Load((folder_ + "\\Copy.bmp").c_str(), 1));
    EXPECT_TRUE(SamePixels(written, picture));
    // What is shown is the file as written; the history is kept.
    EXPECT_TRUE(SamePixels(app.currentImage, picture));
    EXPECT_EQ(app.history.position, 1);
    EXPECT_EQ(ShownTitle(), "Copy.bmp (33 x 22 - 24 Bpp) - Lumora");
}

TEST_F(DocumentCommands, SaveAsWithABareNameUsesTheJpegDefault) {
    AppState& app = App();
    OpenDocument(SaveBmp(TaggedImage(33, 22, 24, 5), folder_ + "\\original.bmp"));
    app.settings.jpegSaveQuality = 0x150;  // only the low byte counts: 80
    {
        DialogWatcher watcher = AnswerFileDialog(folder_ + "\\bare");
        Command(10008);
    }
    EXPECT_STREQ(app.documentTitle, "bare.jpg");
    ASSERT_TRUE(FileExists(folder_ + "\\bare.jpg"));
    EXPECT_EQ(app.currentImage.GetBpp(), 24);
    EXPECT_EQ(app.currentImage.GetType(), 3u);
}

// A picture of a few colours that an 8-bit palette holds exactly.
Image FewColours(DWORD w, DWORD h) {
    Image img(w, h, 24);
    const COLORREF colours[] = {RGB(200, 40, 10), RGB(20, 180, 60), RGB(30, 60, 220), RGB(250, 250, 250), RGB(0, 0, 0)};
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) img.SetPixelColor(LONG(x), LONG(y), colours[(x / 3 + y * 2) % 5]);
    return img;
}

TEST_F(DocumentCommands, SaveAsGifWritesTheReducedPictureAndShowsIt) {
    AppState& app = App();
    const Image picture = FewColours(41, 27);
    OpenDocument(SaveBmp(picture, folder_ + "\\colours.bmp"));
    lumora::PushUndo();
    const std::string target = folder_ + "\\colours.gif";
    WriteBytes(target, "an older file by that name");
    {
        DialogWatcher watcher = AnswerFileDialog(target, IDYES);
        Command(10008);
    }
    // The file is a whole GIF of the same picture in 8 bits.
    Image gif;
    ASSERT_TRUE(gif.Load(target.c_str(), 2)) << gif.GetLastError();
    EXPECT_EQ(gif.GetType(), 2u);
    ASSERT_EQ(gif.GetBpp(), 8);
    ASSERT_EQ(gif.GetWidth(), 41u);
    ASSERT_EQ(gif.GetHeight(), 27u);
    for (LONG y = 0; y < 27; ++y)
        for (LONG x = 0; x < 41; ++x) {
            const RGBQUAD a = gif.GetPixelColor(x, y), b = picture.GetPixelColor(x, y);
            ASSERT_EQ(RGB(a.rgbRed, a.rgbGreen, a.rgbBlue), RGB(b.rgbRed, b.rgbGreen, b.rgbBlue)) << x << "," << y;
        }
    // What is shown is the file as written, under its name; the history is
    // kept.
    EXPECT_TRUE(SamePixels(app.currentImage, gif));
    EXPECT_STREQ(app.documentTitle, "colours.gif");
    EXPECT_EQ(app.history.position, 1);
    EXPECT_EQ(ShownTitle(), "colours.gif (41 x 27 - 8 Bpp) - Lumora");
}

TEST_F(DocumentCommands, FailedSaveAsKeepsThePictureTheHistoryAndTheDocument) {
    AppState& app = App();
    struct {
        const char* name;  // the chosen file, made read-only when it exists
        WORD bpp;
        bool exists;
        const char* reason;  // part of the message
    } cases[] = {
        // Converted for the format first, then refused by the file system.
        {"locked.jpg", 8, true, nullptr},
        {"locked.gif", 24, true, nullptr},
        {"locked.png", 24, true, nullptr},
        // A name that asks for no format Lumora writes.
        {"notes.txt", 24, false, ".bmp, .jpg, .jpeg, .png or .gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = SaveBmp(TaggedImage(30, 20, c.bpp, 4), folder_ + "\\original.bmp");
        OpenDocument(original);
        lumora::ClearHistory();
        lumora::PushUndo();
        app.currentImage.SetPixelColor(1, 1, RGB(1, 2, 3));  // the unsaved edit
        const Image edited = app.currentImage;
        const Image undoStep = app.history.slots[0];
        const std::string target = folder_ + "\\" + c.name;
        std::string before;
        if (c.exists) {
            before = ReadBytes(SaveBmp(TaggedImage(5, 5, 24, 1), target));
            SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        DialogAnswer answer;
        {
            DialogWatcher error = AnswerDialog("Lumora Error", IDOK, &answer);
            DialogWatcher watcher = AnswerFileDialog(target, IDYES);
            Command(10008);
        }
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(answer.seen) << "the failure was not reported";
        std::string message;
        for (const std::string& t : answer.texts)
            if (t.find("could not be saved") != std::string::npos) message = t;
        EXPECT_EQ(message.rfind("The picture could not be saved to " + target + ".\n", 0), 0u) << message;
        if (c.reason) {
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
        // Nothing was lost: the edited picture with its depth, the undo step,
        // the document, and the file that was there.
        EXPECT_TRUE(SamePixels(app.currentImage, edited));
        EXPECT_EQ(app.currentImage.GetBpp(), c.bpp);
        ASSERT_EQ(app.history.position, 1);
        EXPECT_TRUE(SamePixels(app.history.slots[0], undoStep));
        EXPECT_EQ(std::string(app.documentPath), original);
        EXPECT_STREQ(app.documentTitle, "original.bmp");
        EXPECT_FALSE(app.startupPictureShown);
        if (c.exists) EXPECT_EQ(ReadBytes(target), before);
        else EXPECT_FALSE(FileExists(target));
        // Undo still steps back to the picture before the edit.
        Command(10300);
        EXPECT_TRUE(SamePixels(app.currentImage, undoStep));
    }
}

TEST_F(DocumentCommands, GifBytesReachTheFileOnlyWhenTheEncodingSucceeded) {
    const std::string target = folder_ + "\\target.gif";
    WriteBytes(target, "previous content");
    Image nothing;
    EXPECT_FALSE(lumora::WriteGifFile(nothing, target.c_str()));
    EXPECT_EQ(ReadBytes(target), "previous content");

    Image palette = TaggedImage(16, 16, 8, 2);
    BYTE* expected = nullptr;
    LONG size = 0;
    ASSERT_TRUE(palette.Encode(expected, size, 2)) << palette.GetLastError();
    const std::string bytes(reinterpret_cast<const char*>(expected), size_t(size));
    std::free(expected);
    ASSERT_TRUE(lumora::WriteGifFile(palette, target.c_str()));
    EXPECT_EQ(ReadBytes(target), bytes);
}

TEST_F(DocumentCommands, SaveWritesBackInTheFormatItWasReadFrom) {
    AppState& app = App();
    const std::string path = SaveBmp(TaggedImage(20, 10, 24, 1), folder_ + "\\edit me.bmp");
    OpenDocument(path);
    EXPECT_EQ(app.currentImage.GetType(), 1u);
    app.currentImage.SetPixelColor(3, 4, RGB(1, 2, 3));
    Command(10007);
    Image back;
    ASSERT_TRUE(back.Load(path.c_str(), 1));
    EXPECT_TRUE(SamePixels(back, app.currentImage));

    // A file that may not be written keeps its content, and the user is
    // told that the change was not kept.
    const std::string before = ReadBytes(path);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    app.currentImage.SetPixelColor(5, 5, RGB(9, 9, 9));
    {
        DialogAnswer answer;
        DialogWatcher watcher = AnswerDialog("Lumora Error", IDOK, &answer);
        Command(10007);
        watcher.Join();
        EXPECT_TRUE(answer.seen);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(path), before);

    // An effect that builds a new picture leaves it without a format of its
    // own: it is written in the format the name asks for.
    lumora::SaturationMap(app.currentImage);
    ASSERT_EQ(app.currentImage.GetType(), 0u);
    Command(10007);
    ASSERT_TRUE(back.Load(path.c_str(), 1));
    EXPECT_TRUE(SamePixels(back, app.currentImage));
    const std::string saved = ReadBytes(path);

    // No document, no save: the start-up picture.
    app.startupPictureShown = true;
    Command(10007);
    EXPECT_EQ(ReadBytes(path), saved);
}

TEST_F(DocumentCommands, CloseBringsBackTheStartupPicture) {
    AppState& app = App();
    OpenDocument(SaveBmp(TaggedImage(20, 10, 24, 1), folder_ + "\\c.bmp"));
    lumora::PushUndo();
    Command(10006);
    EXPECT_TRUE(app.startupPictureShown);
    EXPECT_STREQ(app.documentPath, "");
    EXPECT_STREQ(app.documentTitle, "");
    EXPECT_EQ(app.history.position, 0);
    // Without a document, "Close", "Save" and "Save As...." do nothing.
    Command(10006);
    Command(10008);
    EXPECT_TRUE(app.startupPictureShown);
}

TEST_F(DocumentCommands, SecondStartHandsOverItsFile) {
    AppState& app = App();
    OpenDocument(SaveBmp(TaggedImage(20, 10, 24, 1), folder_ + "\\first.bmp"));
    lumora::PushUndo();
    const std::string second = SaveBmp(TaggedImage(27, 13, 8, 2), folder_ + "\\second.bmp");
    BYTE block[lumora::kHandOverBlockSize];
    lumora::BuildHandOverBlock("second.bmp", second.c_str(), block);
    COPYDATASTRUCT data = {0, sizeof block, block};
    SendMessageA(app.mainWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(app.currentImage.GetWidth(), 27u);
    EXPECT_EQ(app.history.position, 0);
    EXPECT_EQ(ShownTitle(), "second.bmp (27 x 13 - 8 Bpp) - Lumora");

    // A file that does not decode: no picture, the history kept.
    lumora::PushUndo();
    const std::string broken = folder_ + "\\broken.bmp";
    WriteBytes(broken, "broken");
    lumora::BuildHandOverBlock("broken.bmp", broken.c_str(), block);
    SendMessageA(app.mainWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_FALSE(lumora::ImageExists(app));
    EXPECT_EQ(app.history.position, 1);
}

TEST_F(DocumentCommands, FolderBrowserAnswersAFolderEndingInABackslash) {
    AppState& app = App();
    // Cancelled: false.
    std::vector<std::string> texts;
    char path[260] = "unchanged";
    bool chosen = true;
    {
        DialogWatcher watcher([&] {
            HWND d = WaitForOwnDialog(nullptr);
            if (!d) return;
            Sleep(300);
            texts = StaticTexts(d);
            Press(d, IDCANCEL);
        });
        chosen = lumora::BrowseForFolder(app.mainWindow, path);
    }
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(HasText(texts, "Please Select Image Directory"));

    // Accepted with a folder selected in the tree: its path, with a
    // backslash added.
    {
        DialogWatcher watcher([&] {
            HWND d = WaitForOwnDialog(nullptr);
            if (!d) return;
            Sleep(300);
            // A few levels down from the root: a folder below a drive, whose
            // path does not end in a backslash of its own.
            if (HWND tree = FindDescendant(d, 0, "SysTreeView32")) {
                HTREEITEM item = TreeView_GetRoot(tree);
                for (int level = 0; level < 3 && item; ++level) {
                    TreeView_SelectItem(tree, item);
                    TreeView_Expand(tree, item, TVE_EXPAND);
                    Sleep(300);
                    HTREEITEM child = TreeView_GetChild(tree, item);
                    if (!child) break;
                    item = child;
                }
                TreeView_SelectItem(tree, item);
                Sleep(300);
            }
            Press(d, IDOK);
            Sleep(500);
            if (IsWindow(d)) Press(d, IDCANCEL);  // nothing usable was selected
        });
        chosen = lumora::BrowseForFolder(app.mainWindow, path);
    }
    ASSERT_TRUE(chosen);
    {
        const size_t n = std::strlen(path);
        ASSERT_GT(n, 3u) << path;
        EXPECT_EQ(path[n - 1], '\\') << path;
        EXPECT_NE(path[n - 2], '\\') << path;
        const DWORD attributes = GetFileAttributesA(path);
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << path;
    }
}
