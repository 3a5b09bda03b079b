// The window's fonts: a Cyrillic stand-in for the declared face, scalable
// faces only, and the point sizes a form cannot declare.
#pragma once

class QWidget;

namespace torvil {

// Lets a face that shows Cyrillic stand in for "MS Sans Serif" where it is missing.
void RegisterFontSubstitutes();

// On Windows the declared faces take scalable fonts only. Windows' own "MS
// Sans Serif" is a bitmap font that, outside Russian editions, has no
// Cyrillic letters, and a form's font cannot declare this strategy beside
// NoFontMerging; a face with no scalable font falls to the substitutes above.
void KeepToScalableFaces(QWidget* window);

// Font sizes in fractions of a point, which a form's font property cannot
// hold, are declared on a widget as `pointSizeF`.
void ApplyDeclaredPointSizes(QWidget* window);

}  // namespace torvil
