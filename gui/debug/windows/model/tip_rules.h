// Where a hover tip goes and how long it stays: beside the pointer (10
// right and 5 down, with a margin round the text), flipped to the
// pointer's left at the screen's right edge and pulled up at its bottom;
// it stays while the pointer keeps within two pixels left or up, or one
// right or down, of the point it rested on.
#pragma once

namespace tiprules {

struct Rect {
    int left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

constexpr int kOffsetX = 10;
constexpr int kOffsetY = 5;
constexpr int kHoverMs = 500;

// The tip window's rectangle (screen pixels) for a text of that size at
// the hover point.
Rect TipRect(int x, int y, int text_width, int text_height, int screen_width, int screen_height);
// The stay rectangle (x-2, y-2) to (x+2, y+2), its right and bottom
// edges excluded.
bool InStayRect(int hover_x, int hover_y, int x, int y);

}  // namespace tiprules
