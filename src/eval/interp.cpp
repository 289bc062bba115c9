// Interpolating string literals. A double-quoted literal is cut once into
// pieces (decoded text runs, and the sigil names and `{...}` expressions the
// parser already made nodes of, and a failure that ends the literal where
// the scan met it); each evaluation then only looks names up and evaluates
// expressions, in order. The cut pieces live for the process; their
// expressions are the tree's own nodes.
// Tested end to end by tests/programs/interp/ and tests/programs/eval/
// (string cases), and by tests/unit/eval_core_test.cpp.
#include <algorithm>
#include <deque>

#include "eval/eval.h"
#include "text/format.h"
#include "text/utf8.h"

namespace vorn::eval {

using namespace ast;

namespace {

struct Piece {
  enum class Kind : std::uint8_t { kText, kName, kExpr, kFail } kind;
  std::string text;  // kText: the decoded text; kName: the name; kFail: the message
  Sym sym = 0;
  Expr* expr = nullptr;
};

using Pieces = std::vector<Piece>;

std::deque<Pieces>& compiledLiterals() {
  static auto* table = new std::deque<Pieces>;
  return *table;
}

void addText(Pieces& ps, char32_t r) {
  if (ps.empty() || ps.back().kind != Piece::Kind::kText) ps.push_back(Piece{Piece::Kind::kText, "", 0, nullptr});
  text::appendRune(ps.back().text, r);
}

// A piece as the parser left it in the literal.
Piece storedPiece(const InterpPiece& p) {
  if (!p.Braced) return Piece{Piece::Kind::kName, p.Text, intern(p.Text), nullptr};
  if (!p.Expr) {
    const std::string why = p.Error.empty() ? "empty expression" : p.Error;
    return Piece{Piece::Kind::kFail, "in interpolation " + text::quote(p.Text) + ": " + why, 0, nullptr};
  }
  return Piece{Piece::Kind::kExpr, p.Text, 0, p.Expr};
}

// The literal text of s[from, to), its escapes decoded. Every sigil and
// brace in it is literal text: the parser took out the pieces.
void addRun(Pieces& ps, std::string_view s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to;) {
    const text::DecodedRune d = text::decodeRune(s, i);
    if (d.rune != '\\' || i + 1 == s.size()) {
      addText(ps, d.rune);
      i += static_cast<std::size_t>(std::max(1, d.size));
      continue;
    }
    const text::DecodedRune nd = text::decodeRune(s, i + 1);
    const char32_t n = nd.rune;
    switch (n) {
      case '"':
      case '$':
      case '%':
      case '@':
      case '\\':
      case '{': addText(ps, n); break;
      case 'n': addText(ps, '\n'); break;
      case 't': addText(ps, '\t'); break;
      default: addText(ps, '\\'); addText(ps, n);
    }
    i += 1 + static_cast<std::size_t>(std::max(1, nd.size));
  }
}

// The literal's text runs and the parser's pieces in order (a byte that is
// not UTF-8 reads as U+FFFD), up to the first piece that cannot be built.
Pieces compile(const StringLiteral* lit) {
  const std::string_view s = lit->Value;
  Pieces ps;
  std::size_t at = 0;
  for (const InterpPiece* p : lit->Pieces) {
    addRun(ps, s, at, p->Begin);
    ps.push_back(storedPiece(*p));
    if (ps.back().kind == Piece::Kind::kFail) return ps;
    at = p->End;
  }
  addRun(ps, s, at, std::min(lit->Unclosed, s.size()));
  if (lit->Unclosed != std::string::npos)
    ps.push_back(Piece{Piece::Kind::kFail, "unterminated { interpolation in string", 0, nullptr});
  return ps;
}

void appendDisplay(std::string& out, const Value& v) {
  if (v.is(Kind::Str)) {
    out += v.strRef();
  } else {
    v.appendString(out);
  }
}

const Pieces& piecesOf(const StringLiteral* e) {
  auto& table = compiledLiterals();
  constexpr std::uint32_t tag = Evaluator::kInterpCacheTag;
  if ((e->evalCache & tag) == 0) {
    table.push_back(compile(e));
    e->evalCache = tag | static_cast<std::uint32_t>(table.size() - 1);
  }
  return table[e->evalCache & ~tag];
}

}  // namespace

Sym Evaluator::leadingName(const StringLiteral* e) {
  if (e->Raw || (e->evalCache != 0 && (e->evalCache & kInterpCacheTag) == 0)) return 0;  // a constant text
  const Pieces& ps = piecesOf(e);
  return !ps.empty() && ps[0].kind == Piece::Kind::kName ? ps[0].sym : Sym{0};
}

Value Evaluator::interpolateFrom(const StringLiteral* e, Env* env, std::size_t from, std::string& out) {
  const Pieces& ps = piecesOf(e);
  for (std::size_t i = from; i < ps.size(); ++i) {
    const Piece& p = ps[i];
    switch (p.kind) {
      case Piece::Kind::kText: out += p.text; break;
      case Piece::Kind::kName: {
        const Value* v = env->Get(p.sym);
        if (!v) return errAt(e, "undefined binding " + p.text + " in interpolation");
        appendDisplay(out, *v);
        break;
      }
      case Piece::Kind::kExpr: {
        Value v = evalExpr(p.expr, env);
        if (v.stopped()) return v;
        appendDisplay(out, v);
        break;
      }
      case Piece::Kind::kFail: return errAt(e, p.text);
    }
  }
  return Value();
}

Value Evaluator::interpolate(const StringLiteral* e, Env* env) {
  std::string out;
  if (Value done = interpolateFrom(e, env, 0, out); done.stopped()) return done;
  if (!chargeBytes(out.size(), e)) return Value::stop();
  return Value::str(std::move(out));
}

}  // namespace vorn::eval
