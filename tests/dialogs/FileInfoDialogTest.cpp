// "Lumora File Information": the text for a file whose times the test sets,
// the picture's facts, the attributes ticked and set exactly, and a file
// that vanished while the program showed it.
#include "DialogTestSupport.h"

#include "dialogs/FileInfoDialog.h"
#include "resources/resource.h"

using namespace dialogtest;

namespace {

class FileInfoDialog : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        folder_ = ScratchFolder("file info");
    }

    static HWND OpenInfo() { return Open(kFileInfoCommand, "Lumora File Information"); }

    // Gives the file the local time 03/02/2004 09:05 as its last-write (and,
    // where the file system keeps it, creation) time.
    static void SetTimes(const std::string& path) {
        SYSTEMTIME local = {};
        local.wYear = 2004;
        local.wMonth = 2;
        local.wDay = 3;
        local.wHour = 9;
        local.wMinute = 5;
        FILETIME localFile, utc;
        ASSERT_TRUE(SystemTimeToFileTime(&local, &localFile));
        ASSERT_TRUE(LocalFileTimeToFileTime(&localFile, &utc));
        HANDLE file =
            CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(file, &utc, nullptr, &utc));
        CloseHandle(file);
    }

    // The creation time the system reports, as the dialog writes dates.
    static std::string CreationAsShown(const std::string& path) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
        FILETIME local;
        SYSTEMTIME t;
        FileTimeToLocalFileTime(&data.ftCreationTime, &local);
        FileTimeToSystemTime(&local, &t);
        char text[40];
        std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute);
        return text;
    }

    std::string folder_;
};

}  // namespace

TEST_F(FileInfoDialog, ShowsTheFileAndThePicture) {
    struct Case {
        const char* name;
        Image picture;
        const char* colorType;
    } cases[] = {
        {"true colour.bmp", TaggedImage(1000, 1000, 24, 3), "Image Color Type: RGB"},
        {"palette.bmp", TaggedImage(37, 21, 8, 5), "Image Color Type: Palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SaveBmp(c.picture, folder_ + "\\" + c.name);
        SetTimes(path);
        Show(c.picture, path.c_str());
        HWND dialog = OpenInfo();
        ASSERT_NE(dialog, nullptr);
        const DWORD fileSize = DWORD(ReadBytes(path).size());
        char expected[1024];
        std::snprintf(expected, sizeof expected,
                      "File Name: %s\nFile Created On: %s\nFile Last Modified On: 03/02/2004  09:05\n"
                      "File Size: %ukb\n\nImage Width: %u\nImage Height: %u\nImage Size in Memory: %ukb\n"
                      "Image Color Debth: %u\n%s",
                      c.name, CreationAsShown(path).c_str(), unsigned(fileSize / 1024), unsigned(c.picture.GetWidth()),
                      unsigned(c.picture.GetHeight()), unsigned(c.picture.GetSize() / 1024),
                      unsigned(c.picture.GetBpp()), c.colorType);
        EXPECT_EQ(ControlText(dialog, IDC_FILE_INFO_TEXT), expected);
        PressNow(dialog, IDCANCEL);
    }
    // A thousand by a thousand at 24 bits: (3 000 000 + 40) / 1024.
    EXPECT_EQ(TaggedImage(1000, 1000, 24, 1).GetSize() / 1024, 2929u);
}

TEST(FileInfoText, DatesDayFirstAndColourTypes) {
    lumora::FileFacts facts;
    facts.opened = true;
    facts.size = 5000;
    facts.created = SYSTEMTIME{2004, 2, 0, 3, 9, 5, 0, 0};
    facts.modified = SYSTEMTIME{2021, 11, 0, 28, 23, 59, 0, 0};
    Image alpha(10, 4, 24);
    alpha.AlphaCreate();
    EXPECT_EQ(lumora::FileInfoText("a.png", facts, alpha),
              "File Name: a.png\nFile Created On: 03/02/2004  09:05\nFile Last Modified On: 28/11/2021  23:59\n"
              "File Size: 4kb\n\nImage Width: 10\nImage Height: 4\nImage Size in Memory: 0kb\n"
              "Image Color Debth: 24\nImage Color Type: Alpha");
}

TEST_F(FileInfoDialog, TicksTheAttributesTheFileHas) {
    struct Case {
        DWORD attributes;
        bool hidden, readOnly;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, false, false},
        {FILE_ATTRIBUTE_HIDDEN, true, false},
        {FILE_ATTRIBUTE_READONLY, false, true},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, true, true},
    };
    const std::string path = SaveBmp(TaggedImage(8, 8, 24, 1), folder_ + "\\ticks.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
        Show(TaggedImage(8, 8, 24, 1), path.c_str());
        HWND dialog = OpenInfo();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Checked(dialog, IDC_FILE_HIDDEN), c.hidden);
        EXPECT_EQ(Checked(dialog, IDC_FILE_READ_ONLY), c.readOnly);
        CloseBox(dialog);
        // Closing without OK changes nothing.
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
                  c.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// OK sets exactly what is ticked: the archive attribute (and any other)
// goes.
TEST_F(FileInfoDialog, OkSetsExactlyTheTickedAttributes) {
    struct Case {
        const char* name;
        DWORD before;
        bool tickHidden, tickReadOnly;
        DWORD after;
    } cases[] = {
        {"archive, nothing ticked", FILE_ATTRIBUTE_ARCHIVE, false, false, 0},
        {"archive, read only", FILE_ATTRIBUTE_ARCHIVE, false, true, FILE_ATTRIBUTE_READONLY},
        {"hidden, untick and tick read only", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, true, true,
         FILE_ATTRIBUTE_READONLY},
        {"normal, both", FILE_ATTRIBUTE_NORMAL, true, true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ + "\\attributes.bmp";
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        SaveBmp(TaggedImage(8, 8, 24, 1), path);
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.before));
        Show(TaggedImage(8, 8, 24, 1), path.c_str());
        HWND dialog = OpenInfo();
        ASSERT_NE(dialog, nullptr);
        if (c.tickHidden) Click(dialog, IDC_FILE_HIDDEN);
        if (c.tickReadOnly) Click(dialog, IDC_FILE_READ_ONLY);
        PressNow(dialog, IDOK);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
        // No attribute at all reads back as "normal". Wine reports every
        // regular file as archived whatever was set, so the archive bit is
        // left out of the comparison; that OK asks for no archive bit is
        // checked on AttributesFor below.
        DWORD now = GetFileAttributesA(path.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE);
        if (now == FILE_ATTRIBUTE_NORMAL) now = 0;
        EXPECT_EQ(now, c.after);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(lumora::AttributesFor(false, false), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(lumora::AttributesFor(true, false), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(lumora::AttributesFor(false, true), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(lumora::AttributesFor(true, true), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
}

// The file went away after the picture was shown: no size or dates to
// tell, no crash, and OK changes nothing.
TEST_F(FileInfoDialog, VanishedFileShowsUnknownDates) {
    const std::string path = SaveBmp(TaggedImage(20, 10, 24, 1), folder_ + "\\gone.bmp");
    Show(TaggedImage(20, 10, 24, 1), path.c_str());
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    // The command needs the file: it opens nothing.
    Command(kFileInfoCommand);
    EXPECT_EQ(FindOwnDialog("Lumora File Information"), nullptr);
    // The dialog itself, reaching a file that is gone.
    lumora::OpenFileInfoDialog(App());
    HWND dialog = FindOwnDialog("Lumora File Information");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_FILE_INFO_TEXT),
              "File Name: gone.bmp\nFile Created On: unknown\nFile Last Modified On: unknown\nFile Size: unknown\n\n"
              "Image Width: 20\nImage Height: 10\nImage Size in Memory: 0kb\nImage Color Debth: 24\n"
              "Image Color Type: RGB");
    EXPECT_FALSE(Checked(dialog, IDC_FILE_HIDDEN));
    EXPECT_FALSE(Checked(dialog, IDC_FILE_READ_ONLY));
    PressNow(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(App().mainWindow));
    EXPECT_FALSE(FileExists(path));
}
