// Internal to the regex package: the class builders the compiler uses, the
// Unicode-aware reading steps the matcher uses (grapheme clusters, RGI emoji
// sequences, word test, case-folding orbits) and the search plan, the facts
// about a program that let the matcher skip work without changing a result.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"
#include "text/utf8.h"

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
// The code point at pos by the reading rule: an invalid byte reads as
// U+FFFD, one byte long.
inline Read readRune(std::string_view s, std::int64_t pos) {
  if (pos < 0 || pos >= static_cast<std::int64_t>(s.size())) return {0, pos, false};
  const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(pos)]);
  if (b < 0x80) return {b, pos + 1, true};
  const auto d = text::decodeRune(s, static_cast<std::size_t>(pos));
  return {d.rune, pos + d.size, true};
}
std::int64_t prevRuneStart(std::string_view s, std::int64_t pos);  // -1 at 0
bool wordAt(std::string_view s, std::int64_t pos, bool ascii);
bool sameFoldRune(char32_t subject, char32_t captured);
// End of the extended grapheme cluster starting at pos (< s.size()).
std::int64_t graphemeClusterEnd(std::string_view s, std::int64_t pos);
// End of the longest RGI emoji sequence at pos, or -1.
std::int64_t matchRGIEmoji(std::string_view s, std::int64_t pos);

// ---- Search plan (plan.cpp) ------------------------------------------------

// A set of byte values (or of ASCII code points) as a bitmap.
struct ByteSet {
  std::uint64_t w[4] = {0, 0, 0, 0};
  void add(unsigned c) { w[c >> 6] |= std::uint64_t{1} << (c & 63); }
  void addRange(unsigned lo, unsigned hi) {
    for (unsigned c = lo; c <= hi; ++c) add(c);
  }
  bool has(unsigned c) const { return (w[c >> 6] >> (c & 63)) & 1; }
};

// The test execution from some pc meets first, passing through SAVEs and
// JMPs only: with reads set, a reading instruction that fails at the end of
// the subject and at every byte outside bytes (a code point's first byte, or
// any byte of 0x80 and above where an invalid byte, read as U+FFFD, would
// pass). Without reads nothing is known.
struct FirstTest {
  ByteSet bytes;
  bool reads = false;
};

// A greedy loop over one instruction that reads one code point: x* is
// "split: SPLIT body, exit; body: x; jmp: JMP split", x+ is "body: x;
// split: SPLIT body, exit" (jmp -1). marks: whether what follows the exit
// could come back to split or jmp without reading, so that resuming the
// loop at a position must make the loop's visited marks there.
struct LoopPlan {
  std::int32_t body = -1;
  std::int32_t jmp = -1;
  bool marks = true;
};

// Facts about one program and, by look-around index, its sub-programs.
struct ProgramPlan {
  std::vector<ByteSet> classAscii;  // by class index: the ASCII code points it matches
  std::vector<FirstTest> first;      // by pc
  // By pc: whether executing it needs a visited mark, i.e. whether it lies
  // on a cycle of instructions that can pass without reading. A path stands
  // at the same (pc, pos) twice only after such a cycle: pos never moves
  // back and every read moves it on. Elsewhere the visited test always
  // passes and the mark is never looked at, so it is not made.
  std::vector<std::uint8_t> mark;
  // By pc: a loop head (the target of a jump back) that the general path
  // runs, where failed attempts leave dead states (match.cpp).
  std::vector<std::uint8_t> head;
  std::vector<std::int32_t> loopIndex;  // by pc: index into loops, or -1
  std::vector<LoopPlan> loops;
  std::vector<ProgramPlan> subs;
  static ProgramPlan of(const Program& p);
};

// Where an attempt can possibly succeed, derived from the instructions every
// path meets before it reads anything.
enum class StartMode : std::uint8_t {
  Any,        // every position is a candidate
  Bytes,      // positions whose byte is in ok
  TextStart,  // position 0 only
  LineStart,  // position 0 and every position after a line feed
};

struct StartFilter {
  StartMode mode = StartMode::Any;
  int only = -1;  // Bytes: the single possible byte, if there is one
  ByteSet ok;
  static StartFilter of(const Program& p, const ProgramPlan& plan);
};

struct SearchPlan {
  ProgramPlan prog;
  StartFilter filter;
  // Bytes that every match reads in a row at or after its start: a search
  // with no occurrence left from a position on has no match from there.
  std::string required;
  bool requiredAtStart = false;  // every match starts with it
  // Reading instructions every path executes first, in a row from pc 0
  // (SAVEs between them skipped): a start where one fails is no candidate.
  // With plainPrefix (no SAVE among them, they are pcs 0 to size - 1) an
  // attempt whose prefix passed goes on right after it.
  std::vector<std::int32_t> prefix;
  bool plainPrefix = false;
  // The program has no back-reference, look-around or cut, so whether a
  // state (pc, pos) can reach MATCH depends on nothing else: states of a
  // failed attempt can be remembered as dead (match.cpp says why).
  bool memo = false;
  // The whole program is one greedy loop over one reading instruction and
  // then MATCH, with no groups ("x+" or "x*"): a match from a position is
  // the longest run of code points the body accepts there, at least
  // runMin of them. With runOne the program is the body and MATCH ("x", or
  // \X): a match is one read. runBody is the body's pc, -1 for any other
  // program.
  std::int32_t runBody = -1;
  std::int32_t runMin = 0;
  bool runOne = false;
  static SearchPlan of(const Program& p);
};

}  // namespace vorn::regex::detail
