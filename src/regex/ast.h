// The regex syntax tree: sixteen immutable node kinds shared by reference
// between the parser, compiled regexes and the regexes spliced into them.
// Every inline flag is already resolved into the nodes it affects, so the tree
// alone decides what a pattern means. Nodes are never changed after parsing;
// a tree is held through NodePtr and any number of Regexp values may share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::regex {

enum class NodeKind : std::uint8_t {
  Empty,            // matches the empty text
  Literal,          // one code point, or its case-folding orbit under Fold
  AnyChar,          // .
  Shorthand,        // \d \D \w \W \s \S outside brackets
  Class,            // [...]
  UnicodeProperty,  // \p{...} \P{...}
  Grapheme,         // \X
  Anchor,           // ^ $ \A \z \Z \b \B
  Backref,          // \1..\9, \k<name>
  Concat,           // two or more items in sequence
  Alternate,        // two or more alternatives
  Quantifier,       // * + ? {n} {n,} {n,m}
  Group,            // (...) (?:...) (?<name>...) (?flags:...)
  Atomic,           // (?>...) and every possessive quantifier
  Lookaround,       // (?=...) (?!...) (?<=...) (?<!...)
  Splice,           // a compiled regex inserted into a spliced pattern
};

enum class ShorthandKind : std::uint8_t { Digit, NotDigit, Word, NotWord, Space, NotSpace };
enum class AnchorKind : std::uint8_t {
  BeginLine, EndLine, BeginText, EndText, EndTextAbs, WordBoundary, NonWordBoundary
};
enum class LookaroundKind : std::uint8_t { Ahead, NegAhead, Behind, NegBehind };

struct Node {
  NodeKind kind;
  explicit Node(NodeKind k) : kind(k) {}
  virtual ~Node() = default;
};
using NodePtr = std::shared_ptr<const Node>;

// Downcast by kind; the caller has checked the kind.
template <class T>
const T& as(const Node& n) {
  return static_cast<const T&>(n);
}

struct Empty : Node {
  static constexpr NodeKind kKind = NodeKind::Empty;
  Empty() : Node(kKind) {}
};

struct Literal : Node {
  static constexpr NodeKind kKind = NodeKind::Literal;
  char32_t Rune;
  bool Fold;
  Literal(char32_t r, bool fold) : Node(kKind), Rune(r), Fold(fold) {}
};

struct AnyChar : Node {
  static constexpr NodeKind kKind = NodeKind::AnyChar;
  bool DotAll;
  explicit AnyChar(bool dotAll) : Node(kKind), DotAll(dotAll) {}
};

struct Shorthand : Node {
  static constexpr NodeKind kKind = NodeKind::Shorthand;
  ShorthandKind Kind;
  bool ASCII;
  Shorthand(ShorthandKind k, bool ascii) : Node(kKind), Kind(k), ASCII(ascii) {}
};

// \p{Name} / \P{Name}; Name is canonical and points into static name tables.
// Also a bracket member (ClassItem).
struct UnicodeProperty : Node {
  static constexpr NodeKind kKind = NodeKind::UnicodeProperty;
  std::string_view Name;
  bool Negated;
  UnicodeProperty(std::string_view name, bool negated)
      : Node(kKind), Name(name), Negated(negated) {}
};

// Bracket members, held by value in the order written.
struct ClassRange {
  char32_t Lo;
  char32_t Hi;
};
struct ClassShorthand {
  ShorthandKind Kind;
  bool ASCII;
};
struct ClassPosix {
  std::string_view Name;  // one of the fourteen static POSIX names
  bool Negated;
};
using ClassItem = std::variant<ClassRange, ClassShorthand, ClassPosix, UnicodeProperty>;

struct Class : Node {
  static constexpr NodeKind kKind = NodeKind::Class;
  bool Negated;
  bool Fold;
  std::vector<ClassItem> Items;
  Class(bool negated, bool fold, std::vector<ClassItem> items)
      : Node(kKind), Negated(negated), Fold(fold), Items(std::move(items)) {}
};

struct Grapheme : Node {
  static constexpr NodeKind kKind = NodeKind::Grapheme;
  Grapheme() : Node(kKind) {}
};

struct Anchor : Node {
  static constexpr NodeKind kKind = NodeKind::Anchor;
  AnchorKind Kind;
  bool Multiline;  // ^ and $ only
  bool ASCII;      // \b and \B only
  Anchor(AnchorKind k, bool multiline, bool ascii)
      : Node(kKind), Kind(k), Multiline(multiline), ASCII(ascii) {}
};

struct Backref : Node {
  static constexpr NodeKind kKind = NodeKind::Backref;
  std::int64_t Index;
  std::string Name;  // empty for \1..\9
  bool Fold;
  Backref(std::int64_t index, std::string name, bool fold)
      : Node(kKind), Index(index), Name(std::move(name)), Fold(fold) {}
};

struct Concat : Node {
  static constexpr NodeKind kKind = NodeKind::Concat;
  std::vector<NodePtr> Subs;
  explicit Concat(std::vector<NodePtr> subs) : Node(kKind), Subs(std::move(subs)) {}
};

struct Alternate : Node {
  static constexpr NodeKind kKind = NodeKind::Alternate;
  std::vector<NodePtr> Subs;
  explicit Alternate(std::vector<NodePtr> subs) : Node(kKind), Subs(std::move(subs)) {}
};

struct Quantifier : Node {
  static constexpr NodeKind kKind = NodeKind::Quantifier;
  NodePtr Sub;
  std::int64_t Min;
  std::int64_t Max;  // -1: no upper bound
  bool Greedy;
  Quantifier(NodePtr sub, std::int64_t min, std::int64_t max, bool greedy)
      : Node(kKind), Sub(std::move(sub)), Min(min), Max(max), Greedy(greedy) {}
};

struct Group : Node {
  static constexpr NodeKind kKind = NodeKind::Group;
  NodePtr Sub;
  bool Cap;
  std::int64_t Index;  // 0 unless Cap
  std::string Name;    // empty for unnamed groups
  Group(NodePtr sub, bool cap, std::int64_t index, std::string name)
      : Node(kKind), Sub(std::move(sub)), Cap(cap), Index(index), Name(std::move(name)) {}
};

struct Atomic : Node {
  static constexpr NodeKind kKind = NodeKind::Atomic;
  NodePtr Sub;
  explicit Atomic(NodePtr sub) : Node(kKind), Sub(std::move(sub)) {}
};

struct Lookaround : Node {
  static constexpr NodeKind kKind = NodeKind::Lookaround;
  LookaroundKind Kind;
  NodePtr Sub;
  std::int64_t MinW;  // lookbehind body widths in code points; 0 for lookahead
  std::int64_t MaxW;
  Lookaround(LookaroundKind k, NodePtr sub, std::int64_t minW, std::int64_t maxW)
      : Node(kKind), Kind(k), Sub(std::move(sub)), MinW(minW), MaxW(maxW) {}
};

struct Splice : Node {
  static constexpr NodeKind kKind = NodeKind::Splice;
  NodePtr Sub;
  explicit Splice(NodePtr sub) : Node(kKind), Sub(std::move(sub)) {}
};

// The least and greatest number of code points a node can match; the maximum
// is meaningful only when bounded. Products saturate at INT64_MAX.
struct Width {
  std::int64_t min;
  std::int64_t max;
  bool bounded;
};
Width astWidth(const Node* node);

// A compact one-line rendering of a tree for tests and debugging, e.g.
// cat{lit{a} rep{0,-1 cap{1 lit{b}}}}.
std::string Dump(const Node* node);

}  // namespace vorn::regex
