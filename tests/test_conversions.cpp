#include <QTest>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

#include "core/conversions.h"

using namespace torvil;

class TestConversions : public QObject {
    Q_OBJECT
private slots:
    void parseLeadingNumber_data();
    void parseLeadingNumber();
    void parseLeadingNumberBeyondRange();
    void parseLocaleNumber_data();
    void parseLocaleNumber();
    void formatNumber_data();
    void formatNumber();
    void roundingAndIntegers();
    void quoteForTerminal_data();
    void quoteForTerminal();
    void readDoubleByStrtod_data();
    void readDoubleByStrtod();
};

void TestConversions::parseLeadingNumber_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty is 0") << QByteArray("") << 0.0;
    QTest::newRow("lone minus is 0") << QByteArray("-") << 0.0;
    QTest::newRow("lone plus is 0") << QByteArray("+") << 0.0;
    QTest::newRow("lone point is 0") << QByteArray(".") << 0.0;
    QTest::newRow("letters are 0") << QByteArray("abc") << 0.0;
    QTest::newRow("comma ends the number") << QByteArray("40,5") << 40.0;
    QTest::newRow("0,5 reads as 0") << QByteArray("0,5") << 0.0;
    QTest::newRow("point fraction") << QByteArray("96.5") << 96.5;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("negative") << QByteArray("-25") << -25.0;
    QTest::newRow("plus sign") << QByteArray("+7") << 7.0;
    QTest::newRow("leading blanks skipped") << QByteArray("  \t12") << 12.0;
    QTest::newRow("blank after sign ends it") << QByteArray("- 5") << 0.0;
    QTest::newRow("second point ends it") << QByteArray("1.2.3") << 1.2;
    QTest::newRow("exponent with digits") << QByteArray("4e1") << 40.0;
    QTest::newRow("signed exponent") << QByteArray("25E-1") << 2.5;
    QTest::newRow("e without digits is not taken") << QByteArray("3e") << 3.0;
    QTest::newRow("e and sign without digits") << QByteArray("3e+x") << 3.0;
    QTest::newRow("no hex") << QByteArray("0x10") << 0.0;
    QTest::newRow("no inf") << QByteArray("inf") << 0.0;
    QTest::newRow("no nan") << QByteArray("nan") << 0.0;
    QTest::newRow("trailing text ignored") << QByteArray("12abc") << 12.0;
    QTest::newRow("underflow gives zero") << QByteArray("1e-400") << 0.0;
    // Exponents too long for a 64-bit count: still an overflow, or a zero when
    // negative, however many digits follow.
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("19-digit exponent overflows") << QByteArray("1e9999999999999999999") << inf;
    QTest::newRow("19-digit negative exponent is 0") << QByteArray("1e-9999999999999999999") << 0.0;
    QTest::newRow("20-digit exponent overflows") << QByteArray("1e10000000000000000000") << inf;
    QTest::newRow("20-digit negative exponent is 0")
        << QByteArray("1e-10000000000000000000") << 0.0;
    QTest::newRow("40-digit exponent overflows")
        << QByteArray("7.5e+1234567890123456789012345678901234567890") << inf;
}

void TestConversions::parseLeadingNumber() {
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QCOMPARE(ParseLeadingNumber(text.toStdString()), expected);
}

void TestConversions::parseLeadingNumberBeyondRange() {
    QCOMPARE(ParseLeadingNumber("1e400"), std::numeric_limits<double>::infinity());
    QCOMPARE(ParseLeadingNumber("-1e999999999999"), -std::numeric_limits<double>::infinity());
    QCOMPARE(ParseLeadingNumber(std::string(400, '9')), std::numeric_limits<double>::infinity());
    QVERIFY(std::signbit(ParseLeadingNumber("-1e-400")));
    // Leading zeros do not count towards the magnitude.
    QCOMPARE(ParseLeadingNumber("0.000000001e-300"), 1e-309);
    // The exponent outweighs any number of digits before it, at any length.
    const std::string manyZeros(100001, '0');
    QCOMPARE(ParseLeadingNumber("0." + manyZeros + "1e1000000"),
             std::numeric_limits<double>::infinity());
    QCOMPARE(ParseLeadingNumber("1" + manyZeros + "e-1000000"), 0.0);
    QCOMPARE(ParseLeadingNumber("1" + manyZeros + "e-99999999999999999999999"), 0.0);
    QCOMPARE(ParseLeadingNumber("0." + manyZeros + "1e99999999999999999999999"),
             std::numeric_limits<double>::infinity());
    QVERIFY(!ParseLocaleNumber("0." + manyZeros + "1e1000000", '.'));
}

void TestConversions::parseLocaleNumber_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("separator");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("expected");
    QTest::newRow("point") << QByteArray("96.5") << '.' << true << 96.5;
    QTest::newRow("comma") << QByteArray("96,5") << ',' << true << 96.5;
    QTest::newRow("comma where point is expected") << QByteArray("96,5") << '.' << false << 0.0;
    QTest::newRow("blanks around") << QByteArray("  -3.25\t") << '.' << true << -3.25;
    QTest::newRow("empty") << QByteArray("") << '.' << false << 0.0;
    QTest::newRow("blank only") << QByteArray("   ") << '.' << false << 0.0;
    QTest::newRow("trailing text") << QByteArray("12x") << '.' << false << 0.0;
    QTest::newRow("thousands separator") << QByteArray("1,000.5") << '.' << false << 0.0;
    QTest::newRow("lone sign") << QByteArray("-") << '.' << false << 0.0;
    QTest::newRow("beyond double range") << QByteArray("1e999") << '.' << false << 0.0;
    QTest::newRow("exponent") << QByteArray("1.5e2") << '.' << true << 150.0;
    QTest::newRow("19-digit exponent is beyond the range")
        << QByteArray("1e9999999999999999999") << '.' << false << 0.0;
    QTest::newRow("19-digit negative exponent is 0")
        << QByteArray("2,5e-9999999999999999999") << ',' << true << 0.0;
    QTest::newRow("20-digit exponent is beyond the range")
        << QByteArray("1e10000000000000000000") << '.' << false << 0.0;
    QTest::newRow("20-digit negative exponent is 0")
        << QByteArray("1e-10000000000000000000") << '.' << true << 0.0;
}

void TestConversions::parseLocaleNumber() {
    QFETCH(QByteArray, text);
    QFETCH(char, separator);
    QFETCH(bool, isNumber);
    QFETCH(double, expected);
    const std::optional<double> value = ParseLocaleNumber(text.toStdString(), separator);
    QCOMPARE(value.has_value(), isNumber);
    if (isNumber) QCOMPARE(*value, expected);
}

void TestConversions::formatNumber_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("whole number has no separator") << 1000.0 << ',' << QByteArray("1000");
    QTest::newRow("decimal comma") << 96.5 << ',' << QByteArray("96,5");
    QTest::newRow("decimal point") << 96.5 << '.' << QByteArray("96.5");
    QTest::newRow("negative") << -35.0 << '.' << QByteArray("-35");
    QTest::newRow("negative zero shows 0") << -0.0 << '.' << QByteArray("0");
    QTest::newRow("15 significant digits") << 2.0 / 3.0 << '.' << QByteArray("0.666666666666667");
    QTest::newRow("trailing zeros dropped") << 0.1 + 0.2 << '.' << QByteArray("0.3");
    QTest::newRow("15 integer digits stay fixed")
        << 123456789012345.0 << '.' << QByteArray("123456789012345");
    QTest::newRow("16 integer digits need an exponent") << 1e15 << '.' << QByteArray("1e+15");
    QTest::newRow("large with comma") << 1.5e20 << ',' << QByteArray("1,5e+20");
    QTest::newRow("small stays fixed") << 0.0001 << '.' << QByteArray("0.0001");
}

void TestConversions::formatNumber() {
    QFETCH(double, value);
    QFETCH(char, separator);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(FormatNumber(value, separator)), expected);
}

void TestConversions::roundingAndIntegers() {
    QCOMPARE(RoundHalfEven(12.5), 12.0);
    QCOMPARE(RoundHalfEven(13.5), 14.0);
    QCOMPARE(RoundHalfEven(-2.5), -2.0);
    QCOMPARE(RoundHalfEven(-35.4), -35.0);
    QCOMPARE(ToInt16(4181.5), std::optional<std::int16_t>(4182));
    QCOMPARE(ToInt16(4180.5), std::optional<std::int16_t>(4180));
    QCOMPARE(ToInt16(32767.4), std::optional<std::int16_t>(32767));
    QCOMPARE(ToInt16(32767.5), std::optional<std::int16_t>());         // rounds to 32768
    QCOMPARE(ToInt16(-32768.5), std::optional<std::int16_t>(-32768));  // tie to even
    QCOMPARE(ToInt16(-32769.0), std::optional<std::int16_t>());
    QCOMPARE(ToInt16(std::nan("")), std::optional<std::int16_t>());
    QCOMPARE(ToInt32(2147483647.0), std::optional<std::int32_t>(2147483647));
    QCOMPARE(ToInt32(2147483648.0), std::optional<std::int32_t>());
    QCOMPARE(ToInt32(-std::numeric_limits<double>::infinity()), std::optional<std::int32_t>());
}

void TestConversions::quoteForTerminal_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxCharacters");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain text stays") << QByteArray("12abc") << 80 << QByteArray("12abc");
    QTest::newRow("Cyrillic stays") << QByteArray("число") << 80 << QByteArray("число");
    QTest::newRow("escape sequence")
        << QByteArray("\x1b]0;owned\x07\x1b[2J") << 80 << QByteArray("\\x1b]0;owned\\x07\\x1b[2J");
    QTest::newRow("NUL, tab, CR and DEL")
        << QByteArray("a\0b\tc\rd\x7f", 8) << 80 << QByteArray("a\\x00b\\x09c\\x0dd\\x7f");
    QTest::newRow("C1 control CSI in UTF-8") << QByteArray(
                                                    "x\xc2\x9b"
                                                    "2J")
                                             << 80
                                             << QByteArray(
                                                    "x\\xc2\\x9b"
                                                    "2J");
    QTest::newRow("invalid bytes one by one")
        << QByteArray("\xff\xc3(") << 80 << QByteArray("\\xff\\xc3(");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << 80 << QByteArray("\\xc0\\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 80 << QByteArray("\\xed\\xa0\\x80");
    QTest::newRow("first C1 control, U+0080")
        << QByteArray("a\xc2\x80z") << 80 << QByteArray("a\\xc2\\x80z");
    QTest::newRow("last C1 control, U+009F")
        << QByteArray("a\xc2\x9fz") << 80 << QByteArray("a\\xc2\\x9fz");
    QTest::newRow("no-break space after the C1 controls stays")
        << QByteArray("a\xc2\xa0z") << 80 << QByteArray("a\xc2\xa0z");
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << 80 << QByteArray("\\xf4\\x90\\x80\\x80");
    QTest::newRow("U+10FFFF, the last code point, stays")
        << QByteArray("\xf4\x8f\xbf\xbf") << 80 << QByteArray("\xf4\x8f\xbf\xbf");
    QTest::newRow("truncated sequence at the end")
        << QByteArray("ok\xd0") << 80 << QByteArray("ok\\xd0");
    QTest::newRow("quote and backslash")
        << QByteArray("a\"b\\c") << 80 << QByteArray("a\\\"b\\\\c");
    QTest::newRow("cut at a character count") << QByteArray("числа") << 3 << QByteArray("чис...");
    QTest::newRow("exact length is not cut") << QByteArray("abc") << 3 << QByteArray("abc");
}

void TestConversions::quoteForTerminal() {
    QFETCH(QByteArray, text);
    QFETCH(int, maxCharacters);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(QuoteForTerminal(text.toStdString(), maxCharacters)),
             expected);
    QCOMPARE(QByteArray::fromStdString(QuoteForTerminal("abc", 80, true)), QByteArray("abc..."));
}

// The reading that stands in for std::from_chars where the library has none
// for doubles: the same value, end and error as from_chars on every text.
void TestConversions::readDoubleByStrtod_data() {
    QTest::addColumn<QByteArray>("text");
    for (const char* text :
         {"96.5", "-25", ".5", "5.", "1e5", "1E-5", "1e", "1e+", "1e-x", "2.5e+3\n", "0x1A",
          "+7", " 7", ".", "-", "-.", "", "abc", "1.2.3", "40,5", "1e400", "-1e400", "1e-400",
          "0e999", "0.0e-999", "4.9e-324", "2.4703282292062328e-324", "0.1", "1.7976931348623157e308",
          "0.30000000000000004441", "123456789012345678901234567890", "00012", "7\r\n",
          // Read without strtod up to 15 digits and 22 decimals, by it past either.
          "-0", "-0.0", "96.3", "-19.7", "0.995", "123456789012345", "1234567890123456",
          "9007199254740993", "94148.39603062027", "0.000000000000000000001", "0.0000000000000000000001",
          "0.00000000000000000000001", "99999999999999.9", "000000000000000000000.25"})
        QTest::newRow(text) << QByteArray(text);
}

void TestConversions::readDoubleByStrtod() {
    QFETCH(QByteArray, text);
    const char* const first = text.constData();
    const char* const last = first + text.size();
    double expected = -1.0, value = -1.0;
    const std::from_chars_result wanted = std::from_chars(first, last, expected);
    const std::from_chars_result got = ReadDoubleByStrtod(first, last, value);
    QCOMPARE(int(got.ec), int(wanted.ec));
    QCOMPARE(got.ptr - first, wanted.ptr - first);
    // The very same double, sign of zero included.
    QCOMPARE(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected));
}

QTEST_APPLESS_MAIN(TestConversions)
#include "test_conversions.moc"
