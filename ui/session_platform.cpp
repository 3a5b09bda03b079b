#include "session_platform.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

namespace torvil {

bool PrefersXwayland(const SessionFacts& facts) {
    return !facts.platformChosen && facts.gnome && facts.wayland && facts.xwayland &&
           !facts.adwaitaDecoration;
}

namespace {

bool ChosenOnTheCommandLine(int argc, char** argv) {
    // Qt takes -platform NAME, -platform=NAME, and the same with two dashes.
    for (int i = 1; i < argc; ++i) {
        QByteArray argument(argv[i]);
        if (argument.startsWith("--")) argument.remove(0, 1);
        if (argument == "-platform" || argument.startsWith("-platform=")) return true;
    }
    return false;
}

bool HasAdwaitaDecoration() {
    // Qt 6.8's decoration in GNOME's look, which its Wayland platform takes
    // by itself under GNOME.
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/wayland-decoration-client"));
    return !plugins.entryList({QStringLiteral("*adwaita*")}, QDir::Files).isEmpty();
}

}  // namespace

SessionFacts ReadSessionFacts(int argc, char** argv) {
    SessionFacts facts;
    facts.platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                           !qEnvironmentVariableIsEmpty("QT_WAYLAND_DECORATION") ||
                           ChosenOnTheCommandLine(argc, argv);
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    facts.gnome = desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    facts.wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                    qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    facts.xwayland = !qEnvironmentVariableIsEmpty("DISPLAY");
    // Only where it matters: the plugins' folder is read on GNOME's Wayland alone.
    if (facts.gnome && facts.wayland) facts.adwaitaDecoration = HasAdwaitaDecoration();
    return facts;
}

void ChooseSessionPlatform(int argc, char** argv) {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#else
    if (PrefersXwayland(ReadSessionFacts(argc, argv))) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
}

}  // namespace torvil
