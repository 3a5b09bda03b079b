// Loads the shipped tables from a folder whose path is Cyrillic, as on a
// Windows desktop ("C:\Users\Иван\Desktop\ТОРВИЛ"), and prints a handful of
// calculation passes. Built for Linux and for Windows, the two outputs must
// be the same byte for byte.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "core/calculation.h"
#include "core/tables.h"

namespace {

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string Shown(const std::optional<std::string>& text) {
    return text ? *text : "-";
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // "\n" stays "\n"
#endif
    if (argc != 3) {
        std::fputs("usage: torvil_core_check DATA_FOLDER WORK_FOLDER\n", stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path data = argv[1];
    const fs::path folder =
        fs::path(argv[2]) / fs::path(u8"Иван") / "Desktop" / fs::path(u8"ТОРВИЛ");
    std::error_code error;
    fs::create_directories(folder, error);
    for (const char* name : {torvil::kCorrectionFile, torvil::kWaterFile, torvil::kContractionFile})
        if (!error)
            fs::copy_file(data / name, folder / name, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "cannot prepare the folder: %s\n", error.message().c_str());
        return 1;
    }

    auto tables = std::make_unique<torvil::Tables>();
    if (const auto failure = torvil::LoadTables(folder, *tables)) {
        std::fprintf(stderr, "%s\n", failure->TechnicalReport().c_str());
        return 1;
    }

    struct Pass {
        const char *temperature, *hydrometer, *volume, *target, *blend;
    };
    const Pass passes[] = {
        {"20", "40", "1000", "40", "1000"}, {"20", "96", "1000", "40", "1000"},
        {"10", "40", "", "", ""},           {"9.5", "100", "500", "", ""},
        {"30", "96", "250", "45", "3000"},  {"-20", "0.5", "0", "0", "0"},
        {"40", "100", "1e6", "99", "-500"}, {"20", "95", "", "40", "1000"},
        {"20", "40", "1000", "50", "750"},  {"-5", "63.7", "12500", "12", "1"},
    };
    for (const char separator : {'.', ','}) {
        for (const Pass& pass : passes) {
            const torvil::CalculationInputs inputs{pass.temperature, pass.hydrometer, pass.volume,
                                                   pass.target, pass.blend};
            const bool inRange = torvil::InputsInRange(inputs);
            const auto results = torvil::CalculateResults(inputs, *tables, separator);
            Print(std::string(pass.temperature) + " " + pass.hydrometer + " " + pass.volume + " " +
                  pass.target + " " + pass.blend + (inRange ? " | " : " | out of range | ") +
                  results.strength + " " + Shown(results.water) + " " + Shown(results.blend) + " " +
                  Shown(results.blendWater) + " " + Shown(results.blendSpirit) + " " +
                  (results.distillationNeeded
                       ? (*results.distillationNeeded ? "notice" : "no notice")
                       : "-") +
                  " [" + std::to_string(results.corrIndex) + " " +
                  std::to_string(results.strengthIndex) + "]\n");
        }
    }
    return 0;
}
