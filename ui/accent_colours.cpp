#include "accent_colours.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace torvil {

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

void ApplyAccentColours(QWidget* window, bool highContrast) {
    const QColor background = window->palette().color(QPalette::Window);
    const QColor text = window->palette().color(QPalette::WindowText);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QVariant declared = widget->property("accentColor");
        if (!declared.isValid()) continue;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText,
                         highContrast ? text : ReadableOn(declared.value<QColor>(), background));
        widget->setPalette(palette);
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            if (child->property("accentColor").isValid()) continue;
            QPalette own = child->palette();
            own.setColor(QPalette::WindowText, text);
            child->setPalette(own);
        }
    }
}

}  // namespace torvil
