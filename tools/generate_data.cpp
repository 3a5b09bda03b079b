// Writes the three reference tables into the folder given on the command line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/tables.h"
#include "reference_data.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::pair<const char*, std::string> files[] = {
        {torvil::kCorrectionFile, torvil::reference_data::CorrectionFileText()},
        {torvil::kWaterFile, torvil::reference_data::WaterFileText()},
        {torvil::kContractionFile, torvil::reference_data::ContractionFileText()},
    };
    for (const auto& [name, text] : files) {
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::cerr << "cannot write " << (folder / name).string() << '\n';
            return 1;
        }
    }
    return 0;
}
