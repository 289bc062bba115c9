// Internal to the regex package: the class builders the compiler uses and
// the Unicode-aware reading steps the matcher uses (grapheme clusters, RGI
// emoji sequences, word test, case-folding orbits).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "regex/regex.h"

namespace vorn::regex::detail {

// ---- Classes (classes.cpp) -----------------------------------------------
ClassSet classForShorthand(ShorthandKind kind, bool ascii);
ClassSet classForUnicodeProperty(std::string_view name, bool negated);
ClassSet classForFoldedLiteral(char32_t r);
ClassSet classForClass(const Class& node);

// ---- Matching helpers (grapheme.cpp) -------------------------------------
struct Read {
  char32_t rune;
  std::int64_t next;
  bool ok;  // false at or past the end
};
Read readRune(std::string_view s, std::int64_t pos);
std::int64_t prevRuneStart(std::string_view s, std::int64_t pos);  // -1 at 0
bool wordAt(std::string_view s, std::int64_t pos, bool ascii);
bool sameFoldRune(char32_t subject, char32_t captured);
// End of the extended grapheme cluster starting at pos (< s.size()).
std::int64_t graphemeClusterEnd(std::string_view s, std::int64_t pos);
// End of the longest RGI emoji sequence at pos, or -1.
std::int64_t matchRGIEmoji(std::string_view s, std::int64_t pos);

}  // namespace vorn::regex::detail
