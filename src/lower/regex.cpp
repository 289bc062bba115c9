// The regex family: regex literals where they are matched, `replace` with
// its template, and the Regex associated functions `escape` and `literal`.
// A Regex value is its pattern text, kept for the rest of the program once
// made (no owner counts it), so it is held, passed and compared as a plain
// pointer.
//
// A literal is no value of a built program: it is compiled where it is
// matched, and a literal anywhere else is refused by the older lowering
// (the acceptance pass's regexPlace), so this lowering meets one only as a
// pattern argument and declines every other place. A literal without
// splices is one site, compiled on first use; a spliced one is compiled at
// each evaluation from its parts: the literal's own texts, each Str splice
// escaped, each Regex splice's pattern. A pattern the engine rejects (the
// checker takes some) fails the program where the literal is evaluated,
// after its splices, as the interpreter fails.
//
// `match`, `~~` (an Option of a Match) and `replace_with` (a lambda as
// callback) are declined until their families are lowered here.
// Tested by tests/unit/lower_regex_test.cpp.
#include <string>

#include "codegen/cgen.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

bool hasNul(std::string_view t) { return t.find('\0') != std::string_view::npos; }

}  // namespace

// The literal's site, its splices lowered in order onto `parts`; -1 when
// declined. A Regex splice is held past the splices after it and `next`
// (the template), any of which may set the binding it names.
int Lowerer::regexSite(const ast::Node* pattern, const ast::Node* next, std::vector<Operand>& parts) {
  auto* lit = ast::dynCast<ast::RegexLiteral>(pattern);
  if (!lit) return decline(pattern, "a pattern that is no regex literal"), -1;
  if (hasNul(lit->Pattern)) return decline(lit, "a NUL byte in a regex literal"), -1;
  for (const ast::RegexPart* p : lit->Parts)
    if (hasNul(p->Text)) return decline(lit, "a NUL byte in a regex literal"), -1;
  RegexSite site;
  auto names = codegen::parseRegexLiteralEngine(lit);
  if (names) site.names = std::move(*names);
  else site.error = "invalid regex: " + names.error();
  if (site.names.empty()) site.names = {""};  // the whole match is always group 0
  if (lit->Parts.empty()) {
    site.pattern = lit->Pattern;
  } else {
    site.parts = static_cast<int>(lit->Parts.size());
    for (std::size_t i = 0; i < lit->Parts.size(); ++i) {
      const ast::RegexPart* p = lit->Parts[i];
      if (!p->Expr) {
        parts.push_back(strConst(p->Text));
        continue;
      }
      Operand v = expr(p->Expr);
      if (failed()) return -1;
      if (v.ty->kind == TyKind::Str) {
        v = made(compute(Op::RegexEscape, lit, v.ty, v));
      } else if (v.ty->kind == TyKind::Regex) {
        for (std::size_t k = i + 1; k < lit->Parts.size(); ++k)
          if (lit->Parts[k]->Expr) v = hold(v, lit, lit->Parts[k]->Expr);
        if (next) v = hold(v, lit, next);
      } else {
        return decline(p->Expr, "a regex splice of type " + v.ty->String()), -1;
      }
      parts.push_back(v);
    }
  }
  const int index = static_cast<int>(out_.regexes.size());
  const bool refused = !site.error.empty();
  out_.regexes.push_back(std::move(site));
  if (refused) emit(Op::RegexFail, lit).regex = index;
  return index;
}

// s.replace(/re/, template) and replace(s, /re/, template): the subject,
// the literal's splices and the template, read in that order.
Operand Lowerer::lowerReplace(const BuiltinCall& c) {
  if (c.args.size() != 3) return decline(c.call, "a call of replace of this form");
  Operand s = expr(c.args[0]);
  if (failed()) return {};
  if (s.ty->kind != TyKind::Str) return decline(c.args[0], "replace on " + s.ty->String());
  // Held past the splices and the template, any of which may set the
  // binding it names.
  if (auto* lit = ast::dynCast<ast::RegexLiteral>(c.args[1]))
    for (const ast::RegexPart* p : lit->Parts)
      if (p->Expr) s = hold(s, c.call, p->Expr);
  s = hold(s, c.call, c.args[2]);
  std::vector<Operand> parts;
  const int site = regexSite(c.args[1], c.args[2], parts);
  if (site < 0) return {};
  Operand t = expr(c.args[2]);
  if (failed()) return {};
  if (t.ty->kind != TyKind::Str) return decline(c.args[2], "a replace template of type " + t.ty->String());
  const Ty* str = prim(TyKind::Str);
  int d = newSlot(SlotKind::Temp, str);
  Inst& in = emit(Op::Replace, c.call, d, s, t);
  in.regex = site;
  in.args = std::move(parts);
  return made(slotOperand(d));
}

// Regex.escape(s): a new Str; Regex.literal(s): a Regex of that text.
// Regex.compile gives a Result, which no family here holds yet.
Operand Lowerer::regexAssoc(const ast::CallExpr* e, std::string_view name) {
  if (name != "escape" && name != "literal") return decline(e, "Regex." + std::string(name));
  if (e->Args.size() != 1 || !e->Named.empty())
    return decline(e, "a call of Regex." + std::string(name) + " of this form");
  Operand v = expr(e->Args[0]);
  if (failed()) return {};
  if (v.ty->kind != TyKind::Str) return decline(e->Args[0], "Regex." + std::string(name) + " of " + v.ty->String());
  if (name == "escape") return made(compute(Op::RegexEscape, e, v.ty, v));
  return compute(Op::RegexOf, e, prim(TyKind::Regex), v);
}

}  // namespace vorn::lower
