// The decimal separator of the user's locale, and the numpad's decimal key
// in the input fields.
#pragma once

#include <QLocale>
#include <QObject>

namespace torvil {

// The locale's decimal separator when it is one ASCII character, else a point.
char DecimalSeparatorOf(const QLocale& locale);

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
