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

bool refusedInterpolation(ctype k) { return k == kClass || k == kEnum || k == kFunc || k == kList || k == kMap; }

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

TextOr cgen::stringExpr(const ast::StringLiteral* lit) {
  if (lit->Raw) {
    std::string t = decodeRaw(lit->Value);
    return internStr(t);
  }
  std::size_t mark = strTempMark();
  std::string_view s = lit->Value;
  std::string run;
  std::vector<std::string> pieces;
  auto flush = [&] {
    if (run.empty()) return;
    pieces.push_back(internStr(run));
    run.clear();
  };
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '$' || c == '%' || c == '@') {
      SigilName sn = scanSigilName(s.substr(i));
      if (!sn.len) {
        run += c;
        ++i;
        continue;
      }
      std::string cname = resolveName(sn.name);
      auto it = vars.find(cname);
      if (it == vars.end()) return failAt(lit, "undefined binding " + sn.name + " in interpolation for codegen");
      if (refusedInterpolation(it->second) || it->second == kOptRes)
        return failAt(lit, "codegen cannot interpolate a " + std::string(name(it->second)) + " value");
      flush();
      auto alias = envAliases.find(cname);
      // Held like a braced piece, so the text of an Int or Float is released
      // after the literal is built instead of leaking on every evaluation.
      pieces.push_back(toStrBorrow(alias != envAliases.end() ? alias->second : cname, it->second));
      i += sn.len;
      continue;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      switch (n) {
        case '"': case '$': case '%': case '@': case '\\': case '{': run += n; break;
        case 'n': run += '\n'; break;
        case 't': run += '\t'; break;
        default: {
          int len = std::max(1, text::decodeRune(s, i + 1).size);
          run += '\\';
          run.append(s.substr(i + 1, len));
          i += 1 + len;
          continue;
        }
      }
      i += 2;
      continue;
    }
    if (c == '{') {
      auto be = scanBraceExpr(s.substr(i));
      if (!be) return failAt(lit, be.error());
      parser::Parser p = parser::New(be->inner);
      ast::Expr* parsed = p.ParseExpr();
      if (p.HasErrors() || !parsed) {
        std::string err = p.HasErrors() ? p.Errors()[0].String() : "syntax error";
        return failAt(lit, "in interpolation " + text::quote(be->inner) + ": " + err);
      }
      ValOr v = borrowedExpr(parsed);
      if (!v) return fail(v.error());
      // A carrier is a struct, which vorn_int_str does not take.
      if (refusedInterpolation(v->kind) || v->kind == kOptRes)
        return failAt(lit, "codegen cannot interpolate a " + std::string(name(v->kind)) + " value");
      flush();
      pieces.push_back(toStrBorrow(v->text, v->kind));
      i += be->next;
      continue;
    }
    run += c;
    ++i;
  }
  flush();
  if (pieces.empty()) return std::string("VORN_EMPTY_STR");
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
