#include "tables.h"

#include <charconv>
#include <span>
#include <string_view>

#include "conversions.h"
#include "data_file.h"

namespace torvil {
namespace {

// A data file is read whole, up to this size: far beyond any real table
// (about 80 KiB), and small enough that no file can exhaust memory.
constexpr std::size_t kMaxReadBytes = std::size_t{16} << 20;

// How much of an offending line the error keeps for its report.
constexpr std::size_t kKeptLineBytes = 512;
// ...and how many of its characters the report quotes.
constexpr std::size_t kQuotedCharacters = 80;

// The common line, a plain number with a point right up to its line end, read
// in place: `value` and the length of the line with its end, or 0 for any
// other line, which then goes through ParseDataLine. ReadDouble takes the same
// numbers as ParseDataLine once the text starts with a digit, a point, or a
// minus and one of those. The end of a file read only in part is no line end.
std::size_t ReadPlainLine(std::string_view rest, bool complete, double& value) {
    const char lead = rest.size() > 1 && rest[0] == '-' ? rest[1] : rest[0];
    if (!((lead >= '0' && lead <= '9') || lead == '.')) return 0;
    const char* end = rest.data() + rest.size();
    const auto [ptr, error] = ReadDouble(rest.data(), end, value);
    if (error != std::errc{}) return 0;
    const std::size_t length = static_cast<std::size_t>(ptr - rest.data());
    if (ptr == end) return complete ? length : 0;
    if (*ptr == '\n') return length + 1;
    if (*ptr == '\r' && ptr + 1 != end && ptr[1] == '\n') return length + 2;
    if (*ptr == '\r' && ptr + 1 == end && complete) return length + 1;
    return 0;
}

// One file's contents into its table's slots; `complete` is false where
// the contents are only the file's first part.
std::optional<LoadError> LoadContents(const char* name, std::string_view contents, bool complete,
                                      std::span<double> slots) {
    // The line's start is kept, as for any line that is not a number; the
    // report says why it could not be read.
    const auto tooLong = [&](int lineNumber, std::string_view start) {
        LoadError error{LoadError::Kind::NotANumber, name, lineNumber,
                        std::string(start.substr(0, kKeptLineBytes))};
        error.lineBytes = start.size();
        error.pastReadBound = true;
        return error;
    };
    std::string_view rest = contents;
    for (std::size_t n = 0; n < slots.size(); ++n) {
        const int lineNumber = static_cast<int>(n) + 1;
        if (rest.empty())
            return complete ? LoadError{LoadError::Kind::EndsEarly, name, lineNumber, {}}
                            : tooLong(lineNumber, rest);
        double value = 0;
        if (const std::size_t length = ReadPlainLine(rest, complete, value)) {
            slots[n] = value;
            rest.remove_prefix(length);
            continue;
        }
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && !complete) return tooLong(lineNumber, rest);
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::optional<double> parsed = ParseDataLine(line);
        if (!parsed) {
            LoadError error{LoadError::Kind::NotANumber, name, lineNumber,
                            std::string(line.substr(0, kKeptLineBytes))};
            error.lineBytes = line.size();
            return error;
        }
        slots[n] = *parsed;
    }
    return std::nullopt;
}

std::optional<LoadError> LoadFile(const std::filesystem::path& folder, const char* name,
                                  std::span<double> slots) {
    const FileRead file = ReadDataFile(folder / name, kMaxReadBytes);
    switch (file.outcome) {
        case FileRead::Outcome::Read:
            break;
        case FileRead::Outcome::CannotOpen:
            return LoadError{LoadError::Kind::CannotOpen, name, 0, file.reason};
        case FileRead::Outcome::NotRegular:
            return LoadError{LoadError::Kind::NotAFile, name, 0, {}, file.special};
    }
    return LoadContents(name, file.contents, file.complete, slots);
}

std::optional<LoadError> LoadSource(const TableSource& source, const char* name,
                                    std::span<double> slots) {
    if (!source.contents) return LoadError{LoadError::Kind::CannotOpen, name, 0, source.reason};
    const std::string_view contents = *source.contents;
    // Read up to the same bound as a file.
    const bool complete = contents.size() <= kMaxReadBytes;
    return LoadContents(name, contents.substr(0, kMaxReadBytes), complete, slots);
}

struct SpecialNames {
    const char* russian;
    const char* english;
};

SpecialNames NamesOf(FileRead::Special special) {
    switch (special) {
        case FileRead::Special::Folder:
            return {"папка", "a directory"};
        case FileRead::Special::Pipe:
            return {"канал", "a pipe"};
        case FileRead::Special::Device:
            return {"устройство", "a device"};
        case FileRead::Special::None:
        case FileRead::Special::Other:
            break;
    }
    return {"особый файл", "a special file"};
}

// Clears the tables, then loads the three files in their order, each by
// `load(index, name, slots)`, up to the first that fails.
template <typename Load>
std::optional<LoadError> LoadInOrder(Tables& tables, Load load) {
    tables.correction.fill(0);
    tables.water.fill(0);
    tables.contraction.fill(0);
    if (auto error =
            load(0, kCorrectionFile, std::span(tables.correction).first(Tables::kCorrectionLines)))
        return error;
    if (auto error = load(1, kWaterFile, std::span(tables.water).first(Tables::kStrengthLines)))
        return error;
    return load(2, kContractionFile, std::span(tables.contraction).first(Tables::kStrengthLines));
}

}  // namespace

std::optional<LoadError> LoadTables(const std::filesystem::path& folder, Tables& tables) {
    return LoadInOrder(tables, [&](std::size_t, const char* name, std::span<double> slots) {
        return LoadFile(folder, name, slots);
    });
}

std::optional<LoadError> LoadTables(const std::array<TableSource, 3>& sources, Tables& tables) {
    return LoadInOrder(tables, [&](std::size_t index, const char* name, std::span<double> slots) {
        return LoadSource(sources[index], name, slots);
    });
}

std::string LoadError::Message() const {
    const std::string file = "«" + fileName + "»";
    switch (kind) {
        case Kind::CannotOpen:
            return "Не удаётся открыть файл данных " + file +
                   ". Он должен лежать в папке, из которой запущена программа.";
        case Kind::NotAFile:
            return "Не удаётся открыть файл данных " + file + ": это " + NamesOf(special).russian +
                   ", а не обычный файл. Положите на его место файл с таблицей.";
        case Kind::EndsEarly:
            return "Файл данных " + file + " слишком короткий: он заканчивается до строки " +
                   std::to_string(line) + ".";
        case Kind::NotANumber:
            return "Файл данных " + file + ", строка " + std::to_string(line) +
                   ": вместо числа записано что-то другое.";
    }
    return {};
}

std::string LoadError::TechnicalReport() const {
    std::string report = fileName;
    if (line > 0) report.append(":").append(std::to_string(line));
    switch (kind) {
        case Kind::CannotOpen:
            report.append(": cannot open: ").append(detail);
            break;
        case Kind::NotAFile:
            report.append(": cannot open: it is ")
                .append(NamesOf(special).english)
                .append(", not a regular file");
            break;
        case Kind::EndsEarly:
            report.append(": the file ends before this line");
            break;
        case Kind::NotANumber:
            // The line is quoted escaped: it may hold anything, terminal
            // controls included.
            report.append(": not a number: \"")
                .append(QuoteForTerminal(detail, kQuotedCharacters,
                                         pastReadBound || lineBytes > detail.size()))
                .append("\"");
            if (pastReadBound)
                report.append(" (the line runs past the first 16 MiB of the file)");
            else if (lineBytes > kQuotedCharacters)
                report.append(" (a line of ").append(std::to_string(lineBytes)).append(" bytes)");
            break;
    }
    return report;
}

}  // namespace torvil
