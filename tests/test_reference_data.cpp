#include <QFile>
#include <QTest>

#include "core/tables.h"
#include "tools/alcoholometry.h"
#include "tools/reference_data.h"

using namespace torvil;
namespace alc = torvil::alcoholometry;

namespace {

QByteArray ShippedFile(const char* name) {
    QFile file(QStringLiteral(TORVIL_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Nothing when `actual` lies within `tolerance` of `expected`, else what was found.
QString Miss(double actual, double expected, double tolerance) {
    if (std::abs(actual - expected) <= tolerance) return {};
    return QString("got %1, expected %2 +- %3").arg(actual, 0, 'f', 6).arg(expected).arg(tolerance);
}

}  // namespace

class TestReferenceData : public QObject {
    Q_OBJECT
private slots:
    void formulaSpotValues_data();
    void formulaSpotValues();
    void waterAndContraction();
    void correctedStrength_data();
    void correctedStrength();
    void shippedFilesMatchTheFormula_data();
    void shippedFilesMatchTheFormula();
    void correctionIsOrderedInEveryBlock();
    void shippedFilesLoad();
};

void TestReferenceData::formulaSpotValues_data() {
    QTest::addColumn<double>("massFraction");
    QTest::addColumn<double>("temperatureC");
    QTest::addColumn<double>("densityKgM3");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("water at 20 degC") << 0.0 << 20.0 << 998.20123 << 1e-5;
    QTest::newRow("ethanol at 20 degC") << 1.0 << 20.0 << 789.239 << 5e-4;
    QTest::newRow("tabulated: 0.31 at 13 degC") << 0.31 << 13.0 << 956.42 << 5e-3;
    QTest::newRow("tabulated: 0.88 at -10 degC") << 0.88 << -10.0 << 848.57 << 5e-3;
    QTest::newRow("40 % vol at 20 degC")
        << alc::MassFractionFromStrength(40) << 20.0 << 948.05 << 0.01;
    QTest::newRow("96 % vol at 20 degC")
        << alc::MassFractionFromStrength(96) << 20.0 << 807.4 << 0.05;
}

void TestReferenceData::formulaSpotValues() {
    QFETCH(double, massFraction);
    QFETCH(double, temperatureC);
    QFETCH(double, densityKgM3);
    QFETCH(double, tolerance);
    const QString miss = Miss(alc::DensityKgM3(massFraction, temperatureC), densityKgM3, tolerance);
    QVERIFY2(miss.isEmpty(), qPrintable(miss));
}

void TestReferenceData::waterAndContraction() {
    QCOMPARE(alc::WaterVolumes(0), 100.0);
    QVERIFY(std::abs(alc::WaterVolumes(100)) < 1e-9);
    QVERIFY(std::abs(alc::ContractionVolumes(0)) < 1e-9);
    QVERIFY(std::abs(alc::ContractionVolumes(100)) < 1e-9);
    QVERIFY(std::abs(alc::WaterVolumes(40) - 63.35) < 0.01);
    QVERIFY(std::abs(alc::WaterVolumes(96) - 4.98) < 0.01);
    QVERIFY(std::abs(alc::ContractionVolumes(40) - 3.35) < 0.01);
    QVERIFY(std::abs(alc::ContractionVolumes(54.5) - 3.68) < 0.01);
    QVERIFY(alc::ContractionVolumes(54.5) > alc::ContractionVolumes(50));
    QVERIFY(alc::ContractionVolumes(54.5) > alc::ContractionVolumes(59));
}

void TestReferenceData::correctedStrength_data() {
    QTest::addColumn<double>("reading");
    QTest::addColumn<double>("temperatureC");
    QTest::addColumn<double>("strength");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("40 at 10 degC") << 40.0 << 10.0 << 43.98 << 0.02;
    QTest::newRow("40 at 30 degC") << 40.0 << 30.0 << 35.98 << 0.02;
    QTest::newRow("at 20 degC the reading is the strength") << 63.5 << 20.0 << 63.5 << 1e-9;
    QTest::newRow("stronger than ethanol holds 100") << 100.0 << -20.0 << 100.0 << 0.0;
    QTest::newRow("weaker than water holds 0") << 0.5 << 40.0 << 0.0 << 0.0;
}

void TestReferenceData::correctedStrength() {
    QFETCH(double, reading);
    QFETCH(double, temperatureC);
    QFETCH(double, strength);
    QFETCH(double, tolerance);
    const QString miss = Miss(alc::TrueStrengthPctVol(reading, temperatureC), strength, tolerance);
    QVERIFY2(miss.isEmpty(), qPrintable(miss));
}

void TestReferenceData::shippedFilesMatchTheFormula_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("generated");
    QTest::newRow(kCorrectionFile)
        << kCorrectionFile << QByteArray::fromStdString(reference_data::CorrectionFileText());
    QTest::newRow(kWaterFile) << kWaterFile
                              << QByteArray::fromStdString(reference_data::WaterFileText());
    QTest::newRow(kContractionFile)
        << kContractionFile << QByteArray::fromStdString(reference_data::ContractionFileText());
}

// The committed data cannot drift from its source: regenerate with
// `cmake --build --preset dev --target regenerate-data`.
void TestReferenceData::shippedFilesMatchTheFormula() {
    QFETCH(QString, name);
    QFETCH(QByteArray, generated);
    const QByteArray shipped = ShippedFile(name.toUtf8().constData());
    QVERIFY2(!shipped.isEmpty(), qPrintable(name + " is missing from data/"));
    QVERIFY2(shipped == generated, qPrintable(name + " differs from what the formula gives"));
}

void TestReferenceData::correctionIsOrderedInEveryBlock() {
    Tables tables;
    const auto error = LoadTables(TORVIL_DATA_DIR, tables);
    QVERIFY(!error);
    for (int block = 0; block < 66; ++block) {
        const int degree = 40 - block;
        // Slots run from reading 100 down to 0.5, so the strength must not rise.
        for (int step = 1; step < 200; ++step) {
            const int slot = block * 200 + step;
            QVERIFY2(tables.correction[slot] <= tables.correction[slot - 1],
                     qPrintable(QString("%1 degC, reading %2").arg(degree).arg(100 - step / 2.0)));
        }
        if (degree == 20)
            for (int step = 0; step < 200; ++step)
                QCOMPARE(tables.correction[block * 200 + step], 100 - step / 2.0);
    }
}

void TestReferenceData::shippedFilesLoad() {
    Tables tables;
    const auto error = LoadTables(TORVIL_DATA_DIR, tables);
    QVERIFY2(!error, error ? error->TechnicalReport().c_str() : "");
    QCOMPARE(tables.correction[4120], 40.0);  // 20 degC, reading 40
    QCOMPARE(tables.correction[13200], 0.0);
    QCOMPARE(tables.water[0], 100.0);
    QCOMPARE(tables.water[1000], 0.0);
    QCOMPARE(tables.contraction[400], 3.349);
    for (int i = 0; i <= 1000; ++i) QVERIFY(tables.contraction[i] >= 0);
    for (double value : tables.correction) QVERIFY(value >= 0 && value <= 100);
}

QTEST_APPLESS_MAIN(TestReferenceData)
#include "test_reference_data.moc"
