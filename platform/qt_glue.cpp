#include "qt_glue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace torvil {

char DecimalSeparatorOf(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return static_cast<char>(point.at(0).unicode());
    return '.';
}

void RegisterFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
}

void KeepToScalableFaces(QWidget* window) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = widget->font();
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::ForceOutline));
        widget->setFont(font);
    }
}

void ApplyDeclaredPointSizes(QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QVariant size = widget->property("pointSizeF");
        if (!size.isValid()) continue;
        QFont font = widget->font();
        font.setPointSizeF(size.toDouble());
        widget->setFont(font);
    }
}

namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
    return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) +
           0.0722 * Linear(colour.blueF());
}

constexpr double kReadableContrast = 4.5;

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& declared, const QColor& background) {
    if (background.lightnessF() >= 0.5 || ContrastRatio(declared, background) >= kReadableContrast)
        return declared;
    // Same hue and saturation, lighter step by step. On a mid grey even white
    // stays under 4.5:1, while a darker shade reads: then darker step by step.
    const float hue = declared.hslHueF();
    const float saturation = declared.hslSaturationF();
    for (float lightness = declared.lightnessF(); lightness < 1.0f; lightness += 0.01f) {
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness);
        if (ContrastRatio(candidate, background) >= kReadableContrast) return candidate;
    }
    for (float lightness = declared.lightnessF(); lightness > 0.0f; lightness -= 0.01f) {
        const QColor candidate = QColor::fromHslF(hue, saturation, lightness);
        if (ContrastRatio(candidate, background) >= kReadableContrast) return candidate;
    }
    const QColor white(Qt::white), black(Qt::black);
    return ContrastRatio(white, background) >= ContrastRatio(black, background) ? white : black;
}

void ApplyAccentColours(QWidget* window) {
    const QColor background = window->palette().color(QPalette::Window);
    const QColor text = window->palette().color(QPalette::WindowText);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QVariant declared = widget->property("accentColor");
        if (!declared.isValid()) continue;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, ReadableOn(declared.value<QColor>(), background));
        widget->setPalette(palette);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            if (child->property("accentColor").isValid()) continue;
            QPalette own = child->palette();
            own.setColor(QPalette::WindowText, text);
            child->setPalette(own);
        }
    }
}

namespace {

class AlertInterface : public QAccessibleWidget {
public:
    explicit AlertInterface(QWidget* label) : QAccessibleWidget(label, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* AlertFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QLabel") && object->property("accessibleAlert").toBool())
        return new AlertInterface(static_cast<QLabel*>(object));
    return nullptr;
}

}  // namespace

void ExposeAlerts(QWidget* window) {
    // Installed now, after the application's own factory, so that ours is
    // asked first. An interface made before the property was set is dropped
    // from the cache, and the next query comes to our factory.
    QAccessible::installFactory(AlertFactory);
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->property("accessibleAlert").toBool()) continue;
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
        if (made && made->role() != QAccessible::AlertMessage)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

bool KeypadPointFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::KeypadModifier) || key->text() != QStringLiteral(","))
        return false;
    QKeyEvent point(QEvent::KeyPress, Qt::Key_Period, key->modifiers(), QStringLiteral("."),
                    key->isAutoRepeat(), static_cast<quint16>(key->count()));
    QCoreApplication::sendEvent(watched, &point);
    return true;
}

}  // namespace torvil
