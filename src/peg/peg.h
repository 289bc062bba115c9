// Grammar production bodies: ParseBody turns the raw text of one production
// into an ordered choice of sequences of terms (quoted literals, production
// references, regex atoms, and implicit white space between the terms of a
// rule); Walk visits the result pre-order. Matching is the callers' work.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace vorn::peg
