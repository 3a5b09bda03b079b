// Thin glue between Qt and the plain C++ conversions.
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <string>

namespace torvil {

// The locale's decimal separator when it is one ASCII character, else a point.
char DecimalSeparatorOf(const QLocale& locale);

// Lets a face that shows Cyrillic stand in for "MS Sans Serif" where it is missing.
void RegisterFontSubstitutes();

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
