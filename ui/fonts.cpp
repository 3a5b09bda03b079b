#include "fonts.h"

#include <QFont>
#include <QWidget>

namespace torvil {

void RegisterFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
}

void KeepToScalableFaces(QWidget* window) {
#ifndef Q_OS_WIN
    // Elsewhere the face is missing or scalable, and setting each font again
    // costs the start-up about 5 % of its instructions.
    Q_UNUSED(window);
#else
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = widget->font();
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::ForceOutline));
        widget->setFont(font);
    }
#endif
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

}  // namespace torvil
