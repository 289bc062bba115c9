// Reading steps of the matcher that need Unicode data: code points under the
// one-invalid-byte-is-U+FFFD rule, the word test of \b, case-folding orbits
// of folded back-references, extended grapheme clusters (UAX #29 without
// GB9c) and the longest RGI emoji sequence at a position.
// Tested by tests/unit/regex_match_test.cpp through the match tables.
#include <array>

#include "regex/engine.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::regex::detail {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The scan state of one grapheme cluster.
struct GraphemeState {
  text::GraphemeClass prev = text::kGcbOther;
  int riRun = 0;             // consecutive Regional_Indicators so far
  bool pictExtend = false;   // inside Extended_Pictographic Extend*
  bool pictZwj = false;      // ... and just followed by ZWJ
};

void accept(GraphemeState& st, text::GraphemeClass cls, bool pict) {
  st.prev = cls;
  st.riRun = cls == text::kGcbRegionalIndicator ? st.riRun + 1 : 0;
  if (pict) {
    st.pictExtend = true, st.pictZwj = false;
  } else if (st.pictExtend && cls == text::kGcbExtend) {
    // both flags stay
  } else if (st.pictExtend && cls == text::kGcbZWJ) {
    st.pictExtend = false, st.pictZwj = true;
  } else {
    st.pictExtend = false, st.pictZwj = false;
  }
}

// The class and Extended_Pictographic flag of r; ASCII needs no table (no
// ASCII code point is Extended_Pictographic).
std::pair<text::GraphemeClass, bool> classify(char32_t r) {
  if (r < 0x80) {
    if (r == '\r') return {text::kGcbCR, false};
    if (r == '\n') return {text::kGcbLF, false};
    if (r < 0x20 || r == 0x7F) return {text::kGcbControl, false};
    return {text::kGcbOther, false};
  }
  return {text::graphemeCat(r), text::isExtendedPictographic(r)};
}

bool isControlLike(text::GraphemeClass c) {
  return c == text::kGcbCR || c == text::kGcbLF || c == text::kGcbControl;
}

bool breakBefore(const GraphemeState& st, text::GraphemeClass cur, bool pict) {
  using namespace text;
  const GraphemeClass prev = st.prev;
  if (prev == kGcbCR && cur == kGcbLF) return false;                                       // GB3
  if (isControlLike(prev)) return true;                                                     // GB4
  if (isControlLike(cur)) return true;                                                      // GB5
  if (prev == kGcbL && (cur == kGcbL || cur == kGcbV || cur == kGcbLV || cur == kGcbLVT)) return false;  // GB6
  if ((prev == kGcbLV || prev == kGcbV) && (cur == kGcbV || cur == kGcbT)) return false;   // GB7
  if ((prev == kGcbLVT || prev == kGcbT) && cur == kGcbT) return false;                    // GB8
  if (cur == kGcbExtend || cur == kGcbZWJ) return false;                                    // GB9
  if (cur == kGcbSpacingMark) return false;                                                 // GB9a
  if (prev == kGcbPrepend) return false;                                                    // GB9b
  if (st.pictZwj && pict) return false;                                                     // GB11
  if (cur == kGcbRegionalIndicator && st.riRun % 2 == 1) return false;                     // GB12, GB13
  return true;                                                                              // GB999
}

// RGI sequences by first byte, each list in the table's order (longest
// first), so the first full hit is the one the table order would give.
const std::array<std::vector<std::uint16_t>, 256>& rgiByFirstByte() {
  static const auto index = [] {
    std::array<std::vector<std::uint16_t>, 256> idx;
    const auto seqs = text::rgiEmojiSequences();
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      if (!seqs[i].empty()) idx[static_cast<unsigned char>(seqs[i][0])].push_back(static_cast<std::uint16_t>(i));
    }
    return idx;
  }();
  return index;
}

}  // namespace

std::int64_t prevRuneStart(std::string_view s, std::int64_t pos) {
  if (pos <= 0) return -1;
  std::int64_t i = pos - 1;
  while (i > 0 && isContinuation(static_cast<unsigned char>(s[i]))) --i;
  return i;
}

bool wordAt(std::string_view s, std::int64_t pos, bool ascii) {
  const Read r = readRune(s, pos);
  if (!r.ok) return false;
  if (r.rune < 0x80 || ascii) {
    const char32_t c = r.rune;
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  return text::isWordRune(r.rune);
}

bool sameFoldRune(char32_t subject, char32_t captured) {
  if (subject == captured) return true;
  for (char32_t f = text::simpleFold(subject); f != subject; f = text::simpleFold(f)) {
    if (f == captured) return true;
  }
  return false;
}

std::int64_t graphemeClusterEnd(std::string_view s, std::int64_t pos) {
  // Most text is ASCII: an ASCII code point other than CR followed by an
  // ASCII byte (or the end) is a cluster of its own, since every rule that
  // joins two code points involves CR LF or a non-ASCII class.
  const auto n = static_cast<std::int64_t>(s.size());
  const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(pos)]);
  if (b < 0x80 && b != '\r' && (pos + 1 == n || static_cast<unsigned char>(s[static_cast<std::size_t>(pos + 1)]) < 0x80)) {
    return pos + 1;
  }
  Read r = readRune(s, pos);
  GraphemeState st;
  const auto [first, firstPict] = classify(r.rune);
  accept(st, first, firstPict);
  for (std::int64_t p = r.next;; p = r.next) {
    r = readRune(s, p);
    if (!r.ok) return p;
    const auto [cls, pict] = classify(r.rune);
    if (breakBefore(st, cls, pict)) return p;
    accept(st, cls, pict);
  }
}

std::int64_t matchRGIEmoji(std::string_view s, std::int64_t pos) {
  if (pos < 0 || pos >= static_cast<std::int64_t>(s.size())) return -1;
  const auto seqs = text::rgiEmojiSequences();
  const std::string_view rest = s.substr(static_cast<std::size_t>(pos));
  for (std::uint16_t i : rgiByFirstByte()[static_cast<unsigned char>(rest[0])]) {
    if (rest.starts_with(seqs[i])) return pos + static_cast<std::int64_t>(seqs[i].size());
  }
  return -1;
}

}  // namespace vorn::regex::detail
