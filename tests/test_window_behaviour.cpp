// The window at work, driven through real key and mouse events: the range
// check, the results from the shipped tables, the Enter cycle and start-up.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <sstream>

#include "core/calculation.h"
#include "core/conversions.h"
#include "ui/decimal_input.h"
#include "window_fixture.h"

using torvil::testing::WindowFixture;

namespace {

// A failed range check puts this text in the result fields. It stays in a field until a later pass
// gets far enough to write that field again.
const QString kPlaceholder = QStringLiteral("~~~~~");
// The five fields that rangeCheck expects to hold the placeholder after a failed check. The input
// fields are not among them.
const char* const kResults[] = {"Text3", "Text7", "Text8", "Text11", "Text12"};

// A number as the window shows it under the user's locale.
QString Shown(const char* pointText) {
    // Expected numbers are written with a point, so "0.5" becomes "0,5" where the system locale
    // uses a comma. A text without a point, such as "50", comes back unchanged.
    QString text = QString::fromLatin1(pointText);
    return text.replace('.', QChar::fromLatin1(torvil::DecimalSeparatorOf(QLocale::system())));
}

}  // namespace

// Qt Test runs the private slots as tests, except init, cleanup and the _data slots. A slot whose
// name ends in _data supplies the rows for the test of the same name, so the two must be renamed
// together.
class TestWindowBehaviour : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and again before each data row. If the check fails, Qt Test skips that
    // test's body.
    void init() { QVERIFY(fixture.start()); }
    // Runs after each test or row. A test that expects a dialog has to stop the fixture's guard
    // itself, as startupFailureReportsAndStops does.
    void cleanup() { QVERIFY2(fixture.finish(), "an unexpected modal dialog opened"); }
    void rangeCheck_data();
    void rangeCheck();
    void errorToNormalKeepsUnreachedPlaceholders();
    void noticeSurvivesTheErrorState();
    void oneEditEndToEnd();
    void fractionalTemperatureTakesTheNearestRow();
    void wantedBlendFromShippedTables();
    void enterCycle();
    void enterCycleIgnoresMouseFocus();
    void enterPreselectsLeadingCharacters();
    void enterRunsTheCheck();
    void hiddenButtonTakesEnterAndSpace();
    void escapeDoesNotClose();
    void fieldLimitsAndReadOnly();
    void keypadDecimalTypesPoint();
    void startupFailureReportsAndStops();
    void startupFailureOfTheProgram_data();
    void startupFailureOfTheProgram();

private:
    WindowFixture fixture;
};

// The values in a row must follow the order of the columns. The column names and types must match
// the QFETCH lines in rangeCheck, because the lookup goes by name at run time.
void TestWindowBehaviour::rangeCheck_data() {
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("hydrometer");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("error");
    // Empty temperature, volume and target fields do not fail the check. The next row shows that
    // an empty reading does.
    QTest::newRow("only a reading of 50: passes") << ""
                                                  << "50"
                                                  << ""
                                                  << "" << false;
    QTest::newRow("no reading yet: fails") << "2"
                                           << ""
                                           << ""
                                           << "" << true;
    // The limits are tested in pairs, one value on the limit and one just outside it. 40 and -20
    // belong to the range, 41 and -21 do not.
    QTest::newRow("40 degrees passes") << "40"
                                       << "50"
                                       << ""
                                       << "" << false;
    QTest::newRow("41 degrees fails") << "41"
                                      << "50"
                                      << ""
                                      << "" << true;
    QTest::newRow("-20 degrees passes") << "-20"
                                        << "50"
                                        << ""
                                        << "" << false;
    QTest::newRow("-21 degrees fails") << "-21"
                                       << "50"
                                       << ""
                                       << "" << true;
    // A minus alone is what the field holds after the first key of a negative temperature such as
    // -5, so it must not raise the error.
    QTest::newRow("lone minus passes") << "-"
                                       << "50"
                                       << ""
                                       << "" << false;
    // 0.5 is the lowest reading that passes. The 0.4 row below lies just under it.
    QTest::newRow("reading 0.5 passes") << "20"
                                        << "0.5"
                                        << ""
                                        << "" << false;
    QTest::newRow("reading 100 passes") << "20"
                                        << "100"
                                        << ""
                                        << "" << false;
    QTest::newRow("reading 0.4 fails") << "20"
                                       << "0.4"
                                       << ""
                                       << "" << true;
    // The state after typing the point but no decimals yet. It must count as 100, which is still
    // in range.
    QTest::newRow("reading with a trailing point passes") << "20"
                                                          << "100."
                                                          << ""
                                                          << "" << false;
    // Reading stops at the comma, so the value is 0 and falls below 0.5. If the comma were taken
    // as a decimal separator, this row would pass.
    QTest::newRow("reading 0,5 with a comma counts as 0") << "20"
                                                          << "0,5"
                                                          << ""
                                                          << "" << true;
    // Both 96 and 96.5 are in range, so this row shows that the comma does no harm to a valid
    // whole part. The row before it proves that the decimals are dropped.
    QTest::newRow("reading 96,5 counts as 96") << "20"
                                               << "96,5"
                                               << ""
                                               << "" << false;
    QTest::newRow("fractional readings pass") << "2.5"
                                              << "63.7"
                                              << ""
                                              << "" << false;
    // Zero is accepted as a volume, and the row after this shows that the first whole number below
    // it is not.
    QTest::newRow("volume 0 passes") << "20"
                                     << "50"
                                     << "0"
                                     << "" << false;
    QTest::newRow("volume -1 fails") << "20"
                                     << "50"
                                     << "-1"
                                     << "" << true;
    QTest::newRow("target -1 fails") << "20"
                                     << "50"
                                     << "100"
                                     << "-1" << true;
    QTest::newRow("target 99 passes") << "20"
                                      << "50"
                                      << "100"
                                      << "99" << false;
}

// Types one row into the four inputs and compares the error label and the results. The temperature
// goes in last, so in rows that give one the final edit finds the other inputs already in place.
void TestWindowBehaviour::rangeCheck() {
    QFETCH(QString, temperature);
    QFETCH(QString, hydrometer);
    QFETCH(QString, volume);
    QFETCH(QString, target);
    QFETCH(bool, error);
    fixture.type("Text2", hydrometer);
    fixture.type("Text5", volume);
    fixture.type("Text6", target);
    fixture.type("Text1", temperature);
    QCOMPARE(fixture.shown("Label1"), error);
    for (const char* result : kResults) {
        // Only failing rows are compared here. After a passing check a result may be a number,
        // empty or an old placeholder, depending on how far the pass got.
        if (error) QCOMPARE(fixture.text(result), kPlaceholder);
    }
    // The corrected strength needs neither volume nor target, so Text3 must be filled in every
    // passing row, even the first one, where only the reading is given.
    if (!error) QVERIFY(fixture.text("Text3") != kPlaceholder && !fixture.text("Text3").isEmpty());
}

// Goes into the error state with 0.4 and leaves it with 50 while volume and target are still
// empty. The pass then writes Text3 and ends, so the other four results keep the placeholder.
void TestWindowBehaviour::errorToNormalKeepsUnreachedPlaceholders() {
    fixture.type("Text1", "20");
    fixture.type("Text2", "0.4");
    QVERIFY(fixture.shown("Label1"));
    fixture.type("Text2", "50");
    QVERIFY(!fixture.shown("Label1"));
    QCOMPARE(fixture.text("Text3"), Shown("50"));
    for (const char* name : {"Text7", "Text8", "Text11", "Text12"})
        QCOMPARE(fixture.text(name), kPlaceholder);
    // Editing only the unchecked wanted volume recalculates every result.
    fixture.type("Text5", "1000");
    fixture.type("Text6", "40");
    // The wanted volume takes no part in the range check, so a negative one raises no error and
    // its sign carries through. By conserved ethanol the spirit would be -500 * 40 / 50 = -400;
    // the test looks only at the minus.
    fixture.type("Text10", "-500");
    QVERIFY(!fixture.shown("Label1"));
    QVERIFY(fixture.text("Text12").startsWith('-'));
}

// Label3 changes only when a pass gets as far as the comparison with the target. An error or a
// pass that ends early leaves it as it was.
void TestWindowBehaviour::noticeSurvivesTheErrorState() {
    fixture.type("Text1", "20");
    fixture.type("Text2", "30");
    fixture.type("Text5", "1000");
    fixture.type("Text6", "40");  // stronger than the spirit: more distilling needed
    QVERIFY(fixture.shown("Label3"));
    // Water cannot raise 30 % to 40 %, so the computed amount of water is negative. The window
    // shows it as it is, next to the notice.
    QVERIFY(fixture.text("Text7").startsWith('-'));
    // 41 is outside the range, so the error label appears beside the notice and does not replace
    // it.
    fixture.type("Text1", "41");
    QVERIFY(fixture.shown("Label1"));
    QVERIFY(fixture.shown("Label3"));
    fixture.type("Text6", "");  // no target: the pass ends before the notice
    fixture.type("Text1", "20");
    QVERIFY(fixture.shown("Label3"));
    // 25 lies below the 30 % spirit, so this pass runs to the comparison and takes the notice
    // away.
    fixture.type("Text6", "25");
    QVERIFY(!fixture.shown("Label3"));
}

// The other inputs are filled first, so that each key typed into the temperature field is one edit
// that recalculates the results.
void TestWindowBehaviour::oneEditEndToEnd() {
    fixture.type("Text2", "50");
    fixture.type("Text5", "1000");
    fixture.type("Text6", "40");
    QTest::keyClick(fixture.field("Text1"), Qt::Key_2);
    QVERIFY(!fixture.shown("Label1"));  // 2 degrees is in range
    QTest::keyClick(fixture.field("Text1"), Qt::Key_0);
    QVERIFY(!fixture.shown("Label1"));
    // 50 % at 20 degC; W(40) = 63.349 and W(50) = 53.649 in the shipped water table.
    QCOMPARE(fixture.text("Text3"), Shown("50"));
    // The mixture holds 1250 * 0.63349 = 791.9 of water and the spirit brings 1000 * 0.53649 =
    // 536.5, which leaves 255.4 to add. That is more than the 250 by which the volume grows,
    // because the liquids shrink when mixed.
    QCOMPARE(fixture.text("Text7"), QString("255"));
    // 1000 * 50 / 40 = 1250.
    QCOMPARE(fixture.text("Text8"), QString("1250"));  // the ethanol is conserved
    QVERIFY(!fixture.shown("Label3"));
    // No wanted volume was typed, and that leaves both of its results empty instead of 0.
    QVERIFY(fixture.text("Text11").isEmpty() && fixture.text("Text12").isEmpty());
}

// The expected values for a reading of 40 are taken from the window itself at 9 and at 10 degrees,
// so the test needs no numbers from the table.
void TestWindowBehaviour::fractionalTemperatureTakesTheNearestRow() {
    fixture.type("Text2", "100");
    fixture.type("Text1", "9.5");
    QCOMPARE(fixture.text("Text3"), Shown("100"));  // not half a row on, at a reading of 50
    fixture.type("Text2", "40");
    fixture.type("Text1", "10");
    const QString at10 = fixture.text("Text3");
    fixture.type("Text1", "9");
    const QString at9 = fixture.text("Text3");
    // If the two rows gave the same text here, the comparisons below could not tell which row was
    // used.
    QVERIFY2(at9 != at10, qPrintable(at9));
    fixture.type("Text1", "9.5");
    QCOMPARE(fixture.text("Text3"), at10);  // ties to even: the row of 10
    fixture.type("Text1", "9.4");
    QCOMPARE(fixture.text("Text3"), at9);
}

void TestWindowBehaviour::wantedBlendFromShippedTables() {
    // 1000 ml of 40 % from 95 % spirit: published dilution tables give about
    // 421 ml of spirit and 607 of water; the shipped tables give 607.5.
    fixture.type("Text1", "20");
    fixture.type("Text2", "95");
    fixture.type("Text6", "40");
    fixture.type("Text10", "1000");
    // 1000 * 40 / 95 = 421.05, shown as a whole number. Together with the water this makes more
    // than 1000, again because the mixture shrinks.
    QCOMPARE(fixture.text("Text12"), QString("421"));
    QCOMPARE(fixture.text("Text11"), QString("608"));
    // A missing spirit volume counts as 0 and is shown as such, unlike a missing wanted volume,
    // which leaves its results empty.
    QVERIFY(fixture.text("Text7") == "0" &&
            fixture.text("Text8") == "0");  // no spirit volume given
    // Text11 and Text12 take typing, and nothing reacts to it.
    QTest::keyClicks(fixture.field("Text11"), "x");
    QCOMPARE(fixture.text("Text11"), QString("608x"));
    QCOMPARE(fixture.text("Text12"), QString("421"));
}

// Starts with the focus in Text1. Five fields form the ring, and the sixth press shows that it
// begins again at Text2.
void TestWindowBehaviour::enterCycle() {
    const QStringList expected = {"Text2", "Text5", "Text6", "Text10", "Text1", "Text2"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // Each key goes to the widget that has the focus at that moment, so the loop follows the
        // cycle wherever it leads.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
    // The step counts from 0 at Text1, so 1 stands for Text2.
    QCOMPARE(fixture.window->focusStep(), 1);
    // The keypad's Enter has a key code of its own, Key_Enter instead of Key_Return, and must move
    // the cycle in the same way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text5"));
}

// The cycle keeps its own position and does not look at where the focus is. After a click into
// Text6 it still stands at its start, so Enter leads to Text2 and not to Text10.
void TestWindowBehaviour::enterCycleIgnoresMouseFocus() {
    QLineEdit* target = fixture.field("Text6");
    QTest::mouseClick(target, Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text2"));
}

void TestWindowBehaviour::enterPreselectsLeadingCharacters() {
    fixture.type("Text5", "12500");
    fixture.type("Text1", "-5");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // to Text2
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // to Text5
    QLineEdit* volume = fixture.field("Text5");
    QCOMPARE(QApplication::focusWidget(), volume);
    // Four of the five digits are selected, so the 3 typed next replaces "1250" and leaves the
    // last 0 behind, giving "30".
    QCOMPARE(volume->selectedText(), QString("1250"));
    QTest::keyClick(volume, Qt::Key_3);
    QCOMPARE(volume->text(), QString("30"));
    // Three more presses pass Text6 and Text10 and return to Text1. Its text is shorter than four
    // characters, so the whole of it is selected.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text1"));
    QCOMPARE(fixture.field("Text1")->selectedText(), QString("-5"));
}

// Nothing is typed here, so the error can only come from the key press itself. The failed check
// does not hold the focus back.
void TestWindowBehaviour::enterRunsTheCheck() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // inputs empty: reading 0 fails
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text2"));
    QVERIFY(fixture.shown("Label1"));
    QCOMPARE(fixture.text("Text3"), kPlaceholder);
    QCOMPARE(fixture.window->focusStep(), 1);
}

// The button can be reached by Tab from Text3 although the field covers it. Space and Enter on it
// each advance the same cycle, first to Text2 and then to Text5.
void TestWindowBehaviour::hiddenButtonTakesEnterAndSpace() {
    QLineEdit* result = fixture.field("Text3");
    result->setFocus(Qt::TabFocusReason);
    QTest::keyClick(result, Qt::Key_Tab);
    QWidget* button = QApplication::focusWidget();
    QCOMPARE(button->objectName(), QString("Command1"));
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text2"));
    // The Space press moved the focus away, so the button needs it again before Enter is tried.
    fixture.widget("Command1")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fixture.widget("Command1"), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("Text5"));
    QCOMPARE(fixture.window->focusStep(), 2);
}

// A QDialog closes on Escape by default. The short wait gives a delayed close time to show before
// the window is checked.
void TestWindowBehaviour::escapeDoesNotClose() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(fixture.window->isVisible());
    // Closing stays with the title bar and the window manager, and ends the
    // program's event loop.
    QTimer::singleShot(0, fixture.window.get(), [this] { fixture.window->close(); });
    // Ends the event loop with code 1 after five seconds, so a close that fails to stop the
    // program becomes a failed comparison and not a test that hangs. The close itself is queued,
    // because it must happen after exec has started.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &giveUp, [] { QCoreApplication::exit(1); });
    giveUp.start(5000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!fixture.window->isVisible());
}

// Keys beyond a field's limit are dropped, so "-255" stops at three characters, "96.55" at four
// and "405" at two.
void TestWindowBehaviour::fieldLimitsAndReadOnly() {
    QTest::keyClicks(fixture.field("Text1"), "-255");
    QCOMPARE(fixture.text("Text1"), QString("-25"));
    QTest::keyClicks(fixture.field("Text2"), "96.55");
    QCOMPARE(fixture.text("Text2"), QString("96.5"));
    QTest::keyClicks(fixture.field("Text6"), "405");
    QCOMPARE(fixture.text("Text6"), QString("40"));
    const QString longVolume(40, '1');
    QTest::keyClicks(fixture.field("Text5"), longVolume);
    QCOMPARE(fixture.text("Text5"), longVolume);
    // The two volumes have no limit at all, not even the toolkit's usual 32767.
    const QString pasted(40000, '2');
    QApplication::clipboard()->setText(pasted);
    for (const char* name : {"Text5", "Text10"}) {
        // Text5 still holds the forty digits typed above, which would otherwise add to the pasted
        // length.
        fixture.field(name)->clear();
        QTest::keySequence(fixture.field(name), QKeySequence::Paste);
        QCOMPARE(fixture.text(name).size(), pasted.size());
    }
    fixture.field("Text5")->setText(longVolume);
    const QString shown = fixture.text("Text3");
    // Two keys and one Backspace would leave one character over in an editable field, so a change
    // in Text3 would show in the comparison below.
    for (const char* name : {"Text3", "Text7", "Text8"}) {
        QTest::keyClicks(fixture.field(name), "12");
        QTest::keyClick(fixture.field(name), Qt::Key_Backspace);
    }
    QCOMPARE(fixture.text("Text3"), shown);
    // Read-only must not mean disabled: the result can still be selected for copying.
    fixture.field("Text3")->selectAll();
    QCOMPARE(fixture.field("Text3")->selectedText(), shown);
}

// Only a point starts the decimals, so a comma from the keypad has to arrive as a point. Otherwise
// 96,5 would count as 96.
void TestWindowBehaviour::keypadDecimalTypesPoint() {
    QLineEdit* reading = fixture.field("Text2");
    QTest::keyClicks(reading, "96");
    // What the numpad's decimal key sends under a Russian layout.
    QTest::keyClick(reading, Qt::Key_Comma, Qt::KeypadModifier);
    QTest::keyClick(reading, Qt::Key_5);
    QCOMPARE(reading->text(), QString("96.5"));
    QLineEdit* temperature = fixture.field("Text1");
    QTest::keyClicks(temperature, "1,");  // the main keyboard's comma stays a comma
    QCOMPARE(temperature->text(), QString("1,"));
}

void TestWindowBehaviour::startupFailureReportsAndStops() {
    // The dialog is wanted in this test, so the guard against unexpected ones must be off before
    // it opens.
    fixture.modalGuard.stop();
    QTemporaryDir empty;
    QString dialogText;
    QTimer closer;
    closer.setInterval(20);
    // OpenCalculator does not return while its dialog is open. This timer fires inside the
    // dialog's own event loop, keeps the text and closes the box. Ticks that find no message box
    // do nothing.
    connect(&closer, &QTimer::timeout, &closer, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            dialogText = box->text() + '\n' + box->informativeText();
            box->close();
        }
    });
    closer.start();
    std::ostringstream errors;
    const auto window = torvil::OpenCalculator(empty.path().toStdString(), errors);
    QVERIFY(!window);
    QVERIFY2(dialogText.contains("temper_proc.txt") && dialogText.contains("Не удаётся открыть"),
             qPrintable(dialogText));
    // The same failure is reported twice, in Russian to the user and in English to the stream.
    // Both must name the table.
    QVERIFY(QString::fromStdString(errors.str()).contains("temper_proc.txt: cannot open"));
}

// The program itself, started where there are no tables, or where a pipe
// lies in place of one (which must not block it): it reports on standard
// error at once and shows the dialog instead of the window.
void TestWindowBehaviour::startupFailureOfTheProgram_data() {
    QTest::addColumn<bool>("fifo");
    QTest::newRow("no tables") << false;
#ifndef _WIN32
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // so here, so a plain open would hang the program.
    QTest::newRow("a pipe in place of the first table") << true;
#endif
}

void TestWindowBehaviour::startupFailureOfTheProgram() {
    QFETCH(bool, fifo);
    QTemporaryDir empty;
#ifndef _WIN32
    if (fifo)
        QCOMPARE(::mkfifo(QDir(empty.path()).filePath("temper_proc.txt").toLocal8Bit(), 0600), 0);
#endif
    // Declared after the directory, so the process object is destroyed before the directory is
    // removed.
    QProcess program;
    program.setWorkingDirectory(empty.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef _WIN32
    environment.remove("QT_QPA_PLATFORM");  // the program carries the windows platform only
#else
    // Lets the program show its dialog on a machine without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
#endif
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TORVIL_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QByteArray errors;
    // Each read empties the buffer and the message may arrive in pieces, so the pieces are
    // collected until the file name appears or ten seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError()).contains("temper_proc.txt"),
                             10000);
    QCOMPARE(program.state(), QProcess::Running);  // waiting on the dialog
    // Nobody can answer the dialog in another process, so the program is killed. Waiting for its
    // end makes sure that it writes nothing after the directory is listed.
    program.kill();
    program.waitForFinished();
    // QDir::System is needed for the pipe to be listed, as it is not a regular file.
    const QStringList left =
        QDir(empty.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    QCOMPARE(left, fifo ? QStringList{"temper_proc.txt"} : QStringList{});  // nothing written
}

// The return value becomes the exit code that tells the test runner the outcome. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
int main(int argc, char** argv) {
    return torvil::testing::RunWindowTest<TestWindowBehaviour>(argc, argv);
}
#include "test_window_behaviour.moc"
