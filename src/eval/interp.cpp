// Interpolating string literals. A double-quoted literal is cut once into
// pieces (decoded text runs, sigil names, parsed `{...}` expressions, and a
// failure that ends the literal where the scan met it); each evaluation then
// only looks names up and evaluates expressions, in order. The pieces live
// for the process, with the re-parsed expressions in an arena of their own,
// since a lambda made inside one can outlive the evaluation.
// Tested end to end by tests/programs/interp/ and tests/programs/eval/
// (string cases).
#include <deque>

#include "eval/eval.h"
#include "parser/parser.h"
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

Arena& interpArena() {
  static auto* arena = new Arena;
  return *arena;
}

bool identStart(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identCont(char32_t c) { return identStart(c) || (c >= '0' && c <= '9'); }

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> runes;
  runes.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const text::DecodedRune d = text::decodeRune(s, i);
    runes.push_back(d.rune);
    i += d.size;
  }
  return runes;
}

std::string encode(const std::vector<char32_t>& runes, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) text::appendRune(out, runes[i]);
  return out;
}

void addText(Pieces& ps, char32_t r) {
  if (ps.empty() || ps.back().kind != Piece::Kind::kText) ps.push_back(Piece{Piece::Kind::kText, "", 0, nullptr});
  text::appendRune(ps.back().text, r);
}

Piece parsePiece(const std::string& src) {
  ArenaScope scope(interpArena());
  parser::Parser p = parser::New(src);
  Expr* e = p.ParseExpr();
  if (p.HasErrors() || !e) {
    std::string why = p.HasErrors() ? p.Errors().front().String() : "empty expression";
    return Piece{Piece::Kind::kFail, "in interpolation " + text::quote(src) + ": " + why, 0, nullptr};
  }
  return Piece{Piece::Kind::kExpr, src, 0, e};
}

Pieces compile(std::string_view literal) {
  const std::vector<char32_t> rs = decode(literal);
  Pieces ps;
  for (std::size_t i = 0; i < rs.size();) {
    const char32_t c = rs[i];
    if (c == '$' || c == '%' || c == '@') {
      std::size_t j = i + 1;
      if (j < rs.size() && identStart(rs[j])) {
        while (j < rs.size() && identCont(rs[j])) ++j;
        std::string name = encode(rs, i, j);
        const Sym sym = intern(name);
        ps.push_back(Piece{Piece::Kind::kName, std::move(name), sym, nullptr});
        i = j;
        continue;
      }
      addText(ps, c);
      ++i;
    } else if (c == '\\') {
      if (i + 1 == rs.size()) {
        addText(ps, '\\');
        ++i;
        continue;
      }
      const char32_t n = rs[i + 1];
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
      i += 2;
    } else if (c == '{') {
      int depth = 0;
      std::size_t j = i;
      for (; j < rs.size(); ++j) {
        if (rs[j] == '{') ++depth;
        if (rs[j] == '}' && --depth == 0) break;
      }
      if (j == rs.size()) {
        ps.push_back(Piece{Piece::Kind::kFail, "unterminated { interpolation in string", 0, nullptr});
        return ps;
      }
      ps.push_back(parsePiece(encode(rs, i + 1, j)));
      if (ps.back().kind == Piece::Kind::kFail) return ps;
      i = j + 1;
    } else {
      addText(ps, c);
      ++i;
    }
  }
  return ps;
}

void appendDisplay(std::string& out, const Value& v) {
  if (v.is(Kind::Str)) {
    out += v.strRef();
  } else {
    v.appendString(out);
  }
}

}  // namespace

Value Evaluator::interpolate(const StringLiteral* e, Env* env) {
  auto& table = compiledLiterals();
  if ((e->evalCache & kInterpCacheTag) == 0) {
    table.push_back(compile(e->Value));
    e->evalCache = kInterpCacheTag | static_cast<std::uint32_t>(table.size() - 1);
  }
  const Pieces& ps = table[e->evalCache & ~kInterpCacheTag];
  std::string out;
  for (const Piece& p : ps) {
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
  if (!chargeBytes(out.size(), e)) return Value::stop();
  return Value::str(std::move(out));
}

}  // namespace vorn::eval
