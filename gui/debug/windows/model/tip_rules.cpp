/*
 * Places a hover tip on the screen and tells whether the pointer still rests near its hover point.
 */
#include "gui/debug/windows/model/tip_rules.h"

namespace tiprules {

Rect TipRect(int x, int y, int text_width, int text_height, int screen_width, int screen_height)
{
    Rect r{x - 4 + kOffsetX, y - 2 + kOffsetY, x + text_width + 4 + kOffsetX, y + text_height + 2 + kOffsetY};
    const int width = r.right - r.left, height = r.bottom - r.top;
    // At x 100 a 50 pixel text spans 106 to 164; on a 160 pixel screen it moves left by its width
    // of 58, to 48 to 106.
    if (r.right > screen_width)
        r.left -= width, r.right -= width;
    if (r.bottom > screen_height)
        r.top = screen_height - height, r.bottom = screen_height;
    return r;
}

bool InStayRect(int hx, int hy, int x, int y)
{
    return x >= hx - 2 && x < hx + 2 && y >= hy - 2 && y < hy + 2;
}

}  // namespace tiprules
