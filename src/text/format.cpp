// "%q" quoting and the printed form of Floats, shared by every stage's
// messages. Quoting walks the text with the shared UTF-8 reading rule: printable
// code points (isPrintable of the Unicode tables) are copied, the rest become
// escapes, and a byte that starts no valid sequence becomes \xNN. Floats take
// their shortest round-trip digits from std::to_chars in scientific form and
// are laid out plain or with an exponent from the decimal exponent alone.
// Tested by tests/unit/text_format_test.cpp.
#include "text/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::text {
namespace {

// Appends `width` lower-case hexadecimal digits of v after a backslash and
// `letter`.
void appendHexEscape(std::string& out, char letter, std::uint32_t v, int width) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(letter);
  for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

// The letter of the one-letter escape of a control character, or 0.
char controlEscape(char32_t r) {
  switch (r) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
  }
}

// Appends the quoted form of the valid code point r, whose UTF-8 form is
// `bytes`, inside a literal delimited by `quote`. Only the ASCII control
// characters take \xNN: for U+0080..U+009F that would read back as a lone
// invalid byte, so they take \u like every other non-printable code point.
void appendQuotedRune(std::string& out, char32_t r, std::string_view bytes, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
  } else if ((r >= 0x20 && r < 0x7F) || (r >= 0x80 && isPrintable(r))) {
    out.append(bytes);
  } else if (char letter = controlEscape(r)) {
    out.push_back('\\');
    out.push_back(letter);
  } else if (r < 0x20 || r == 0x7F) {
    appendHexEscape(out, 'x', r, 2);
  } else if (r < 0x10000) {
    appendHexEscape(out, 'u', r, 4);
  } else {
    appendHexEscape(out, 'U', r, 8);
  }
}

// The digits of a finite, non-negative value laid out in plain notation, given
// its shortest digits and decimal exponent (-4 <= exponent <= 5).
void appendPlain(std::string& out, std::string_view digits, int exponent) {
  if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
    return;
  }
  const auto intDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= intDigits) {
    out.append(digits);
    out.append(intDigits - digits.size(), '0');
    return;
  }
  out.append(digits.substr(0, intDigits));
  out.push_back('.');
  out.append(digits.substr(intDigits));
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const DecodedRune d = decodeRune(s, i);
    if (!d.valid) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
    } else {
      appendQuotedRune(out, d.rune, s.substr(i, d.size), '"');
    }
    i += d.size;
  }
  out.push_back('"');
  return out;
}

std::string quoteRune(char32_t r) {
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  std::string bytes;
  appendRune(bytes, r);
  std::string out = "'";
  appendQuotedRune(out, r, bytes, '\'');
  out.push_back('\'');
  return out;
}

std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits as d[.ddd]e±XX, the layout wanted outside the
  // plain range.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exponent);
  if (sci[e + 1] == '-') exponent = -exponent;
  if (exponent < -4 || exponent > 5) return std::string(sci);

  const bool negative = sci.front() == '-';
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  std::string out = negative ? "-" : "";
  appendPlain(out, digits, exponent);
  return out;
}

}  // namespace vorn::text
