// The engine's Unicode 15.0.0 lookups: property tables by canonical name, the
// word class, simple case folding and case mappings, grapheme-break classes,
// the printable test and the RGI emoji sequence list.
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "text/utf8.h"

namespace vorn::text {
namespace {

// Builds expected byte strings from code points, so the emoji rows can be written as lists of
// numbers.
std::string utf8(std::initializer_list<char32_t> runes) {
  std::string out;
  for (char32_t r : runes) appendRune(out, r);
  return out;
}

// "U+XXXX" for failure messages.
std::string runeName(char32_t r) {
  // Sixteen bytes leave room to spare: the longest code point prints as "U+10FFFF", 8 characters
  // and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return buf;
}

// Both ends of a range are included, hence the + 1: 0x41 to 0x5A counts 26. The sum is right only
// for ranges that don't overlap, which sortedDisjointMaximal checks.
std::size_t codePoints(RangeTable table) {
  std::size_t n = 0;
  for (const RuneRange& r : table) n += r.hi - r.lo + 1;
  return n;
}

// Sorted by lo, lo <= hi, and no range touching or overlapping the next.
bool sortedDisjointMaximal(RangeTable table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].lo > table[i].hi || table[i].hi > kMaxRune) return false;
    // The + 1 also rejects neighbours that should have been merged: after a range ending at 3, one
    // starting at 4 fails and one starting at 5 passes. An empty table passes, so callers test for
    // that separately.
    if (i > 0 && table[i].lo <= table[i - 1].hi + 1) return false;
  }
  return true;
}

// This lookup takes the canonical spelling only, so "latin" and a trailing blank both fail.
// RGI_Emoji is absent here because it is a set of sequences, reached through rgiEmojiSequences,
// and not a table of code points.
TEST(UnicodeTest, PropertyNamesAreExactAndCanonical) {
  const std::pair<const char*, bool> cases[] = {
      {"Alphabetic", true}, {"Latin", true},   {"Greek", true},  {"Zs", true},
      {"L", true},          {"C", true},       {"Emoji", true},  {"White_Space", true},
      {"Extended_Pictographic", true},
      {"Cn", false},        {"LC", false},     {"Zzzz", false},  {"alphabetic", false},
      {"", false},          {"latin", false},  {"RGI_Emoji", false}, {"Alphabetic ", false},
  };
  for (const auto& [name, present] : cases) {
    EXPECT_EQ(propertyRanges(name).has_value(), present) << name;
  }
  // Counts ranges, not code points.
  EXPECT_EQ(propertyRanges("Alphabetic")->size(), 732u);
}

TEST(UnicodeTest, NameListsCoverEveryPropertyOnce) {
  EXPECT_EQ(categoryNames().size(), 36u);
  EXPECT_EQ(scriptNames().size(), 163u);
  EXPECT_EQ(binaryPropertyNames().size(), 6u);
  EXPECT_EQ(scriptNames().front(), "Adlam");
  EXPECT_EQ(scriptNames().back(), "Zanabazar_Square");
  std::vector<std::string_view> all;
  for (auto names : {categoryNames(), scriptNames(), binaryPropertyNames()}) {
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    all.insert(all.end(), names.begin(), names.end());
  }
  std::sort(all.begin(), all.end());
  // Sorting puts equal names side by side, so this proves that no name occurs twice, even across
  // two of the lists.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (std::string_view name : all) {
    auto table = propertyRanges(name);
    // Must stop on failure, because the next lines dereference the optional.
    ASSERT_TRUE(table.has_value()) << name;
    EXPECT_FALSE(table->empty()) << name;
    EXPECT_TRUE(sortedDisjointMaximal(*table)) << name;
  }
}

TEST(UnicodeTest, PropertyMembership) {
  struct Case {
    const char* name;
    char32_t r;
    bool in;
  };
  const Case cases[] = {
      {"C", 0xE000, true},    {"C", 0xD800, true},   {"C", 0x0000, true},  {"C", 0x00AD, true},
      {"C", 0x0378, false},   {"C", 0x10FFFD, true}, {"C", 0x10FFFF, false},  // no Cn
      {"Zs", 0x00A0, true},   {"Zs", 0x3000, true},  {"Zs", 0x2028, false}, {"Zl", 0x2028, true},
      {"Greek", 0x03B1, true}, {"Latin", 'a', true}, {"Latin", 0x03B1, false},
      {"Common", ' ', true},  {"Inherited", 0x0300, true}, {"Han", 0x4E00, true},
      {"Alphabetic", 0x0345, true}, {"Alphabetic", '1', false},
      {"Uppercase", 0x2160, true}, {"Lowercase", 0x00AA, true},
      {"White_Space", 0x0085, true}, {"White_Space", 0x200B, false},
      {"Emoji", '#', true},   {"Emoji", 0x1F600, true}, {"Extended_Pictographic", '#', false},
  };
  for (const Case& c : cases) {
    // The optional is dereferenced without a check, so a row added here must use a name that
    // propertyRanges knows.
    EXPECT_EQ(inTable(c.r, *propertyRanges(c.name)), c.in) << c.name << " " << runeName(c.r);
  }
  EXPECT_EQ(codePoints(*propertyRanges("White_Space")), 25u);
  EXPECT_EQ(codePoints(*propertyRanges("Emoji")), 1424u);
  EXPECT_EQ(codePoints(*propertyRanges("Extended_Pictographic")), 3537u);
}

TEST(UnicodeTest, OneLetterCategoriesAreUnionsOfTheirMembers) {
  std::map<char, std::vector<RangeTable>> members;
  for (std::string_view name : categoryNames()) {
    // Groups the two-letter tables under their first letter, such as Lu and Lt under L, and leaves
    // the one-letter unions out, since they are what is being checked.
    if (name.size() == 2) members[name[0]].push_back(*propertyRanges(name));
  }
  ASSERT_EQ(members.size(), 7u);
  for (char32_t r = 0; r <= kMaxRune; ++r) {
    int twoLetter = 0;
    for (const auto& [letter, tables] : members) {
      const bool inMember = std::any_of(tables.begin(), tables.end(),
                                        [r](RangeTable t) { return inTable(r, t); });
      // Counts letters with a hit, so the limit of 1 below means that no code point falls under
      // two different letters. Zero is allowed, because an unassigned code point such as U+0378
      // belongs to none.
      twoLetter += inMember;
      ASSERT_EQ(inTable(r, *propertyRanges(std::string(1, letter))), inMember)
          << letter << " " << runeName(r);
    }
    ASSERT_LE(twoLetter, 1) << runeName(r);
  }
}

TEST(UnicodeTest, ClassPredicates) {
  EXPECT_TRUE(isLetter(0x00E9));
  EXPECT_FALSE(isLetter('1'));
  EXPECT_TRUE(isUpper(0x0130));
  EXPECT_FALSE(isUpper(0x01C5));  // title case is Lt
  EXPECT_TRUE(isDecimalDigit(0x0660));
  EXPECT_FALSE(isDecimalDigit(0x00B2));  // superscript two is No
  EXPECT_TRUE(isWhiteSpace(0x3000));
  EXPECT_TRUE(isWhiteSpace(0x00A0));
  EXPECT_FALSE(isWhiteSpace(0xFEFF));
}

// Among the spaces tested, the ASCII space alone is printable; U+00A0 and U+3000 are not, although
// isWhiteSpace accepts both.
TEST(UnicodeTest, PrintableIsLetterMarkNumberPunctuationSymbolOrSpace) {
  const std::pair<char32_t, bool> cases[] = {
      {0x00A0, false}, {0xFEFF, false}, {0x0020, true},  {'a', true},     {0x0300, true},
      {0x0009, false}, {0x007F, false}, {0x0085, false}, {0x2028, false}, {0xE000, false},
      {0xD800, false}, {0x0378, false}, {0x1F600, true}, {0xFFFD, true},  {0x3000, false},
  };
  for (const auto& [r, printable] : cases) EXPECT_EQ(isPrintable(r), printable) << runeName(r);
}

// Marks and letter-like numbers such as U+0345 and U+16EE count as word characters, as does the
// connector U+203F, but superscript two and the two joiners don't.
TEST(UnicodeTest, WordClass) {
  const std::pair<char32_t, bool> cases[] = {
      {'_', true},     {0x0345, true},  {0x00B5, true},  {'a', true},     {'0', true},
      {0x0660, true},  {0x203F, true},  {0x16EE, true},  {0x200C, false}, {0x200D, false},
      {'-', false},    {' ', false},    {0x00B2, false},
  };
  for (const auto& [r, word] : cases) EXPECT_EQ(isWordRune(r), word) << runeName(r);
  EXPECT_EQ(wordRanges().size(), 770u);
  EXPECT_EQ(codePoints(wordRanges()), 139610u);
  EXPECT_TRUE(sortedDisjointMaximal(wordRanges()));
}

// Simple folding steps to the next larger member of a set of equivalent characters and wraps from
// the largest to the smallest: K, k, U+212A, then K again. A character with no partner returns
// itself, as both U+0130 and U+0131 do, so neither folds together with i.
TEST(UnicodeTest, SimpleFoldWalksOrbits) {
  const std::vector<std::vector<char32_t>> orbits = {
      {'K', 'k', 0x212A},
      {'S', 's', 0x017F},
      {0x00B5, 0x039C, 0x03BC},
      {'I', 'i'},
      {0x0398, 0x03B8, 0x03D1, 0x03F4},
      {0x1E921, 0x1E943},
      {0x0130},
      {0x0131},
      {'1'},
  };
  for (const auto& orbit : orbits) {
    for (std::size_t i = 0; i < orbit.size(); ++i) {
      EXPECT_EQ(simpleFold(orbit[i]), orbit[(i + 1) % orbit.size()]) << runeName(orbit[i]);
    }
  }
}

TEST(UnicodeTest, FoldOrbitsOfTheWholeRange) {
  std::map<std::size_t, int> orbitsBySize;
  int membersInOrbits = 0;
  for (char32_t r = 0; r <= kMaxRune; ++r) {
    std::size_t size = 1;
    char32_t smallest = r;
    for (char32_t next = simpleFold(r); next != r; next = simpleFold(next)) {
      // Without this bound, a chain that enters a cycle not containing r would loop forever.
      ASSERT_LT(size, 8u) << "no way back to " << runeName(r);
      smallest = std::min(smallest, next);
      ++size;
    }
    if (size > 1) ++membersInOrbits;
    // Counts an orbit once, at its smallest member, while the line above counts the members. The
    // two totals agree: 2 * 1397 + 3 * 24 + 4 * 3 = 2878.
    if (size > 1 && smallest == r) ++orbitsBySize[size];
  }
  EXPECT_EQ(membersInOrbits, 2878);
  EXPECT_EQ(orbitsBySize, (std::map<std::size_t, int>{{2, 1397}, {3, 24}, {4, 3}}));
}

// Lower and upper are not inverses: U+0130 lowers to i, but i raises to I. A title-case letter
// such as U+01C5 changes in both directions, and U+00DF stays put because its upper case is two
// letters.
TEST(UnicodeTest, SimpleCaseMappings) {
  struct Case {
    char32_t r, lower, upper;
  };
  const Case cases[] = {
      {'A', 'a', 'A'},          {'a', 'a', 'A'},          {0x0130, 'i', 0x0130},
      {0x0131, 0x0131, 'I'},    {0x212A, 'k', 0x212A},    {0x00DF, 0x00DF, 0x00DF},
      {0x01C5, 0x01C6, 0x01C4}, {0x00FF, 0x00FF, 0x0178}, {0x00C9, 0x00E9, 0x00C9},
      {0x10400, 0x10428, 0x10400}, {'1', '1', '1'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simpleLower(c.r), c.lower) << runeName(c.r);
    EXPECT_EQ(simpleUpper(c.r), c.upper) << runeName(c.r);
  }
}

// CR and LF have classes of their own, apart from the other controls. U+AC00 is a Hangul syllable
// with no final consonant (LV), and U+AC01 has one (LVT). The skin tone U+1F3FB counts as Extend,
// so it stays attached to the emoji before it.
TEST(UnicodeTest, GraphemeClasses) {
  const std::pair<char32_t, GraphemeClass> cases[] = {
      {0x000D, kGcbCR},      {0x000A, kGcbLF},      {0x0000, kGcbControl},
      {0x200D, kGcbZWJ},     {0x1F1E6, kGcbRegionalIndicator},
      {0xAC00, kGcbLV},      {0xAC01, kGcbLVT},     {0x1100, kGcbL},
      {0x1160, kGcbV},       {0x11A8, kGcbT},       {0x1F3FB, kGcbExtend},
      {0x0300, kGcbExtend},  {0x0600, kGcbPrepend}, {0x0903, kGcbSpacingMark},
      {'a', kGcbOther},      {0x0378, kGcbOther},   {0x10FFFF, kGcbOther},
  };
  for (const auto& [r, cls] : cases) EXPECT_EQ(graphemeCat(r), cls) << runeName(r);
}

TEST(UnicodeTest, ExtendedPictographic) {
  EXPECT_TRUE(isExtendedPictographic(0x00A9));
  EXPECT_TRUE(isExtendedPictographic(0x1F600));
  EXPECT_TRUE(isExtendedPictographic(0x1FFFD));  // reserved, yet pictographic
  EXPECT_FALSE(isExtendedPictographic('#'));
  EXPECT_FALSE(isExtendedPictographic(0x1F3FB));
}

// Longest first means that a scan from the front meets the longest sequence before its own
// prefixes, so a thumbs-up with a skin tone comes before the plain one.
TEST(UnicodeTest, RgiSequencesLongestFirstThenByBytes) {
  const auto seqs = rgiEmojiSequences();
  ASSERT_EQ(seqs.size(), 3664u);
  EXPECT_EQ(seqs.front(), utf8({0x1F468, 0x1F3FB, 0x200D, 0x2764, 0xFE0F, 0x200D, 0x1F48B,
                                0x200D, 0x1F468, 0x1F3FB}));
  // Six 4-byte and... code points add up here: five of 4 bytes and five of 3 bytes make 20 + 15 =
  // 35.
  EXPECT_EQ(seqs.front().size(), 35u);
  EXPECT_EQ(runeCount(seqs.back()), 1u);
  std::map<std::size_t, int> byLength;
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    ++byLength[runeCount(seqs[i])];
    if (i == 0) continue;
    const std::size_t prev = runeCount(seqs[i - 1]), cur = runeCount(seqs[i]);
    // The strict comparison rules out duplicates as well as wrong order.
    ASSERT_TRUE(prev > cur || (prev == cur && seqs[i - 1] < seqs[i])) << "at " << i;
  }
  // Keys are lengths in code points. The counts add up to the 3664 sequences checked above.
  EXPECT_EQ(byLength, (std::map<std::size_t, int>{{10, 95}, {8, 98}, {7, 97}, {6, 3}, {5, 558},
                                                  {4, 429}, {3, 85}, {2, 1120}, {1, 1179}}));

  auto position = [&](const std::string& s) {
    return std::find(seqs.begin(), seqs.end(), s) - seqs.begin();
  };
  // find returns the end iterator for a missing sequence, which position turns into the size of
  // the list.
  const std::ptrdiff_t absent = seqs.size();
  const std::string keycap = utf8({'#', 0xFE0F, 0x20E3});
  EXPECT_NE(position(keycap), absent);
  // One byte for # and three each for U+FE0F and U+20E3.
  EXPECT_EQ(keycap.size(), 7u);
  EXPECT_LT(position(utf8({0x1F44D, 0x1F3FD})), position(utf8({0x1F44D})));
  EXPECT_NE(position(utf8({0x1F44D})), absent);
  EXPECT_NE(position(utf8({0x2764, 0xFE0F})), absent);
  // The bare heart is missing because the list holds it only with U+FE0F after it.
  EXPECT_EQ(position(utf8({0x2764})), absent);
  EXPECT_NE(position(utf8({0x1F1FA, 0x1F1F8})), absent);  // a flag
}

}  // namespace
}  // namespace vorn::text
