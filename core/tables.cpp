#include "tables.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "platform/conversions.h"

namespace torvil {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A data file is read whole, up to this size: far beyond any real table
// (about 80 KiB), and small enough that no file can exhaust memory.
constexpr std::size_t kMaxReadBytes = std::size_t{16} << 20;

// Reads the file at once: the three files are small and read once, and one
// read into a buffer of the file's size is much cheaper than a stream per line.
// `complete` tells whether the whole file fitted.
std::optional<LoadError> ReadFile(const std::filesystem::path& path, const char* name,
                                  std::string& contents, bool& complete) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return LoadError{LoadError::Kind::CannotOpen, name, 0, std::strerror(errno)};
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    contents.resize(
        sizeError ? 0 : static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxReadBytes)));
    std::size_t got = std::fread(contents.data(), 1, contents.size(), file.get());
    contents.resize(got);
    // Read on past the expected size: the file may have grown, or be a pipe.
    char chunk[4096];
    while (contents.size() < kMaxReadBytes &&
           (got = std::fread(chunk, 1, std::min(sizeof chunk, kMaxReadBytes - contents.size()),
                             file.get())) > 0)
        contents.append(chunk, got);
    complete = std::fgetc(file.get()) == EOF;
    if (std::ferror(file.get()))
        return LoadError{LoadError::Kind::CannotOpen, name, 0, std::strerror(errno)};
    return std::nullopt;
}

// The common line, a plain number with a point right up to its line end, read
// in place: `value` and the length of the line with its end, or 0 for any
// other line, which then goes through ParseDataLine. from_chars takes the same
// numbers as ParseDataLine once the text starts with a digit, a point, or a
// minus and one of those. The end of a file read only in part is no line end.
std::size_t ReadPlainLine(std::string_view rest, bool complete, double& value) {
    const char lead = rest.size() > 1 && rest[0] == '-' ? rest[1] : rest[0];
    if (!((lead >= '0' && lead <= '9') || lead == '.')) return 0;
    const char* end = rest.data() + rest.size();
    const auto [ptr, error] = std::from_chars(rest.data(), end, value);
    if (error != std::errc{}) return 0;
    const std::size_t length = static_cast<std::size_t>(ptr - rest.data());
    if (ptr == end) return complete ? length : 0;
    if (*ptr == '\n') return length + 1;
    if (*ptr == '\r' && ptr + 1 != end && ptr[1] == '\n') return length + 2;
    if (*ptr == '\r' && ptr + 1 == end && complete) return length + 1;
    return 0;
}

std::optional<LoadError> LoadFile(const std::filesystem::path& folder, const char* name,
                                  std::span<double> slots, std::string& contents) {
    bool complete = true;
    if (auto error = ReadFile(folder / name, name, contents, complete)) return error;
    const auto tooLong = [&](int lineNumber) {
        return LoadError{LoadError::Kind::NotANumber, name, lineNumber,
                         "the line runs past the first 16 MiB of the file"};
    };
    std::string_view rest = contents;
    for (std::size_t n = 0; n < slots.size(); ++n) {
        const int lineNumber = static_cast<int>(n) + 1;
        if (rest.empty())
            return complete ? LoadError{LoadError::Kind::EndsEarly, name, lineNumber, {}}
                            : tooLong(lineNumber);
        double value = 0;
        if (const std::size_t length = ReadPlainLine(rest, complete, value)) {
            slots[n] = value;
            rest.remove_prefix(length);
            continue;
        }
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && !complete) return tooLong(lineNumber);
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::optional<double> parsed = ParseDataLine(line);
        if (!parsed)
            return LoadError{LoadError::Kind::NotANumber, name, lineNumber,
                             std::string(line.substr(0, 80))};
        slots[n] = *parsed;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LoadError> LoadTables(const std::filesystem::path& folder, Tables& tables) {
    tables.correction.fill(0);
    tables.water.fill(0);
    tables.contraction.fill(0);
    std::string contents;
    if (auto error =
            LoadFile(folder, kCorrectionFile,
                     std::span(tables.correction).first(Tables::kCorrectionLines), contents))
        return error;
    if (auto error = LoadFile(folder, kWaterFile,
                              std::span(tables.water).first(Tables::kStrengthLines), contents))
        return error;
    return LoadFile(folder, kContractionFile,
                    std::span(tables.contraction).first(Tables::kStrengthLines), contents);
}

std::string LoadError::Message() const {
    const std::string file = "«" + fileName + "»";
    switch (kind) {
        case Kind::CannotOpen:
            return "Не удаётся открыть файл данных " + file +
                   ". Он должен лежать в папке, из которой запущена программа.";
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
        case Kind::EndsEarly:
            report.append(": the file ends before this line");
            break;
        case Kind::NotANumber:
            report.append(": not a number: \"").append(detail).append("\"");
            break;
    }
    return report;
}

}  // namespace torvil
