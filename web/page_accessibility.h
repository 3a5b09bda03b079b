// The window's accessibility in the page, as on the desktop: every field
// named as there, with its value as typed and as computed, labels as text,
// frames as groups, the notices in a live region, said once as each
// appears, and the page's focus on the element of the window's focus.
#pragma once

namespace torvil {

// From the start, for every window the program shows; once the application exists.
void ExposeToPage();

// The elements placed again over the window, which the page has drawn at a new scale.
void RefreshPage();

}  // namespace torvil
