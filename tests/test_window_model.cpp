// What the window does, without the window: the model that the desktop's
// widgets and the web page both follow.
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/window_model.h"

using namespace torvil;

namespace {

std::string ReadShipped(const char* name) {
    std::ifstream file(std::string(TORVIL_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

QString Name(Field field) {
    return QString::fromUtf8(FieldName(field).data(), static_cast<int>(FieldName(field).size()));
}

// The written fields of one check, as "Text3=96.5 Text7=~~~~~".
QString Writes(const Checked& checked) {
    QStringList out;
    for (const Written& written : checked.written)
        out << Name(written.field) + "=" + QString::fromStdString(written.text);
    return out.join(' ');
}

}  // namespace

class TestWindowModel : public QObject {
    Q_OBJECT

    std::unique_ptr<Tables> tables_ = std::make_unique<Tables>();
    std::array<std::string, 3> shipped_;

private slots:
    void initTestCase();
    void writesOnlyWhatTheCheckReaches_data();
    void writesOnlyWhatTheCheckReaches();
    void distillationNoticeOutlivesTheRangeMessage();
    void enterGoesByItsOwnCount();
    void tablesFromFetchedContents_data();
    void tablesFromFetchedContents();
};

void TestWindowModel::initTestCase() {
    shipped_ = {ReadShipped(kCorrectionFile), ReadShipped(kWaterFile),
                ReadShipped(kContractionFile)};
    const std::array<TableSource, 3> sources{
        TableSource{shipped_[0], {}}, TableSource{shipped_[1], {}}, TableSource{shipped_[2], {}}};
    const auto error = LoadTables(sources, *tables_);
    QVERIFY2(!error, error ? error->TechnicalReport().c_str() : "");
}

void TestWindowModel::writesOnlyWhatTheCheckReaches_data() {
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("hydrometer");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("blend");
    QTest::addColumn<QString>("writes");
    QTest::addColumn<bool>("rangeMessage");

    // 1000 ml at 96.5 % hold 965 ml of ethanol: 2412 ml at 40 %, and 3000 ml
    // of that blend take 1244 ml of the spirit.
    // clang-format off
    QTest::newRow("out of range: the placeholder in the five results, in order") << "41" << "50" << "" << "" << "" << "Text3=~~~~~ Text7=~~~~~ Text8=~~~~~ Text11=~~~~~ Text12=~~~~~" << true;
    QTest::newRow("no target strength: the strength alone") << "20" << "96.5" << "1000" << "" << "3000" << "Text3=96.5" << false;
    QTest::newRow("no wanted blend: strength, water and blend") << "20" << "96.5" << "1000" << "40" << "" << "Text3=96.5 Text7=1484 Text8=2412" << false;
    QTest::newRow("everything: the wanted blend's spirit before its water") << "20" << "96.5" << "1000" << "40" << "3000" << "Text3=96.5 Text7=1484 Text8=2412 Text12=1244 Text11=1846" << false;
    // clang-format on
}

void TestWindowModel::writesOnlyWhatTheCheckReaches() {
    QFETCH(QString, temperature);
    QFETCH(QString, hydrometer);
    QFETCH(QString, volume);
    QFETCH(QString, target);
    QFETCH(QString, blend);
    QFETCH(QString, writes);
    QFETCH(bool, rangeMessage);

    WindowModel model(*tables_, '.');
    model.Start();
    model.Edit(Field::Text2, hydrometer.toStdString());
    model.Edit(Field::Text5, volume.toStdString());
    model.Edit(Field::Text6, target.toStdString());
    model.Edit(Field::Text10, blend.toStdString());
    // A text typed into a result that a user may edit is no input: nothing runs.
    QVERIFY(model.Edit(Field::Text11, "777").written.empty());
    const Checked checked = model.Edit(Field::Text1, temperature.toStdString());
    QCOMPARE(Writes(checked), writes);
    QCOMPARE(checked.rangeMessage, rangeMessage);
    QCOMPARE(model.RangeMessageShown(), rangeMessage);
}

void TestWindowModel::distillationNoticeOutlivesTheRangeMessage() {
    WindowModel model(*tables_, ',');
    model.Edit(Field::Text2, "50");
    model.Edit(Field::Text5, "1000");
    Checked checked = model.Edit(Field::Text6, "99");
    QVERIFY(checked.distillation);
    QVERIFY(!checked.rangeMessage);
    checked = model.Edit(Field::Text1, "41");
    QVERIFY(checked.rangeMessage);
    QVERIFY2(checked.distillation, "the range message leaves the distillation notice as it was");
    // A pass that stops before the water leaves the notice too.
    model.Edit(Field::Text1, "4");
    checked = model.Edit(Field::Text6, "");
    QVERIFY(checked.distillation);
    checked = model.Edit(Field::Text6, "30");
    QVERIFY(!checked.distillation);
}

void TestWindowModel::enterGoesByItsOwnCount() {
    WindowModel model(*tables_, '.');
    model.Edit(Field::Text1, "-5");
    model.Edit(Field::Text2, "96.5");
    model.Edit(Field::Text5, "12500");
    model.Edit(Field::Text6, "40");
    model.Edit(Field::Text10, "3");
    const Focus start = model.Start();
    QCOMPARE(Name(start.field), QString("Text1"));
    QCOMPARE(start.selected, 2);
    // Each row's leading count, cut to the text's length.
    const std::pair<Field, int> cycle[] = {{Field::Text2, 4}, {Field::Text5, 4},
                                           {Field::Text6, 2}, {Field::Text10, 1},
                                           {Field::Text1, 2}, {Field::Text2, 4}};
    for (const auto& [field, selected] : cycle) {
        const WindowModel::Stepped step = model.Enter();
        QCOMPARE(Name(step.focus.field), Name(field));
        QCOMPARE(step.focus.selected, selected);
        // And the check after the move, every time.
        QVERIFY(!step.checked.written.empty());
    }
    QCOMPARE(model.FocusStep(), std::int16_t{1});
}

void TestWindowModel::tablesFromFetchedContents_data() {
    QTest::addColumn<int>("file");
    QTest::addColumn<QString>("contents");  // "missing" for a table not fetched
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("the water table not fetched") << 1 << "missing" << "Не удаётся открыть файл данных «proc_voda.txt». Он должен лежать в папке, из которой запущена программа.";
    QTest::newRow("a correction table one line short") << 0 << "short" << "Файл данных «temper_proc.txt» слишком короткий: он заканчивается до строки 13200.";
    QTest::newRow("a page of HTML for the contraction table") << 2 << "<!doctype html>" << "Файл данных «sjatie_obiema.txt», строка 1: вместо числа записано что-то другое.";
    // clang-format on
}

void TestWindowModel::tablesFromFetchedContents() {
    QFETCH(int, file);
    QFETCH(QString, contents);
    QFETCH(QString, message);

    std::array<std::string, 3> texts = shipped_;
    std::array<TableSource, 3> sources{TableSource{texts[0], {}}, TableSource{texts[1], {}},
                                       TableSource{texts[2], {}}};
    auto& source = sources[static_cast<std::size_t>(file)];
    auto& text = texts[static_cast<std::size_t>(file)];
    if (contents == "missing") {
        source = TableSource{std::nullopt, "404"};
    } else if (contents == "short") {
        text.erase(text.rfind('\n', text.size() - 2) + 1);
        source.contents = text;
    } else {
        text = contents.toStdString();
        source.contents = text;
    }
    auto tables = std::make_unique<Tables>();
    const auto error = LoadTables(sources, *tables);
    QVERIFY(error);
    QCOMPARE(QString::fromStdString(error->Message()), message);
}

QTEST_GUILESS_MAIN(TestWindowModel)
#include "test_window_model.moc"
