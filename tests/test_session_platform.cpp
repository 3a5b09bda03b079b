// The platform taken on a desktop session: X11 through Xwayland on GNOME's
// Wayland session where Qt has no title bar in GNOME's look and GNOME draws
// X11 windows at the monitors' scale, nowhere else, and never over the
// user's own choice.
#include <QTest>

#include "ui/session_platform.h"

using torvil::SessionFacts;

Q_DECLARE_METATYPE(SessionFacts)

class TestSessionPlatform : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void factsOfTheProcess_data();
    void factsOfTheProcess();
};

namespace {

// GNOME's Wayland session with Xwayland, on a Qt without the Adwaita
// decoration, on a monitor at scale 1.
SessionFacts GnomeWaylandOnQt64() {
    SessionFacts facts;
    facts.gnome = facts.wayland = facts.xwayland = true;
    facts.monitorScale = facts.x11Scale = 1;
    return facts;
}

SessionFacts GnomeScales(double monitor, double x11) {
    SessionFacts facts = GnomeWaylandOnQt64();
    facts.monitorScale = monitor;
    facts.x11Scale = x11;
    return facts;
}

}  // namespace

void TestSessionPlatform::choice_data() {
    QTest::addColumn<SessionFacts>("facts");
    QTest::addColumn<bool>("xwayland");
    SessionFacts facts = GnomeWaylandOnQt64();
    QTest::newRow("GNOME on Wayland, Qt 6.4") << facts << true;
    facts.adwaitaDecoration = true;
    QTest::newRow("GNOME on Wayland, Qt 6.8") << facts << false;
    facts = GnomeWaylandOnQt64();
    facts.platformChosen = true;
    QTest::newRow("a platform the user chose") << facts << false;
    facts = GnomeWaylandOnQt64();
    facts.xwayland = false;
    QTest::newRow("no Xwayland") << facts << false;
    facts = GnomeWaylandOnQt64();
    facts.gnome = false;
    QTest::newRow("KDE or sway on Wayland") << facts << false;
    facts = GnomeWaylandOnQt64();
    facts.wayland = false;
    QTest::newRow("GNOME on X11") << facts << false;
    // Fractional scaling on: GNOME draws X11 windows at 1 and enlarges them.
    QTest::newRow("fractional scaling on, at 1.25") << GnomeScales(1.25, 1) << false;
    QTest::newRow("fractional scaling on, at 1.75") << GnomeScales(1.75, 1) << false;
    QTest::newRow("fractional scaling on, at 2") << GnomeScales(2, 1) << false;
    // Off, GNOME's X settings give X11 programs the scale (Xft.dpi 192).
    QTest::newRow("fractional scaling off, at 2") << GnomeScales(2, 2) << true;
    // GNOME 47's native scaling draws X11 at 2 for a monitor at 1.5.
    QTest::newRow("native scaling, at 1.5") << GnomeScales(1.5, 2) << true;
    QTest::newRow("a shell that tells no scales") << GnomeScales(0, 0) << false;
}

void TestSessionPlatform::choice() {
    QFETCH(SessionFacts, facts);
    QFETCH(bool, xwayland);
    QCOMPARE(torvil::PrefersXwayland(facts), xwayland);
}

void TestSessionPlatform::factsOfTheProcess_data() {
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("decoration");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("gnome");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("GNOME") << QByteArray("GNOME") << QByteArray() << QByteArray() << QByteArray()
                           << true << false;
    QTest::newRow("Ubuntu's GNOME") << QByteArray("ubuntu:GNOME") << QByteArray() << QByteArray()
                                    << QByteArray() << true << false;
    QTest::newRow("KDE") << QByteArray("KDE") << QByteArray() << QByteArray() << QByteArray()
                         << false << false;
    QTest::newRow("QT_QPA_PLATFORM") << QByteArray("GNOME") << QByteArray("wayland") << QByteArray()
                                     << QByteArray() << true << true;
    QTest::newRow("QT_WAYLAND_DECORATION")
        << QByteArray("GNOME") << QByteArray() << QByteArray("bradient") << QByteArray() << true
        << true;
    QTest::newRow("-platform") << QByteArray("GNOME") << QByteArray() << QByteArray()
                               << QByteArray("-platform") << true << true;
    QTest::newRow("--platform=") << QByteArray("GNOME") << QByteArray() << QByteArray()
                                 << QByteArray("--platform=wayland") << true << true;
    QTest::newRow("another argument") << QByteArray("GNOME") << QByteArray() << QByteArray()
                                      << QByteArray("-platformtheme") << true << false;
}

void TestSessionPlatform::factsOfTheProcess() {
    QFETCH(QByteArray, desktop);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, decoration);
    QFETCH(QByteArray, argument);
    QFETCH(bool, gnome);
    QFETCH(bool, chosen);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("QT_WAYLAND_DECORATION", decoration);
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    qputenv("DISPLAY", ":1");
    QByteArray program("torvil");
    char* argv[] = {program.data(), argument.data(), nullptr};
    const SessionFacts facts = torvil::ReadSessionFacts(argument.isEmpty() ? 1 : 2, argv);
    QCOMPARE(facts.gnome, gnome);
    QCOMPARE(facts.platformChosen, chosen);
    QVERIFY(facts.wayland);
    QVERIFY(facts.xwayland);
}

QTEST_GUILESS_MAIN(TestSessionPlatform)
#include "test_session_platform.moc"
