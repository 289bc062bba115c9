// The text built-ins and capture access: `parse_int`, `trim`, `upper` and
// `lower` in both call forms, and `x<name>` on a Match or Bush. The work is
// the runtime's (vorn_parse_int, vorn_trim, vorn_case, vorn_match_cap); the
// lowering holds a fresh argument only while the call reads it. The
// dispatchers here also route the regex calls of regexcalls.cpp.
// Tested by tests/programs/native/textcalls.vorn and codegen_gen_test.cpp.
#include "codegen/cgen.h"
#include "text/format.h"
#include "typecheck/info.h"

namespace vorn::codegen {

namespace {

std::string count(std::size_t n) { return std::to_string(n); }

bool strUnary(std::string_view n) {
  return isBuiltin(n, Builtin::Trim) || isBuiltin(n, Builtin::Upper) || isBuiltin(n, Builtin::Lower);
}

}  // namespace

// The method forms s.trim(), s.parse_int(), s.replace(re, t), ... and the
// associated functions Regex.escape/literal/compile; none for other methods.
std::optional<Val> cgen::textMethodCall(const ast::CallExpr* c, const ast::FieldExpr* f) {
  if (auto* p = ast::dynCast<ast::PascalExpr>(f->Object); p && p->Name == "Regex") return regexAssocCall(f->Name, c);
  if (strUnary(f->Name)) return strUnaryCall(f->Name, c, f->Object, c->Args.size());
  if (isBuiltin(f->Name, Builtin::ParseInt)) {
    if (!c->Args.empty()) refuse(c, Rule::checked, "parse_int expects 1 argument, got " + count(c->Args.size() + 1));
    return parseIntCall(c, f->Object);
  }
  if (isBuiltin(f->Name, Builtin::Replace)) return replaceCall(c, f->Object);
  if (isBuiltin(f->Name, Builtin::ReplaceWith)) return replaceWithCall(c, f->Object);
  return std::nullopt;
}

// The free forms trim(s), parse_int(s), replace(s, re, t), ...; none for
// other names.
std::optional<Val> cgen::textFreeCall(const ast::CallExpr* c, const std::string& name) {
  const bool unary = strUnary(name) || isBuiltin(name, Builtin::ParseInt);
  if (!unary && !isBuiltin(name, Builtin::Replace) && !isBuiltin(name, Builtin::ReplaceWith)) return std::nullopt;
  if (unary && c->Args.size() != 1)
    refuse(c, Rule::checked, name + " expects 1 argument, got " + count(c->Args.size()));
  if (isBuiltin(name, Builtin::ParseInt)) return parseIntCall(c, c->Args[0]);
  if (unary) return strUnaryCall(name, c, c->Args[0], 0);
  if (c->Args.empty()) refuse(c, Rule::checked, name + " expects 2 or 3 arguments, got 0");
  return isBuiltin(name, Builtin::Replace) ? replaceCall(c, c->Args[0]) : replaceWithCall(c, c->Args[0]);
}

std::optional<std::string> cgen::bushOfText(const ast::Node* e) {
  auto* f = ast::dynCast<ast::FieldExpr>(e);
  if (!f || f->Name != "text") return std::nullopt;
  // A binding's kind is the back end's own; other objects have the checker's type.
  bool bush = false;
  if (auto* id = ast::dynCast<ast::IdentExpr>(f->Object); id && kindOf(resolveName(id->Name)))
    bush = *kindOf(resolveName(id->Name)) == kBush;
  else
    bush = typecheck::as<typecheck::BushType>(freshExprType(f->Object)) != nullptr;
  if (!bush) return std::nullopt;
  Val o = expr(f->Object);
  if (o.kind != kBush) refuse(e, Rule::internal, "codegen lost track of the parse tree of this value");
  std::string t = newTempName();
  decls += "\tvorn_bush_t* " + t + " = NULL;\n";
  line(t + " = " + o.text + ";");
  return t;
}

// Ok(Int) or Err("invalid integer: " + the whole input), the input trimmed
// of White_Space first; the error text is new and held by the carrier. A
// node's text is read where it lies in the parsed text.
Val cgen::parseIntCall(const ast::CallExpr* c, const ast::Node* s) {
  std::size_t mark = strTempMark();
  // The call is `head` with the result's Int slot as its last argument.
  auto result = [&](const std::string& head) {
    std::string a = newTempName();
    declareStruct(decls, "vorn_res_int_str", a);
    std::string b = newTempName();
    decls += "\tconst char* " + b + " = NULL;\n";
    line(b + " = " + head + "&" + a + ".ok);");
    line("if (" + b + " == NULL) { " + a + ".tag = 0; } else { " + a + ".tag = 1; " + a + ".err = " + b + "; }");
    releaseStrTempsFrom(mark);
    holdCarrierStr(b);
    local(a).carrier = carrierInfo{"Result", kInt, kStr, "vorn_res_int_str", {}};
    return Val{a, kOptRes};
  };
  if (auto node = bushOfText(s))
    return result("vorn_parse_int_span(" + *node + "->at, " + *node + "->len, ");
  // unwrap(m<name>) or m<name>.unwrap() of a Match binding whose groups are
  // known never fails, and the group is read where it lies in the subject.
  const ast::Node* inner = nullptr;
  if (auto* call = ast::dynCast<ast::CallExpr>(s); call && call->Named.empty()) {
    if (auto* id = ast::dynCast<ast::IdentExpr>(call->Callee);
        id && isBuiltin(id->Name, Builtin::Unwrap) && call->Args.size() == 1)
      inner = call->Args[0];
    else if (auto* f = ast::dynCast<ast::FieldExpr>(call->Callee);
             f && isBuiltin(f->Name, Builtin::Unwrap) && call->Args.empty())
      inner = f->Object;
  }
  if (auto* cap = ast::dynCast<ast::CaptureExpr>(inner)) {
    auto* id = ast::dynCast<ast::IdentExpr>(cap->Object);
    if (id && kindOf(resolveName(id->Name)) && *kindOf(resolveName(id->Name)) == kMatch) {
      Val m = expr(cap->Object);
      if (auto* names = matchGroupsOf(m.text)) {
        for (std::size_t i = 1; i < names->size(); ++i)
          if ((*names)[i] == cap->Name) return result("vorn_match_parse_int(" + m.text + ", " + count(i - 1) + ", ");
      }
    }
  }
  Val v = borrowedExpr(s);
  if (v.kind != kStr) {
    refuseOpenType(s);
    refuse(c, Rule::genericBuiltin, "parse_int requires a Str argument, got " + std::string(name(v.kind)));
  }
  return result("vorn_parse_int(" + v.text + ", ");
}

// trim, upper and lower: a new Str the caller owns.
Val cgen::strUnaryCall(const std::string& method, const ast::CallExpr* c, const ast::Node* recv, std::size_t nargs) {
  if (nargs != 0) refuse(c, Rule::checked, method + " expects no arguments, got " + count(nargs));
  std::size_t mark = strTempMark();
  Val v = borrowedExpr(recv);
  if (v.kind != kStr) {
    refuseOpenType(recv);
    refuse(c, Rule::genericBuiltin, method + " requires a Str receiver, got " + std::string(name(v.kind)));
  }
  std::string t = newTempName();
  decls += cDecl(kStr, t);
  line(t + " = vorn_" + method + "(" + v.text + ");");
  releaseStrTempsFrom(mark);
  return Val{t, kStr};
}

// x<name>: Some of the capture's text (a Match) or first node (a Bush), None
// when the name is missing. A named Match group that did not take part gives
// Some of the empty text, as the interpreter gives it. The payload is
// borrowed from the Match or Bush.
Val cgen::captureExpr(const ast::CaptureExpr* e) {
  Val obj = expr(e->Object);
  const std::string& x = obj.text;
  std::string o;
  if (obj.kind == kBush) {
    std::string p = newTempName();
    decls += "\tvorn_bush_t* " + p + " = NULL;\n";
    line(p + " = vorn_bush_cap(" + x + ", " + cQuote(e->Name) + ");");
    o = newTempName();
    declareStruct(decls, "vorn_opt_bush", o);
    line(o + ".tag = 0; " + o + ".val = NULL;");
    line("if (" + p + " != NULL) { " + o + ".tag = 1; " + o + ".val = " + p + "; }");
    local(o).carrier = carrierInfo{"Option", kBush, kUnit, "vorn_opt_bush", {}};
    return Val{o, kOptRes};
  }
  if (obj.kind != kMatch)
    refuse(e, Rule::checked, "capture accessor requires Match or Bush, got " + std::string(name(obj.kind)));
  if (auto* it = matchGroupsOf(x)) {
    const std::vector<std::string>& names = *it;
    std::size_t i = 1;
    while (i < names.size() && names[i] != e->Name) ++i;
    if (i >= names.size()) refuse(e, Rule::missingCapture, "Match has no capture named " + text::quote(e->Name));
    o = newTempName();
    declareStruct(decls, "vorn_opt_str", o);
    line(o + ".tag = 1; " + o + ".val = vorn_match_group_text(" + x + ", " + count(i - 1) + ");");
  } else {
    std::string p = newTempName();
    decls += "\tconst char* " + p + " = NULL;\n";
    line(p + " = vorn_match_cap(" + x + ", " + cQuote(e->Name) + ");");
    o = newTempName();
    declareStruct(decls, "vorn_opt_str", o);
    line(o + ".tag = 0; " + o + ".val = VORN_EMPTY_STR;");
    line("if (" + p + " != NULL) { " + o + ".tag = 1; " + o + ".val = " + p + "; }");
  }
  local(o).carrier = carrierInfo{"Option", kStr, kUnit, "vorn_opt_str", {}};
  return Val{o, kOptRes};
}

}  // namespace vorn::codegen
