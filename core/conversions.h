// Conversions between text and numbers. Plain C++, no Qt: the decimal
// separator is always passed in, so nothing here depends on a global locale.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvil {

// The number at the start of an input field's text, with a point as decimal
// separator. Leading blanks are skipped; then an optional sign, digits with at
// most one point, and an exponent only where digits follow the e/E. Reading
// stops at the first character that cannot continue the number ("40,5" gives
// 40). No number at the start gives 0; a literal beyond the double range gives
// +-infinity and one too small for it gives a signed zero. Never fails.
double ParseLeadingNumber(std::string_view text);

// The whole text as one number with the given decimal separator, allowing
// blanks around it. Anything else, an empty text and a number beyond the
// double range among them, is not a number.
std::optional<double> ParseLocaleNumber(std::string_view text, char decimalSeparator);

// One line of a data file: a number with "." or "," as its decimal separator,
// so that a shipped file reads the same under every regional setting. The CR
// of a CRLF line end is allowed.
std::optional<double> ParseDataLine(std::string_view line);

// At most 15 significant digits, trailing zeros dropped, the given decimal
// separator, no thousands separator; a negative zero shows as "0". Exponent
// form ("1e+15") only where fixed form would need more than 15 digits.
std::string FormatNumber(double value, char decimalSeparator);

// Text from outside (a data line, a folder name) made safe to write to a
// terminal: every control character, C1 controls included, every byte that is
// not part of valid UTF-8, and the backslash and double quote are escaped
// ("\x1b", "\\", "\""); valid UTF-8 otherwise stays as it is. At most
// `maxCharacters` characters are kept; "..." marks a cut, also when the text
// had already been cut before (`cutBefore`).
std::string QuoteForTerminal(std::string_view text, std::size_t maxCharacters,
                             bool cutBefore = false);

// std::from_chars for a double, in its general format: an optional minus,
// digits with at most one point, and an exponent where digits follow the
// e/E; "out of range" where the number overflows, or underflows to zero,
// with `value` left as it was. Where the standard library has no
// floating-point from_chars (libc++ 19, Emscripten's), that same span is
// read by ReadDoubleByStrtod, which rounds as correctly.
std::from_chars_result ReadDouble(const char* first, const char* last, double& value);
// The same through strtod, whatever the library; "inf" and "nan" are no
// numbers here.
std::from_chars_result ReadDoubleByStrtod(const char* first, const char* last, double& value);

// Nearest whole number, ties to even (12.5 -> 12, 13.5 -> 14, -2.5 -> -2).
double RoundHalfEven(double value);

// Nearest integer, ties to even; nothing when the value does not fit or is
// not a number.
std::optional<std::int16_t> ToInt16(double value);
std::optional<std::int32_t> ToInt32(double value);

}  // namespace torvil
