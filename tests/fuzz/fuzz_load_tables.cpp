// LoadTables on arbitrary file contents: never crashes, and either loads or
// names the file, the line and the cause. The input holds the three files
// separated by NUL bytes; its first byte can repeat each file's text so that
// the loader gets past the first line counts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/tables.h"

namespace {

// A folder of our own for the three files, removed when the fuzzer exits.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "torvil-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& Folder() {
    static const TemporaryFolder folder;
    return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t repeat = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* names[] = {torvil::kCorrectionFile, torvil::kWaterFile, torvil::kContractionFile};
    const int lines[] = {13200, 1001, 1001};
    for (int i = 0; i < 3; ++i) {
        const std::size_t cut = rest.find('\0');
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        const std::filesystem::path path = Folder() / names[i];
        if (repeat & (8 << i)) {  // the file missing
            std::filesystem::remove(path);
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const int copies = (repeat & (1 << i)) ? lines[i] : 1;
        for (int n = 0; n < copies; ++n) out << part;
    }

    static torvil::Tables tables;
    const std::optional<torvil::LoadError> error = torvil::LoadTables(Folder(), tables);
    if (!error) return 0;
    bool named = false;
    for (int i = 0; i < 3; ++i) named = named || error->fileName == names[i];
    const bool lineOk = error->kind == torvil::LoadError::Kind::CannotOpen
                            ? error->line == 0
                            : error->line >= 1 && error->line <= 13200;
    const std::string message = error->Message();
    if (!named || !lineOk || message.find(error->fileName) == std::string::npos ||
        (error->line > 0 && message.find(std::to_string(error->line)) == std::string::npos)) {
        std::fprintf(stderr, "unclear failure: %s / %s\n", message.c_str(),
                     error->TechnicalReport().c_str());
        std::abort();
    }
    return 0;
}
