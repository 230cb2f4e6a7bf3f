// The arrow keys' presses and holds, fed with key messages and poll ticks at
// chosen times: a press of any length is one step, a tap between two ticks is
// not lost, a held key repeats only after the keyboard delay.
#include <gtest/gtest.h>

#include <vector>

#include "slideshow/KeyPoll.h"

using lumora::KeyRepeat;

namespace {

constexpr DWORD kDelay = 500;

// One event on a key: pressed, released, or a poll tick.
struct Event {
    enum Kind { kDown, kUp, kTick } kind;
    DWORD at;
};

// Feeds the events in order (a tick sees the key down between its down and
// up events) and answers the steps made.
int StepsFor(const std::vector<Event>& events, bool repeats = true) {
    KeyRepeat key;
    bool down = false;
    int steps = 0;
    for (const Event& e : events) {
        switch (e.kind) {
        case Event::kDown:
            key.Pressed(e.at, kDelay);
            down = true;
            break;
        case Event::kUp:
            key.Released();
            down = false;
            break;
        case Event::kTick: steps += key.Tick(e.at, down, repeats); break;
        }
    }
    return steps;
}

// Ticks every 30 ms from `from` to `to`.
std::vector<Event> Ticks(DWORD from, DWORD to) {
    std::vector<Event> t;
    for (DWORD at = from; at <= to; at += 30) t.push_back({Event::kTick, at});
    return t;
}

std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(KeyRepeatTest, PressesAndHoldsMakeTheRightNumberOfSteps) {
    const DWORD t0 = 1000;
    struct Case {
        const char* name;
        std::vector<Event> events;
        int steps;
    } cases[] = {
        // An ordinary press of a tenth of a second spans three or four ticks.
        {"press of 100 ms",
         Join({{{Event::kDown, t0}}, Ticks(t0 + 10, t0 + 100), {{Event::kUp, t0 + 105}}, Ticks(t0 + 130, t0 + 400)}),
         1},
        // Down and up between two ticks.
        {"tap shorter than a tick",
         Join({Ticks(t0, t0), {{Event::kDown, t0 + 5}, {Event::kUp, t0 + 15}}, Ticks(t0 + 30, t0 + 120)}), 1},
        {"two taps between two ticks",
         Join({{{Event::kDown, t0}, {Event::kUp, t0 + 5}, {Event::kDown, t0 + 10}, {Event::kUp, t0 + 15}},
               Ticks(t0 + 30, t0 + 120)}),
         2},
        // Held just short of the delay: still one.
        {"held 450 ms",
         Join({{{Event::kDown, t0}}, Ticks(t0 + 10, t0 + 440), {{Event::kUp, t0 + 450}}, Ticks(t0 + 460, t0 + 700)}),
         1},
        // Held for a second: one, then a step per tick from 500 ms on
        // (ticks at 520, 550, ..., 1000: 17 of them).
        {"held one second",
         Join(
             {{{Event::kDown, t0}}, Ticks(t0 + 10, t0 + 1000), {{Event::kUp, t0 + 1005}}, Ticks(t0 + 1030, t0 + 1200)}),
         18},
        {"nothing pressed", Ticks(t0, t0 + 600), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.steps, StepsFor(c.events)) << c.name;
}

TEST(KeyRepeatTest, TickCountWrapAroundDoesNotStartARepeat) {
    // GetTickCount wraps after 49.7 days; a press just before the wrap.
    const DWORD t0 = 0xFFFFFF00u;
    const auto events = Join({{{Event::kDown, t0}}, Ticks(t0 + 10, t0 + 100), {{Event::kUp, t0 + 105}}});
    EXPECT_EQ(1, StepsFor(events));
}

TEST(KeyRepeatTest, AKeyThatDoesNotRepeatActsOncePerPress) {
    const DWORD t0 = 5000;
    const auto held = Join({{{Event::kDown, t0}}, Ticks(t0 + 10, t0 + 2000), {{Event::kUp, t0 + 2005}}});
    EXPECT_EQ(1, StepsFor(held, false));
}

TEST(KeyRepeatTest, AKeyFoundUpEndsAHoldWhoseReleaseWentElsewhere) {
    KeyRepeat key;
    key.Pressed(0, kDelay);
    EXPECT_EQ(1, key.Tick(30, true));
    // The key-up went to another window; the poll sees the key up.
    EXPECT_EQ(0, key.Tick(60, false));
    // Down again without a press of ours (another window had it): no steps.
    int steps = 0;
    for (DWORD at = 90; at < 2000; at += 30) steps += key.Tick(at, true);
    EXPECT_EQ(0, steps);
}

TEST(KeyRepeatTest, ResetForgetsPendingPresses) {
    KeyRepeat key;
    key.Pressed(0, kDelay);
    key.Reset();
    EXPECT_EQ(0, key.Tick(30, true));
    EXPECT_EQ(0, key.Tick(900, true));
}

}  // namespace
