#include "conversions.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace torvil {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The longest prefix of `text` that reads as a decimal number with the given
// separator, and where its value lies in powers of ten, which tells an
// overflow from an underflow when the conversion reports "out of range".
struct NumberPrefix {
    std::size_t length = 0;      // 0: no digit at all
    std::int64_t magnitude = 0;  // decimal exponent of the leading nonzero digit, roughly
};

// The exponent's digits are counted up to here and no further. The digits of
// the mantissa shift the magnitude by at most the length of the text, far
// less than this, so the sign of the sum stays right at any length.
constexpr std::int64_t kExponentCeiling = std::int64_t{1} << 52;

NumberPrefix ScanNumber(std::string_view text, char separator) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool anyDigit = false;
    bool nonzeroSeen = false;
    std::int64_t magnitude = 0;
    while (i < text.size() && IsDigit(text[i])) {
        anyDigit = true;
        if (nonzeroSeen)
            ++magnitude;
        else if (text[i] != '0')
            nonzeroSeen = true;
        ++i;
    }
    if (i < text.size() && text[i] == separator) {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            anyDigit = true;
            if (!nonzeroSeen) {
                --magnitude;
                if (text[i] != '0') nonzeroSeen = true;
            }
            ++i;
        }
    }
    if (!anyDigit) return {};
    NumberPrefix prefix{i, magnitude};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {
            std::int64_t exponent = 0;
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (exponent < kExponentCeiling) exponent = exponent * 10 + (text[j] - '0');
            prefix.length = j;
            prefix.magnitude += negative ? -exponent : exponent;
        }
    }
    return prefix;
}

// Converts a prefix found by ScanNumber; another separator than the point
// that std::from_chars expects is replaced in a copy.
double ConvertPrefix(std::string_view number, char separator, std::int64_t magnitude) {
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    std::string copy;
    if (separator != '.' && number.find(separator) != std::string_view::npos) {
        copy.assign(number);
        for (char& c : copy)
            if (c == separator) c = '.';
        number = copy;
    }
    double value = 0.0;
    const auto result = ReadDouble(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

template <typename Int>
std::optional<Int> ToInt(double value) {
    const double rounded = std::nearbyint(value);
    // Both bounds are exact in a double; NaN fails both comparisons.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
        return std::nullopt;
    return static_cast<Int>(rounded);
}

// A number of at most 15 digits, at most 22 of them after the point, as
// every table's are, read without strtod: its digits as a whole number and
// the power of ten are both exact in a double, so that the one division is
// rounded as strtod rounds. The web's C library reads with a long double
// that wasm emulates, at half a microsecond a number.
std::optional<double> ShortDecimal(const char* digits, const char* end) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t whole = 0;
    int count = 0, decimals = 0;
    bool fraction = false;
    for (const char* c = digits; c != end; ++c) {
        if (*c == '.') {
            fraction = true;
            continue;
        }
        if (whole != 0 || *c != '0') ++count;
        if (count > 15) return std::nullopt;
        whole = whole * 10 + static_cast<std::uint64_t>(*c - '0');
        if (fraction) ++decimals;
    }
    if (decimals > 22) return std::nullopt;
    return static_cast<double>(whole) / kPowersOfTen[decimals];
}

}  // namespace

std::from_chars_result ReadDoubleByStrtod(const char* first, const char* last, double& value) {
    const char* end = first;
    if (end != last && *end == '-') ++end;
    const char* digits = end;
    while (end != last && IsDigit(*end)) ++end;
    bool anyDigit = end != digits;
    if (end != last && *end == '.') {
        const char* fraction = ++end;
        while (end != last && IsDigit(*end)) ++end;
        anyDigit = anyDigit || end != fraction;
    }
    if (!anyDigit) return {first, std::errc::invalid_argument};
    if (end == last || (*end != 'e' && *end != 'E')) {
        if (const std::optional<double> exact = ShortDecimal(digits, end)) {
            value = *first == '-' ? -*exact : *exact;
            return {end, std::errc{}};
        }
    }
    if (end != last && (*end == 'e' || *end == 'E')) {
        const char* exponent = end + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) ++exponent;
        if (exponent != last && IsDigit(*exponent)) {
            end = exponent;
            while (end != last && IsDigit(*end)) ++end;
        }
    }
    // strtod wants a terminated text with the C library's decimal point.
    std::string copy(first, end);
    const char point = *std::localeconv()->decimal_point;
    for (char& c : copy)
        if (c == '.') c = point;
    errno = 0;
    const double read = std::strtod(copy.c_str(), nullptr);
    bool nonZero = false;
    for (const char* c = digits; c != end && *c != 'e' && *c != 'E'; ++c)
        nonZero = nonZero || (*c != '0' && *c != '.');
    if (std::isinf(read) || (read == 0.0 && nonZero)) return {end, std::errc::result_out_of_range};
    value = read;
    return {end, std::errc{}};
}

std::from_chars_result ReadDouble(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
    return std::from_chars(first, last, value);
#else
    return ReadDoubleByStrtod(first, last, value);
#endif
}

double ParseLeadingNumber(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    const NumberPrefix prefix = ScanNumber(text, '.');
    if (prefix.length == 0) return 0.0;
    return ConvertPrefix(text.substr(0, prefix.length), '.', prefix.magnitude);
}

std::optional<double> ParseLocaleNumber(std::string_view text, char decimalSeparator) {
    text = TrimBlanks(text);
    const NumberPrefix prefix = ScanNumber(text, decimalSeparator);
    if (prefix.length == 0 || prefix.length != text.size()) return std::nullopt;
    const double value = ConvertPrefix(text, decimalSeparator, prefix.magnitude);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> ParseDataLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto value = ParseLocaleNumber(line, '.')) return value;
    return ParseLocaleNumber(line, ',');
}

std::string FormatNumber(double value, char decimalSeparator) {
    if (value == 0.0) return "0";  // also the negative zero
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 15);
    std::string text(buffer.data(), result.ptr);
    if (decimalSeparator != '.')
        for (char& c : text)
            if (c == '.') c = decimalSeparator;
    return text;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void AppendHexEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.append("\\x").push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

}  // namespace

std::string QuoteForTerminal(std::string_view text, std::size_t maxCharacters, bool cutBefore) {
    std::string out;
    std::size_t characters = 0;
    while (!text.empty() && characters < maxCharacters) {
        ++characters;
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceLength(text, codePoint);
        if (length == 0 || codePoint < 0x20 || codePoint == 0x7F ||
            (codePoint >= 0x80 && codePoint <= 0x9F)) {
            // An invalid byte alone, or every byte of a control character.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i)
                AppendHexEscape(out, static_cast<unsigned char>(text[i]));
            text.remove_prefix(bytes);
            continue;
        }
        if (codePoint == '\\' || codePoint == '"') out.push_back('\\');
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    if (!text.empty() || cutBefore) out.append("...");
    return out;
}

double RoundHalfEven(double value) {
    return std::nearbyint(value);
}

std::optional<std::int16_t> ToInt16(double value) {
    return ToInt<std::int16_t>(value);
}
std::optional<std::int32_t> ToInt32(double value) {
    return ToInt<std::int32_t>(value);
}

}  // namespace torvil
