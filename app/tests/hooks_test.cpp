/*
 * Checks the keyboard and mouse hook logic without installing hooks: each case feeds a list of
 * events through on_mouse_event and on_key_event, which share one HookState, and compares the
 * messages they ask to post. As the cases expect them, the posted codes are 0 for Shift, 1 for
 * Ctrl, 2 for Escape and 3 for Alt, with 16 added to a tapped key while a button is held but no
 * drag has begun. key_is_down stands in for the system's view of the keyboard and reads a global
 * that one case sets.
 */
#include "shell/hooks.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "shell/messages.hpp"

namespace tamrik::app {
namespace {

// One event as the hooks see it.
struct Event {
    enum Kind { Mouse, Key } kind;
    WPARAM message;
    std::int32_t x = 0, y = 0;  // mouse
    DWORD vk = 0;               // key
};
Event mouse(WPARAM m, int x, int y) { return {Event::Mouse, m, x, y, 0}; }
Event down(DWORD vk) { return {Event::Key, WM_KEYDOWN, 0, 0, vk}; }
Event sysdown(DWORD vk) { return {Event::Key, WM_SYSKEYDOWN, 0, 0, vk}; }
Event up(DWORD vk) { return {Event::Key, WM_KEYUP, 0, 0, vk}; }

// Which keys the system says are down: everything the test has not released, except what a
// case marks as released behind the hook's back.
DWORD RELEASED_BEHIND = 0;
bool key_is_down(DWORD vk) { return vk != RELEASED_BEHIND; }

// The state is taken by value, so each call starts from a default HookState or from the one given,
// and no run carries into the next; events that post nothing add nothing.
std::vector<HookPost> run(std::initializer_list<Event> events, HookState state = {}) {
    std::vector<HookPost> posts;
    for (const auto& e : events) {
        auto p = e.kind == Event::Mouse ? on_mouse_event(state, e.message, e.x, e.y)
                                        : on_key_event(state, e.message, e.vk, key_is_down);
        if (p) posts.push_back(*p);
    }
    return posts;
}

const Event LDOWN = mouse(WM_LBUTTONDOWN, 100, 100);
// Four pixels right of the press, enough to count as a drag with the default state, where a
// three-pixel move in each direction is not.
const Event DRAG = mouse(WM_MOUSEMOVE, 104, 100);

TEST(HookTest, ModifiersDuringADragOpenTheWheel) {
    struct Case {
        const char* name;
        std::vector<HookPost> posts;
        std::vector<HookPost> expected;
    };
    // Each run happens when the array is built, before any expectation is checked.
    const Case cases[] = {
        {"shift, ctrl, alt with the left button",
         run({LDOWN, DRAG, down(VK_LSHIFT), down(VK_LCONTROL), sysdown(VK_LMENU)}),
         {{WM_SHOW_WHEEL, 0}, {WM_SHOW_WHEEL, 1}, {WM_SHOW_WHEEL, 3}}},
        {"the right button",
         run({mouse(WM_RBUTTONDOWN, 5, 5), mouse(WM_MOUSEMOVE, 5, 9), down(VK_SHIFT)}),
         {{WM_SHOW_WHEEL, 0}}},
        {"auto-repeat posts once",
         run({LDOWN, DRAG, down(VK_SHIFT), down(VK_SHIFT), down(VK_SHIFT)}),
         {{WM_SHOW_WHEEL, 0}}},
        {"released and pressed again",
         run({LDOWN, DRAG, down(VK_SHIFT), up(VK_SHIFT), down(VK_SHIFT)}),
         {{WM_SHOW_WHEEL, 0}, {WM_SHOW_WHEEL, 0}}},
        {"escape hides", run({LDOWN, DRAG, down(VK_ESCAPE)}), {{WM_HIDE_WHEEL, 2}}},
        {"vertical movement counts",
         run({LDOWN, mouse(WM_MOUSEMOVE, 100, 96), down(VK_RCONTROL)}),
         {{WM_SHOW_WHEEL, 1}}},
        {"other keys are not watched", run({LDOWN, DRAG, down('A'), down(VK_LWIN)}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.posts, c.expected) << c.name;
}

TEST(HookTest, KeysOutsideADragAreOnlyReported) {
    struct Case {
        const char* name;
        std::vector<HookPost> posts;
        std::vector<HookPost> expected;
    };
    const Case cases[] = {
        {"no button", run({down(VK_SHIFT)}), {{WM_KEY_TAPPED, 0}}},
        {"button down, moved too little",
         run({LDOWN, mouse(WM_MOUSEMOVE, 103, 97), down(VK_MENU)}),
         {{WM_KEY_TAPPED, 3 + 16}}},
        {"escape outside a drag", run({down(VK_ESCAPE), LDOWN, down(VK_ESCAPE)}), {}},
        {"after the button came up",
         run({LDOWN, DRAG, mouse(WM_LBUTTONUP, 104, 100), down(VK_CONTROL)}),
         {{WM_DRAG_RELEASED, 0}, {WM_KEY_TAPPED, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.posts, c.expected) << c.name;
}

TEST(HookTest, OnlyTheEndOfADragIsReleased) {
    struct Case {
        const char* name;
        std::vector<HookPost> posts;
        std::vector<HookPost> expected;
    };
    const Case cases[] = {
        {"a click", run({LDOWN, mouse(WM_LBUTTONUP, 100, 100)}), {}},
        {"a drag", run({LDOWN, DRAG, mouse(WM_LBUTTONUP, 104, 100)}), {{WM_DRAG_RELEASED, 0}}},
        {"the other button ends it",
         run({LDOWN, DRAG, mouse(WM_RBUTTONDOWN, 104, 100), mouse(WM_RBUTTONUP, 104, 100),
              mouse(WM_LBUTTONUP, 104, 100)}),
         {{WM_DRAG_RELEASED, 0}}},
        // A second button going down neither moves the press point nor restarts the drag.
        {"second button keeps the press point",
         run({LDOWN, mouse(WM_RBUTTONDOWN, 300, 300), mouse(WM_MOUSEMOVE, 302, 300),
              down(VK_SHIFT)}),
         {{WM_SHOW_WHEEL, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.posts, c.expected) << c.name;
}

TEST(HookTest, AMissedKeyUpIsNoticedOnTheNextKeyDown) {
    // Left Shift held, then right Shift: the shared bit is set, but the system says the right
    // key was not down before, so it counts as a new press.
    RELEASED_BEHIND = VK_RSHIFT;
    auto posts = run({LDOWN, DRAG, down(VK_LSHIFT), down(VK_RSHIFT)});
    // Reset right after the run so that later tests see every key as down again.
    RELEASED_BEHIND = 0;
    EXPECT_EQ(posts, (std::vector<HookPost>{{WM_SHOW_WHEEL, 0}, {WM_SHOW_WHEEL, 0}}));
}

TEST(HookTest, TheDragDistanceFollowsTheSystemsWithAMinimumOfTwo) {
    // Values below two are raised to two; from two upward the system's value is kept.
    EXPECT_EQ(drag_threshold(1), 2);
    EXPECT_EQ(drag_threshold(2), 2);
    EXPECT_EQ(drag_threshold(3), 3);
    EXPECT_EQ(drag_threshold(4), 4);
    HookState wide;
    wide.threshold_x = wide.threshold_y = 10;
    // With a threshold of 10 on both axes, a move of 9 in each direction is no drag, so Shift is
    // only reported, with the 16 of a held button.
    EXPECT_EQ(run({LDOWN, mouse(WM_MOUSEMOVE, 109, 109), down(VK_SHIFT)}, wide),
              (std::vector<HookPost>{{WM_KEY_TAPPED, 16}}));
}

}  // namespace
}  // namespace tamrik::app
