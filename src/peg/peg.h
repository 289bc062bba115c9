// Grammar production bodies: ParseBody turns the raw text of one production
// into an ordered choice of sequences of terms (quoted literals, production
// references, regex atoms, and implicit white space between the terms of a
// rule); Walk visits the result pre-order; Check parses and validates the
// bodies of one grammar at once, for both the interpreter and the back end.
// Matching is the callers' work.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn::regex {
class Regexp;
}

namespace vorn::peg {

enum class ExprKind : unsigned char { Choice, Seq, Lit, Regex, Ref, Whitespace };

// Nodes are distinct objects: callers key tables by the address of a Regex.
struct Expr {
  ExprKind kind;
  explicit Expr(ExprKind k) : kind(k) {}
  virtual ~Expr() = default;
};
using ExprPtr = std::shared_ptr<const Expr>;

struct Choice : Expr {
  std::vector<ExprPtr> Alts;  // each a Seq, in source order
  explicit Choice(std::vector<ExprPtr> alts) : Expr(ExprKind::Choice), Alts(std::move(alts)) {}
};
struct Seq : Expr {
  std::vector<ExprPtr> Terms;
  explicit Seq(std::vector<ExprPtr> terms) : Expr(ExprKind::Seq), Terms(std::move(terms)) {}
};
struct Lit : Expr {
  std::string Text;  // escapes resolved
  explicit Lit(std::string text) : Expr(ExprKind::Lit), Text(std::move(text)) {}
};
struct Regex : Expr {
  std::string Pattern;  // as written, backslashes kept
  explicit Regex(std::string pattern) : Expr(ExprKind::Regex), Pattern(std::move(pattern)) {}
};
struct Ref : Expr {
  std::string Name;
  explicit Ref(std::string name) : Expr(ExprKind::Ref), Name(std::move(name)) {}
};
struct Whitespace : Expr {
  Whitespace() : Expr(ExprKind::Whitespace) {}
};

// "*peg.Choice", "*peg.Seq", ... for messages that print a kind.
std::string_view TypeName(ExprKind kind);

// A Seq for a body of one alternative, else a Choice of one Seq per
// alternative; with rule set, a Whitespace between neighbouring terms. The
// error is the bare message ("unterminated quoted literal", ...).
std::expected<ExprPtr, std::string> ParseBody(std::string_view body, bool rule);

// fn(expr), then the Terms of a Seq or the Alts of a Choice, depth-first.
// fn also sees a null expression, after which the walk ends.
void Walk(const Expr* expr, const std::function<void(const Expr*)>& fn);

// One production as written.
struct ProdText {
  std::string_view Kind;  // "rule" makes blanks between terms match white space
  std::string_view Name;
  std::string_view Body;
};

// What Check found wrong first, in the order it looks: a body that does not
// parse, then no TOP production, then an unknown reference or a regex atom
// that does not compile.
enum class Fault : unsigned char { None, Body, NoTop, Term };

// A grammar's bodies parsed and checked once. Where a name is repeated the
// later body is the production's: only that one is checked for references
// and atoms (callers that refuse repeated names do so before NoTop).
struct Checked {
  std::vector<ExprPtr> Bodies;  // per production in source order, up to the first that does not parse
  // Every regex atom of the checked bodies compiled as "(?s:atom)", so that
  // "." also matches a line feed; keyed by the atom's text, up to the first
  // that does not compile.
  std::unordered_map<std::string, std::unique_ptr<const regex::Regexp>> Atoms;
  Fault What = Fault::None;
  std::size_t Bad = 0;  // Body, Term: the index of the production at fault
  std::string Why;      // the bare message ("unknown production reference <x>", ...)

  Checked();
  ~Checked();
  Checked(Checked&&) noexcept;
  Checked& operator=(Checked&&) noexcept;
};

Checked Check(std::span<const ProdText> prods);

// The pattern a regex atom is compiled and matched as.
std::string AtomPattern(std::string_view atom);

}  // namespace vorn::peg
