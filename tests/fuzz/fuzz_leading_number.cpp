// ParseLeadingNumber on any bytes: never fails, and agrees with an
// independent prefix parse (a regular expression, then strtod on the match).
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "core/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // std::regex recurses per character: keep inputs short.
    if (size > 256) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double value = torvil::ParseLeadingNumber(text);

    static const std::regex number(R"(^[ \t]*([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?))");
    std::smatch match;
    double expected = 0.0;
    if (std::regex_search(text, match, number, std::regex_constants::match_continuous))
        expected = std::strtod(match[1].str().c_str(), nullptr);  // "C" locale: a point
    if (!(value == expected && std::signbit(value) == std::signbit(expected))) {
        std::fprintf(stderr, "ParseLeadingNumber(\"%s\") = %.17g, strtod gives %.17g\n",
                     text.c_str(), value, expected);
        std::abort();
    }
    return 0;
}
