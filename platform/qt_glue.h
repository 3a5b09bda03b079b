// Thin glue between Qt and the plain C++ conversions.
#pragma once

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <string>

class QWidget;

namespace torvil {

// The locale's decimal separator when it is one ASCII character, else a point.
char DecimalSeparatorOf(const QLocale& locale);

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

// Widgets declared with an `accentColor` take it as their text colour (a
// frame its caption's). On a dark window background the same hue is
// lightened until it reads at 4.5:1 at least (darkened, where no lighter
// shade does, as on a mid grey); a light background, or one on which the
// declared colour reads already, keeps it exactly. Children of such a widget
// keep the window's text colour. Run again whenever the palette changes.
void ApplyAccentColours(QWidget* window);

// The colour for text of the declared colour on `background`, as above.
QColor ReadableOn(const QColor& declared, const QColor& background);

// The contrast ratio of two colours, from 1 to 21, by their relative luminance.
double ContrastRatio(const QColor& first, const QColor& second);

// What a screen reader is given for the window, once it is complete:
// - labels declared with `accessibleNotice` are notifications (AT-SPI role
//   "notification"), named by their caption, so that a screen reader speaks
//   each one when it appears, with no focus change;
// - a window that is a dialog only for its default button, with the flags of a
//   main window, is an application window (AT-SPI "frame"), not a dialog;
// - every single-line field reports one run of text attributes over its whole
//   text, so that its value is read whole.
void ExposeToScreenReaders(QWidget* window);

// Under a Russian layout the numpad's decimal key types a comma, which ends a
// number in the input fields; this filter makes that key type a point.
class KeypadPointFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace torvil
