// Memory running short in the running program: Lumora.exe of a test build
// takes a ceiling on its pixel blocks from LUMORA_TEST_PIXEL_BUDGET (bytes).
// Effects, undos and redos under the ceiling must never leave the user with
// an empty picture, and every step that could not be kept is reported.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LumoraDriver.h"

using namespace e2e;

namespace {

constexpr int kW = 200, kH = 150;
constexpr size_t kBlock = 40 + kW * 3 * kH;  // the picture's pixel block
constexpr UINT kCmdUndo = 10300, kCmdRedo = 10301;
// Effects that change the picture where it lies: the channel swaps and
// "Invert".
constexpr UINT kEffects[] = {10900, 10902, 10406, 10901, 10904};

COLORREF Plain(int, int) { return RGB(200, 120, 40); }

// The same colour, give or take what the screen's depth rounds away.
bool Near(COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 8 && std::abs(GetGValue(a) - GetGValue(b)) <= 8 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 8;
}

class Memory : public LumoraTest {
protected:
    // Starts Lumora on the plain picture with memory for `blocks` pictures.
    HWND Start(LumoraProcess& lumora, double blocks) {
        const std::string path = WriteBytes(EmptyFolder("memory") + "\\plain.bmp", BmpBytes(kW, kH, Plain));
        const std::string budget = "LUMORA_TEST_PIXEL_BUDGET=" + std::to_string(size_t(blocks * double(kBlock)));
        if (!lumora.Start("\"" + path + "\"", {budget})) return nullptr;
        HWND wnd = lumora.WaitForMainWindow();
        if (!wnd) return nullptr;
        WaitForTitle(wnd, [](const std::string& t) { return t.rfind("plain.bmp", 0) == 0; });
        return wnd;
    }

    // The colour at the middle of the client area, as the screen shows it.
    static COLORREF Shown(HWND wnd) {
        const RECT area = ClientRectOnScreen(wnd);
        const ScreenShot shot(area);
        return shot.At((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    }

    // The colour once the screen has settled after a command that should
    // change it away from `before` (or after a while when it does not).
    static COLORREF ShownAfter(HWND wnd, COLORREF before) {
        COLORREF now = before;
        WaitUntil([&] { return (now = Shown(wnd)) != before; }, 3000);
        Sleep(150);
        return Shown(wnd);
    }

    // Answers the next "Lumora Error" box of the program; its texts, or
    // nothing when none came.
    static std::vector<std::string> ErrorBox(const LumoraProcess& lumora, DWORD timeoutMs = 5000) {
        HWND box = lumora.WaitForDialog("Lumora Error", timeoutMs);
        if (!box) return {};
        std::vector<std::string> texts = DialogTexts(box);
        PressButton(box, IDOK);
        WaitUntil([&] { return !IsWindow(box); }, 5000);
        return texts;
    }

    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        for (const std::string& t : texts)
            if (t == text) return true;
        return false;
    }
};

}  // namespace

TEST_F(Memory, FiveEffectsAndFiveUndosWithRoomForTwoSteps) {
    LumoraProcess lumora;
    // The picture and two copies of it.
    HWND wnd = Start(lumora, 3.5);
    ASSERT_NE(wnd, nullptr);
    std::vector<COLORREF> states = {Shown(wnd)};
    ASSERT_TRUE(Near(states[0], Plain(0, 0))) << std::hex << states[0];
    for (UINT effect : kEffects) {
        PostCommand(wnd, effect);
        states.push_back(ShownAfter(wnd, states.back()));
        ASSERT_NE(states.back(), states[states.size() - 2]) << "effect " << effect << " changed nothing on the screen";
        // Older steps make room for newer ones without a word.
        EXPECT_TRUE(ErrorBox(lumora, 300).empty()) << "effect " << effect;
    }

    // Two undos step back through the two steps kept.
    for (int i = 1; i <= 2; ++i) {
        PostCommand(wnd, kCmdUndo);
        EXPECT_EQ(ShownAfter(wnd, states[5 - i + 1]), states[5 - i]) << "undo " << i;
    }
    // The steps given up for memory: each further undo says so, and the
    // picture stays on the screen.
    for (int i = 3; i <= 5; ++i) {
        PostCommand(wnd, kCmdUndo);
        const std::vector<std::string> texts = ErrorBox(lumora);
        EXPECT_TRUE(Has(texts, "The earlier undo steps could not be kept: there was not enough memory for them."))
            << "undo " << i << ": " << (texts.empty() ? "no message" : texts.front());
        EXPECT_EQ(Shown(wnd), states[3]) << "undo " << i;
    }
    // Redo goes forward to the last state again.
    for (int i = 4; i <= 5; ++i) {
        PostCommand(wnd, kCmdRedo);
        EXPECT_EQ(ShownAfter(wnd, states[i - 1]), states[i]) << "redo to state " << i;
    }
    ASSERT_TRUE(lumora.Close());
}

TEST_F(Memory, AnEffectWithoutRoomForItsUndoStepIsRefusedAndReported) {
    LumoraProcess lumora;
    // Room for the picture alone.
    HWND wnd = Start(lumora, 1.5);
    ASSERT_NE(wnd, nullptr);
    const COLORREF shown = Shown(wnd);
    ASSERT_TRUE(Near(shown, Plain(0, 0))) << std::hex << shown;
    for (UINT effect : {kEffects[0], kEffects[2]}) {
        PostCommand(wnd, effect);
        const std::vector<std::string> texts = ErrorBox(lumora);
        EXPECT_TRUE(Has(texts, "Not enough memory to keep an undo step: the picture is unchanged."))
            << "effect " << effect << ": " << (texts.empty() ? "no message" : texts.front());
        Sleep(200);
        EXPECT_EQ(Shown(wnd), shown) << "effect " << effect;
    }
    // Nothing was recorded, nothing was dropped: undo says nothing.
    PostCommand(wnd, kCmdUndo);
    EXPECT_TRUE(ErrorBox(lumora, 1000).empty());
    EXPECT_EQ(Shown(wnd), shown);
    EXPECT_EQ(WindowText(wnd).rfind("plain.bmp (200 x 150 - 24 Bpp)", 0), 0u) << WindowText(wnd);
    ASSERT_TRUE(lumora.Close());
}
