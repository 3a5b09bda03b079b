// LoadTables on arbitrary file contents: never crashes, and either loads or
// names the file, the line and the cause, in a report that is safe for a
// terminal: valid UTF-8 with no control character. The input holds the three
// files separated by NUL bytes; its first byte can repeat each file's text so
// that the loader gets past the first line counts.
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

// Where `text` is not well-formed UTF-8, or holds a C0 control, DEL or a C1
// control (U+0080 to U+009F), the offset of the first such byte; else npos.
// Judged by the table of well-formed byte sequences, byte range by byte range.
std::size_t FirstUnsafeByte(std::string_view text) {
    const auto in = [](unsigned char byte, unsigned low, unsigned high) {
        return byte >= low && byte <= high;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto at = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        const unsigned char b0 = at(0);
        std::size_t length = 0;
        if (in(b0, 0x20, 0x7E))
            length = 1;
        else if (in(b0, 0xC2, 0xDF) && in(at(1), 0x80, 0xBF))
            length = b0 == 0xC2 && in(at(1), 0x80, 0x9F) ? 0 : 2;
        else if (b0 == 0xE0 && in(at(1), 0xA0, 0xBF) && in(at(2), 0x80, 0xBF))
            length = 3;
        else if ((in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) && in(at(1), 0x80, 0xBF) &&
                 in(at(2), 0x80, 0xBF))
            length = 3;
        else if (b0 == 0xED && in(at(1), 0x80, 0x9F) && in(at(2), 0x80, 0xBF))
            length = 3;
        else if (b0 == 0xF0 && in(at(1), 0x90, 0xBF) && in(at(2), 0x80, 0xBF) &&
                 in(at(3), 0x80, 0xBF))
            length = 4;
        else if (in(b0, 0xF1, 0xF3) && in(at(1), 0x80, 0xBF) && in(at(2), 0x80, 0xBF) &&
                 in(at(3), 0x80, 0xBF))
            length = 4;
        else if (b0 == 0xF4 && in(at(1), 0x80, 0x8F) && in(at(2), 0x80, 0xBF) &&
                 in(at(3), 0x80, 0xBF))
            length = 4;
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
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
    const std::string report = error->TechnicalReport();
    for (const std::string* text : {&message, &report}) {
        const std::size_t unsafe = FirstUnsafeByte(*text);
        if (unsafe == std::string_view::npos) continue;
        std::fprintf(stderr, "raw byte 0x%02x at offset %zu of \"",
                     unsigned(text->at(unsafe) & 0xFF), unsafe);
        for (const char c : *text) std::fprintf(stderr, "%02x", unsigned(c & 0xFF));
        std::fprintf(stderr, "\"\n");
        std::abort();
    }
    if (!named || !lineOk || message.find(error->fileName) == std::string::npos ||
        (error->line > 0 && message.find(std::to_string(error->line)) == std::string::npos)) {
        std::fprintf(stderr, "unclear failure: %s / %s\n", message.c_str(), report.c_str());
        std::abort();
    }
    return 0;
}
