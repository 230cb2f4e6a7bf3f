// Where automatic captures are saved and which part of a window a capture
// copies.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "capture/ScreenCapture.h"

namespace {

// Empties a folder named "lumora-capture-" plus the given name under the temp path, then creates
// it and returns its path without a trailing backslash. Each case calls it again, so names left by
// an earlier case cannot shift the numbering.
std::string FreshFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "lumora-capture-" + name;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string path = folder + "\\" + entry.cFileName;
            // Folders go to RemoveDirectoryA, which removes only empty ones; the only folders
            // these tests make are empty.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryA(path.c_str());
            else DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    // Fails harmlessly when the folder is already there, and the folder is kept either way.
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Writes one character so the name exists as a file; the temporary stream closes at the end of the
// statement.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(AutoSaveTargetTest, TakesTheFirstFreeNumberInTheFolderOfThePath) {
    const std::string folder = FreshFolder("names");
    // GetTempPathA ends with a backslash, so this cuts back to the temp folder itself:
    // "C:\Temp\lumora-capture-names" gives "C:\Temp\".
    const std::string parent = folder.substr(0, folder.rfind('\\') + 1);
    struct Case {
        const char* name;
        std::vector<std::string> existing;  // made in the folder first
        std::string screenShotPath;
        // Going by the cases, type 0 gives .bmp with format 1, type 1 gives .jpg with format 3,
        // and type 2 gives .png with format 4. Only a name with the same extension counts as a
        // clash.
        LONG type;
        std::string path;
        DWORD format;
    } cases[] = {
        {"nothing there", {}, folder + "\\", 0, folder + "\\Lumora SS 0.bmp", 1},
        {"0 and 1 taken", {"Lumora SS 0.png", "Lumora SS 1.png"}, folder + "\\", 2, folder + "\\Lumora SS 2.png", 4},
        {"only 1 taken", {"Lumora SS 1.png"}, folder + "\\", 2, folder + "\\Lumora SS 0.png", 4},
        {"another type's name is no clash", {"Lumora SS 0.bmp"}, folder + "\\", 1, folder + "\\Lumora SS 0.jpg", 3},
        // A folder of that name counts as taken.
        {"a folder takes the name", {"Lumora SS 0.jpg\\"}, folder + "\\", 1, folder + "\\Lumora SS 1.jpg", 3},
        // No trailing backslash: the last component goes.
        {"path without backslash", {}, folder, 0, parent + "Lumora SS 0.bmp", 1},
    };
    for (const Case& c : cases) {
        FreshFolder("names");
        for (const std::string& e : c.existing) {
            // A trailing backslash in an existing name means a folder is made instead of a file,
            // with the backslash stripped.
            if (e.back() == '\\') CreateDirectoryA((folder + "\\" + e.substr(0, e.size() - 1)).c_str(), nullptr);
            else Touch(folder + "\\" + e);
        }
        // The parent may hold names from elsewhere; expect its first free one.
        std::string expected = c.path;
        // Without a trailing backslash the name lands in the temp folder, which is never emptied.
        // The expected name is therefore found by probing .bmp numbers from 0 until
        // GetFileAttributesA reports nothing there.
        if (c.screenShotPath == folder) {
            for (int n = 0;; ++n) {
                expected = parent + "Lumora SS " + std::to_string(n) + ".bmp";
                if (GetFileAttributesA(expected.c_str()) == INVALID_FILE_ATTRIBUTES) break;
            }
        }
        lumora::AutoSaveTarget target;
        ASSERT_TRUE(lumora::ChooseAutoSaveTarget(c.screenShotPath.c_str(), c.type, target)) << c.name;
        EXPECT_EQ(expected, target.path) << c.name;
        EXPECT_EQ(c.format, target.formatId) << c.name;
    }
}

TEST(AutoSaveTargetTest, AnUnknownTypeChoosesNothingAndReturns) {
    const std::string folder = FreshFolder("types");
    // Only types 0, 1 and 2 appear in the success cases; these values lie outside them on both
    // sides.
    for (LONG type : {-1L, 3L, 7L, 0x7FFFFFFFL}) {
        lumora::AutoSaveTarget target;
        EXPECT_FALSE(lumora::ChooseAutoSaveTarget((folder + "\\").c_str(), type, target)) << type;
        EXPECT_TRUE(target.path.empty());
    }
}

TEST(AutoSaveTargetTest, APathTooLongForTheNameChoosesNothing) {
    // The folder is 254 characters, and adding "Lumora SS 0.bmp" gives 269, more than MAX_PATH.
    const std::string longPath = "C:\\" + std::string(250, 'a') + "\\";
    lumora::AutoSaveTarget target;
    EXPECT_FALSE(lumora::ChooseAutoSaveTarget(longPath.c_str(), 0, target));
}

// The window rectangle is clamped to a 1024 x 768 screen. For {900, 700, 1200, 900} the width is
// 1024 - 900 = 124. An off-screen window gives a negative width or height rather than zero, for
// example 1024 - 1100 = -76.
TEST(CaptureAreaTest, ClipsToTheScreenAndStartsAtTheVisiblePart) {
    struct Case {
        RECT window;
        LONG left, top, width, height, sourceX, sourceY;
    } cases[] = {
        {{100, 50, 300, 250}, 100, 50, 200, 200, 0, 0},
        {{-40, -30, 160, 120}, 0, 0, 160, 120, 40, 30},
        {{900, 700, 1200, 900}, 900, 700, 124, 68, 0, 0},
        {{-50, 10, 2000, 100}, 0, 10, 1024, 90, 50, 0},
        // Wholly off the screen: nothing to copy.
        {{-300, -300, -100, -100}, 0, 0, -100, -100, 300, 300},
        {{1100, 100, 1300, 200}, 1100, 100, -76, 100, 0, 0},
    };
    for (const Case& c : cases) {
        // Passing the screen size explicitly keeps the results independent of the real display.
        const lumora::CaptureArea a = lumora::ClipCaptureArea(c.window, 1024, 768);
        EXPECT_EQ(c.left, a.left);
        EXPECT_EQ(c.top, a.top);
        EXPECT_EQ(c.width, a.width);
        EXPECT_EQ(c.height, a.height);
        EXPECT_EQ(c.sourceX, a.sourceX);
        EXPECT_EQ(c.sourceY, a.sourceY);
    }
}

}  // namespace
