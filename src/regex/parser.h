// Internal to the regex package: the recursive-descent parser state shared by
// parse.cpp (groups, quantifiers, escapes, splices) and parse_class.cpp
// (bracket expressions and property names). Errors unwind with ParseFail up
// to Parse/ParseSpliced, which turn them into a SyntaxError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "regex/ast.h"

namespace vorn::regex::detail {

// Group nesting the parser accepts; deeper patterns are an error rather than
// a stack overflow in the parser, the compiler or the matcher.
inline constexpr int kMaxNesting = 1000;
// Tree depth a spliced-in regex may have (its nesting counts on top of the
// host pattern's).
inline constexpr int kMaxSpliceDepth = 6000;

struct ParseFail {
  std::string msg;
  std::int64_t pos;
};

// The five inline flags; each alternation works on its own copy.
struct Flags {
  bool fold = false;       // i
  bool multiline = false;  // m
  bool dotAll = false;     // s
  bool ascii = false;      // a
  bool verbose = false;    // x
};

struct Atom {
  NodePtr node;
  bool skip = false;  // an inline flag group: no node, no quantifier
};

struct ClassMember {
  char32_t rune = 0;
  bool single = false;
  ClassItem item{ClassRange{0, 0}};
};

class Parser {
 public:
  explicit Parser(std::vector<std::int32_t> runes) : src_(std::move(runes)) {}
  void setSplices(std::vector<NodePtr> splices) { splices_ = std::move(splices); }
  // The whole pattern; throws ParseFail.
  NodePtr parsePattern();
  std::int64_t numCap() const { return numCap_; }
  std::vector<std::string>& names() { return names_; }

 private:
  // parse.cpp
  NodePtr parseAlternate(Flags flags);
  NodePtr parseConcat(Flags& flags);
  Atom parseAtom(Flags& flags);
  NodePtr maybeQuantifier(NodePtr atom, const Flags& flags);
  struct Counted {
    std::int64_t min = 0, max = 0;
    std::int64_t len = -1;  // -1: no counted repetition here
  };
  Counted scanCountedRepeat() const;
  bool peekCountedRepeat() const { return scanCountedRepeat().len >= 0; }
  Atom parseGroup(Flags& flags);
  Atom parseGroupSpecial(Flags& flags, std::int64_t open);
  NodePtr parseNamedGroup(const Flags& flags, std::int64_t open);
  Atom parseFlagGroup(Flags& flags, std::int64_t open);
  NodePtr parseBody(const Flags& flags, std::int64_t open);
  NodePtr parseLookbehind(const Flags& flags, std::int64_t open, LookaroundKind kind);
  NodePtr parseEscape(const Flags& flags);
  NodePtr parseNamedBackref(std::int64_t backslash, const Flags& flags);
  std::string readName(std::int64_t start, std::int64_t& end, std::string_view missing,
                       std::int64_t missingPos);

 public:
  // Shared with parse_class.cpp.
  char32_t parseRuneEscape(std::int64_t backslash);

 private:
  char32_t parseHexEscape(std::int64_t backslash);

  // parse_class.cpp
  NodePtr parseClass(const Flags& flags);
  ClassMember classMember(const Flags& flags);
  ClassMember classEscape(const Flags& flags);
  ClassPosix parsePosixClass(std::int64_t open);
  UnicodeProperty parseUnicodeProperty(std::int64_t backslash, bool negated);

  // Utilities.
  std::int32_t peek() const { return at(0); }
  std::int32_t at(std::int64_t k) const { return runeAt(pos_ + k); }
  std::int32_t runeAt(std::int64_t i) const {
    return i >= 0 && i < static_cast<std::int64_t>(src_.size()) ? src_[i] : -1;
  }
  [[noreturn]] static void errAt(std::string msg, std::int64_t pos) {
    throw ParseFail{std::move(msg), pos};
  }
  void skipVerbose(const Flags& flags);
  std::string textOf(std::int64_t from, std::int64_t to) const;
  void expectClose(std::int64_t open);

  std::vector<std::int32_t> src_;
  std::int64_t pos_ = 0;
  std::int64_t numCap_ = 0;
  std::vector<std::string> names_{""};
  std::vector<NodePtr> splices_;  // splice k stands at marker U+E000 + k
  int depth_ = 0;                 // open groups
};

// Property names (parse_class.cpp).
std::string loosePropertyKey(std::string_view name);
// The canonical name, or nullopt-like empty view when the name is unknown.
std::string_view canonicalUnicodeProperty(std::string_view name);
bool isPosixName(std::string_view name);
// The fourteen POSIX names, and the 36 general categories, as static views.
std::string_view posixName(std::string_view name);

inline bool isNameChar(std::int32_t c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
inline bool isHex(std::int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes UTF-8 into code points, each invalid byte becoming U+FFFD.
void appendRunes(std::vector<std::int32_t>& out, std::string_view text);

}  // namespace vorn::regex::detail
