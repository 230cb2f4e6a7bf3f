// Stepping through a folder while the next pictures are decoded ahead shows,
// step for step, the same pictures and titles as stepping when nothing
// decoded ahead can be used (every file touched before each step) — also
// when a file is replaced on disk after it was decoded ahead. Read from the
// screen and the window title of the running program.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

struct Picture {
    int width, height;
    COLORREF left, right;
};

const Picture kPictures[] = {
    {200, 150, RGB(200, 30, 30), RGB(30, 160, 30)},
    {220, 150, RGB(40, 40, 210), RGB(220, 200, 40)},
    {240, 150, RGB(190, 40, 190), RGB(40, 190, 190)},
    {260, 150, RGB(120, 120, 120), RGB(250, 140, 20)},
};
const Picture kReplacement = {280, 150, RGB(100, 40, 0), RGB(150, 150, 250)};

const Picture* g_painting;
COLORREF Halves(int x, int) { return x < g_painting->width / 2 ? g_painting->left : g_painting->right; }

std::string Bytes(const Picture& p) {
    g_painting = &p;
    return BmpBytes(p.width, p.height, Halves);
}

std::string Name(int i) { return "look" + std::to_string(i) + ".bmp"; }

struct Seen {
    std::string title;
    COLORREF left, right;
    bool operator==(const Seen& o) const { return title == o.title && left == o.left && right == o.right; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "\"" << s.title << "\" " << std::hex << s.left << "|" << s.right << std::dec;
}

std::string TitleOf(const std::string& name, const Picture& p) {
    return name + " (" + std::to_string(p.width) + " x " + std::to_string(p.height) + " - 24 Bpp) - Lumora";
}

class LookAheadWalk : public LumoraTest {
protected:
    void SetUp() override {
        LumoraTest::SetUp();
        folder_ = EmptyFolder("lookahead");
        for (int i = 0; i < 4; ++i) WriteBytes(Path(i), Bytes(kPictures[i]));
        // The walk's order is the file system's.
        WIN32_FIND_DATAA e;
        HANDLE find = FindFirstFileA((folder_ + "\\*.bmp").c_str(), &e);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        do order_.push_back(e.cFileName[4] - '0');
        while (FindNextFileA(find, &e));
        FindClose(find);
        ASSERT_EQ(order_.size(), 4u);
    }

    std::string Path(int i) const { return folder_ + "\\" + Name(i); }

    // One walk from the first picture: Next, Next, (the following picture
    // replaced on disk after a pause), Next, Previous, Previous, Next, Next,
    // Next, Next. `touchAll`: every file is written again, unchanged, just
    // before each step, so that nothing decoded ahead is current.
    std::vector<Seen> Walk(bool touchAll) {
        for (int i = 0; i < 4; ++i) WriteBytes(Path(i), Bytes(kPictures[i]));
        Picture current[4] = {kPictures[0], kPictures[1], kPictures[2], kPictures[3]};
        LumoraProcess lumora;
        EXPECT_TRUE(lumora.Start("\"" + Path(order_[0]) + "\""));
        HWND wnd = lumora.WaitForMainWindow();
        EXPECT_NE(wnd, nullptr);
        std::vector<Seen> seen;
        if (!wnd) return seen;
        int at = 0;  // position in order_
        auto look = [&] {
            const int i = order_[size_t(at)];
            const Picture& p = current[i];
            const std::string expected = TitleOf(Name(i), p);
            const std::string title = WaitForTitle(wnd, [&](const std::string& t) { return t == expected; });
            seen.push_back(
                Seen{title, ShownAt(wnd, p.width, p.height, 0.25, 0.5), ShownAt(wnd, p.width, p.height, 0.75, 0.5)});
        };
        look();
        const int steps[] = {+1, +1, 0, +1, -1, -1, +1, +1, +1, +1};
        for (int step : steps) {
            // The user looks at each picture for a while: long enough for
            // its neighbours to be decoded ahead.
            Sleep(1200);
            if (step == 0) {
                const int next = order_[size_t((at + 1) % 4)];
                WriteBytes(Path(next), Bytes(kReplacement));
                current[next] = kReplacement;
                continue;
            }
            if (touchAll)
                for (int i = 0; i < 4; ++i) WriteBytes(Path(i), Bytes(current[i]));
            PostCommand(wnd, step > 0 ? 10012 : 10013);
            at = (at + step + 4) % 4;
            look();
        }
        EXPECT_TRUE(lumora.Close());
        return seen;
    }

    std::string folder_;
    std::vector<int> order_;
};

TEST_F(LookAheadWalk, ShowsTheSamePicturesAndTitlesAsReadingEachFileAtTheStep) {
    const std::vector<Seen> ahead = Walk(false);
    const std::vector<Seen> fresh = Walk(true);
    ASSERT_EQ(ahead.size(), 10u);
    EXPECT_EQ(ahead, fresh);

    // And both are what the files held at each step.
    std::vector<int> visits = {0, 1, 2, 3, 2, 1, 2, 3, 0, 1};
    for (size_t k = 0; k < ahead.size(); ++k) {
        const int i = order_[size_t(visits[k])];
        // The fourth picture of the walk was replaced (after it had been
        // decoded ahead) before it was first shown.
        const Picture& p = (visits[k] == 3) ? kReplacement : kPictures[i];
        SCOPED_TRACE(testing::Message() << "step " << k << ": " << Name(i));
        EXPECT_EQ(ahead[k].title, TitleOf(Name(i), p));
        EXPECT_EQ(ahead[k].left, p.left);
        EXPECT_EQ(ahead[k].right, p.right);
    }
}

}  // namespace
