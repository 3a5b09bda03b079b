#include "session_platform.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <algorithm>

#ifdef TORVIL_FREEDESKTOP_LOOK
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace torvil {

bool PrefersXwayland(const SessionFacts& facts) {
    // GNOME draws an X11 window at its own scale only where no monitor's
    // scale is above the one GNOME gives X11; unknown scales count as above.
    const bool x11Crisp = facts.monitorScale > 0 && facts.monitorScale <= facts.x11Scale;
    return !facts.platformChosen && facts.gnome && facts.wayland && facts.xwayland &&
           !facts.adwaitaDecoration && x11Crisp;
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

#ifdef TORVIL_FREEDESKTOP_LOOK
// GNOME's scales, from Mutter's display configuration: GetCurrentState
// answers (serial, monitors, logical monitors (x, y, scale, transform,
// primary, monitors, properties), properties). A shell that does not
// answer within the bound leaves both scales unknown.
void ReadGnomeScales(SessionFacts& facts) {
    constexpr int kBoundMs = 200;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.DisplayConfig"),
        QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
        QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("GetCurrentState"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kBoundMs);
    const QList<QVariant> values = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 4 ||
        reply.signature() !=
            QLatin1String("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"))
        return;
    double largest = 0;
    const auto logical = qvariant_cast<QDBusArgument>(values[2]);
    logical.beginArray();
    while (!logical.atEnd()) {
        int x = 0, y = 0;
        double scale = 0;
        logical.beginStructure();
        logical >> x >> y >> scale;
        while (!logical.atEnd()) logical.asVariant();  // the rest of the monitor
        logical.endStructure();
        largest = std::max(largest, scale);
    }
    logical.endArray();
    QVariantMap properties;
    qvariant_cast<QDBusArgument>(values[3]) >> properties;
    if (largest <= 0) return;
    facts.monitorScale = largest;
    // GNOME 43 to 46 say the scale of X11 windows. GNOME 47 and later say
    // only the layout: in physical pixels (fractional scaling off) X11
    // windows are drawn at the monitor's scale; in logical ones at 1, unless
    // native scaling is on, which they do not tell.
    const QVariant legacy = properties.value(QStringLiteral("legacy-ui-scaling-factor"));
    const QVariant layout = properties.value(QStringLiteral("layout-mode"));
    constexpr uint kPhysicalLayout = 2;
    if (legacy.isValid())
        facts.x11Scale = legacy.toInt();
    else if (layout.isValid())
        facts.x11Scale = layout.toUInt() == kPhysicalLayout ? largest : 1;
}
#endif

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
    SessionFacts facts = ReadSessionFacts(argc, argv);
#ifdef TORVIL_FREEDESKTOP_LOOK
    // Only where the scales decide: GNOME's Wayland, Xwayland, no Adwaita.
    if (!facts.platformChosen && facts.gnome && facts.wayland && facts.xwayland &&
        !facts.adwaitaDecoration)
        ReadGnomeScales(facts);
#endif
    if (PrefersXwayland(facts)) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
}

}  // namespace torvil
