// "%q" quoting of texts and characters, and the printed form of Floats.
#include "text/format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

namespace vorn::text {
namespace {

TEST(FormatTest, QuoteText) {
  // The row with a zero byte passes its length, since the string would otherwise end at that byte.
  // The literal "\xe2\x82" "a" is split because a hex escape would take the a as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"foo bar", R"("foo bar")"},
      // Non-printable code points: separators, format characters, private use.
      {"\u00a0", R"("\u00a0")"},
      {"\ufeff", R"("\ufeff")"},
      {"\u0085", R"("\u0085")"},
      {"\u2028", R"("\u2028")"},
      {"a\u200db", R"("a\u200db")"},
      {"\ue000", R"("\ue000")"},
      {"\U000F0000", R"("\U000f0000")"},
      {"\U000E0001", R"("\U000e0001")"},
      // Printable code points stay as they are, marks and U+FFFD included.
      {"\u00e9t\u00e9 \u65e5\u672c \U0001F600", "\"\u00e9t\u00e9 \u65e5\u672c \U0001F600\""},
      {"\u0300", "\"\u0300\""},
      {"\ufffd", "\"\ufffd\""},
      // Each byte that starts no valid sequence is escaped on its own.
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc3\x28", R"("\xc3(")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xe2\x82" "a", R"("\xe2\x82a")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << want;
}

// The quote that needs escaping is the reverse of the one in texts: here ' is escaped and " is
// left alone.
TEST(FormatTest, QuoteRune) {
  const std::pair<char32_t, std::string> cases[] = {
      {'a', "'a'"},
      {'^', "'^'"},
      {'\'', R"('\'')"},
      {'"', R"('"')"},
      {'\\', R"('\\')"},
      {'\n', R"('\n')"},
      {'\v', R"('\v')"},
      {0x00, R"('\x00')"},
      {0x7F, R"('\x7f')"},
      {0x00A0, R"('\u00a0')"},
      {0xFEFF, R"('\ufeff')"},
      {0xE0001, R"('\U000e0001')"},
      {0x1F600, "'\U0001F600'"},
      {0xFFFD, "'\ufffd'"},
      // Not code points: shown as U+FFFD.
      {0xD800, "'\ufffd'"},
      {0x110000, "'\ufffd'"},
  };
  for (const auto& [r, want] : cases) EXPECT_EQ(quoteRune(r), want) << want;
}

// The magnitude picks the form, not the number of digits: 999999 and 0.0001 are written out, while
// 1e6 and 1e-05 get an exponent of at least two digits. So 1234567.8 becomes 1.2345678e+06.
// Negative zero keeps its sign, and NaN drops it.
TEST(FormatTest, FormatFloat) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {100.0, "100"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-05, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {-1e-300, "-1e-300"},
      {123456.0, "123456"},
      {999999.0, "999999"},
      {123456.5, "123456.5"},
      {1e6, "1e+06"},
      {-1e6, "-1e+06"},
      {1234567.8, "1.2345678e+06"},
      {9007199254740992.0, "9.007199254740992e+15"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(formatFloat(v), want) << want;
}

TEST(FormatTest, FormatFloatReadsBack) {
  // Shortest digits must still name the same double.
  const double values[] = {0.1, 2.0 / 3.0, 123.456e-10, 6.02214076e23, 4.9e-324, 2.2250738585072014e-308};
  for (double v : values) {
    const std::string text = formatFloat(v);
    // None of the values is zero, so if from_chars fails and leaves back untouched, the comparison
    // below reports it.
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Compares exactly, since a near match would hide a lost digit.
    EXPECT_EQ(back, v) << text;
  }
}

}  // namespace
}  // namespace vorn::text
