// Character classes of compiled programs. Bracket classes and folded
// literals are built as sets (range lists, merged at the end) and closed
// under simple case folding by walking only the code points that have an
// orbit; shorthands and properties outside brackets take their ranges
// directly from the Unicode tables. Tested by tests/unit/regex_compile_test.cpp
// and the match tables.
#include <algorithm>

#include "regex/engine.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::regex::detail {
namespace {

using Ranges = std::vector<RuneRange>;

void addRange(Ranges& out, char32_t lo, char32_t hi) {
  out.push_back({static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)});
}

void addTable(Ranges& out, text::RangeTable table) {
  for (const auto& r : table) addRange(out, r.lo, r.hi);
}

// Sorted by Lo, overlapping and touching ranges merged.
Ranges mergeRanges(Ranges rs) {
  std::sort(rs.begin(), rs.end(), [](const RuneRange& a, const RuneRange& b) { return a.Lo < b.Lo; });
  Ranges out;
  for (const auto& r : rs) {
    if (!out.empty() && r.Lo <= static_cast<std::int64_t>(out.back().Hi) + 1) {
      out.back().Hi = std::max(out.back().Hi, r.Hi);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Every code point of U+0000..U+10FFFF outside the given ranges.
Ranges complementRanges(const Ranges& rs) {
  const Ranges merged = mergeRanges(rs);
  Ranges out;
  std::int64_t next = 0;
  for (const auto& r : merged) {
    if (r.Lo > next) out.push_back({static_cast<std::int32_t>(next), r.Lo - 1});
    next = std::max<std::int64_t>(next, static_cast<std::int64_t>(r.Hi) + 1);
  }
  if (next <= text::kMaxRune) out.push_back({static_cast<std::int32_t>(next), text::kMaxRune});
  return out;
}

Ranges shorthandRanges(ShorthandKind kind, bool ascii) {
  Ranges out;
  switch (kind) {
    case ShorthandKind::Digit:
    case ShorthandKind::NotDigit:
      if (ascii) {
        addRange(out, '0', '9');
      } else if (auto t = text::propertyRanges("Nd")) {
        addTable(out, *t);
      }
      break;
    case ShorthandKind::Word:
    case ShorthandKind::NotWord:
      if (ascii) {
        addRange(out, '0', '9'), addRange(out, 'A', 'Z'), addRange(out, '_', '_'), addRange(out, 'a', 'z');
      } else {
        addTable(out, text::wordRanges());
      }
      break;
    case ShorthandKind::Space:
    case ShorthandKind::NotSpace:
      if (ascii) {
        for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20}) addRange(out, c, c);
      } else if (auto t = text::propertyRanges("White_Space")) {
        addTable(out, *t);
      }
      break;
  }
  return out;
}

bool isNegatedShorthand(ShorthandKind k) {
  return k == ShorthandKind::NotDigit || k == ShorthandKind::NotWord || k == ShorthandKind::NotSpace;
}

Ranges posixRanges(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };
  static const Entry kTable[] = {
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0x00, 0x7F}}},
      {"blank", {{0x09, 0x09}, {0x20, 0x20}}},
      {"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{'0', '9'}}},
      {"graph", {{0x21, 0x7E}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{0x20, 0x7E}}},
      {"punct", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}},
      {"space", {{0x09, 0x0A}, {0x0C, 0x0D}, {0x20, 0x20}}},
      {"upper", {{'A', 'Z'}}},
      {"word", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}}},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  Ranges out;
  for (const auto& e : kTable) {
    if (e.name != name) continue;
    for (auto [lo, hi] : e.ranges) addRange(out, lo, hi);
  }
  return out;
}

Ranges unicodePropertyRanges(std::string_view name) {
  Ranges out;
  if (auto t = text::propertyRanges(name)) addTable(out, *t);
  return out;
}

// The code points whose case-folding orbit has another member, ascending.
const std::vector<char32_t>& foldableRunes() {
  static const std::vector<char32_t> runes = [] {
    std::vector<char32_t> v;
    for (char32_t r = 0; r <= text::kMaxRune; ++r) {
      if (text::simpleFold(r) != r) v.push_back(r);
    }
    return v;
  }();
  return runes;
}

void addOrbit(Ranges& out, char32_t r) {
  for (char32_t f = text::simpleFold(r); f != r; f = text::simpleFold(f)) addRange(out, f, f);
}

// The set closed under simple case folding; only orbit members can add.
Ranges foldRunes(const Ranges& merged) {
  Ranges out = merged;
  const auto& foldable = foldableRunes();
  auto it = foldable.begin();
  for (const auto& r : merged) {
    it = std::lower_bound(it, foldable.end(), static_cast<char32_t>(r.Lo));
    for (; it != foldable.end() && *it <= static_cast<char32_t>(r.Hi); ++it) addOrbit(out, *it);
  }
  return mergeRanges(std::move(out));
}

void addItem(Ranges& set, const ClassItem& item) {
  if (auto* r = std::get_if<ClassRange>(&item)) {
    addRange(set, r->Lo, r->Hi);
  } else if (auto* s = std::get_if<ClassShorthand>(&item)) {
    Ranges base = shorthandRanges(s->Kind, s->ASCII);
    if (isNegatedShorthand(s->Kind)) base = complementRanges(base);
    set.insert(set.end(), base.begin(), base.end());
  } else if (auto* p = std::get_if<ClassPosix>(&item)) {
    Ranges base = posixRanges(p->Name);
    if (p->Negated) base = complementRanges(base);
    set.insert(set.end(), base.begin(), base.end());
  } else {
    const auto& u = std::get<UnicodeProperty>(item);
    Ranges base = unicodePropertyRanges(u.Name);  // RGI_Emoji: nothing either way
    if (u.Negated && u.Name != "RGI_Emoji") base = complementRanges(base);
    set.insert(set.end(), base.begin(), base.end());
  }
}

}  // namespace

ClassSet classForShorthand(ShorthandKind kind, bool ascii) {
  return ClassSet{isNegatedShorthand(kind), shorthandRanges(kind, ascii)};
}

ClassSet classForUnicodeProperty(std::string_view name, bool negated) {
  return ClassSet{negated, unicodePropertyRanges(name)};
}

ClassSet classForFoldedLiteral(char32_t r) {
  Ranges set;
  addRange(set, r, r);
  return ClassSet{false, foldRunes(set)};
}

ClassSet classForClass(const Class& node) {
  Ranges set;
  for (const auto& item : node.Items) addItem(set, item);
  Ranges merged = mergeRanges(std::move(set));
  if (node.Fold) merged = foldRunes(merged);
  return ClassSet{node.Negated, std::move(merged)};
}

}  // namespace vorn::regex::detail

namespace vorn::regex {

bool ClassSet::Match(char32_t r) const {
  const auto c = static_cast<std::int32_t>(r);
  if (c < 0x80) {
    // ASCII lies in the first few ranges: a short scan beats the search.
    for (const auto& rr : Ranges) {
      if (rr.Lo > c) break;
      if (c <= rr.Hi) return !Negated;
    }
    return Negated;
  }
  // Ranges are sorted by Lo; binary search finds the last range starting at
  // or before c.
  auto it = std::upper_bound(Ranges.begin(), Ranges.end(), c,
                             [](std::int32_t v, const RuneRange& rr) { return v < rr.Lo; });
  const bool in = it != Ranges.begin() && c <= std::prev(it)->Hi;
  return in != Negated;
}

}  // namespace vorn::regex
