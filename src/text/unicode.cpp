// Unicode 15.0.0 lookups over the constant tables of unicode_tables.inc, which
// tools/gen_unicode.py writes from the Unicode Character Database in the same
// run as the C twin's tables. Every lookup is a binary search over sorted,
// disjoint ranges, pairs sorted by their first member, or names in byte order;
// nothing is built at run time, so the tables are ready before any use and
// safe to share between threads.
// Tested by tests/unit/text_unicode_test.cpp and text_unicode_twin_test.cpp.
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>

namespace vorn::text {
namespace {

// One step of a mapping: simple folding to the next orbit member, or a simple
// case mapping.
struct FoldPair {
  char32_t from;
  char32_t to;
};

// A range of one Grapheme_Cluster_Break class.
struct GcbRange {
  char32_t lo;
  char32_t hi;
  std::uint8_t cls;
};

struct PropertyEntry {
  std::string_view name;
  RangeTable ranges;
};

#include "text/unicode_tables.inc"

// The `to` of r's pair, or r itself when no pair starts at r.
char32_t mapThrough(std::span<const FoldPair> pairs, char32_t r) {
  auto it = std::partition_point(pairs.begin(), pairs.end(),
                                 [r](const FoldPair& p) { return p.from < r; });
  return it != pairs.end() && it->from == r ? it->to : r;
}

}  // namespace

bool inTable(char32_t r, RangeTable table) {
  auto it = std::partition_point(table.begin(), table.end(),
                                 [r](const RuneRange& range) { return range.hi < r; });
  return it != table.end() && it->lo <= r;
}

std::optional<RangeTable> propertyRanges(std::string_view canonicalName) {
  auto it = std::partition_point(std::begin(kProperties), std::end(kProperties),
                                 [&](const PropertyEntry& e) { return e.name < canonicalName; });
  if (it == std::end(kProperties) || it->name != canonicalName) return std::nullopt;
  return it->ranges;
}

std::span<const std::string_view> categoryNames() { return kCategoryNames; }
std::span<const std::string_view> scriptNames() { return kScriptNames; }
std::span<const std::string_view> binaryPropertyNames() { return kBinaryPropertyNames; }

bool isLetter(char32_t r) { return inTable(r, kProp_L); }
bool isUpper(char32_t r) { return inTable(r, kProp_Lu); }
bool isDecimalDigit(char32_t r) { return inTable(r, kProp_Nd); }
bool isWhiteSpace(char32_t r) { return inTable(r, kProp_White_Space); }
bool isPrintable(char32_t r) { return inTable(r, kPrintableRanges); }

RangeTable wordRanges() { return kWordRanges; }
bool isWordRune(char32_t r) { return inTable(r, kWordRanges); }

char32_t simpleFold(char32_t r) { return mapThrough(kFoldPairs, r); }
char32_t simpleLower(char32_t r) { return mapThrough(kLowerPairs, r); }
char32_t simpleUpper(char32_t r) { return mapThrough(kUpperPairs, r); }

GraphemeClass graphemeCat(char32_t r) {
  auto it = std::partition_point(std::begin(kGcbRanges), std::end(kGcbRanges),
                                 [r](const GcbRange& g) { return g.hi < r; });
  if (it == std::end(kGcbRanges) || it->lo > r) return kGcbOther;
  return static_cast<GraphemeClass>(it->cls);
}

bool isExtendedPictographic(char32_t r) { return inTable(r, kProp_Extended_Pictographic); }

std::span<const std::string_view> rgiEmojiSequences() { return kRgiSequences; }

}  // namespace vorn::text
