// The data-line parser on any bytes: a finite number or a clean "not a number",
// and a number only where strtod reads the whole line (comma taken as point).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::optional<double> value = torvil::ParseDataLine(line);
    if (!value) return 0;
    if (!std::isfinite(*value)) {
        std::fprintf(stderr, "not finite: \"%s\"\n", line.c_str());
        std::abort();
    }
    std::string plain = line;
    while (!plain.empty() && (plain.back() == ' ' || plain.back() == '\t' || plain.back() == '\r'))
        plain.pop_back();
    for (char& c : plain)
        if (c == ',') c = '.';
    const std::size_t start = plain.find_first_not_of(" \t");
    const char* begin = plain.c_str() + (start == std::string::npos ? plain.size() : start);
    char* end = nullptr;
    const double expected = std::strtod(begin, &end);
    if (*end != '\0' || expected != *value) {
        std::fprintf(stderr, "\"%s\" gave %.17g, strtod gives %.17g\n", line.c_str(), *value,
                     expected);
        std::abort();
    }
    return 0;
}
