/*
 * Drives CalculateResults from text inputs to text results, using synthetic tables. Each test
 * fills a Tables value, plants a few chosen entries, passes a set of Texts through inputs() and
 * compares the fields that come back. The pass has three stages: the strength from temperature and
 * hydrometer, the water and blend for a target, then the spirit and water for a wanted blend. In
 * the optional text fields, an unset value means the stage was not asked for or not reached, while
 * kPlaceholder marks a fault in that stage or an earlier one. Tests share no state.
 */
#include <QTest>
#include <cmath>

#include "core/calculation.h"
#include "core/conversions.h"

using namespace torvil;

namespace {

// A smooth, self-consistent stand-in for the real data: the contraction
// c(q) = q(100 - q)/600 and the water W(q) = 100 - q + c(q). Every slot of the
// correction table holds 40 unless a test says otherwise.
Tables SyntheticTables() {
    Tables tables;
    tables.correction.fill(40);
    // An index into contraction and water is ten times the strength, so 0 to 1000 covers 0 to 100
    // % in steps of 0.1. Index 500 holds c = 50 * 50 / 600 = 4.17 and W = 50 + 4.17 = 54.17.
    // Because W(q) - c(q) is exactly 100 - q, the contraction cancels out of a blend and its
    // volume comes to V * S / t. blendConservesEthanol depends on this, so the two formulas must
    // change together.
    for (int i = 0; i <= 1000; ++i) {
        const double q = i / 10.0;
        tables.contraction[i] = q * (100 - q) / 600;
        tables.water[i] = 100 - q + tables.contraction[i];
    }
    return tables;
}

// The slot that T = 20 and a hydrometer reading of `reading` look up.
int SlotAt20(double reading) {
    // At 20 degrees half a unit of reading is one slot, so a reading of 50 gives 4200 - 100 =
    // 4100. Under the default rounding mode nearbyint sends a tie to the even slot, the same rule
    // that correctionIndex expects of the lookup.
    return static_cast<int>(std::nearbyint(4200 - 2 * reading));
}

// The defaults of 20 degrees and a reading of 50 select slot 4100, which is why tests plant their
// strength at SlotAt20(50). Designated initialisers must name the fields in this order.
struct Texts {
    std::string temperature = "20";
    std::string hydrometer = "50";
    std::string volume{};
    std::string target{};
    std::string blend{};
    // The five texts are passed by position, so their order here has to follow the members of
    // CalculationInputs.
    CalculationInputs inputs() const { return {temperature, hydrometer, volume, target, blend}; }
};

}  // namespace

// Qt Test runs the private slots as tests in the order declared. A slot whose name ends in _data
// is not a test itself: it fills the rows for the slot of the same name, which then runs once per
// row.
class TestCalculation : public QObject {
    Q_OBJECT
private slots:
    void correctionIndex_data();
    void correctionIndex();
    void strengthIndexTies();
    void earlyEnds();
    void waterAndNotice_data();
    void waterAndNotice();
    void strengthUsesDecimalSeparator();
    void blendConservesEthanol_data();
    void blendConservesEthanol();
    void faultsStopThePass_data();
    void faultsStopThePass();
    void faultsFromTableValues();
};

// The expected slots follow 200 * (40 - T) + 2 * (100 - reading), with T first rounded to a whole
// degree: each degree is a row of 200 slots, warmest first, and each row starts at reading 100.
// For T = -20 and a reading of 0.5 that is 200 * 60 + 2 * 99.5 = 12199.
void TestCalculation::correctionIndex_data() {
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QString>("hydrometer");
    QTest::addColumn<int>("index");
    QTest::newRow("40 and 100 is the first slot") << "40"
                                                  << "100" << 0;
    QTest::newRow("-20 and 0.5 is the last slot read") << "-20"
                                                       << "0.5" << 12199;
    QTest::newRow("20 and 40") << "20"
                               << "40" << 4120;
    // Here 4200 - 2 * 9.25 is 4181.5, halfway between two slots. Rounding halves up would also
    // give 4182, so the next row is needed to tell the two rules apart.
    QTest::newRow("tie at 4181.5 goes to the even slot") << "20"
                                                         << "9.25" << 4182;
    QTest::newRow("tie at 4180.5 goes to the even slot") << "20"
                                                         << "9.75" << 4180;
    // A fractional temperature takes the nearest whole degree's row, ties to even.
    QTest::newRow("9.5 degrees takes the row of 10") << "9.5"
                                                     << "100" << 6000;
    QTest::newRow("4.5 degrees takes the row of 4") << "4.5"
                                                    << "100" << 7200;
    QTest::newRow("5.5 degrees takes the row of 6") << "5.5"
                                                    << "100" << 6800;
    QTest::newRow("0.5 degrees takes the row of 0") << "0.5"
                                                    << "50" << 8100;
    QTest::newRow("-.5 degrees takes the row of 0") << "-.5"
                                                    << "50" << 8100;
    // Rounded to -2 the row starts at 200 * 42 = 8400. Rounding halves upwards would pick -1 and
    // slot 8200.
    QTest::newRow("-1.5 degrees takes the row of -2") << "-1.5"
                                                      << "100" << 8400;
    // Row 9 starts at 200 * 31 = 6200, and the reading of 99.5 adds one more slot.
    QTest::newRow("9.4 degrees takes the row of 9") << "9.4"
                                                    << "99.5" << 6201;
    QTest::newRow("empty temperature counts as 0") << ""
                                                   << "50" << 8100;
}

void TestCalculation::correctionIndex() {
    QFETCH(QString, temperature);
    QFETCH(QString, hydrometer);
    QFETCH(int, index);
    Tables tables = SyntheticTables();
    // Only the expected slot holds 63.7 and the others hold 40, so a lookup in a wrong slot shows
    // up in the strength as well as in the reported index.
    tables.correction[index] = 63.7;
    Texts texts{.temperature = temperature.toStdString(), .hydrometer = hydrometer.toStdString()};
    const CalculationResults results = CalculateResults(texts.inputs(), tables, '.');
    QCOMPARE(int(results.corrIndex), index);
    QCOMPARE(results.strength, std::string("63.7"));
    // The strength index is ten times the strength: 63.7 becomes 637.
    QCOMPARE(int(results.strengthIndex), 637);
}

// The index into the water table also rounds ties to even: 40.25 gives 402.5 and so 402, while
// 40.75 gives 407.5 and so 408. Both values are exact in binary, so these are true ties.
void TestCalculation::strengthIndexTies() {
    Tables tables = SyntheticTables();
    Texts texts;
    tables.correction[SlotAt20(50)] = 40.25;
    QCOMPARE(int(CalculateResults(texts.inputs(), tables, '.').strengthIndex), 402);
    tables.correction[SlotAt20(50)] = 40.75;
    QCOMPARE(int(CalculateResults(texts.inputs(), tables, '.').strengthIndex), 408);
}

void TestCalculation::earlyEnds() {
    const Tables tables = SyntheticTables();
    // All four targets read as zero, since text without a leading number counts as 0 and "-0" is
    // negative zero. There is nothing to dilute to, so the pass ends after the strength even
    // though a volume and a wanted blend are given.
    for (const char* target : {"", "0", "abc", "-0"}) {
        Texts texts;
        texts.volume = "1000";
        texts.target = target;
        texts.blend = "500";
        const CalculationResults results = CalculateResults(texts.inputs(), tables, '.');
        QCOMPARE(results.strength, std::string("40"));
        // These fields must stay unset, not hold a placeholder: a missing target is an ordinary
        // end and not a fault.
        QVERIFY2(!results.water && !results.blend && !results.blendSpirit && !results.blendWater,
                 target);
        QVERIFY(!results.distillationNeeded);
    }
    // A target equal to the strength is not an early end. With S = t = 40 the water is W[400] -
    // W[400] = 0 and the volume stays 1000. The last stage is skipped because no wanted blend is
    // given.
    const Texts texts{.volume = "1000", .target = "40"};
    const CalculationResults results = CalculateResults(texts.inputs(), tables, '.');
    QCOMPARE(results.water, std::optional<std::string>("0"));
    QCOMPARE(results.blend, std::optional<std::string>("1000"));
    QCOMPARE(results.distillationNeeded, std::optional<bool>(false));
    QVERIFY(!results.blendSpirit && !results.blendWater);
}

void TestCalculation::waterAndNotice_data() {
    // S = 40 and t = 50, so d = 0.8 W[500] - W[400]; with W[500] = 0 the water
    // is -V/100 * W[400], and without contraction the blend is V + w.
    QTest::addColumn<double>("waterInSpirit");
    // The water and blend columns hold the rounded texts as displayed. The notice column is the
    // expected distillationNeeded.
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("water");
    QTest::addColumn<QString>("blend");
    QTest::addColumn<bool>("notice");
    // With V = 100 the water is -35.4 and the blend 100 - 35.4 = 64.6, shown as -35 and 65.
    QTest::newRow("negative water shows the notice") << 35.4 << "100"
                                                     << "-35"
                                                     << "65" << true;
    // The notice has to be decided on the water before rounding. Rounded first, -0.3 would become
    // zero and the notice would be lost. The displayed zero carries no minus sign.
    QTest::newRow("w = -0.3 shows the notice, rounds to 0") << 0.3 << "100"
                                                            << "0"
                                                            << "100" << true;
    QTest::newRow("w = 12.5 rounds to 12") << -12.5 << "100"
                                           << "12"
                                           << "112" << false;
    QTest::newRow("w = 13.5 rounds to 14") << -13.5 << "100"
                                           << "14"
                                           << "114" << false;
    // Zero spirit times a negative d gives no negative amount, so the notice stays off although
    // the target is above the strength.
    QTest::newRow("no spirit, no water") << 35.4 << "0"
                                         << "0"
                                         << "0" << false;
}

void TestCalculation::waterAndNotice() {
    QFETCH(double, waterInSpirit);
    QFETCH(QString, volume);
    QFETCH(QString, water);
    QFETCH(QString, blend);
    QFETCH(bool, notice);
    Tables tables = SyntheticTables();
    // Without contraction the blend is simply spirit plus water, which lets the rows state both by
    // hand.
    tables.contraction.fill(0);
    tables.water[500] = 0;
    tables.water[400] = waterInSpirit;
    Texts texts;
    texts.volume = volume.toStdString();
    texts.target = "50";
    const CalculationResults results = CalculateResults(texts.inputs(), tables, '.');
    QCOMPARE(results.water, std::optional<std::string>(water.toStdString()));
    QCOMPARE(results.blend, std::optional<std::string>(blend.toStdString()));
    QCOMPARE(results.distillationNeeded, std::optional<bool>(notice));
}

void TestCalculation::strengthUsesDecimalSeparator() {
    Tables tables = SyntheticTables();
    tables.correction[SlotAt20(50)] = 96.5;
    const Texts texts{.volume = "1000.5", .target = "40"};  // inputs always take a point
    // The separator passed in affects the output only. The same inputs, with their decimal point,
    // are used for both calls.
    QCOMPARE(CalculateResults(texts.inputs(), tables, ',').strength, std::string("96,5"));
    QCOMPARE(CalculateResults(texts.inputs(), tables, '.').strength, std::string("96.5"));
}

void TestCalculation::blendConservesEthanol_data() {
    QTest::addColumn<double>("spirit");
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("wanted");
    QTest::newRow("no water added keeps the volume") << 40.0 << "40" << 1000.0 << 1000.0;
    // Traced: W[400] = 64 and W[500] = 54.17, so d = 1.25 * 64 - 54.17 = 25.83. The 1000 ml take
    // 258.3 of water and lose 8.3 to contraction, which leaves 1250. For 1000 ml of blend, 1000 *
    // 40 / 50 = 800 of spirit and 800 * 25.83 / 100 = 207 of water are needed.
    QTest::newRow("50 % to 40 % gives 1250 ml") << 50.0 << "40" << 1000.0 << 1000.0;
    QTest::newRow("95 % to 40 %") << 95.0 << "40" << 1000.0 << 1000.0;
    // The top end of the tables: strength 100 reads index 1000, where both the water and the
    // contraction are 0.
    QTest::newRow("absolute alcohol to 50 %") << 100.0 << "50" << 333.0 << 700.0;
    QTest::newRow("weak spirit to 1 %") << 12.3 << "1" << 10.0 << 2500.0;
    // Here d = 0.5 * 44 - 73.5 = -51.5, so the 2000 of spirit for the wanted blend go with -1030
    // of water. A negative amount is still a result and is shown as such.
    QTest::newRow("stronger target needs distilling") << 30.0 << "60" << 1000.0 << 1000.0;
}

// The ethanol is conserved: V of strength S make V * S / t of blend, and a
// wanted blend B takes B * t / S of spirit.
void TestCalculation::blendConservesEthanol() {
    QFETCH(double, spirit);
    QFETCH(QString, target);
    QFETCH(double, volume);
    QFETCH(double, wanted);
    Tables tables = SyntheticTables();
    tables.correction[SlotAt20(50)] = spirit;
    Texts texts;
    // The inputs are texts, so the numbers are formatted with a point whatever separator the
    // results use.
    texts.volume = FormatNumber(volume, '.');
    texts.target = target.toStdString();
    texts.blend = FormatNumber(wanted, '.');
    const CalculationResults results = CalculateResults(texts.inputs(), tables, '.');
    const double t = target.toDouble();
    QCOMPARE(results.blend,
             std::optional<std::string>(FormatNumber(std::nearbyint(volume * spirit / t), '.')));
    // x stays unrounded for the water below. Using the displayed, rounded spirit there could shift
    // the expected water.
    const double x = wanted * t / spirit;
    QCOMPARE(results.blendSpirit, std::optional<std::string>(FormatNumber(std::nearbyint(x), '.')));
    // Adding 0.5 before the cut to int guards against a product such as 12.3 * 10 landing just
    // under 123. The targets in the rows are whole numbers, so t * 10 needs no such care.
    const double d = spirit / t * tables.water[int(t * 10)] - tables.water[int(spirit * 10 + 0.5)];
    QCOMPARE(results.blendWater,
             std::optional<std::string>(FormatNumber(std::nearbyint(x * d / 100), '.')));
}

// Each row puts its fault at a different point of the pass. Results worked out before that point
// stay, and every later text field becomes the placeholder.
void TestCalculation::faultsStopThePass_data() {
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<double>("spirit");  // the correction slot's value
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("blend");
    QTest::addColumn<QString>("strength");  // expected Text3
    QTest::addColumn<QString>("stage2");  // expected Text7 and Text8: "~" placeholder, "" untouched
    QTest::addColumn<QString>("stage3");  // expected Text11 and Text12, likewise
    QTest::addColumn<int>("notice");      // -1 untouched, 0 hidden, 1 shown
    QTest::newRow("temperature beyond every row") << "1e308" << 40.0 << "1"
                                                  << "40"
                                                  << "1"
                                                  << "~"
                                                  << "~"
                                                  << "~" << -1;
    // Ten times 5000 is 50000, more than a 16-bit integer holds. This fault comes before the
    // target is looked at, so the later stages show the placeholder even with all three other
    // inputs empty.
    QTest::newRow("strength too large for its index") << "20" << 5000.0 << ""
                                                      << ""
                                                      << ""
                                                      << "5000"
                                                      << "~"
                                                      << "~" << -1;
    // Index 1500 is a valid integer but lies past the last table entry, 1000. The strength itself
    // is still shown.
    QTest::newRow("strength outside the water table") << "20" << 150.0 << "1"
                                                      << "40"
                                                      << "1"
                                                      << "150"
                                                      << "~"
                                                      << "~" << -1;
    // The bound of the water table matters only once a target asks for a lookup. With no target
    // the pass ends normally and the later fields stay unset.
    QTest::newRow("same strength, no target: early end") << "20" << 150.0 << "1"
                                                         << ""
                                                         << "1"
                                                         << "150"
                                                         << ""
                                                         << "" << -1;
    // A target of -5 would be index -50. It is not zero, so it does not end the pass early but
    // counts as a fault.
    QTest::newRow("negative target outside the table") << "20" << 40.0 << "1"
                                                       << "-5"
                                                       << "1"
                                                       << "40"
                                                       << "~"
                                                       << "~" << -1;
    QTest::newRow("huge volume overflows the water") << "20" << 50.0 << "1e308"
                                                     << "40"
                                                     << "1"
                                                     << "50"
                                                     << "~"
                                                     << "~" << -1;
    // "1e999" parses to infinity. The third stage shows the placeholder although no blend was
    // asked for, because the fault stopped the pass before that could be checked.
    QTest::newRow("infinite volume") << "20" << 50.0 << "1e999"
                                     << "40"
                                     << ""
                                     << "50"
                                     << "~"
                                     << "~" << -1;
    // The fault lies in the third stage alone, so the water, the blend and the hidden notice from
    // the second stage remain.
    QTest::newRow("huge wanted blend") << "20" << 50.0 << "1000"
                                       << "40"
                                       << "1e308"
                                       << "50"
                                       << "ok"
                                       << "~" << 0;
    QTest::newRow("infinite wanted blend") << "20" << 50.0 << "1000"
                                           << "40"
                                           << "-1e999"
                                           << "50"
                                           << "ok"
                                           << "~" << 0;
}

void TestCalculation::faultsStopThePass() {
    QFETCH(QString, temperature);
    QFETCH(double, spirit);
    QFETCH(QString, volume);
    QFETCH(QString, target);
    QFETCH(QString, blend);
    QFETCH(QString, strength);
    QFETCH(QString, stage2);
    QFETCH(QString, stage3);
    QFETCH(int, notice);
    Tables tables = SyntheticTables();
    tables.correction[SlotAt20(50)] = spirit;
    // The fields are filled by position and all are strings, so a swapped pair would compile
    // without complaint.
    Texts texts{temperature.toStdString(), "50", volume.toStdString(), target.toStdString(),
                blend.toStdString()};
    const CalculationResults r = CalculateResults(texts.inputs(), tables, '.');
    // Tells apart the three states of an optional field. "ok" accepts any value but the
    // placeholder, as the numbers themselves are checked in the other tests.
    const auto expect = [](const std::optional<std::string>& field, const QString& how) {
        if (how == "~") return field == std::string(kPlaceholder);
        if (how.isEmpty()) return !field.has_value();
        return field.has_value() && *field != kPlaceholder;
    };
    // The strength is a plain string and not an optional, so it is compared apart from the lambda.
    // Building a QString from data() reads up to a terminating NUL, which kPlaceholder must
    // therefore have.
    QCOMPARE(QString::fromStdString(r.strength),
             strength == "~" ? QString(kPlaceholder.data()) : strength);
    QVERIFY(expect(r.water, stage2) && expect(r.blend, stage2));
    QVERIFY(expect(r.blendWater, stage3) && expect(r.blendSpirit, stage3));
    // Folds the optional bool into the notice column's three values, so that an unset notice and a
    // hidden one are not confused.
    QCOMPARE(r.distillationNeeded.has_value() ? int(*r.distillationNeeded) : -1, notice);
}

// Faults that only odd table values can reach: S = 80 and t = 40.
void TestCalculation::faultsFromTableValues() {
    // The same tables are changed step by step below, so the second part starts from what the
    // first one left and must replace the 1e308 entry.
    Tables tables = SyntheticTables();
    tables.correction[SlotAt20(50)] = 80;
    const Texts texts{.volume = "1000", .target = "40", .blend = "1000"};

    // An overflowing contraction stops at the blend volume: the water shown a
    // moment ago is withdrawn with it, the notice stays as computed.
    tables.contraction[400] = 1e308;
    CalculationResults r = CalculateResults(texts.inputs(), tables, '.');
    QCOMPARE(r.water, std::optional<std::string>(kPlaceholder));
    QCOMPARE(r.blend, std::optional<std::string>(kPlaceholder));
    QCOMPARE(r.blendSpirit, std::optional<std::string>(kPlaceholder));
    QCOMPARE(r.distillationNeeded, std::optional<bool>(false));

    // d = 0 and e = 1 make the wanted-blend denominator exactly zero.
    tables.water[400] = tables.water[800] = 0;
    // With S / t = 2, e is (2 * 50 - 0) / 100 = 1. These values are exact in floating point, so
    // the 1000 ml shrink to exactly 0, a valid blend to show, while dividing the wanted 1000 by
    // that zero factor is the fault.
    tables.contraction[400] = 50;
    tables.contraction[800] = 0;
    r = CalculateResults(texts.inputs(), tables, '.');
    QCOMPARE(r.water, std::optional<std::string>("0"));
    QCOMPARE(r.blend, std::optional<std::string>("0"));
    QCOMPARE(r.blendSpirit, std::optional<std::string>(kPlaceholder));
    QCOMPARE(r.blendWater, std::optional<std::string>(kPlaceholder));
}

// Generates a main() without an application object, as nothing here needs an event loop. The moc
// output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestCalculation)
#include "test_calculation.moc"
