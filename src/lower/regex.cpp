// The regex family: regex literals where they are matched, `replace` with
// its template, and the Regex associated functions `escape` and `literal`.
// A Regex value is its pattern text, kept for the rest of the program once
// made (no owner counts it), so it is held, passed and compared as a plain
// pointer.
//
// A literal is no value of a built program: it is compiled where it is
// matched, and a literal anywhere else is refused (the acceptance pass's
// regexPlace), so the lowering meets one only as a pattern argument and
// declines every other place. A literal without
// splices is one site, compiled on first use; a spliced one is compiled at
// each evaluation from its parts: the literal's own texts, each Str splice
// escaped, each Regex splice's pattern. A pattern the engine rejects (the
// checker takes some) fails the program where the literal is evaluated,
// after its splices, as the interpreter fails.
//
// `~~` (and the prelude's `match`, which no call can name) gives an Option
// of a Match: a counted record of the whole match and its groups, which
// `.text`, `m[i]` and `m<name>` read out as fresh texts. Reading a name the
// literal that made a Match does not bear is refused (missingCapture), so a
// capture is declined when any literal the Match may come from lacks it.
// `replace_with` takes a lambda written in place: its body runs once per
// accepted match inside the find loop, its parameter the pass's Match; a
// name bound to a callback (a closure of a Match giving a Str) is called
// there instead.
// `Regex.compile` gives a Result of a Regex or the engine's message.
// parse_int of a named group whose literal is known parses it where it lies.
// Tested by tests/unit/lower_regex_test.cpp and lower_fused_test.cpp.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "codegen/regexparse.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

bool hasNul(std::string_view t) { return t.find('\0') != std::string_view::npos; }

// Follows the Match in `slot` back through every binding and match arm
// that may have set it, to the literals that matched, handing `site` the
// group names of each (false from it stops the walk). A Match a call, an
// unwrap or a parameter gives has its names read at run time: such a
// writer, or none, stops the walk when `strict`. False when stopped.
template <class F>
bool eachSource(const Function& f, const std::vector<RegexSite>& regexes, int slot, bool strict, F site) {
  std::vector<int> todo{slot};
  std::unordered_set<int> seen;
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    if (!seen.insert(s).second) continue;
    bool written = false;
    for (const Inst& in : f.code) {
      if (in.dst != s) continue;
      written = true;
      const bool follows =
          in.a.kind == Operand::Kind::Slot && (in.a.ty->kind == TyKind::Match || RegexCarrier(in.a.ty));
      if (in.op == Op::MatchRegex || in.op == Op::ReplaceWithNext) {
        if (!site(regexes[static_cast<std::size_t>(in.regex)].names)) return false;
      } else if ((in.op == Op::Bind || in.op == Op::Move || in.op == Op::Payload) && follows) {
        todo.push_back(in.a.slot);
      } else if (strict) {
        return false;
      }
    }
    if (strict && !written) return false;
  }
  return true;
}

}  // namespace

// The literal's site, its splices lowered in order onto `parts`; -1 when
// declined. A Regex splice is held past the splices after it and `next`
// (the template), any of which may set the binding it names.
int Lowerer::regexSite(const ast::Node* pattern, const ast::Node* next, std::vector<Operand>& parts) {
  auto* lit = ast::dynCast<ast::RegexLiteral>(pattern);
  if (!lit) return decline(pattern, "a pattern that is no regex literal"), -1;
  if (hasNul(lit->Pattern) || std::ranges::any_of(lit->Parts, [](const ast::RegexPart* p) { return hasNul(p->Text); }))
    return decline(lit, "a NUL byte in a regex literal"), -1;
  RegexSite site;
  auto names = codegen::parseRegexLiteralEngine(lit);
  if (names) site.names = std::move(*names);
  else site.error = "invalid regex: " + names.error();
  if (site.names.empty()) site.names = {""};  // the whole match is always group 0
  if (lit->Parts.empty()) {
    site.pattern = lit->Pattern;
  } else {
    site.parts = static_cast<int>(lit->Parts.size());
    // A spliced regex is held across the splices after it and `next`; what
    // each of them changes is found once, so the holds cost linear time.
    PartExprs splices = partExprs(lit->Parts);
    if (next) splices.exprs.push_back(next);
    const Later later = laterOf(splices.exprs);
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
        v = holdAcross(v, lit, later, splices.after[i]);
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
  if (c.args.size() != 3) return declineForm(c);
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

// Regex.escape(s): a new Str; Regex.literal(s): a Regex of that text;
// Regex.compile(s): Ok of a Regex of s, or Err of the engine's message.
Operand Lowerer::regexAssoc(const ast::CallExpr* e, std::string_view name) {
  if (name != "escape" && name != "literal" && name != "compile") return decline(e, "Regex." + std::string(name));
  const Ty* ty = tyOf(e);
  if (failed()) return {};
  if (name == "compile" && !(ty->kind == TyKind::Result && RegexCarrier(ty)))
    return decline(e, "Regex.compile giving " + ty->String());
  if (e->Args.size() != 1 || !e->Named.empty())
    return decline(e, "a call of Regex." + std::string(name) + " of this form");
  Operand v = expr(e->Args[0]);
  if (failed()) return {};
  if (v.ty->kind != TyKind::Str) return decline(e->Args[0], "Regex." + std::string(name) + " of " + v.ty->String());
  if (name == "escape") return made(compute(Op::RegexEscape, e, v.ty, v));
  if (name == "compile") return made(compute(Op::RegexCompile, e, ty, v));
  return compute(Op::RegexOf, e, prim(TyKind::Regex), v);
}

bool RegexCarrier(const Ty* t) {
  if (!t) return false;
  if (t->kind == TyKind::Option) return t->args[0]->kind == TyKind::Match;
  if (t->kind == TyKind::Result) return t->args[0]->kind == TyKind::Regex && t->args[1]->kind == TyKind::Str;
  return false;
}

// s ~~ /re/: the subject, then the literal's splices, each of which may set
// the binding the subject was read from. MatchTest only tests: the built
// program searches without making the Match.
Operand Lowerer::matchOp(const ast::Node* at, const ast::Node* subject, const ast::Node* pattern, Op op) {
  const Ty* ty = tyOf(at);
  if (failed()) return {};
  if (ty->kind != TyKind::Option || !RegexCarrier(ty)) return decline(at, "a match giving " + ty->String());
  Operand s = expr(subject);
  if (failed()) return {};
  if (s.ty->kind != TyKind::Str) return decline(subject, "a match on " + s.ty->String());
  if (auto* lit = ast::dynCast<ast::RegexLiteral>(pattern))
    for (const ast::RegexPart* p : lit->Parts)
      if (p->Expr) s = hold(s, at, p->Expr);
  std::vector<Operand> parts;
  const int site = regexSite(pattern, nullptr, parts);
  if (site < 0) return {};
  const int d = newSlot(SlotKind::Temp, op == Op::MatchTest ? prim(TyKind::Bool) : ty);
  Inst& in = emit(op, at, d, s);
  in.regex = site;
  in.args = std::move(parts);
  return made(slotOperand(d));
}

Operand Lowerer::matchTest(const ast::BinaryExpr* e, bool none) {
  Operand found = matchOp(e, e->Left, e->Right, Op::MatchTest);
  return none && !failed() ? compute(Op::Not, e, prim(TyKind::Bool), found) : found;
}

Operand Lowerer::lowerMatch(const BuiltinCall& c) {
  if (c.args.size() != 2) return declineForm(c);
  return matchOp(c.call, c.args[0], c.args[1]);
}

bool Lowerer::matchTyped(const ast::Node* e) {
  auto t = tys_.FromChecked(typeRecord(e), fs_->subst);
  return t && (*t)->kind == TyKind::Match;
}

Operand Lowerer::matchText(const ast::FieldExpr* e) {
  if (e->Name != "text") return decline(e, "the field " + e->Name + " of a Match");
  Operand m = expr(e->Object);
  if (failed()) return {};
  if (m.ty->kind != TyKind::Match) return decline(e->Object, "a field of " + m.ty->String());
  return made(compute(Op::MatchText, e, prim(TyKind::Str), m));
}

// m[i]: Some of group i (0 the whole match), None past the groups.
Operand Lowerer::matchIndex(const ast::IndexExpr* e) {
  const Ty* ty = tyOf(e);
  if (failed()) return {};
  if (ty->kind != TyKind::Option || ty->args[0]->kind != TyKind::Str)
    return decline(e, "a group of type " + ty->String());
  Operand m = expr(e->Object);
  if (failed()) return {};
  if (m.ty->kind != TyKind::Match) return decline(e->Object, "indexing a value of type " + m.ty->String());
  m = hold(m, e, e->Index);
  Operand i = expr(e->Index);
  if (failed()) return {};
  if (i.ty->kind != TyKind::Int) return decline(e->Index, "a group index of type " + i.ty->String());
  return made(compute(Op::MatchGroup, e, ty, m, i));
}

// m<name>: Some of the named group's text, None when no group bears it.
Operand Lowerer::matchCapture(const ast::CaptureExpr* e) {
  const Ty* ty = tyOf(e);
  if (failed()) return {};
  if (ty->kind != TyKind::Option || ty->args[0]->kind != TyKind::Str)
    return decline(e, "a capture of type " + ty->String());
  Operand m = expr(e->Object);
  if (failed()) return {};
  if (m.ty->kind != TyKind::Match) return decline(e->Object, "a capture of " + m.ty->String());
  if (hasNul(e->Name)) return decline(e, "a NUL byte in a capture's name");
  if (m.kind == Operand::Kind::Slot && knownWithout(m.slot, e->Name))
    return decline(e, "a capture the regex does not name");
  return made(compute(Op::MatchCapture, e, ty, m, strConst(e->Name)));
}

bool Lowerer::knownWithout(int slot, const std::string& name) {
  return !eachSource(*fs_->fn, out_.regexes, slot, false, [&](const std::vector<std::string>& names) {
    return std::find(names.begin() + 1, names.end(), name) != names.end();
  });
}

// The function of the sub a replace_with call names as its callback, found
// by its name when no binding bears the name, and declared
// sub($m: Match): Str. -1 (declined) otherwise.
int Lowerer::matchCallbackSub(const BuiltinCall& c) {
  auto* id = ast::cast<ast::IdentExpr>(c.args[2]);
  if (inPiece_ || lookup(id->Name)) return decline(id, "a replace_with callback held by a binding"), -1;
  for (const ast::Node* d : fs_->unit->prog->Decls) {
    auto* s = ast::dynCast<ast::SubDecl>(d);
    if (!s || s->Name != id->Name) continue;
    auto fn = plain_.find(s);
    if (fn == plain_.end() || s->Params.size() != 1 || !s->Params[0]->TypeAnn || !s->RetType ||
        s->Params[0]->TypeAnn->Name != "Match" || s->RetType->Name != "Str")
      break;
    const Job& job = jobs_[fn->second];
    if (job.params[0]->kind != TyKind::Match || job.ret->kind != TyKind::Str) break;
    return fn->second;
  }
  return decline(id, "a replace_with callback of this form"), -1;
}

// Whether replace_with's callback is a name bound to a replace_with
// callback, a name being found before a sub of it. Such a name (each value
// bound to it a lambda written sub($m: Match): Str capturing nothing, or
// such a name: tyOf and lambda hold it to that) is called by its C local,
// inside an interpolation too.
bool Lowerer::boundMatchCallback(const BuiltinCall& c) {
  auto* id = ast::dynCast<ast::IdentExpr>(c.args[2]);
  const Binding* b = id ? lookup(id->Name) : nullptr;
  return b && MatchCallbackTy(fs_->fn->slots[b->slot].ty);
}

// s.replace_with(/re/, lambda): the subject is held for the loop (the
// callback may set the binding it came from); each pass binds the lambda's
// parameter to its Match and appends the body's text in the match's place.
// A name bound to a callback is called on each pass instead.
Operand Lowerer::lowerReplaceWith(const BuiltinCall& c) {
  if (c.args.size() != 3) return declineForm(c);
  const bool bound = boundMatchCallback(c);
  // A sub of the module named as the callback is called on each pass.
  const int callback = !bound && ast::isa<ast::IdentExpr>(c.args[2]) ? matchCallbackSub(c) : -1;
  if (failed()) return {};
  const ast::LambdaExpr* l = callback < 0 && !bound ? inPlaceLambda(c, 2, 1) : nullptr;
  if (callback < 0 && !bound && !l) return {};
  Operand s = expr(c.args[0]);
  if (failed()) return {};
  if (s.ty->kind != TyKind::Str) return decline(c.args[0], "replace_with on " + s.ty->String());
  const Ty* str = prim(TyKind::Str);
  const Operand subject = bindTemp(c.call, s);
  std::vector<Operand> parts;
  const int site = regexSite(c.args[1], nullptr, parts);
  if (site < 0) return {};
  // The name is read once the splices ran, which a branch's block might
  // set it in; nothing in the loop can (a callback captures nothing).
  Operand f;
  if (bound) {
    f = expr(c.args[2]);
    if (failed()) return {};
    if (!MatchCallbackTy(f.ty)) return decline(c.args[2], "a replace_with callback of type " + f.ty->String());
  }
  Inst& init = emit(Op::ReplaceWithInit, c.call, -1, subject);
  init.regex = site;
  init.args = std::move(parts);
  const int m = newSlot(SlotKind::Temp, prim(TyKind::Match));
  emit(Op::ReplaceWithNext, c.call, m, subject).regex = site;
  Operand v;
  if (l) {
    v = inPlaceBody(l, {m});
  } else {
    // The callback bound to a name (callback -1), or the sub's function.
    const int d = newSlot(SlotKind::Temp, str);
    Inst& call = emit(bound ? Op::CallValue : Op::Call, c.args[2], d, f);
    call.callee = callback;
    call.args = {slotOperand(m)};
    v = made(slotOperand(d));
  }
  if (failed()) return {};
  if (v.ty->kind != TyKind::Str) return decline(c.args[2], "a replace_with callback giving " + v.ty->String());
  emit(Op::ReplaceWithPiece, c.call, -1, v);
  emit(Op::EndFor, c.call);
  return made(compute(Op::ReplaceWithDone, c.call, str, subject));
}

int Lowerer::knownGroup(int slot, const std::string& name) {
  int group = -1;
  const bool agreed = eachSource(*fs_->fn, out_.regexes, slot, true, [&](const std::vector<std::string>& names) {
    auto last = std::find(names.rbegin(), names.rend() - 1, name);
    const int g = static_cast<int>(names.rend() - last) - 1;
    if (last == names.rend() - 1 || (group >= 0 && g != group)) return false;
    group = g;
    return true;
  });
  return agreed ? group : -1;
}

// parse_int(unwrap(m<name>)) and parse_int(m<name>.unwrap()): the Option
// is Some whenever the literal names the group, so the group's text is
// parsed where it lies in the subject.
std::optional<Operand> Lowerer::matchGroupParse(const BuiltinCall& c) {
  auto* call = ast::dynCast<ast::CallExpr>(c.args[0]);
  const tc::Callee* callee = call ? tc::CalleeOf(fs_->info, call) : nullptr;
  if (inPiece_ || !callee || callee->Kind != tc::CalleeKind::Builtin || !callee->Row ||
      callee->Row->id != prelude::Builtin::Unwrap || !call->Named.empty())
    return std::nullopt;
  const ast::Node* opt = nullptr;
  if (callee->MethodForm) {
    auto* fe = ast::dynCast<ast::FieldExpr>(call->Callee);
    if (fe && call->Args.empty()) opt = fe->Object;
  } else if (ast::isa<ast::IdentExpr>(call->Callee) && call->Args.size() == 1) {
    opt = call->Args[0];
  }
  auto* cap = ast::dynCast<ast::CaptureExpr>(opt);
  if (!cap || !matchTyped(cap->Object) || hasNul(cap->Name)) return std::nullopt;
  if (verdict_->atNode.contains(call) || verdict_->atNode.contains(cap)) return std::nullopt;
  // Only a Match held in a binding can be followed back to its literals.
  auto* name = ast::dynCast<ast::IdentExpr>(cap->Object);
  const Binding* b = name ? lookup(name->Name) : nullptr;
  if (!b || b->capture) return std::nullopt;
  const int group = knownGroup(b->slot, cap->Name);
  if (group < 0) return std::nullopt;
  const Ty* t = tyOf(c.call);
  if (failed()) return Operand{};
  if (t != tys_.Result(prim(TyKind::Int), prim(TyKind::Str))) return decline(c.call, "parse_int typed " + t->String());
  Operand m = expr(cap->Object);
  if (failed()) return Operand{};
  if (m.kind != Operand::Kind::Slot || m.slot != b->slot || m.ty->kind != TyKind::Match)
    return decline(cap->Object, "a capture of " + m.ty->String());
  const int d = newSlot(SlotKind::Temp, t);
  emit(Op::MatchParseInt, c.call, d, m).index = group;
  return made(slotOperand(d));
}

}  // namespace vorn::lower
