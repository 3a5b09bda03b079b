// The window's first frame in the desktop's mode: before it first shows, the
// program waits for the portal's first answer, a bounded time, on a private
// session bus whose portal answers late, never, or is not there.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ui/desktop_look.h"

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The portal's Settings.Read, answering dark after `delay` ms, or never.
class SlowPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    SlowPortal(QDBusConnection bus, int delay) : bus_(bus), delay_(delay) {}

public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString&, const QString&, const QDBusMessage& call) {
        call.setDelayedReply(true);
        if (delay_ >= 0) {
            QDBusMessage reply =
                call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(
                    QDBusVariant(QVariant::fromValue(1u))))));
            QTimer::singleShot(delay_, this, [this, reply] { bus_.send(reply); });
        }
        return {};
    }

private:
    QDBusConnection bus_;
    int delay_;
};

bool Dark() { return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5; }

}  // namespace

class TestFirstAnswer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void firstFrameWaitsForTheAnswer_data();
    void firstFrameWaitsForTheAnswer();

private:
    QProcess bus_;
    QObject* follower_ = nullptr;
};

void TestFirstAnswer::initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) QSKIP("no dbus-daemon to run a session bus on");
    bus_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    QVERIFY(bus_.waitForReadyRead(10000));
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the program's own connection to the session bus is first made.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

void TestFirstAnswer::cleanupTestCase() {
    bus_.kill();
    bus_.waitForFinished();
}

void TestFirstAnswer::cleanup() {
    delete follower_;
    follower_ = nullptr;
    QApplication::setPalette(QPalette());
    // The portal's own connection, where a row made one, goes with its name.
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

void TestFirstAnswer::firstFrameWaitsForTheAnswer_data() {
    QTest::addColumn<bool>("portal");
    QTest::addColumn<int>("delay");  // ms, or -1 for never
    QTest::addColumn<bool>("dark");
    // A portal being started on demand, as at a session's first start.
    QTest::newRow("answering late") << true << 80 << true;
    QTest::newRow("never answering") << true << -1 << false;
    QTest::newRow("no portal") << false << 0 << false;
}

void TestFirstAnswer::firstFrameWaitsForTheAnswer() {
    QFETCH(bool, portal);
    QFETCH(int, delay);
    QFETCH(bool, dark);
    std::unique_ptr<SlowPortal> answering;
    if (portal) {
        QDBusConnection bus = QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("portal"));
        answering = std::make_unique<SlowPortal>(bus, delay);
        QVERIFY(bus.registerService(kPortal));
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   answering.get(), QDBusConnection::ExportScriptableSlots));
    }
    QVERIFY(!Dark());
    QElapsedTimer waited;
    waited.start();
    follower_ = torvil::FollowDesktopLook(*qApp);
    QVERIFY(follower_);
    torvil::AwaitDesktopLook(follower_);
    // What the first frame would show.
    QCOMPARE(Dark(), dark);
    // Bounded, whatever the portal does (far above the bound, only so that a
    // wait without end fails rather than hangs).
    QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
}

QTEST_MAIN(TestFirstAnswer)
#include "test_first_answer.moc"
