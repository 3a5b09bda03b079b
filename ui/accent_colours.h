// Declared accent colours, kept readable on the window's background.
#pragma once

#include <QColor>

class QWidget;

namespace torvil {

// Widgets declared with an `accentColor` take it as their text colour (a
// frame its caption's). On a dark window background the same hue is
// lightened until it reads at 4.5:1 at least (darkened, where no lighter
// shade does, as on a mid grey); a light background, or one on which the
// declared colour reads already, keeps it exactly. Children of such a widget
// keep the window's text colour. Under a High Contrast theme
// (`highContrast`) the accents give way to the window's text colour, as
// Windows' own programs give every text the theme's colours. Run again
// whenever the palette changes.
void ApplyAccentColours(QWidget* window, bool highContrast = false);

// The colour for text of the declared colour on `background`, as above.
QColor ReadableOn(const QColor& declared, const QColor& background);

// The contrast ratio of two colours, from 1 to 21, by their relative luminance.
double ContrastRatio(const QColor& first, const QColor& second);

}  // namespace torvil
