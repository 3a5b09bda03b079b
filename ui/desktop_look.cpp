#include "desktop_look.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>

#include <QOperatingSystemVersion>
#include <QStyle>
#include <QStyleHints>
#endif

#ifdef TORVIL_FREEDESKTOP_LOOK
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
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

ColourScheme ColourSchemeFrom(const QVariant& answer) {
    QVariant value = answer;
#ifdef TORVIL_FREEDESKTOP_LOOK
    // A variant in a variant, however deep a portal wraps it.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
#endif
    switch (value.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::LongLong:
            break;
        default:
            return ColourScheme::NoPreference;
    }
    const qlonglong number = value.toLongLong();
    if (number == 1) return ColourScheme::Dark;
    if (number == 2) return ColourScheme::Light;
    return ColourScheme::NoPreference;
}

std::optional<QPalette> PaletteFor(ColourScheme scheme, const QPalette& theme) {
    if (scheme != ColourScheme::Dark || theme.color(QPalette::Window).lightnessF() < 0.5)
        return std::nullopt;
    return DarkPalette();
}

QPalette DarkPalette() {
    // GNOME's own dark colours: a grey window, darker fields, near-white text.
    const QColor window(0x35, 0x35, 0x35), field(0x2d, 0x2d, 0x2d), text(0xee, 0xee, 0xec);
    const QColor dimmed(0x91, 0x91, 0x90);
    QPalette palette(text, window, window.lighter(140), QColor(0x1b, 0x1b, 0x1b),
                     QColor(0x28, 0x28, 0x28), text, QColor(Qt::white), field, window);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::LinkVisited, QColor(0xc0, 0x9c, 0xe8));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0x32, 0x32, 0x32));
    return palette;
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

#ifdef TORVIL_FREEDESKTOP_LOOK
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColourScheme = QStringLiteral("color-scheme");

// Whether the session has a bus to ask. Without one, libdbus would start a
// bus of its own for the display ("autolaunch"), which is slow and outlives
// the program.
bool SessionBusAround() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

}  // namespace

// The colour scheme the desktop portal publishes, followed as it changes,
// and the palette the application takes for it over the platform theme's.
class DesktopColourScheme : public QObject {
    Q_OBJECT
public:
    explicit DesktopColourScheme(QApplication& app) : QObject(&app) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        bus.connect(kPortal, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                    SLOT(SettingChanged(QDBusMessage)));
        // Read, not ReadOne, which older portals lack. Asked without waiting,
        // while the window is made; AwaitFirstAnswer waits for what is left.
        QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings,
                                                           QStringLiteral("Read"));
        read << kAppearance << kColourScheme;
        asked_.start();
        auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
        pending_ = true;
        connect(answer, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* call) {
                    pending_ = false;
                    const QDBusMessage reply = call->reply();
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                        Take(ColourSchemeFrom(reply.arguments().constFirst()));
                    call->deleteLater();
                    emit Answered();
                });
    }

    // Until the portal has answered, or kFirstAnswerBound has passed since
    // it was asked. No user input is taken meanwhile: there is no window yet.
    void AwaitFirstAnswer() {
        const qint64 left = kFirstAnswerBound - asked_.elapsed();
        if (!pending_ || left <= 0) return;
        QEventLoop wait;
        connect(this, &DesktopColourScheme::Answered, &wait, &QEventLoop::quit);
        QTimer::singleShot(int(left), &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }

signals:
    void Answered();

public slots:
    // SettingChanged(s namespace, s key, v value).
    void SettingChanged(const QDBusMessage& signal) {
        const QVariantList arguments = signal.arguments();
        if (arguments.size() == 3 && arguments[0].toString() == kAppearance &&
            arguments[1].toString() == kColourScheme)
            Take(ColourSchemeFrom(arguments[2]));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A palette that someone else set (KDE's platform theme sets its
        // colour scheme's), or, while the theme's own palette shows, a new
        // one from the theme (a GTK theme switched): judged again. Beneath
        // ours the theme's palette cannot be read without taking ours off,
        // and ours put straight back then leaves Qt 6.8's widgets in the
        // theme's palette.
        if (!applying_ && ((event->type() == QEvent::ThemeChange && !taken_) ||
                           (event->type() == QEvent::ApplicationPaletteChange &&
                            watched == QCoreApplication::instance())))
            Apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void Take(ColourScheme scheme) {
        if (scheme == scheme_) return;
        scheme_ = scheme;
        // The theme's palette matters only while the desktop says dark;
        // until then no event of the application passes through here.
        if (scheme_ == ColourScheme::Dark)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
        Apply();
    }

    void Apply() {
        applying_ = true;
        if (taken_ && QApplication::palette() == *taken_) {
            // Ours is still the application's: it stays while the desktop
            // says dark, and gives way to the theme's own otherwise.
            if (scheme_ != ColourScheme::Dark) {
                QApplication::setPalette(QPalette());
                taken_.reset();
            }
        } else {
            taken_.reset();
            if (const std::optional<QPalette> palette =
                    PaletteFor(scheme_, QApplication::palette())) {
                QApplication::setPalette(*palette);
                taken_ = QApplication::palette();
            }
        }
        applying_ = false;
    }

    ColourScheme scheme_ = ColourScheme::NoPreference;
    std::optional<QPalette> taken_;  // the palette set here, while it is the application's
    bool applying_ = false;
    bool pending_ = false;  // the first Read not answered yet
    QElapsedTimer asked_;
};
#endif

QObject* FollowDesktopLook(QApplication& app) {
#ifdef Q_OS_WIN
    if (QGuiApplication::platformName() != QLatin1String("windows")) return nullptr;
    ApplyWindowsStyle();
    QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, &app,
                     &ApplyWindowsStyle);
    return nullptr;
#elif defined(TORVIL_FREEDESKTOP_LOOK)
    return SessionBusAround() ? new DesktopColourScheme(app) : nullptr;
#else
    Q_UNUSED(app);
    return nullptr;
#endif
}

void AwaitDesktopLook(QObject* follower) {
#ifdef TORVIL_FREEDESKTOP_LOOK
    if (auto* scheme = qobject_cast<DesktopColourScheme*>(follower)) scheme->AwaitFirstAnswer();
#else
    Q_UNUSED(follower);
#endif
}

}  // namespace torvil

#ifdef TORVIL_FREEDESKTOP_LOOK
#include "desktop_look.moc"
#endif
