// Bracket expressions ([...], POSIX members, ranges, escapes inside
// brackets) and property escapes (\p{...}, \P{...}) with loose resolution of
// property names: spaces, hyphens and underscores are ignored and case is
// folded by the simple lower-case mapping, and the canonical name is kept.
// The parser only records members; the compiler turns them into sets.
// Tested by tests/unit/regex_parse_test.cpp.
#include <array>
#include <unordered_map>

#include "regex/parser.h"
#include "text/format.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::regex::detail {
namespace {

// Turns the source between [ and ] into a list of ClassItems, moving the shared cursor pos_ past
// each piece it consumes. parseClass drives the loop, passing [: to parsePosixClass and the rest
// to classMember, which hands a backslash to classEscape. A ClassMember with single set is one
// code point that may bound a range; otherwise its item is already a complete set. Property names
// are resolved through tables keyed by loosePropertyKey, so building and lookup must both go
// through that function. Failures unwind through errAt, so callers have no error result to check.
constexpr std::string_view kRGIEmoji = "RGI_Emoji";

constexpr std::array<std::string_view, 14> kPosixNames = {
    "alnum", "alpha", "ascii", "blank", "cntrl", "digit", "graph",
    "lower", "print", "punct", "space", "upper", "word",  "xdigit"};

using LooseTable = std::unordered_map<std::string, std::string_view>;

struct LooseNames {
  LooseTable properties;  // binary properties, scripts, categories, RGI_Emoji
  // Kept apart from properties so that sc= accepts scripts alone: a category name such as Lu
  // resolves by itself but not as sc=Lu.
  LooseTable scripts;
};

// Built once on first use (a function-local static is initialised exactly
// once, also under concurrent first calls) and only read afterwards.
const LooseNames& looseNames() {
  static const LooseNames names = [] {
    LooseNames n;
    // Values are views, so the text behind them must live as long as this static. When two names
    // share a key, the later assignment wins: scripts over binary properties, categories over
    // both.
    for (auto name : text::binaryPropertyNames()) n.properties[loosePropertyKey(name)] = name;
    for (auto name : text::scriptNames()) {
      n.properties[loosePropertyKey(name)] = name;
      n.scripts[loosePropertyKey(name)] = name;
    }
    for (auto name : text::categoryNames()) n.properties[loosePropertyKey(name)] = name;
    n.properties[loosePropertyKey(kRGIEmoji)] = kRGIEmoji;
    return n;
  }();
  return names;
}

std::string_view lookup(const LooseTable& table, std::string_view name) {
  auto it = table.find(loosePropertyKey(name));
  return it == table.end() ? std::string_view() : it->second;
}

ShorthandKind shorthandKind(std::int32_t c) {
  switch (c) {
    case 'd': return ShorthandKind::Digit;
    case 'D': return ShorthandKind::NotDigit;
    case 'w': return ShorthandKind::Word;
    case 'W': return ShorthandKind::NotWord;
    case 's': return ShorthandKind::Space;
    // Stands for 'S', but any other letter would land here too, so callers check isShorthandLetter
    // first.
    default: return ShorthandKind::NotSpace;
  }
}

bool isShorthandLetter(std::int32_t c) {
  return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S';
}

}  // namespace

std::string loosePropertyKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto d = text::decodeRune(name, i);
    i += d.size;
    if (d.rune == ' ' || d.rune == '-' || d.rune == '_') continue;
    text::appendRune(key, text::simpleLower(d.rune));
  }
  return key;
}

// Splits at the first '='. For "sc=Greek" the left part "sc" passes the prefix test and "Greek" is
// looked up among scripts; any prefix other than sc or script gives the empty view.
std::string_view canonicalUnicodeProperty(std::string_view name) {
  const LooseNames& tables = looseNames();
  const auto eq = name.find('=');
  if (eq == std::string_view::npos) return lookup(tables.properties, name);
  const std::string left = loosePropertyKey(name.substr(0, eq));
  if (left != "sc" && left != "script") return {};
  return lookup(tables.scripts, name.substr(eq + 1));
}

// Exact, case-sensitive match. It returns the table's own view, not the argument, so the result
// outlives the caller's string.
std::string_view posixName(std::string_view name) {
  for (auto n : kPosixNames) {
    if (n == name) return n;
  }
  return {};
}

bool isPosixName(std::string_view name) { return !posixName(name).empty(); }

// bracket: "[" "^"? member+ "]"; no verbose skipping inside.
NodePtr Parser::parseClass(const Flags& flags) {
  const std::int64_t open = pos_++;
  bool negated = false;
  if (peek() == '^') negated = true, ++pos_;
  std::vector<ClassItem> items;
  // A ] in first place is a literal, also after ^: "[]a]" holds ] and a, while "[]" runs on to the
  // missing-bracket error.
  for (bool first = true;; first = false) {
    const std::int32_t c = peek();
    if (c == -1) errAt("missing closing ]", open);
    if (c == ']' && !first) {
      ++pos_;
      break;
    }
    if (c == '[' && at(1) == ':') {
      items.emplace_back(parsePosixClass(open));
      continue;
    }
    ClassMember m = classMember(flags);
    // A set cannot start a range, so in "[\d-z]" the '-' becomes an ordinary member on the next
    // round.
    if (!m.single) {
      items.push_back(std::move(m.item));
      continue;
    }
    // A '-' just before ] stays literal, as in "[a-]". At end of input it is left alone too, so
    // the loop reports the unclosed bracket.
    if (peek() == '-' && at(1) != ']' && at(1) != -1) {
      ++pos_;
      const ClassMember hi = classMember(flags);
      // "[a-c]" gives 0x61..0x63 and equal ends are allowed; "[c-a]" and "[a-\d]" fail.
      if (!hi.single || hi.rune < m.rune) errAt("invalid character class range", open);
      items.emplace_back(ClassRange{m.rune, hi.rune});
    } else {
      items.emplace_back(ClassRange{m.rune, m.rune});
    }
  }
  return std::make_shared<const Class>(negated, flags.fold, std::move(items));
}

// member: escape | any code point
ClassMember Parser::classMember(const Flags& flags) {
  // Must not be called at end of input: the cast would turn -1 into a bogus code point. parseClass
  // checks before both calls.
  const std::int32_t c = peek();
  if (c == '\\') return classEscape(flags);
  ++pos_;
  return {static_cast<char32_t>(c), true};
}

// escape inside brackets, at the "\"
ClassMember Parser::classEscape(const Flags& flags) {
  const std::int64_t bs = pos_;
  const std::int32_t c = at(1);
  if (isShorthandLetter(c)) {
    pos_ += 2;
    return {0, false, ClassShorthand{shorthandKind(c), flags.ascii}};
  }
  if (c == 'p' || c == 'P') {
    // Steps onto the letter, where parseUnicodeProperty expects to start; bs keeps the backslash
    // for error positions.
    ++pos_;
    return {0, false, parseUnicodeProperty(bs, c == 'P')};
  }
  // Inside brackets \b is the backspace character, not a word boundary.
  if (c == 'b') {
    pos_ += 2;
    return {0x08, true};
  }
  return {parseRuneEscape(bs), true};
}

// posix: "[:" "^"? name ":]", at the inner "["
ClassPosix Parser::parsePosixClass(std::int64_t open) {
  pos_ += 2;
  bool negated = false;
  if (peek() == '^') negated = true, ++pos_;
  const std::int64_t nameStart = pos_;
  for (; peek() != ':'; ++pos_) {
    if (peek() == ']' || peek() == -1) errAt("invalid POSIX character class", open);
  }
  const std::string name = textOf(nameStart, pos_);
  ++pos_;
  if (peek() != ']') errAt("invalid POSIX character class", open);
  ++pos_;
  const std::string_view canonical = posixName(name);
  if (canonical.empty()) errAt("unknown POSIX class [:" + name + ":]", nameStart);
  return ClassPosix{canonical, negated};
}

// property: ("p" | "P") "{" name "}", at the "p"; errors at the "\"
UnicodeProperty Parser::parseUnicodeProperty(std::int64_t backslash, bool negated) {
  ++pos_;
  if (peek() != '{') errAt("invalid Unicode property syntax", backslash);
  const std::int64_t start = ++pos_;
  for (; peek() != '}'; ++pos_) {
    if (peek() == -1 || peek() == '\n') errAt("missing closing } in Unicode property", backslash);
  }
  const std::string name = textOf(start, pos_);
  ++pos_;
  if (name.empty()) errAt("empty Unicode property", backslash);
  const std::string_view canonical = canonicalUnicodeProperty(name);
  if (canonical.empty()) errAt("unknown Unicode property " + text::quote(name), backslash);
  // Compares the canonical name, so loose spellings such as "rgi emoji" are caught as well.
  if (negated && canonical == kRGIEmoji) {
    errAt("cannot negate string property \\p{RGI_Emoji}", backslash);
  }
  return UnicodeProperty(canonical, negated);
}

}  // namespace vorn::regex::detail
