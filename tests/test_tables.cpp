/*
 * Checks that LoadTables fills the arrays of a Tables from three data files of 13200, 1001 and
 * 1001 counted lines, and that it reports the first file it cannot use as a LoadError. The tests
 * build a temporary folder with WriteFile, mostly through Fixture, load it, then compare the
 * arrays and the error's fields. LineValue produces both the written text and the expected value,
 * so a number that lands in the wrong slot or array shows up. The load order is correction, water,
 * contraction, and several checks rest on it: files before the failing one are loaded, files after
 * it are not. Qt Test runs a slot that has a _data partner once per row.
 */
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "core/tables.h"

using namespace torvil;

namespace {

// A value per line that tells the lines apart and is exact in a double.
double LineValue(int file, int line) {
    // The files' ranges stay apart: file 1 ends at 100000 + 13200 * 0.5 = 106600, below 200000.5,
    // the first value of file 2. Raising a line count to 200000 or more would make them overlap.
    return file * 100000 + line * 0.5;
}

// Describes one data file to generate. The defaults give a well-formed file, so a test names only
// the fields it changes; designated initializers must keep the order of declaration here.
struct FileSpec {
    int lines;
    std::string separator = ".";
    std::string lineEnd = "\n";
    // 0 matches no line, because counting starts at 1.
    int badLine = 0;  // 1-based line replaced by badText
    std::string badText{};
    std::string tail{};  // text after the counted lines
    bool finalLineEnd = true;
    // When set, the line before the last is padded with leading blanks so that
    // the last counted line's text ends at this byte of the file.
    std::size_t lastLineEndsAt = 0;
};

// How far the loader reads into a data file.
constexpr std::size_t kReadBound = std::size_t{16} << 20;

// Builds the whole file in memory first, since the padding depends on how many bytes are already
// there. With lines = 0 and no tail the file is created empty.
void WriteFile(const QString& dir, const char* name, int file, const FileSpec& contents) {
    // Gives a line's text without its line end. It is also called for the line after the current
    // one, so that the padding can allow for that line's length.
    const auto textOf = [&](int line) {
        if (line == contents.badLine) return contents.badText;
        std::string text = std::to_string(LineValue(file, line));
        if (const auto dot = text.find('.'); dot != std::string::npos)
            text.replace(dot, 1, contents.separator);
        return text;
    };
    std::string out;
    for (int line = 1; line <= contents.lines; ++line) {
        std::string text = textOf(line);
        // The padding goes before the second-last line, so the last line keeps its bare text. This
        // needs at least two lines.
        if (contents.lastLineEndsAt && line == contents.lines - 1) {
            const std::size_t unpadded =
                out.size() + text.size() + contents.lineEnd.size() + textOf(line + 1).size();
            // Example for 1001 lines ending at 16777216: 999 lines of 14 bytes, 13 bytes of text,
            // a line end and 13 bytes of last line make 14013, so 16763203 blanks go in. The
            // target must not be below the unpadded size, or the unsigned subtraction wraps
            // around.
            text.insert(0, contents.lastLineEndsAt - unpadded, ' ');
        }
        out += text;
        if (line < contents.lines || contents.finalLineEnd) out += contents.lineEnd;
    }
    out += contents.tail;
    // Binary mode keeps "\n" a single byte on Windows too; otherwise the byte positions computed
    // above would shift. The temporary stream closes at the end of the statement, so the file is
    // complete when a test measures or loads it.
    std::ofstream(QDir(dir).filePath(name).toStdString(), std::ios::binary) << out;
}

// Owns the folder that one test run works in; QTemporaryDir removes it with its contents when the
// fixture goes out of scope.
struct Fixture {
    QTemporaryDir dir;
    // The numbers 1, 2 and 3 select the value range in LineValue and must match those used in the
    // comparisons.
    void write(FileSpec correction, FileSpec water, FileSpec contraction) {
        WriteFile(dir.path(), kCorrectionFile, 1, correction);
        WriteFile(dir.path(), kWaterFile, 2, water);
        WriteFile(dir.path(), kContractionFile, 3, contraction);
    }
    // An empty optional means that all three files loaded.
    std::optional<LoadError> load(Tables& tables) const {
        return LoadTables(dir.path().toStdString(), tables);
    }
};

}  // namespace

class TestTables : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void failures_data();
    void failures();
    void missingFileStopsInOrder();
    void failingFileKeepsItsGoodLines();
    void hugeFileIsReadOnlyAsFarAsNeeded();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void reportQuotesTheLineSafely();
};

void TestTables::layout_data() {
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<bool>("finalLineEnd");
    QTest::addColumn<bool>("endsAtReadBound");  // each file is exactly as long as the loader reads
    QTest::newRow("exact lengths, point, LF") << "."
                                              << "\n"
                                              << "" << true << false;
    QTest::newRow("decimal comma") << ","
                                   << "\n"
                                   << "" << true << false;
    QTest::newRow("CRLF line ends") << "."
                                    << "\r\n"
                                    << "" << true << false;
    // Each of these extra lines would be an error if it were counted: text, an empty line and a
    // number beyond double range.
    QTest::newRow("lines after the counted ones are ignored") << "."
                                                              << "\n"
                                                              << "junk\n\n1e999\n"
                                                              << true << false;
    QTest::newRow("last line without line end") << "."
                                                << "\n"
                                                << "" << false << false;
    // The counterpart of the cut number in failures_data: here the number ends exactly at the
    // bound and the file ends with it, so it is whole and must load.
    QTest::newRow("16 MiB files ending in the last line's number") << "."
                                                                   << "\n"
                                                                   << "" << false << true;
}

void TestTables::layout() {
    QFETCH(QString, separator);
    QFETCH(QString, lineEnd);
    QFETCH(QString, tail);
    QFETCH(bool, finalLineEnd);
    QFETCH(bool, endsAtReadBound);
    Fixture fixture;
    const auto contents = [&](int lines) {
        return FileSpec{.lines = lines,
                        .separator = separator.toStdString(),
                        .lineEnd = lineEnd.toStdString(),
                        .tail = tail.toStdString(),
                        .finalLineEnd = finalLineEnd,
                        .lastLineEndsAt = endsAtReadBound ? kReadBound : 0};
    };
    fixture.write(contents(13200), contents(1001), contents(1001));
    // Confirms that the padding came out right; with a shorter file the row would pass without
    // touching the bound.
    if (endsAtReadBound)
        for (const char* name : {kCorrectionFile, kWaterFile, kContractionFile})
            QCOMPARE(QFileInfo(QDir(fixture.dir.path()).filePath(name)).size(), qint64(kReadBound));
    Tables tables;
    // Plants non-zero values before the load, so that leftovers from an earlier use of the tables
    // cannot pass for the zeros expected after the counted entries.
    tables.correction.back() = tables.water.back() = tables.contraction.back() = 7;
    const auto error = fixture.load(tables);
    // The conditional keeps the optional from being dereferenced when there is no error.
    QVERIFY2(!error, error ? error->TechnicalReport().c_str() : "");
    // Index n holds line n + 1. QCOMPARE allows doubles a tiny relative difference, far smaller
    // than the 0.5 between neighbouring lines.
    for (int n = 0; n < 13200; ++n) QCOMPARE(tables.correction[n], LineValue(1, n + 1));
    for (int n = 0; n < 1001; ++n) {
        QCOMPARE(tables.water[n], LineValue(2, n + 1));
        QCOMPARE(tables.contraction[n], LineValue(3, n + 1));
    }
    QCOMPARE(tables.correction[13200], 0.0);
    QCOMPARE(tables.water[1001], 0.0);
    QCOMPARE(tables.contraction[1001], 0.0);
}

void TestTables::failures_data() {
    QTest::addColumn<int>("brokenFile");  // 1 correction, 2 water, 3 contraction
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("badLine");
    QTest::addColumn<QString>("badText");
    // Row values must have exactly the column's type, hence 0ull and the qulonglong cast in the
    // rows below.
    QTest::addColumn<qulonglong>("lastLineEndsAt");  // 0: no padding
    QTest::addColumn<int>("expectedKind");
    QTest::addColumn<int>("expectedLine");
    QTest::addColumn<QString>("reason");  // what the technical report says after the line number
    const int endsEarly = int(LoadError::Kind::EndsEarly);
    const int notANumber = int(LoadError::Kind::NotANumber);
    const QString early = ": the file ends before this line";
    // The 13199th line has its line end, yet the nothing that follows counts as a missing line,
    // not as an empty one.
    QTest::newRow("correction one line short")
        << 1 << 13199 << 0 << "" << 0ull << endsEarly << 13200 << early;
    QTest::newRow("water one line short")
        << 2 << 1000 << 0 << "" << 0ull << endsEarly << 1001 << early;
    QTest::newRow("contraction one line short")
        << 3 << 1000 << 0 << "" << 0ull << endsEarly << 1001 << early;
    QTest::newRow("empty file") << 2 << 0 << 0 << "" << 0ull << endsEarly << 1 << early;
    // An empty line with more lines after it is a bad number, unlike the end of the file.
    QTest::newRow("empty counted line")
        << 1 << 13200 << 500 << "" << 0ull << notANumber << 500 << ": not a number: \"\"";
    QTest::newRow("text after a number")
        << 2 << 1001 << 5 << "12abc" << 0ull << notANumber << 5 << ": not a number: \"12abc\"";
    // A lone comma is accepted as the decimal sign, as the layout test shows, but not together
    // with a point.
    QTest::newRow("thousands separator") << 3 << 1001 << 1001 << "1,000.5" << 0ull << notANumber
                                         << 1001 << ": not a number: \"1,000.5\"";
    QTest::newRow("beyond double range")
        << 1 << 13200 << 1 << "1e999" << 0ull << notANumber << 1 << ": not a number: \"1e999\"";
    QTest::newRow("20-digit exponent")
        << 3 << 1001 << 7 << "1e10000000000000000000" << 0ull << notANumber << 7
        << ": not a number: \"1e10000000000000000000\"";
    // The line is "\r\n" on disk. A CR before the line end is accepted after a number, but alone
    // it leaves no number, and the report shows it as an escape.
    QTest::newRow("lone CR") << 2 << 1001 << 3 << "\r" << 0ull << notANumber << 3
                             << ": not a number: \"\\x0d\"";
    // "12" lies inside the part that is read, "345" beyond it: read alone, the
    // cut line would load as 12.
    QTest::newRow("last number cut at the 16 MiB bound")
        << 2 << 1001 << 1001 << "12345" << qulonglong(kReadBound + 3) << notANumber << 1001
        << ": not a number: \"12...\" (the line runs past the first 16 MiB of the file)";
}

void TestTables::failures() {
    QFETCH(int, brokenFile);
    QFETCH(int, lines);
    QFETCH(int, badLine);
    QFETCH(QString, badText);
    QFETCH(qulonglong, lastLineEndsAt);
    QFETCH(int, expectedKind);
    QFETCH(int, expectedLine);
    QFETCH(QString, reason);
    // Both arrays are in load order, so brokenFile - 1 indexes them as well as contents.
    const int full[] = {13200, 1001, 1001};
    const char* names[] = {kCorrectionFile, kWaterFile, kContractionFile};
    FileSpec contents[3] = {{.lines = full[0]}, {.lines = full[1]}, {.lines = full[2]}};
    // Replaces one good file with the row's broken one. The other two stay valid, so the error can
    // only come from this file.
    contents[brokenFile - 1] = {.lines = lines,
                                .badLine = badLine,
                                .badText = badText.toStdString(),
                                .lastLineEndsAt = lastLineEndsAt};
    Fixture fixture;
    fixture.write(contents[0], contents[1], contents[2]);
    Tables tables;
    const auto error = fixture.load(tables);
    // A failed QVERIFY returns from the slot, so the lines below dereference error only when there
    // is one.
    QVERIFY(error);
    QCOMPARE(int(error->kind), expectedKind);
    QCOMPARE(error->fileName, std::string(names[brokenFile - 1]));
    QCOMPARE(error->line, expectedLine);
    const QString message = QString::fromStdString(error->Message());
    QVERIFY2(
        message.contains(names[brokenFile - 1]) && message.contains(QString::number(expectedLine)),
        qPrintable(message));
    // The parentheses make a QString first; adding ":" directly to the const char* would not
    // compile. The whole report is compared, for instance the water file's name followed by :5:
    // not a number: "12abc".
    QCOMPARE(QString::fromStdString(error->TechnicalReport()),
             names[brokenFile - 1] + (":" + QString::number(expectedLine)) + reason);
}

void TestTables::missingFileStopsInOrder() {
    Fixture fixture;
    // With the water file missing, the correction file is read completely and
    // the broken contraction file is never looked at.
    WriteFile(fixture.dir.path(), kCorrectionFile, 1, {.lines = 13200});
    // This empty file would be an error of its own if it were read, so an error naming the water
    // file shows that loading stopped there.
    WriteFile(fixture.dir.path(), kContractionFile, 3, {.lines = 0});
    Tables tables;
    auto error = fixture.load(tables);
    QVERIFY(error);
    QCOMPARE(int(error->kind), int(LoadError::Kind::CannotOpen));
    QCOMPARE(error->fileName, std::string(kWaterFile));
    QCOMPARE(tables.correction[13199], LineValue(1, 13200));
    QVERIFY(QString::fromStdString(error->Message()).contains(kWaterFile));

    // Loads into the same tables again: correction[0] still holds 100000.5 from the first load,
    // which gives the zero check below its meaning.
    QTemporaryDir empty;
    error = LoadTables(empty.path().toStdString(), tables);
    QVERIFY(error);
    QCOMPARE(error->fileName, std::string(kCorrectionFile));
    QCOMPARE(tables.correction[0], 0.0);  // cleared before loading
}

void TestTables::failingFileKeepsItsGoodLines() {
    Fixture fixture;
    fixture.write({.lines = 13200}, {.lines = 1001, .badLine = 10, .badText = "x"},
                  {.lines = 1001});
    Tables tables;
    QVERIFY(fixture.load(tables));
    QCOMPARE(tables.correction[13199], LineValue(1, 13200));
    QCOMPARE(tables.water[8], LineValue(2, 9));
    QCOMPARE(tables.water[9], 0.0);
    QCOMPARE(tables.contraction[0], 0.0);
}

// A data file is read only up to a bound, so no file can exhaust memory; the
// counted lines of a real table lie far inside it.
void TestTables::hugeFileIsReadOnlyAsFarAsNeeded() {
    Fixture fixture;
    // 17 MiB without a line end, so wherever it starts it runs past the 16 MiB bound.
    const std::string junk((std::size_t{17} << 20), '7');
    fixture.write({.lines = 13200}, {.lines = 1001, .tail = junk}, {.lines = 1000, .tail = junk});
    Tables tables;
    const auto error = fixture.load(tables);
    QVERIFY(error);
    QCOMPARE(error->fileName, std::string(kContractionFile));
    QCOMPARE(int(error->kind), int(LoadError::Kind::NotANumber));
    QCOMPARE(error->line, 1001);
    QVERIFY(QString::fromStdString(error->TechnicalReport())
                .endsWith("(the line runs past the first 16 MiB of the file)"));
    QCOMPARE(tables.water[1000], LineValue(2, 1001));  // the junk after it never mattered
}

// A pipe would block the start-up for ever and a device would never end; a
// link is followed and judged by what it points to.
void TestTables::onlyRegularFilesAreRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("special");
    // The Russian word that the user-facing message must contain for this kind of path.
    QTest::addColumn<QString>("russian");
#ifndef _WIN32  // Windows has no pipe or device that a path names like a file
    QTest::newRow("pipe with no writer") << "fifo" << int(FileRead::Special::Pipe) << "канал";
    QTest::newRow("link to /dev/zero")
        << "device" << int(FileRead::Special::Device) << "устройство";
#endif
    QTest::newRow("folder") << "folder" << int(FileRead::Special::Folder) << "папка";
}

void TestTables::onlyRegularFilesAreRead() {
    QFETCH(QString, kind);
    QFETCH(int, special);
    QFETCH(QString, russian);
    Fixture fixture;
    fixture.write({.lines = 13200}, {.lines = 1001}, {.lines = 1001});
    const std::string water = QDir(fixture.dir.path()).filePath(kWaterFile).toStdString();
    // The name must be free before something else takes it: mkfifo, symlink and create_directory
    // do not replace an existing file.
    QVERIFY(std::filesystem::remove(water));
#ifndef _WIN32
    if (kind == "fifo") QCOMPARE(::mkfifo(water.c_str(), 0600), 0);
    if (kind == "device") QCOMPARE(::symlink("/dev/zero", water.c_str()), 0);
#endif
    if (kind == "folder") QVERIFY(std::filesystem::create_directory(water));
    Tables tables;
    const auto error = fixture.load(tables);
    QVERIFY(error);
    QCOMPARE(int(error->kind), int(LoadError::Kind::NotAFile));
    // The link row expects Device, the kind of its target, not of the link itself.
    QCOMPARE(int(error->special), special);
    QCOMPARE(error->fileName, std::string(kWaterFile));
    const QString message = QString::fromStdString(error->Message());
    QVERIFY2(message.contains(kWaterFile) && message.contains(russian), qPrintable(message));
    QVERIFY(QString::fromStdString(error->TechnicalReport()).contains("not a regular file"));
    QCOMPARE(tables.correction[13199], LineValue(1, 13200));  // the file before it loaded
}

void TestTables::reportQuotesTheLineSafely() {
    Fixture fixture;
    // Starts with terminal control sequences and a byte that is not valid UTF-8: 15 bytes, which
    // with 200000 letters give the 200015 in the report.
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\xff" + std::string(200000, 'z');
    fixture.write({.lines = 13200, .badLine = 7, .badText = hostile}, {.lines = 1001},
                  {.lines = 1001});
    Tables tables;
    const auto error = fixture.load(tables);
    QVERIFY(error);
    const std::string report = error->TechnicalReport();
    // None of the raw control bytes may reach the report; the next check expects them as \x
    // escapes, with the printable characters between them unchanged.
    QVERIFY2(report.find_first_of("\x1b\x07\xff") == std::string::npos, report.c_str());
    QVERIFY2(report.find("\\x1b]0;owned\\x07\\x1b[2J\\xffzz") != std::string::npos, report.c_str());
    QVERIFY2(report.find("zzz...\" (a line of 200015 bytes)") != std::string::npos, report.c_str());
    // The report's length must stay bounded however long the quoted line is.
    QVERIFY(report.size() < 200);
}

QTEST_APPLESS_MAIN(TestTables)
#include "test_tables.moc"
