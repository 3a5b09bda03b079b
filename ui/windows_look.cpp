#include "windows_look.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>

#include <QOperatingSystemVersion>
#include <QStyle>
#include <QStyleHints>
#endif

namespace torvil {

QString WindowsStyleFor(bool windows11, WindowsMode mode) {
    if (windows11) return QStringLiteral("windows11");
    return mode == WindowsMode::Dark ? QStringLiteral("fusion") : QStringLiteral("windowsvista");
}

bool SystemHighContrast() {
#ifdef Q_OS_WIN
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, contrast.cbSize, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
#else
    return false;
#endif
}

#ifdef Q_OS_WIN
namespace {

WindowsMode CurrentMode() {
    if (SystemHighContrast()) return WindowsMode::HighContrast;
    // Qt reads AppsUseLightTheme and hears when Windows says it changed.
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark
               ? WindowsMode::Dark
               : WindowsMode::Light;
}

void ApplyWindowsStyle() {
    const bool windows11 =
        QOperatingSystemVersion::current() >= QOperatingSystemVersion::Windows11;
    const QString style = WindowsStyleFor(windows11, CurrentMode());
    // Setting the same style again would polish every widget anew for nothing.
    if (QApplication::style()->name().compare(style, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(style);
}

}  // namespace
#endif

void FollowWindowsLook(QApplication& app) {
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != QLatin1String("windows")) return;
    ApplyWindowsStyle();
    QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, &app,
                     &ApplyWindowsStyle);
#else
    Q_UNUSED(app);
#endif
}

}  // namespace torvil
