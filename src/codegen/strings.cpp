// String literals. A raw literal is interned as an immortal static; an
// interpolating literal is cut into pieces (interned literal runs, sigil
// variables, braced expressions parsed again with the front end's parser)
// joined by a left fold of vorn_concat, each intermediate released once the
// next one holds its text.
#include "codegen/cgen.h"
#include "parser/parser.h"
#include "text/format.h"
#include "text/utf8.h"

namespace vorn::codegen {

namespace {

bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identCont(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

std::string decodeRaw(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else {
      out += v[i];
    }
  }
  return out;
}

// A Match and a Bush are written with their quoted text by the interpreter,
// which the runtime does not reproduce: refused rather than written short.
bool refusedInterpolation(ctype k) {
  return k == kClass || k == kEnum || k == kFunc || k == kList || k == kMap || k == kMatch || k == kBush;
}

}  // namespace

SigilName scanSigilName(std::string_view s) {
  if (s.size() < 2 || !identStart(s[1])) return {};
  std::size_t n = 2;
  while (n < s.size() && identCont(s[n])) ++n;
  return {std::string(s.substr(0, n)), n};
}

std::expected<BraceExpr, std::string> scanBraceExpr(std::string_view s) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{') {
      ++depth;
    } else if (s[i] == '}') {
      if (--depth == 0) return BraceExpr{std::string(s.substr(1, i - 1)), i + 1};
    }
  }
  return std::unexpected("unterminated { interpolation in string");
}

namespace {

// The pieces of an interpolating literal as they are cut: the literal run
// collected so far and the C texts of the finished pieces.
struct Pieces {
  cgen& g;
  std::string run;
  std::vector<std::string> texts;
  void flush() {
    if (run.empty()) return;
    texts.push_back(g.internStr(run));
    run.clear();
  }
  void add(std::string text) {
    flush();
    texts.push_back(std::move(text));
  }
};

// One backslash pair at s[i]: its decoded text goes to the run; gives the
// number of bytes consumed.
std::size_t escapePair(std::string_view s, std::size_t i, std::string& run) {
  char n = s[i + 1];
  switch (n) {
    case '"': case '$': case '%': case '@': case '\\': case '{': run += n; return 2;
    case 'n': run += '\n'; return 2;
    case 't': run += '\t'; return 2;
    default: {
      std::size_t len = static_cast<std::size_t>(std::max(1, text::decodeRune(s, i + 1).size));
      run += '\\';
      run.append(s.substr(i + 1, len));
      return 1 + len;
    }
  }
}

std::unexpected<std::string> cannotInterpolate(const ast::Node* lit, ctype k) {
  return failAt(lit, "codegen cannot interpolate a " + std::string(name(k)) + " value");
}

}  // namespace

// A sigil variable: its Str form, held like a braced piece so that the text
// of an Int or Float is released after the literal is built.
TextOr cgen::sigilPiece(const ast::StringLiteral* lit, const std::string& source) {
  std::string cname = resolveName(source);
  auto it = vars.find(cname);
  if (it == vars.end() && lists.contains(cname))
    return failAt(lit, "list interpolation of " + source + " is not supported by codegen yet");
  if (it == vars.end() && maps.contains(cname))
    return failAt(lit, "map interpolation of " + source + " is not supported by codegen yet");
  if (it == vars.end()) return failAt(lit, "undefined binding " + source + " in interpolation for codegen");
  if (it->second == kOptRes) {
    if (auto t = carrierStrBorrow(cname)) return *t;
    return cannotInterpolate(lit, kOptRes);
  }
  if (refusedInterpolation(it->second)) return cannotInterpolate(lit, it->second);
  auto alias = envAliases.find(cname);
  return toStrBorrow(alias != envAliases.end() ? alias->second : cname, it->second);
}

// A braced expression, parsed again and lowered; a fresh Str is held.
TextOr cgen::bracePiece(const ast::StringLiteral* lit, const std::string& inner) {
  parser::Parser p = parser::New(inner);
  ast::Expr* parsed = p.ParseExpr();
  if (p.HasErrors() || !parsed) {
    std::string err = p.HasErrors() ? p.Errors()[0].String() : "syntax error";
    return failAt(lit, "in interpolation " + text::quote(inner) + ": " + err);
  }
  anchorPiece(parsed, lit);
  ValOr v = borrowedExpr(parsed);
  if (!v) return fail(v.error());
  if (v->kind == kOptRes) {
    if (auto t = carrierStrBorrow(v->text)) return *t;
    return cannotInterpolate(lit, kOptRes);
  }
  if (refusedInterpolation(v->kind)) return cannotInterpolate(lit, v->kind);
  return toStrBorrow(v->text, v->kind);
}

// The text of an Option or Result with an Int, Bool, Str, Float or Unit
// payload, as the interpreter writes it: "Some(3)", "None", "Ok(x)",
// "Err(e)", a Str payload as it is. A fresh string held by the statement;
// nothing for a carrier of any other payload.
std::optional<std::string> cgen::carrierStrBorrow(const std::string& x) {
  auto it = carriers.find(x);
  if (it == carriers.end()) return std::nullopt;
  const carrierInfo c = it->second;
  bool option = c.kind == "Option";
  auto plain = [](ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat || k == kUnit; };
  if (!plain(c.ok) || (!option && !plain(c.err))) return std::nullopt;
  std::string t = newTempName();
  decls += "\tconst char* " + t + " = VORN_EMPTY_STR;\n";
  auto wrap = [&](const std::string& label, const std::string& field, ctype k) {
    std::string p = toStr(x + "." + field, k);
    bool fresh = k == kInt || k == kFloat;
    if (fresh) p = materializeStrTemp(p);
    std::string open = materializeStrTemp("vorn_concat(" + internStr(label + "(") + ", " + p + ")");
    line(t + " = vorn_concat(" + open + ", " + internStr(")") + ");");
    line("vorn_release(" + open + ");");
    if (fresh) line("vorn_release(" + p + ");");
  };
  line("if (" + x + ".tag == " + (option ? "1LL" : "0LL") + ") {");
  indentIn();
  if (option) wrap("Some", "val", c.ok);
  else wrap("Ok", "ok", c.ok);
  indentOut();
  line("} else {");
  indentIn();
  if (option) line(t + " = (const char*)vorn_retain(" + internStr("None") + ");");
  else wrap("Err", "err", c.err);
  indentOut();
  line("}");
  strTemps.push_back(t);
  return t;
}

TextOr cgen::stringExpr(const ast::StringLiteral* lit) {
  if (lit->Raw) return internStr(decodeRaw(lit->Value));
  std::size_t mark = strTempMark();
  std::string_view s = lit->Value;
  Pieces pieces{*this, {}, {}};
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '$' || c == '%' || c == '@') {
      if (SigilName sn = scanSigilName(s.substr(i)); sn.len) {
        pieces.flush();  // the run is interned before the variable's text
        TextOr piece = sigilPiece(lit, sn.name);
        if (!piece) return piece;
        pieces.add(std::move(*piece));
        i += sn.len;
        continue;
      }
    } else if (c == '\\' && i + 1 < s.size()) {
      i += escapePair(s, i, pieces.run);
      continue;
    } else if (c == '{') {
      auto be = scanBraceExpr(s.substr(i));
      if (!be) return failAt(lit, be.error());
      TextOr piece = bracePiece(lit, be->inner);
      if (!piece) return piece;
      pieces.add(std::move(*piece));
      i += be->next;
      continue;
    }
    pieces.run += c;
    ++i;
  }
  pieces.flush();
  // Consumers take a literal that strLiteralYieldsAlias calls an alias as
  // borrowed; when lowering made its one piece fresh all the same (an Int
  // call such as {@xs.count()} converted to text), the piece stays among the
  // statement's string temporaries, which release it after use.
  if (pieces.texts.size() == 1 && strLiteralYieldsAlias(lit)) return pieces.texts[0];
  return joinPieces(pieces.texts, mark);
}

// No piece: the empty string; one piece: itself, taken from the string
// temporaries when it is one; more: a left fold of vorn_concat, each
// intermediate released once the next one holds its text.
std::string cgen::joinPieces(const std::vector<std::string>& pieces, std::size_t mark) {
  if (pieces.empty()) return "VORN_EMPTY_STR";
  if (pieces.size() == 1) {
    transferStrTemp(pieces[0], mark);
    return pieces[0];
  }
  std::string acc = pieces[0];
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    std::string t = materializeStrTemp("vorn_concat(" + acc + ", " + pieces[k] + ")");
    if (k >= 2) line("vorn_release(" + acc + ");");
    acc = t;
  }
  releaseStrTempsFrom(mark);
  return acc;
}

}  // namespace vorn::codegen
