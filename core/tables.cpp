#include "tables.h"

#include <cerrno>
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

// Reads the whole file at once: the three files are small and read once, and
// one read is much cheaper than a stream per line.
std::optional<LoadError> ReadFile(const std::filesystem::path& path, const char* name,
                                  std::string& contents) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return LoadError{LoadError::Kind::CannotOpen, name, 0, std::strerror(errno)};
    contents.clear();
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) contents.append(chunk, got);
    if (std::ferror(file.get()))
        return LoadError{LoadError::Kind::CannotOpen, name, 0, std::strerror(errno)};
    return std::nullopt;
}

std::optional<LoadError> LoadFile(const std::filesystem::path& folder, const char* name,
                                  std::span<double> slots, std::string& contents) {
    if (auto error = ReadFile(folder / name, name, contents)) return error;
    std::string_view rest = contents;
    for (std::size_t n = 0; n < slots.size(); ++n) {
        const int lineNumber = static_cast<int>(n) + 1;
        if (rest.empty()) return LoadError{LoadError::Kind::EndsEarly, name, lineNumber, {}};
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::optional<double> value = ParseDataLine(line);
        if (!value)
            return LoadError{LoadError::Kind::NotANumber, name, lineNumber,
                             std::string(line.substr(0, 80))};
        slots[n] = *value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LoadError> LoadTables(const std::filesystem::path& folder, Tables& tables) {
    tables = Tables{};
    std::string contents;
    if (auto error = LoadFile(folder, kCorrectionFile,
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
    if (line > 0) report += ":" + std::to_string(line);
    switch (kind) {
    case Kind::CannotOpen: report += ": cannot open: " + detail; break;
    case Kind::EndsEarly: report += ": end of file before line " + std::to_string(line); break;
    case Kind::NotANumber: report += ": not a number: \"" + detail + "\""; break;
    }
    return report;
}

}  // namespace torvil
