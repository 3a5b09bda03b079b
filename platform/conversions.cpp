/*
 * Turns text into numbers and numbers into text without consulting the system locale: the caller
 * passes the decimal separator. Parsing runs in two steps, a scan that finds how far the number
 * reaches and a conversion of just that stretch. The entry points differ in strictness: one takes
 * a leading number and ignores the rest, the others demand that the whole text be a number.
 * Narrowing to integers rounds first and checks the range afterwards.
 */
#include "conversions.h"

#include <array>
#include <charconv>
#include <cmath>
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
    std::size_t length = 0;  // 0: no digit at all
    long magnitude = 0;      // decimal exponent of the leading nonzero digit, roughly
};

// For "123.4" the magnitude is 2, for "0.005" it is -3, and an exponent is added on top, so
// "1e400" gives 400. "5." and ".5" both count as numbers; a lone sign or separator does not.
NumberPrefix ScanNumber(std::string_view text, char separator) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool anyDigit = false;
    bool nonzeroSeen = false;
    long magnitude = 0;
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
        // An "e" without digits after it stays outside the number: "5e+" has length 1.
        if (j < text.size() && IsDigit(text[j])) {
            long exponent = 0;
            // Growth stops at six digits, so a long exponent cannot overflow while its sign still
            // decides the outcome.
            for (; j < text.size() && IsDigit(text[j]); ++j)
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
            prefix.length = j;
            prefix.magnitude += negative ? -exponent : exponent;
        }
    }
    return prefix;
}

// Converts a prefix found by ScanNumber; another separator than the point
// that std::from_chars expects is replaced in a copy.
double ConvertPrefix(std::string_view number, char separator, long magnitude) {
    // std::from_chars rejects a leading plus, so the sign is taken off here and put back at the
    // end, also on an infinity.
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
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // On this error from_chars leaves `value` untouched, so the magnitude picks the result:
    // "1e400" becomes infinity, "1e-400" becomes 0.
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
    // Rounding precedes the check, so for 16 bits 32767.4 passes as 32767 while 32767.5 becomes
    // 32768 and is refused. A 64-bit Int would not do here: its maximum is not exact in a double.
    const double rounded = std::nearbyint(value);
    // Both bounds are exact in a double; NaN fails both comparisons.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
        return std::nullopt;
    return static_cast<Int>(rounded);
}

}  // namespace

// "12abc" gives 12, and text without a leading number gives 0, the same as a real zero.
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
    // Overflow is refused, whereas underflow passes as 0.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// "1,5" fails with the point, as the scan stops after "1", and then reads as 1.5 with the comma.
// The carriage return goes first because TrimBlanks does not remove it.
std::optional<double> ParseDataLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto value = ParseLocaleNumber(line, '.')) return value;
    return ParseLocaleNumber(line, ',');
}

std::string FormatNumber(double value, char decimalSeparator) {
    if (value == 0.0) return "0";  // also the negative zero
    std::array<char, 32> buffer{};
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as "0.3". The longest result
    // has 22 characters, so the buffer suffices.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 15);
    std::string text(buffer.data(), result.ptr);
    if (decimalSeparator != '.')
        for (char& c : text)
            if (c == '.') c = decimalSeparator;
    return text;
}

// Ties go to the even neighbour under the default rounding mode: 2.5 gives 2, 3.5 gives 4.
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
