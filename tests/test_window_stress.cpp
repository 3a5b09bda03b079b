// Thousands of seeded random key sequences into the five input fields and the
// hidden button. After every event the window is open, every result field
// holds the placeholder, nothing, or a formatted number, and the error
// message shows exactly when an input is out of range.
#include <QClipboard>
#include <QRandomGenerator>

#include "core/conversions.h"
#include "ui/decimal_input.h"
#include "window_fixture.h"

using torvil::testing::WindowFixture;

namespace {

const char* const kTargets[] = {"Text1", "Text2", "Text5", "Text6", "Text10", "Command1"};
const char* const kResults[] = {"Text3", "Text7", "Text8", "Text11", "Text12"};

double Parsed(const QString& text) {
    return torvil::ParseLeadingNumber(text.toStdString());
}

}  // namespace

class TestWindowStress : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fixture.start()); }
    void cleanup() { QVERIFY2(fixture.finish(), "an unexpected modal dialog opened"); }
    void randomKeys_data();
    void randomKeys();

private:
    QString violation() const;
    void sendRandomEvent(QRandomGenerator& random);

    WindowFixture fixture;
};

// What is wrong with the window now, or nothing.
QString TestWindowStress::violation() const {
    if (!fixture.window->isVisible()) return "the window closed";
    const char separator = torvil::DecimalSeparatorOf(QLocale::system());
    for (const char* name : kResults) {
        const QString text = fixture.text(name);
        if (text.isEmpty() || text == "~~~~~") continue;
        const std::optional<double> value =
            torvil::ParseLocaleNumber(text.toStdString(), separator);
        if (!value || QString::fromStdString(torvil::FormatNumber(*value, separator)) != text)
            return QString("%1 holds \"%2\"").arg(name, text.left(60));
    }
    // The six rows of the check, written out independently of the window.
    const double target = Parsed(fixture.text("Text6"));
    const double volume = Parsed(fixture.text("Text5"));
    const double temperature = Parsed(fixture.text("Text1"));
    const double reading = Parsed(fixture.text("Text2"));
    const bool outOfRange = target < 0 || volume < 0 || temperature > 40 || temperature < -20 ||
                            reading > 100 || reading < 0.5;
    if (fixture.shown("Label1") != outOfRange)
        return QString("the error message is %1").arg(outOfRange ? "hidden" : "shown");
    return {};
}

void TestWindowStress::sendRandomEvent(QRandomGenerator& random) {
    QWidget* target = fixture.widget(kTargets[random.bounded(6)]);
    static const char typable[] = "0123456789.,-e+aZ ";
    const int kind = random.bounded(100);
    if (kind < 60) {
        QTest::keyClick(target, typable[random.bounded(int(sizeof typable) - 1)]);
    } else if (kind < 70) {
        QTest::keyClick(target, Qt::Key_Backspace);
    } else if (kind < 75) {
        QTest::keyClick(target, Qt::Key_Delete);
    } else if (kind < 82) {
        QTest::keyClick(target, Qt::Key_Return);
    } else if (kind < 87) {
        QTest::keyClick(target, Qt::Key_Tab);
    } else if (kind < 92) {
        QTest::keyClick(target, Qt::Key_Space);
    } else if (kind < 95) {
        QTest::keyClick(target, Qt::Key_Home);
    } else {
        // A paste of long text: digits, exponents and junk.
        QString text;
        const int length = random.bounded(1, 400);
        for (int i = 0; i < length; ++i)
            text += QChar::fromLatin1(typable[random.bounded(int(sizeof typable) - 1)]);
        if (random.bounded(2))
            text = QString::number(random.generateDouble() * 1e300, 'g', 17) + text;
        QApplication::clipboard()->setText(text);
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    }
}

void TestWindowStress::randomKeys_data() {
    QTest::addColumn<quint32>("seed");
    const quint32 fromEnvironment = qEnvironmentVariableIntValue("TORVIL_STRESS_SEED");
    if (fromEnvironment) {
        QTest::newRow("seed from TORVIL_STRESS_SEED") << fromEnvironment;
        return;
    }
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) QTest::addRow("seed %u", seed) << seed;
}

void TestWindowStress::randomKeys() {
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    fixture.type("Text2", "50");  // the message follows the inputs from the first check on
    for (int event = 0; event < 1500; ++event) {
        sendRandomEvent(random);
        const QString problem = violation();
        QVERIFY2(problem.isEmpty(), qPrintable(QString("seed %1, event %2: %3 (rerun with "
                                                       "TORVIL_STRESS_SEED=%1)")
                                                   .arg(seed)
                                                   .arg(event)
                                                   .arg(problem)));
    }
}

int main(int argc, char** argv) {
    return torvil::testing::RunWindowTest<TestWindowStress>(argc, argv);
}
#include "test_window_stress.moc"
