// The regex engine's entry points: parsing a pattern (Parse, ParseSpliced),
// compiling it into an instruction program (CompileString, CompileSpliced,
// Compile) and running that program with the backtracking matcher of a
// Regexp (Find, FindAnchored, FindAll, MatchStream). The program format
// (Inst, ClassSet, LookInfo, the 22 op codes) is shared with the engine's C
// twin, which builds the same programs from the same trees.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "regex/ast.h"

namespace vorn::regex {

// A regex error: the message and a code-point index into the pattern (into
// the assembled sequence for ParseSpliced). Error() is the message alone.
struct SyntaxError {
  std::string Msg;
  std::int64_t Pos = 0;
  const std::string& Error() const { return Msg; }
};

struct Parsed {
  NodePtr Root;
  std::int64_t NumCap = 0;
  std::vector<std::string> Names;  // NumCap + 1 entries; "" for 0 and unnamed groups
};

class Regexp;

// One piece of a spliced regex literal: a compiled regex inserted as one atom
// without its captures, a text matched literally, or pattern text.
struct Part {
  std::string Text;
  std::shared_ptr<const Regexp> Regex;  // set for a regex piece
  std::string Literal;
  bool IsLiteral = false;
};

std::expected<Parsed, SyntaxError> Parse(std::string_view pattern);
std::expected<Parsed, SyntaxError> ParseSpliced(const std::vector<Part>& parts);

// ---- Instruction program ------------------------------------------------

// Numbered as the C twin numbers them; the values are part of the format.
enum class OpCode : std::int32_t {
  CHAR = 0,            // Rune: read one code point equal to Rune
  CLASS = 1,           // Class: read one code point in Classes[Class]
  ANY = 2,             // read one code point other than U+000A
  ANYNL = 3,           // read one code point
  GRAPHEME_X = 4,      // read one extended grapheme cluster
  RGI_EMOJI = 5,       // read the longest RGI emoji sequence at pos
  SPLIT = 6,           // go on at Out; save an alternative at Out1
  JMP = 7,             // go on at Out
  SAVE = 8,            // caps[Slot] = pos
  ASSERT_BOT = 9,      // pos == 0
  ASSERT_EOT = 10,     // pos == end
  ASSERT_BOL = 11,     // pos == 0 or byte before pos is '\n'
  ASSERT_EOL = 12,     // pos == end or byte at pos is '\n'
  ASSERT_EOT_ABS = 13, // pos == end, or pos == end-1 and that byte is '\n'
  WORD_B = 14,         // ASCII: word boundary at pos
  NWORD_B = 15,        // ASCII: no word boundary at pos
  BACKREF = 16,        // Slot, Fold: the text group Slot/2 captured, again
  LOOK_START = 17,     // Class: run look-around Class, go on at its AfterPC
  LOOK_END = 18,       // no effect
  CUT_MARK = 19,       // remember the depth of the saved-alternatives stack
  CUT = 20,            // drop the alternatives saved since the last mark
  MATCH = 21,          // the path succeeds
};
inline constexpr int kNumOpCodes = 22;
std::string_view opName(OpCode op);

// One instruction; fields an op does not use are zero. Kept flat and
// trivially copyable: the C twin's vorn_regex_inst_t has the same fields in
// the same order.
struct Inst {
  OpCode Op = OpCode::CHAR;
  std::int32_t Rune = 0;
  std::int32_t Class = 0;
  std::int32_t Out = 0;
  std::int32_t Out1 = 0;
  std::int32_t Slot = 0;
  bool Fold = false;
  bool ASCII = false;
};
static_assert(std::is_trivially_copyable_v<Inst>);

struct RuneRange {
  std::int32_t Lo;
  std::int32_t Hi;
  bool operator==(const RuneRange&) const = default;
};

struct ClassSet {
  bool Negated = false;
  std::vector<RuneRange> Ranges;  // sorted by Lo
  bool Match(char32_t r) const;
};

struct LookInfo {
  std::int32_t Kind = 0;  // LookaroundKind
  std::int64_t MinW = 0;
  std::int64_t MaxW = 0;
  std::int32_t AfterPC = 0;
};

struct Program {
  int Version = 1;
  std::vector<Inst> Insts;
  std::vector<ClassSet> Classes;
  std::int64_t NumCap = 0;
  std::shared_ptr<const std::vector<std::string>> Names;
  std::vector<LookInfo> Looks;     // parallel to SubProgs
  std::vector<Program> SubProgs;
  // One instruction per line ("3 SPLIT 4 6"), then classes, looks and the
  // indented sub-programs.
  std::string Dump() const;
};

// ---- Compiled regex and matching ---------------------------------------

struct Span {
  std::int64_t start;
  std::int64_t end;
  bool operator==(const Span&) const = default;
};

// The spans of one match. Most patterns have no group, and a find-all loop
// makes a Match per match found: a single span lives in the object itself
// (no larger than a std::vector), so such loops allocate nothing per match;
// more spans live in one heap array of a power-of-two capacity.
class SpanList {
 public:
  using value_type = Span;
  using size_type = std::size_t;
  using iterator = Span*;
  using const_iterator = const Span*;

  SpanList() : one_{-1, -1} {}
  SpanList(std::initializer_list<Span> spans) : SpanList() { append(spans.begin(), spans.size()); }
  SpanList(const SpanList& o) : SpanList() { append(o.data(), o.size_); }
  SpanList(SpanList&& o) noexcept : one_(o.one_), size_(o.size_) { o.size_ = 0; }
  SpanList& operator=(const SpanList& o) {
    if (this != &o) {
      clear();
      append(o.data(), o.size_);
    }
    return *this;
  }
  SpanList& operator=(SpanList&& o) noexcept {
    if (this != &o) {
      clear();
      one_ = o.one_;
      size_ = o.size_;
      o.size_ = 0;
    }
    return *this;
  }
  ~SpanList() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Span* data() { return onHeap() ? heap_ : &one_; }
  const Span* data() const { return onHeap() ? heap_ : &one_; }
  Span* begin() { return data(); }
  Span* end() { return data() + size_; }
  const Span* begin() const { return data(); }
  const Span* end() const { return data() + size_; }
  Span& operator[](std::size_t i) { return data()[i]; }
  const Span& operator[](std::size_t i) const { return data()[i]; }

  void push_back(Span s) { append(&s, 1); }
  void assign(std::size_t n, Span s) {
    clear();
    resize(n, s);
  }
  void resize(std::size_t n, Span s = Span{-1, -1}) {
    if (n < size_) {
      // Shrinking keeps the storage, so a heap array stays one.
      if (onHeap() && n <= 1) {
        const Span first = n == 1 ? heap_[0] : Span{-1, -1};
        clear();
        one_ = first;
      }
      size_ = n;
      return;
    }
    if (n <= 1) {
      if (n == 1 && size_ == 0) one_ = s;
      size_ = n;
      return;
    }
    grow(n);
    std::fill(heap_ + size_, heap_ + n, s);
    size_ = n;
  }
  void clear() {
    if (onHeap()) delete[] heap_;
    one_ = Span{-1, -1};
    size_ = 0;
  }

  friend bool operator==(const SpanList& a, const SpanList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const SpanList& a, const std::vector<Span>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool onHeap() const { return size_ > 1; }
  static std::size_t capacityFor(std::size_t n) { return n <= 1 ? 1 : std::bit_ceil(n); }
  // Makes room for n spans, keeping the ones there.
  void grow(std::size_t n) {
    if (n <= capacityFor(size_) && (n <= 1 || onHeap())) return;
    Span* fresh = new Span[capacityFor(n)];
    if (onHeap()) {
      std::copy(heap_, heap_ + size_, fresh);
      delete[] heap_;
    } else if (size_ == 1) {
      fresh[0] = one_;
    }
    heap_ = fresh;
  }
  void append(const Span* from, std::size_t n) {
    if (size_ + n <= 1) {
      if (n == 1) one_ = from[0];
      size_ += n;
      return;
    }
    grow(size_ + n);
    std::copy(from, from + n, heap_ + size_);
    size_ += n;
  }

  union {
    Span one_;    // size 0 or 1
    Span* heap_;  // size 2 or more
  };
  std::size_t size_ = 0;
};

struct Match {
  SpanList Spans;  // NumCap + 1; (-1, -1) for a group that did not take part
};

namespace detail {
struct SearchPlan;
}

// A compiled regex: cheap to copy, immutable, safe to share.
class Regexp {
 public:
  Regexp(std::shared_ptr<const Program> prog, NodePtr root, int depth);

  // Leftmost-first match starting at or after byte offset pos.
  std::optional<Match> Find(std::string_view subject, std::int64_t pos) const;
  // The match starting exactly at pos (snapped to a code-point start).
  std::optional<Match> FindAnchored(std::string_view subject, std::int64_t pos) const;
  // Successive matches from offset 0; an empty match touching the previous
  // match's end is dropped.
  std::vector<Match> FindAll(std::string_view subject) const;
  std::vector<std::string> GroupNames() const { return *prog_->Names; }

  const Program& Prog() const { return *prog_; }
  const NodePtr& Root() const { return root_; }
  int TreeDepth() const { return depth_; }

 private:
  friend class MatchStream;
  std::shared_ptr<const Program> prog_;
  NodePtr root_;
  int depth_;  // nesting depth of root_, bounded so spliced trees stay shallow
  std::shared_ptr<const detail::SearchPlan> plan_;
};

// The matches FindAll gives, one at a time: a caller that uses each match
// and lets it go (a replace building its text) holds one match, where
// FindAll would hold them all, and can stop early. The regex and the
// subject must outlive the stream.
class MatchStream {
 public:
  MatchStream(const Regexp& re, std::string_view subject);
  MatchStream(const MatchStream&) = delete;
  MatchStream& operator=(const MatchStream&) = delete;
  ~MatchStream();
  // The next match, or nothing once the subject is used up.
  std::optional<Match> Next();

 private:
  friend class Regexp;
  struct State;
  std::unique_ptr<State> state_;
};

// For fuzz targets only: from now on, the searches of this thread may
// execute at most steps instructions in all (0: no limit, the default), and
// every attempt after the last one fails. Backtracking may take time
// exponential in the subject by design; a fuzzer looking for other faults
// skips inputs that exhaust the budget instead of stopping at a timeout.
void FUZZING_ONLY_setStepBudget(std::int64_t steps);
bool FUZZING_ONLY_stepBudgetExhausted();

// A compiled program may hold at most this many instructions and class
// ranges, sub-programs included; counted repetitions past it are an error.
inline constexpr std::int64_t kMaxProgramSize = 1 << 20;
inline constexpr std::string_view kProgramTooLarge = "regex too large: compiled program exceeds its size limit";

std::expected<Regexp, SyntaxError> CompileString(std::string_view pattern);
std::expected<Regexp, SyntaxError> CompileSpliced(const std::vector<Part>& parts);
// Fails only when the program would pass kMaxProgramSize (at position 0).
std::expected<Regexp, SyntaxError> Compile(Parsed parsed);

// A pattern that matches text literally: a backslash before each of
// $ ( ) * + . / ? [ \ ] ^ { | }; invalid bytes become U+FFFD.
std::string Escape(std::string_view text);

}  // namespace vorn::regex
