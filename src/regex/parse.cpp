// Regex parser core: recursive descent over the pattern's code points with
// the inline flags resolved into the nodes as they are built. Groups are
// numbered at their "(", flag groups change the copy of the flags owned by
// the innermost enclosing alternation, possessive quantifiers become atomic
// groups, and spliced regexes stand in the pattern as private-use markers.
// Bracket expressions and property names live in parse_class.cpp.
// Tested by tests/unit/regex_parse_test.cpp.
#include <limits>

#include "regex/parser.h"
#include "regex/regex.h"
#include "text/format.h"
#include "text/utf8.h"

namespace vorn::regex {
namespace detail {
namespace {

// Turns a pattern string, or a mix of text, literals and existing regexes, into a tree of const
// shared nodes. Parse and ParseSpliced first decode everything into one vector of code points, and
// Parser walks it with a single cursor, pos_, so positions count code points rather than bytes.
// Control falls from parsePattern through alternation and concatenation to single atoms with their
// quantifiers, and group bodies recurse back to the alternation level. Syntax errors unwind as
// ParseFail until runParser turns them into an unexpected SyntaxError. Captures are recorded as
// groups open, which is what backreferences are checked against, and astWidth sizes finished
// subtrees for lookbehinds.
constexpr char32_t kSpliceMarker = 0xE000;

bool isSpace(std::int32_t c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }
bool isDigit(std::int32_t c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(std::int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <class T, class... Args>
NodePtr make(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

// Keeps the nesting counter right while a group body is parsed.
class DepthGuard {
 public:
  DepthGuard(int& depth, std::int64_t open) : depth_(depth) {
    // Exactly kMaxNesting open groups are still accepted; the next one fails at its own "(". The
    // limit bounds the recursion of the parser and of the later walks over the tree it builds.
    if (++depth_ > kMaxNesting) throw ParseFail{"regex nesting too deep", open};
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

// Reads a decimal 64-bit number at src[i..j); false when it does not fit.
bool readCount(const std::vector<std::int32_t>& src, std::size_t i, std::size_t j,
               std::int64_t& out) {
  std::int64_t v = 0;
  for (; i < j; ++i) {
    const int d = src[i] - '0';
    // Tests before multiplying, so v itself cannot overflow. For the maximum 9223372036854775807,
    // v is 922337203685477580 before the last digit: a 7 still passes, while an 8 lowers the limit
    // to 922337203685477579 and fails. On failure out is left untouched.
    if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Multiplies widths and counts, clamping at the 64-bit maximum instead of overflowing. The zero
// test comes first because the next line divides by b.
std::int64_t satMul(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > std::numeric_limits<std::int64_t>::max() / b) return std::numeric_limits<std::int64_t>::max();
  return a * b;
}

std::int64_t satAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

}  // namespace

// Appends the code points of UTF-8 text to out, keeping what is already there, so ParseSpliced can
// join several parts into one sequence.
void appendRunes(std::vector<std::int32_t>& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decodeRune(text, i);
    out.push_back(static_cast<std::int32_t>(d.rune));
    i += d.size;
  }
}

// Re-encodes the code points in the half-open range [from, to) as UTF-8; an empty range gives an
// empty string.
std::string Parser::textOf(std::int64_t from, std::int64_t to) const {
  std::string s;
  for (std::int64_t i = from; i < to; ++i) text::appendRune(s, static_cast<char32_t>(src_[i]));
  return s;
}

// Does nothing unless the x flag is on in the flags passed in. A "#" comment stops before its
// newline, which the next round then skips as white space; a comment may also run to the end of
// the pattern.
void Parser::skipVerbose(const Flags& flags) {
  if (!flags.verbose) return;
  for (;;) {
    const std::int32_t c = peek();
    if (isSpace(c)) {
      ++pos_;
    } else if (c == '#') {
      while (peek() != -1 && peek() != '\n') ++pos_;
    } else {
      return;
    }
  }
}

// Reports the position of the opening "(" rather than the place where the text ran out, since that
// is the group left unclosed.
void Parser::expectClose(std::int64_t open) {
  if (peek() != ')') errAt("missing closing )", open);
  ++pos_;
}

// pattern: alternation, then nothing but the end.
NodePtr Parser::parsePattern() {
  NodePtr root = parseAlternate(Flags{});
  // parseAlternate stops only at ")" or at the end, having consumed each "|", so anything left
  // here is a ")" without a partner.
  if (peek() != -1) errAt("unexpected )", pos_);
  return root;
}

// alternation: concat ("|" concat)*
NodePtr Parser::parseAlternate(Flags flags) {
  skipVerbose(flags);
  NodePtr first = parseConcat(flags);
  skipVerbose(flags);
  // A lone branch is returned as it is, so an Alternate node built here has at least two branches.
  // An empty branch, as in "a|", is an Empty node.
  if (peek() != '|') return first;
  std::vector<NodePtr> subs{std::move(first)};
  while (skipVerbose(flags), peek() == '|') {
    ++pos_;
    subs.push_back(parseConcat(flags));
  }
  return make<Alternate>(std::move(subs));
}

// concat: (atom quantifier?)*, stopping before ")", "|" and the end.
NodePtr Parser::parseConcat(Flags& flags) {
  std::vector<NodePtr> items;
  for (;;) {
    skipVerbose(flags);
    const std::int32_t c = peek();
    if (c == -1 || c == ')' || c == '|') break;
    Atom atom = parseAtom(flags);
    // A flag group such as "(?i)" yields no node and has already changed flags. Skipping the
    // quantifier step means that in "(?i)*" the "*" reaches parseAtom and fails for lack of an
    // argument.
    if (atom.skip) continue;
    items.push_back(maybeQuantifier(std::move(atom.node), flags));
  }
  if (items.empty()) return make<Empty>();
  if (items.size() == 1) return std::move(items[0]);
  return make<Concat>(std::move(items));
}

// atom: group | bracket | escape | "." | "^" | "$" | splice marker | literal
Atom Parser::parseAtom(Flags& flags) {
  skipVerbose(flags);
  const std::int32_t c = peek();
  switch (c) {
    case '(': return parseGroup(flags);
    case '[': return {parseClass(flags)};
    case '\\': return {parseEscape(flags)};
    case '*':
    case '+':
    case '?': errAt("missing argument to repetition operator", pos_);
    default: break;
  }
  // A "{" is an error only when it starts a well-formed count. Otherwise, as in "{,3}" or "{x", it
  // falls through and becomes a literal.
  if (c == '{' && peekCountedRepeat()) errAt("missing argument to repetition operator", pos_);
  ++pos_;
  if (c == '.') return {make<AnyChar>(flags.dotAll)};
  if (c == '^') return {make<Anchor>(AnchorKind::BeginLine, flags.multiline, false)};
  if (c == '$') return {make<Anchor>(AnchorKind::EndLine, flags.multiline, false)};
  // The subtraction is done in signed 64 bits so that code points below the marker range come out
  // negative. With two splices, U+E000 and U+E001 select entries 0 and 1, while U+E002 is an
  // ordinary literal.
  const auto marker = static_cast<std::int64_t>(c) - kSpliceMarker;
  if (marker >= 0 && marker < static_cast<std::int64_t>(splices_.size())) return {splices_[marker]};
  return {make<Literal>(static_cast<char32_t>(c), flags.fold)};
}

// A counted repetition at pos_: "{" digits ("," digits*)? "}", nothing else.
Parser::Counted Parser::scanCountedRepeat() const {
  const auto n = static_cast<std::int64_t>(src_.size());
  std::int64_t i = pos_;
  if (i >= n || src_[i] != '{') return {};
  const std::int64_t lo = ++i;
  while (i < n && isDigit(src_[i])) ++i;
  if (i == lo) return {};
  Counted r;
  if (!readCount(src_, lo, i, r.min)) return {};
  r.max = r.min;
  if (i < n && src_[i] == ',') {
    const std::int64_t hi = ++i;
    while (i < n && isDigit(src_[i])) ++i;
    if (i == hi) {
      r.max = -1;
    } else if (!readCount(src_, hi, i, r.max)) {
      return {};
    }
  }
  if (i >= n || src_[i] != '}') return {};
  r.len = i + 1 - pos_;
  return r;
}

// quantifier: ("*" | "+" | "?" | counted) ("+" | "?")?
NodePtr Parser::maybeQuantifier(NodePtr atom, const Flags& flags) {
  skipVerbose(flags);
  const std::int64_t p = pos_;
  std::int64_t min = 0, max = -1;
  switch (peek()) {
    case '*': ++pos_; break;
    case '+': min = 1, ++pos_; break;
    case '?': max = 1, ++pos_; break;
    default: {
      const Counted cr = scanCountedRepeat();
      if (cr.len < 0) return atom;
      min = cr.min, max = cr.max, pos_ += cr.len;
    }
  }
  // Checks only the node itself: "^*" and "\b+" are refused, while "(^)*" passes because the atom
  // is then a Group. The error points at the quantifier, whose position p was saved before pos_
  // moved.
  if (atom->kind == NodeKind::Anchor) errAt("missing argument to repetition operator", p);
  if (max != -1 && max < min) errAt("invalid repetition count", p);
  skipVerbose(flags);
  bool greedy = true, possessive = false;
  if (peek() == '+') {
    possessive = true, ++pos_;
  } else if (peek() == '?') {
    greedy = false, ++pos_;
  }
  skipVerbose(flags);
  const std::int32_t c = peek();
  if (c == '*' || c == '+' || c == '?' || peekCountedRepeat()) errAt("bad repetition operator", pos_);
  NodePtr q = make<Quantifier>(std::move(atom), min, max, greedy);
  return possessive ? make<Atomic>(std::move(q)) : q;
}

// group: "(" body ")" | "(?" special
Atom Parser::parseGroup(Flags& flags) {
  const std::int64_t open = pos_++;
  // Lives until the whole group is parsed, including the special forms, so every kind of group
  // counts towards the nesting limit.
  DepthGuard guard(depth_, open);
  skipVerbose(flags);
  if (peek() == '?') {
    ++pos_;
    return parseGroupSpecial(flags, open);
  }
  // The number is taken before the body is parsed, so in "((a)b)" the outer group is 1 and the
  // inner one 2. numCap_ and names_ must grow together, because parseNamedBackref uses an index
  // into names_ as the capture number; an unnamed group therefore adds an empty name.
  const std::int64_t index = ++numCap_;
  names_.emplace_back();
  NodePtr body = parseBody(flags, open);
  return {make<Group>(std::move(body), true, index, std::string())};
}

// The body of a group and its ")".
NodePtr Parser::parseBody(const Flags& flags, std::int64_t open) {
  NodePtr body = parseAlternate(flags);
  expectClose(open);
  return body;
}

// special: ":" | "=" | "!" | ">" | "<=" | "<!" | "<" name | "P<" name | flags
Atom Parser::parseGroupSpecial(Flags& flags, std::int64_t open) {
  skipVerbose(flags);
  const std::int32_t c = peek();
  // Steps over the introducer and parses the body up to its ")". The body gets its own copy of the
  // flags in parseAlternate, so flag changes inside it do not leak out.
  auto bodyAfter = [&](int skip) {
    pos_ += skip;
    skipVerbose(flags);
    return parseBody(flags, open);
  };
  switch (c) {
    case ':': return {make<Group>(bodyAfter(1), false, 0, std::string())};
    case '=': return {make<Lookaround>(LookaroundKind::Ahead, bodyAfter(1), 0, 0)};
    case '!': return {make<Lookaround>(LookaroundKind::NegAhead, bodyAfter(1), 0, 0)};
    case '>': return {make<Atomic>(bodyAfter(1))};
    case '<':
      if (at(1) == '=') return {parseLookbehind(flags, open, LookaroundKind::Behind)};
      if (at(1) == '!') return {parseLookbehind(flags, open, LookaroundKind::NegBehind)};
      return {parseNamedGroup(flags, open)};
    case 'P':
      if (at(1) != '<') errAt("invalid named group syntax", open);
      // Moves to the "<", where parseNamedGroup expects pos_ to be, so "(?P<n>a)" and "(?<n>a)"
      // build the same node.
      ++pos_;
      return {parseNamedGroup(flags, open)};
    case 'a': case 'i': case 'm': case 's': case 'x': case 'U': case '-': case ')':
      return parseFlagGroup(flags, open);
    default: errAt("invalid group syntax", open);
  }
}

NodePtr Parser::parseLookbehind(const Flags& flags, std::int64_t open, LookaroundKind kind) {
  // Steps over "<=" or "<!"; pos_ is at the "<" on entry.
  pos_ += 2;
  skipVerbose(flags);
  NodePtr body = parseBody(flags, open);
  const Width w = astWidth(body.get());
  // The check must precede any use of w.max, which means nothing for an unbounded width.
  // "(?<=a|bc)" is stored with widths 1 and 2, while "(?<=a*)", a backreference or "\X" in the
  // body is refused.
  if (!w.bounded) errAt("lookbehind requires bounded width", open);
  return make<Lookaround>(kind, std::move(body), w.min, w.max);
}

// Reads a capture name from start up to ">"; end is left at the ">".
std::string Parser::readName(std::int64_t start, std::int64_t& end, std::string_view missing,
                             std::int64_t missingPos) {
  std::int64_t i = start;
  for (;; ++i) {
    const std::int32_t c = runeAt(i);
    if (c == '>') break;
    if (c == ')' || c == -1) errAt(std::string(missing), missingPos);
    if (!isNameChar(c)) errAt("invalid character in capture name", i);
  }
  end = i;
  return textOf(start, i);
}

// named: "<" name ">" body ")", at the "<"
NodePtr Parser::parseNamedGroup(const Flags& flags, std::int64_t open) {
  const std::int64_t nameStart = pos_ + 1;
  std::int64_t end = 0;
  std::string name = readName(nameStart, end, "missing closing > in named group", open);
  pos_ = end + 1;
  skipVerbose(flags);
  if (name.empty()) errAt("empty capture name", open);
  if (isDigit(name[0])) errAt("capture name must not start with a digit", nameStart);
  for (const auto& n : names_) {
    if (n == name) errAt("duplicate capture name " + text::quote(name), open);
  }
  const std::int64_t index = ++numCap_;
  // Registered before the body is parsed, so a nested group cannot reuse the name and "\k" inside
  // the body can already refer to it. The entry is a copy, as the node takes name itself at the
  // end.
  names_.push_back(name);
  NodePtr body = parseBody(flags, open);
  return make<Group>(std::move(body), true, index, std::move(name));
}

// flags: [imsxa]* ("-" [imsxa]*)? (")" | ":" body ")")
Atom Parser::parseFlagGroup(Flags& flags, std::int64_t open) {
  // Letters change a working copy. Only the ")" form writes it back to the enclosing alternation's
  // flags; the ":" form passes it to its own body and leaves the caller's flags as they were.
  Flags work = flags;
  bool clearing = false, letterAfterDash = false;
  for (;;) {
    // Uses the working copy, so an "x" takes effect within the group itself: "(?x i)" is accepted
    // even when verbose was off before.
    skipVerbose(work);
    const std::int32_t c = peek();
    bool* flag = nullptr;
    switch (c) {
      case -1: errAt("missing closing )", open);
      case ')':
        if (clearing && !letterAfterDash) errAt("invalid flag group", pos_);
        ++pos_;
        flags = work;
        return {nullptr, true};
      case ':':
        ++pos_;
        skipVerbose(work);
        return {make<Group>(parseBody(work, open), false, 0, std::string())};
      case '-':
        if (clearing) errAt("invalid flag group", pos_);
        clearing = true;
        ++pos_;
        continue;
      case 'U': errAt("the (?U) flag is not supported in v0", pos_);
      case 'i': flag = &work.fold; break;
      case 'm': flag = &work.multiline; break;
      case 's': flag = &work.dotAll; break;
      case 'x': flag = &work.verbose; break;
      case 'a': flag = &work.ascii; break;
      default: errAt("invalid flag in group", pos_);
    }
    *flag = !clearing;
    letterAfterDash = clearing;
    ++pos_;
  }
}

// escape outside brackets, at the "\"
NodePtr Parser::parseEscape(const Flags& flags) {
  const std::int64_t bs = pos_;
  const std::int32_t c = at(1);
  if (c == -1) errAt("trailing backslash", bs);
  if (c >= '1' && c <= '9') {
    // Just one digit is read, so "\10" is a reference to group 1 followed by a literal "0". The
    // group must have been opened already: "\1(a)" fails, while "(a\1)" passes because numbers are
    // given at the "(".
    if (c - '0' > numCap_) errAt("invalid backreference", bs);
    pos_ += 2;
    return make<Backref>(c - '0', std::string(), flags.fold);
  }
  // The multiline argument is fixed to false here, so the m flag affects "^" and "$" but not "\A"
  // or "\z". Only the word boundaries pass the a flag on.
  auto anchor = [&](AnchorKind k, bool ascii) {
    pos_ += 2;
    return make<Anchor>(k, false, ascii);
  };
  auto shorthand = [&](ShorthandKind k) {
    pos_ += 2;
    return make<Shorthand>(k, flags.ascii);
  };
  switch (c) {
    case 'k': return parseNamedBackref(bs, flags);
    case 'A': return anchor(AnchorKind::BeginText, false);
    case 'z': return anchor(AnchorKind::EndText, false);
    case 'Z': return anchor(AnchorKind::EndTextAbs, false);
    case 'b': return anchor(AnchorKind::WordBoundary, flags.ascii);
    case 'B': return anchor(AnchorKind::NonWordBoundary, flags.ascii);
    case 'd': return shorthand(ShorthandKind::Digit);
    case 'D': return shorthand(ShorthandKind::NotDigit);
    case 'w': return shorthand(ShorthandKind::Word);
    case 'W': return shorthand(ShorthandKind::NotWord);
    case 's': return shorthand(ShorthandKind::Space);
    case 'S': return shorthand(ShorthandKind::NotSpace);
    case 'p':
    case 'P':
      // Moves past the backslash only, leaving pos_ on the "p" or "P" for parseUnicodeProperty.
      ++pos_;
      return std::make_shared<const UnicodeProperty>(parseUnicodeProperty(bs, c == 'P'));
    case 'X': pos_ += 2; return make<Grapheme>();
    default: return make<Literal>(parseRuneEscape(bs), flags.fold);
  }
}

// \k<name>, at the "\"
NodePtr Parser::parseNamedBackref(std::int64_t backslash, const Flags& flags) {
  if (at(2) != '<') errAt("invalid named backreference syntax", backslash);
  std::int64_t end = 0;
  std::string name =
      readName(backslash + 3, end, "missing closing > in named backreference", backslash);
  pos_ = end + 1;
  // Must come before the search, since unnamed groups are stored with empty names and an empty
  // name would match the first of them.
  if (name.empty()) errAt("empty capture name", backslash);
  // The index is the capture number, so the search starts at 1. Only groups opened to the left are
  // listed, which makes a forward reference by name an error.
  for (std::size_t i = 1; i < names_.size(); ++i) {
    if (names_[i] == name) return make<Backref>(static_cast<std::int64_t>(i), std::move(name), flags.fold);
  }
  errAt("unknown capture name " + text::quote(name), backslash);
}

// A one-code-point escape, shared with bracket expressions.
char32_t Parser::parseRuneEscape(std::int64_t backslash) {
  const std::int32_t c = at(1);
  char32_t r;
  switch (c) {
    case -1: errAt("trailing backslash", backslash);
    case 'x': return parseHexEscape(backslash);
    case '0': r = 0; break;
    case 'a': r = 0x07; break;
    case 'f': r = 0x0C; break;
    case 'n': r = 0x0A; break;
    case 'r': r = 0x0D; break;
    case 't': r = 0x09; break;
    case 'v': r = 0x0B; break;
    default:
      // ASCII letters with no meaning here are refused rather than taken literally. Other
      // characters stand for themselves, so "\." is a plain dot.
      if (isAsciiLetter(c)) {
        errAt(std::string("invalid escape sequence \\") + static_cast<char>(c), backslash);
      }
      r = static_cast<char32_t>(c);
  }
  pos_ += 2;
  return r;
}

// \xHH or \x{H...}, at the "\"
char32_t Parser::parseHexEscape(std::int64_t backslash) {
  auto hexVal = [](std::int32_t c) -> char32_t {
    // Setting bit 0x20 turns an upper-case letter into lower case, so "A" and "a" both give 10.
    // With that, "\x4A" is 4 * 16 + 10 = 74, the letter J. The caller must have checked isHex.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  if (at(2) != '{') {
    if (!isHex(at(2)) || !isHex(at(3))) errAt("invalid hexadecimal escape", backslash + 1);
    const char32_t r = hexVal(at(2)) * 16 + hexVal(at(3));
    pos_ += 4;
    return r;
  }
  pos_ = backslash + 3;
  const std::int64_t first = pos_;
  char32_t v = 0;
  for (; peek() != '}'; ++pos_) {
    if (!isHex(peek())) errAt("invalid hexadecimal escape", pos_);
    // Clamps to one above the largest code point, so a long run of digits cannot wrap round to a
    // valid value; once there, further digits keep it there. Leading zeros do no harm.
    v = std::min<char32_t>(v * 16 + hexVal(peek()), text::kMaxRune + 1);
  }
  const bool empty = pos_ == first;
  ++pos_;
  if (empty || v > text::kMaxRune) errAt("invalid hexadecimal escape", first);
  return v;
}

}  // namespace detail

using detail::ParseFail;
using detail::Parser;

namespace {

template <class T, class... Args>
NodePtr make(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

// Empties the parser's names into the result, so a Parser serves for one run. Only ParseFail is
// turned into a SyntaxError; other exceptions pass through.
std::expected<Parsed, SyntaxError> runParser(Parser& p) {
  try {
    NodePtr root = p.parsePattern();
    return Parsed{std::move(root), p.numCap(), std::move(p.names())};
  } catch (ParseFail& f) {
    return std::unexpected(SyntaxError{std::move(f.msg), f.pos});
  }
}

// Carries no position because a tree node has no place in the combined pattern; ParseSpliced
// reports position 0 instead.
struct StripFail {
  const char* msg;
};

// A copy of a spliced regex's tree without captures; leaves are shared.
NodePtr stripSplicedCaptures(const NodePtr& n) {
  if (!n) throw StripFail{"unsupported spliced regex node"};
  switch (n->kind) {
    case NodeKind::Group: {
      const auto& g = as<Group>(*n);
      return make<Group>(stripSplicedCaptures(g.Sub), false, 0, std::string());
    }
    case NodeKind::Concat:
    case NodeKind::Alternate: {
      const auto& subs = n->kind == NodeKind::Concat ? as<Concat>(*n).Subs : as<Alternate>(*n).Subs;
      std::vector<NodePtr> out;
      out.reserve(subs.size());
      for (const auto& s : subs) out.push_back(stripSplicedCaptures(s));
      if (n->kind == NodeKind::Concat) return make<Concat>(std::move(out));
      return make<Alternate>(std::move(out));
    }
    case NodeKind::Quantifier: {
      const auto& q = as<Quantifier>(*n);
      return make<Quantifier>(stripSplicedCaptures(q.Sub), q.Min, q.Max, q.Greedy);
    }
    case NodeKind::Atomic: return make<Atomic>(stripSplicedCaptures(as<Atomic>(*n).Sub));
    case NodeKind::Splice: return make<Splice>(stripSplicedCaptures(as<Splice>(*n).Sub));
    case NodeKind::Lookaround: {
      const auto& l = as<Lookaround>(*n);
      return make<Lookaround>(l.Kind, stripSplicedCaptures(l.Sub), l.MinW, l.MaxW);
    }
    // With the captures gone, the number held by a backreference would point at nothing or at a
    // group of the outer pattern.
    case NodeKind::Backref: throw StripFail{"spliced pattern uses captures via backreference"};
    default: return n;
  }
}

}  // namespace

std::expected<Parsed, SyntaxError> Parse(std::string_view pattern) {
  std::vector<std::int32_t> runes;
  // A code point takes at least one byte, so the byte count is an upper bound and the vector does
  // not have to grow.
  runes.reserve(pattern.size());
  detail::appendRunes(runes, pattern);
  Parser p(std::move(runes));
  return runParser(p);
}

// Joins all parts into one sequence before parsing, so a group may open in one text part and close
// in a later one. A splice takes up a single code point, which lets a following quantifier apply
// to the whole spliced regex, and error positions count it as one.
std::expected<Parsed, SyntaxError> ParseSpliced(const std::vector<Part>& parts) {
  std::vector<std::int32_t> runes;
  std::vector<NodePtr> splices;
  for (const Part& part : parts) {
    if (part.Regex) {
      // Checked first because stripSplicedCaptures recurses once per level of the tree.
      if (part.Regex->TreeDepth() > detail::kMaxSpliceDepth) {
        return std::unexpected(SyntaxError{"regex nesting too deep", 0});
      }
      try {
        splices.push_back(make<Splice>(stripSplicedCaptures(part.Regex->Root())));
      } catch (const StripFail& f) {
        return std::unexpected(SyntaxError{f.msg, 0});
      }
      // The splice has just been pushed, hence the minus one: the first gets U+E000, the second
      // U+E001, matching the index parseAtom computes.
      runes.push_back(static_cast<std::int32_t>(detail::kSpliceMarker + splices.size() - 1));
    } else if (part.IsLiteral) {
      // Literal text goes through the same parser as the rest, so its special characters have to
      // be escaped first.
      detail::appendRunes(runes, Escape(part.Literal));
    } else {
      detail::appendRunes(runes, part.Text);
    }
  }
  Parser p(std::move(runes));
  p.setSplices(std::move(splices));
  return runParser(p);
}

// ---- Widths and dumps ----------------------------------------------------

Width astWidth(const Node* n) {
  if (!n) return {0, 0, false};
  switch (n->kind) {
    case NodeKind::Empty:
    case NodeKind::Anchor: return {0, 0, true};
    case NodeKind::Literal:
    case NodeKind::AnyChar:
    case NodeKind::Shorthand:
    case NodeKind::Class:
    case NodeKind::UnicodeProperty: return {1, 1, true};
    case NodeKind::Grapheme: return {1, -1, false};
    case NodeKind::Backref: return {0, 0, false};
    case NodeKind::Concat: {
      Width w{0, 0, true};
      for (const auto& s : as<Concat>(*n).Subs) {
        const Width e = astWidth(s.get());
        // Widths of consecutive parts add up, and a single unbounded part makes the whole
        // unbounded. For "ab{2,4}" the result is 1 + 2 = 3 to 1 + 4 = 5.
        w = {detail::satAdd(w.min, e.min), detail::satAdd(w.max, e.max), w.bounded && e.bounded};
      }
      return w;
    }
    case NodeKind::Alternate: {
      const auto& subs = as<Alternate>(*n).Subs;
      if (subs.empty()) return {0, 0, true};
      Width w = astWidth(subs[0].get());
      for (std::size_t i = 1; i < subs.size(); ++i) {
        const Width e = astWidth(subs[i].get());
        // Takes the range covering all branches, so "a|bcd" is 1 to 3 even though no branch is 2
        // wide.
        w = {std::min(w.min, e.min), std::max(w.max, e.max), w.bounded && e.bounded};
      }
      return w;
    }
    case NodeKind::Quantifier: {
      const auto& q = as<Quantifier>(*n);
      const Width b = astWidth(q.Sub.get());
      const std::int64_t max = q.Max == -1 ? -1 : detail::satMul(q.Max, b.max);
      // "(?:ab){2,3}" gives 2 * 2 = 4 to 3 * 2 = 6. A finite count does not help when the repeated
      // part is itself unbounded, as in "(?:a*){2}".
      return {detail::satMul(q.Min, b.min), max, b.bounded && q.Max != -1};
    }
    case NodeKind::Group: return astWidth(as<Group>(*n).Sub.get());
    case NodeKind::Atomic: return astWidth(as<Atomic>(*n).Sub.get());
    case NodeKind::Splice: return astWidth(as<Splice>(*n).Sub.get());
    case NodeKind::Lookaround: return astWidth(as<Lookaround>(*n).Sub.get());
  }
  return {0, 0, false};
}

}  // namespace vorn::regex
