// The three reference tables and their loading from the data files.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data_file.h"

namespace torvil {

// Slot n holds line n + 1 of its file; the last slot of each is never loaded
// and stays 0.
struct Tables {
    static constexpr int kCorrectionLines = 13200;  // "temper_proc.txt"
    static constexpr int kStrengthLines = 1001;     // "proc_voda.txt", "sjatie_obiema.txt"

    std::array<double, kCorrectionLines + 1> correction{};  // CorrectionTable
    std::array<double, kStrengthLines + 1> water{};         // WaterTable
    std::array<double, kStrengthLines + 1> contraction{};   // ContractionTable
};

inline constexpr const char* kCorrectionFile = "temper_proc.txt";
inline constexpr const char* kWaterFile = "proc_voda.txt";
inline constexpr const char* kContractionFile = "sjatie_obiema.txt";

struct LoadError {
    enum class Kind { CannotOpen, NotAFile, EndsEarly, NotANumber };

    Kind kind;
    std::string fileName;
    int line = 0;        // counted from 1; 0 when the file cannot be opened
    std::string detail;  // the system's reason, or the start of the offending line
    FileRead::Special special = FileRead::Special::None;  // what lies there, for NotAFile
    std::size_t lineBytes = 0;                            // the offending line's length
    bool pastReadBound = false;  // the line runs on past the part of the file that is read

    // The failure in words a user understands, in Russian (UTF-8).
    std::string Message() const;
    // The same with the technical detail, for standard error.
    std::string TechnicalReport() const;
};

// Clears the tables and fills them from the three files in `folder`, in the
// order correction, water, contraction, each file closed before the next is
// opened. On failure the tables keep what was stored up to the failing line.
std::optional<LoadError> LoadTables(const std::filesystem::path& folder, Tables& tables);

// One data file as fetched from elsewhere (beside a web page): its bytes, or
// nothing where it could not be had, with the reason.
struct TableSource {
    std::optional<std::string_view> contents;
    std::string reason;
};

// The same from the three files' contents, in the files' order (correction,
// water, contraction); a file that could not be had is one that cannot be
// opened.
std::optional<LoadError> LoadTables(const std::array<TableSource, 3>& sources, Tables& tables);

}  // namespace torvil
