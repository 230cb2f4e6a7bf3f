// The slide show's pieces that need no running show: which folders the
// dialog accepts, the order the shuffle makes, the captions it formats.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "slideshow/SlideShow.h"

namespace {

// Builds "lumora-slideshow-<name>" under the temporary folder and deletes the files left there by
// an earlier run. If the folder already exists, CreateDirectoryA fails and the emptied folder
// stays, so each test starts with no entries.
std::string FreshFolder(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "lumora-slideshow-" + name;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        // DeleteFileA fails on the "." and ".." entries and on sub-folders, so only plain files
        // are removed.
        do DeleteFileA((folder + "\\" + entry.cFileName).c_str());
        while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

TEST(SlideShowFolderTest, OnlyAnExistingFolderWithEntriesIsAccepted) {
    const std::string empty = FreshFolder("empty");
    const std::string filled = FreshFolder("filled");
    // The temporary stream closes at the end of this statement, so "notes.txt" exists before any
    // case is checked.
    std::ofstream(filled + "\\notes.txt") << "x";
    const std::string file = filled + "\\notes.txt";
    struct Case {
        std::string path;
        bool usable;
    } cases[] = {
        {filled, true}, {filled + "\\", true},         {empty, false}, {empty + "\\", false},
        {file, false},  {filled + "\\missing", false}, {"", false},
    };
    // A trailing backslash is judged like the bare path. An empty folder, a plain file, a missing
    // path and "" are all refused.
    for (const Case& c : cases) EXPECT_EQ(c.usable, lumora::IsUsableSlideShowFolder(c.path.c_str())) << c.path;
}

int g_next[16];
int g_at;
// Hands out the scripted values in order; g_at counts the draws so the test can check how many the
// shuffle took.
int Scripted() { return g_next[g_at++]; }

TEST(SlideShowShuffleTest, SwapsEachElementWithOneChosenByTheGenerator) {
    // k = 1: r 7 % 2 = 1 (stays); k = 2: 3 % 3 = 0 (swap with first);
    // k = 3: 6 % 4 = 2 (swap with third).
    const int script[] = {7, 3, 6};
    std::copy(std::begin(script), std::end(script), g_next);
    g_at = 0;
    std::vector<std::string> list = {"a", "b", "c", "d"};
    lumora::ShufflePictures(list, Scripted);
    // Applying the swaps to a b c d gives a b c d, then c b a d, then c b d a.
    EXPECT_EQ((std::vector<std::string>{"c", "b", "d", "a"}), list);
    // There is one draw per index from 1 to 3 and none for index 0.
    EXPECT_EQ(3, g_at);
}

TEST(SlideShowShuffleTest, EveryOrderComesOutAndNothingIsLost) {
    std::vector<std::vector<std::string>> seen;
    // The sorted copy proves no item was lost or doubled. Over 400 runs all 3! = 6 orders are
    // expected to appear.
    for (int i = 0; i < 400; ++i) {
        std::vector<std::string> list = {"1", "2", "3"};
        lumora::ShufflePictures(list);
        std::vector<std::string> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ((std::vector<std::string>{"1", "2", "3"}), sorted);
        if (std::find(seen.begin(), seen.end(), list) == seen.end()) seen.push_back(list);
    }
    EXPECT_EQ(6u, seen.size());
    std::vector<std::string> none, one = {"x"};
    lumora::ShufflePictures(none);
    lumora::ShufflePictures(one);
    // An empty list and a one-item list must come through unchanged.
    EXPECT_EQ(std::vector<std::string>{"x"}, one);
}

TEST(SlideShowCaptionTest, Texts) {
    EXPECT_EQ("2 Seconds.", lumora::IntervalCaption(2000 / 1000, false));
    // Integer division turns 500 ms into 0, and 0 is still printed.
    EXPECT_EQ("0 Seconds.", lumora::IntervalCaption(500 / 1000, false));
    // Passing true drops the closing period.
    EXPECT_EQ("5 Seconds", lumora::IntervalCaption(5, true));
    EXPECT_EQ("Picture 3 of 12", lumora::SlideShowCaption(3, 12));
}

}  // namespace
