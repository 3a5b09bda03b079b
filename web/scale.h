// The window's scale in the page: the page's width over the window's
// declared width where the page is narrower than the window, else 1.
#pragma once

namespace torvil {

// The scale that the page passes in TORVIL_PAGE_SCALE, taken before the
// window is shown, so that its first frame fits the page. (Qt's own
// QT_SCREEN_SCALE_FACTORS raises any factor below 1 to 1, which would draw
// the window whole in a container a phone's width, cut.)
void TakePageScale();

}  // namespace torvil
