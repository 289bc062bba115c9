// The C text "Unicode tables", compiled as C and linked in, against the
// engine's tables: every property, the script names, the word class and the
// RGI list must be the same sets, and the C lookups must answer like the C++
// ones for every code point.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/unicode.h"
#include "text/utf8.h"

// Declarations of what the C text defines with external linkage; the record
// types mirror its typedefs field for field.
extern "C" {
struct vorn_rune_range_t {
  std::int32_t lo;
  std::int32_t hi;
};
struct vorn_unicode_table_t {
  const char* name;
  const vorn_rune_range_t* ranges;
  std::int32_t count;
};
int vorn_rune_in_ranges(std::int32_t r, const vorn_rune_range_t* ranges, std::int32_t count);
const vorn_unicode_table_t* vorn_unicode_property(const char* name);
int vorn_is_word_rune(std::int32_t r);
std::int32_t vorn_simple_fold(std::int32_t r);
int vorn_grapheme_cbreak(std::int32_t r);
extern const char* const vorn_unicode_script_names[];
extern const std::int32_t vorn_unicode_script_name_count;
extern const vorn_rune_range_t vorn_word_ranges[];
extern const std::int32_t vorn_word_range_count;
// Sequences and lengths are parallel arrays that share the one count. Their bounds are not part of
// these declarations, so the count has to be checked before either is indexed.
extern const char* const vorn_rgi_emoji_sequences[];
extern const std::int32_t vorn_rgi_emoji_lengths[];
extern const std::int32_t vorn_rgi_emoji_count;
}

namespace vorn::text {
namespace {

// Compares the tables entry by entry, so order and splitting matter as well as coverage: 1-3 and
// 4-6 would not match a single 1-6. A failed ASSERT leaves only this helper, and the calling test
// carries on with its next table.
void expectSameRanges(const vorn_rune_range_t* c, std::int32_t count, RangeTable cpp,
                      std::string_view what) {
  // Equal sizes keep the loop below within both tables. A negative count becomes a huge size_t
  // here and fails too.
  ASSERT_EQ(static_cast<std::size_t>(count), cpp.size()) << what;
  for (std::size_t i = 0; i < cpp.size(); ++i) {
    ASSERT_EQ(static_cast<char32_t>(c[i].lo), cpp[i].lo) << what << " range " << i;
    ASSERT_EQ(static_cast<char32_t>(c[i].hi), cpp[i].hi) << what << " range " << i;
  }
}

TEST(UnicodeTwinTest, PropertiesAreTheSameSets) {
  int found = 0;
  for (auto names : {categoryNames(), scriptNames(), binaryPropertyNames()}) {
    for (std::string_view name : names) {
      // The C lookup needs a terminated string, which a string_view does not promise, hence the
      // copy.
      const std::string key(name);
      const vorn_unicode_table_t* c = vorn_unicode_property(key.c_str());
      ASSERT_NE(c, nullptr) << name;
      EXPECT_STREQ(c->name, key.c_str());
      expectSameRanges(c->ranges, c->count, *propertyRanges(name), name);
      ++found;
    }
  }
  // Pins the total over the three name lists, since an empty list would otherwise pass without
  // comparing anything. Adding or dropping a property means changing this number.
  EXPECT_EQ(found, 205);
  // Lookup is by exact name: the lower-case "alphabetic" and "Latin " with its trailing space must
  // both miss.
  for (const char* absent : {"Cn", "LC", "Zzzz", "alphabetic", "", "RGI_Emoji", "Latin "}) {
    EXPECT_EQ(vorn_unicode_property(absent), nullptr) << absent;
  }
  EXPECT_EQ(vorn_unicode_property(nullptr), nullptr);
}

TEST(UnicodeTwinTest, ScriptNamesAndWordRangesMatch) {
  ASSERT_EQ(static_cast<std::size_t>(vorn_unicode_script_name_count), scriptNames().size());
  for (std::size_t i = 0; i < scriptNames().size(); ++i) {
    EXPECT_EQ(scriptNames()[i], vorn_unicode_script_names[i]);
  }
  expectSameRanges(vorn_word_ranges, vorn_word_range_count, wordRanges(), "word");
}

TEST(UnicodeTwinTest, RgiSequencesMatch) {
  const auto seqs = rgiEmojiSequences();
  ASSERT_EQ(static_cast<std::size_t>(vorn_rgi_emoji_count), seqs.size());
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    // The view takes its size from the length array, so the strlen comparison below is a separate
    // check: a NUL inside a sequence would make strlen come out shorter than the recorded length.
    const std::string_view c(vorn_rgi_emoji_sequences[i],
                             static_cast<std::size_t>(vorn_rgi_emoji_lengths[i]));
    ASSERT_EQ(c, seqs[i]) << "sequence " << i;
    ASSERT_EQ(std::strlen(vorn_rgi_emoji_sequences[i]), c.size()) << "sequence " << i;
  }
}

TEST(UnicodeTwinTest, LookupsAgreeOnEveryCodePoint) {
  const RangeTable latin = *propertyRanges("Latin");
  const vorn_unicode_table_t* cLatin = vorn_unicode_property("Latin");
  // Surrogates are walked as well, because both sides take plain integers and must agree there
  // too.
  for (char32_t r = 0; r <= kMaxRune; ++r) {
    const auto cr = static_cast<std::int32_t>(r);
    // Comparing with 1 holds the C function to exactly 1 for a word rune; another nonzero value
    // would count as a no.
    ASSERT_EQ(vorn_is_word_rune(cr) == 1, isWordRune(r)) << "U+" << std::hex << static_cast<std::uint32_t>(r);
    ASSERT_EQ(static_cast<char32_t>(vorn_simple_fold(cr)), simpleFold(r)) << "U+" << std::hex << static_cast<std::uint32_t>(r);
    ASSERT_EQ(vorn_grapheme_cbreak(cr), static_cast<int>(graphemeCat(r))) << "U+" << std::hex << static_cast<std::uint32_t>(r);
    ASSERT_EQ(vorn_rune_in_ranges(cr, cLatin->ranges, cLatin->count) == 1, inTable(r, latin))
        << "U+" << std::hex << static_cast<std::uint32_t>(r);
  }
  // Outside the code-point range the C lookups give their not-found answers.
  for (std::int32_t r : {-1, 0x110000, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(vorn_is_word_rune(r), 0);
    EXPECT_EQ(vorn_simple_fold(r), r);
    EXPECT_EQ(vorn_grapheme_cbreak(r), 0);
  }
}

}  // namespace
}  // namespace vorn::text
