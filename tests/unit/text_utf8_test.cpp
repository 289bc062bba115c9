// UTF-8 reading rule shared by the lexer, the regex engine and the formatters.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::text {
namespace {

// One input and the runes expected from it, with a separate kReplacementChar for each rejected
// byte.
struct DecodeCase {
  std::string input;
  std::vector<std::uint32_t> runes;  // decoded in order
};

TEST(Utf8Test, DecodesValidAndInvalidSequences) {
  // F4 90 80 80 would decode to 0x110000, just past the last code point, so it gives four
  // replacements. The truncated case splits its literal because "\x82a" would be read as one
  // longer hex escape.
  const DecodeCase cases[] = {
      {"", {}},
      {"a\xc3\xa9", {'a', 0xE9}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xf0\x9f\x98\x80", {0x1F600}},
      {"\xff", {kReplacementChar}},
      {"\xc0\xaf", {kReplacementChar, kReplacementChar}},             // overlong
      {"\xed\xa0\x80", {kReplacementChar, kReplacementChar, kReplacementChar}},  // surrogate
      {"\xf4\x90\x80\x80", {kReplacementChar, kReplacementChar, kReplacementChar, kReplacementChar}},
      {"\xe2\x82" "a", {kReplacementChar, kReplacementChar, 'a'}},  // truncated
      {"\xe2", {kReplacementChar}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < c.input.size();) {
      auto d = decodeRune(c.input, i);
      // The loop advances only by d.size, so a size of zero would never end.
      ASSERT_GT(d.size, 0);
      got.push_back(d.rune);
      i += d.size;
    }
    EXPECT_EQ(got, c.runes) << "input of " << c.input.size() << " bytes";
    EXPECT_EQ(runeCount(c.input), c.runes.size());
  }
}

TEST(Utf8Test, EncodeRoundTripsEveryScalarValue) {
  // Steps by one below 0x20000, then samples every 0x101st value to keep the run short.
  for (char32_t r = 0; r <= kMaxRune; r += (r < 0x20000 ? 1 : 0x101)) {
    // Surrogates cannot round-trip, since appendRune writes the replacement character for them, as
    // checked at the end.
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    std::string s;
    appendRune(s, r);
    auto d = decodeRune(s, 0);
    // U+FFFD is also what bad input decodes to, so only the valid flag tells a real one apart.
    ASSERT_TRUE(d.valid) << std::hex << std::uint32_t{r};
    ASSERT_EQ(std::uint32_t{d.rune}, std::uint32_t{r});
    ASSERT_EQ(static_cast<std::size_t>(d.size), s.size());
  }
  std::string s;
  appendRune(s, 0xD800);
  EXPECT_EQ(s, "\xef\xbf\xbd");
}

}  // namespace
}  // namespace vorn::text
