// The regex calls: `Regex.escape`, `Regex.literal` and `Regex.compile`,
// `replace` through the runtime's replace engine, and `replace_with` as one
// loop in the generated code with the callback inlined or called per match.
// The loop measures the subject once and searches with vorn_re_find, so it
// stays linear in the number of matches; each pass releases what the
// callback made and the Match it was given, which a binding or carrier that
// keeps it counts. A Regex made at run time keeps its pattern text for the
// rest of the program (vorn_re_keep): a Regex value has no counted owner.
// matchOnlyRead, the check whether a Match can be kept, serves the match
// over `~~` (match.cpp) too.
// Tested by tests/programs/native/regexcalls.vorn and codegen_gen_test.cpp.
#include "codegen/cgen.h"

namespace vorn::codegen {

namespace {

std::string count(std::size_t n) { return std::to_string(n); }

// The regex and the template (or callback) of a replace call: the first two
// arguments of the method form, the last two of the free form.
std::optional<std::pair<const ast::Node*, const ast::Node*>> replaceArgs(const ast::CallExpr* c) {
  if (c->Args.size() == 2) return std::pair{c->Args[0], c->Args[1]};
  if (c->Args.size() == 3) return std::pair{c->Args[1], c->Args[2]};
  return std::nullopt;
}

bool matchCallbackSub(const ast::SubDecl* s) {
  return s->Params.size() == 1 && annotationNames(s->Params[0]->TypeAnn, "Match") &&
         annotationNames(s->RetType, "Str");
}

}  // namespace

namespace {

bool bracedPiecesOnlyRead(const ast::StringLiteral* lit, std::string_view name) {
  if (lit->Value.find(name) == std::string_view::npos) return true;
  if (lit->Unclosed != std::string::npos) return false;
  for (const ast::InterpPiece* piece : lit->Pieces)
    if (piece->Braced && (!piece->Expr || !matchOnlyRead(piece->Expr, name))) return false;
  return true;
}

}  // namespace

bool matchOnlyRead(const ast::Node* root, std::string_view name) {
  if (!root) return true;
  std::set<const ast::Node*> read;
  bool escapes = false;
  walkTree(root, [&](const ast::Node* n) {
    const ast::Node* obj = nullptr;
    if (auto* f = ast::dynCast<ast::FieldExpr>(n); f && f->Name == "text") obj = f->Object;
    if (auto* ce = ast::dynCast<ast::CaptureExpr>(n)) obj = ce->Object;
    if (auto* ix = ast::dynCast<ast::IndexExpr>(n)) obj = ix->Object;
    if (obj) read.insert(obj);
    if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == name && !read.contains(id)) escapes = true;
    // The braced pieces of an interpolating literal are no children of it
    // in this walk: each is held to the same rule here. A plain "$m" shows
    // the Match in a new string.
    if (auto* sl = ast::dynCast<ast::StringLiteral>(n); sl && !sl->Raw && !bracedPiecesOnlyRead(sl, name))
      escapes = true;
    if (ast::isa<ast::LambdaExpr>(n)) {
      walkTree(n, [&](const ast::Node* m) {
        if (auto* id = ast::dynCast<ast::IdentExpr>(m); id && id->Name == name) escapes = true;
      });
    }
  });
  return !escapes;
}

bool nameUnused(const ast::Node* root, std::string_view name) {
  bool used = false;
  walkTree(root, [&](const ast::Node* n) {
    if (auto* id = ast::dynCast<ast::IdentExpr>(n); id && id->Name == name) used = true;
    if (auto* sl = ast::dynCast<ast::StringLiteral>(n); sl && sl->Value.find(name) != std::string::npos) used = true;
  });
  return !used;
}

bool mayLeaveEarly(const ast::Node* root) {
  bool leaves = false;
  walkTree(root, [&](const ast::Node* n) {
    if (ast::isa<ast::ReturnStmt>(n) || ast::isa<ast::QuestionExpr>(n)) leaves = true;
  });
  return leaves;
}

// Regex.escape(s) is a new Str; Regex.literal(s) the same text as a Regex;
// Regex.compile(s) Ok of the pattern or Err of the compile message.
Val cgen::regexAssocCall(const std::string& fn, const ast::CallExpr* c) {
  if (c->Args.size() != 1)
    refuse(c, Rule::checked, "Regex." + fn + " expects 1 argument, got " + count(c->Args.size()));
  std::size_t mark = strTempMark();
  Val v = borrowedExpr(c->Args[0]);
  if (v.kind != kStr) refuse(c, Rule::checked, "Regex." + fn + " expects Str, got " + std::string(name(v.kind)));
  std::string t = newTempName();
  if (fn == "escape" || fn == "literal") {
    decls += cDecl(kStr, t);
    std::string esc = "vorn_regex_escape_literal(" + v.text + ")";
    line(t + " = " + (fn == "escape" ? esc : "vorn_re_keep(" + esc + ")") + ";");
    releaseStrTempsFrom(mark);
    return Val{t, fn == "escape" ? kStr : kRegex};
  }
  if (fn != "compile") refuse(c, Rule::checked, "Regex has no associated function " + fn + " for codegen");
  // The argument is read once, through a local; the error text is new and
  // held by the carrier, reset first for a statement that runs again.
  std::string arg = newTempName();
  decls += cDecl(kStr, arg);
  std::string err = newTempName();
  decls += "\tconst char* " + err + " = NULL;\n";
  declareStruct(decls, "vorn_res_regex_str", t);
  line(arg + " = " + v.text + ";");
  line(err + " = NULL;");
  line("{ vorn_regex_compile_result_t cr = vorn_regex_compile(" + arg + "); if (cr.ok) { " + t + ".tag = 0; " + t +
       ".ok = vorn_re_keep((const char*)vorn_retain(" + arg + ")); vorn_regex_program_free(cr.prog); } else { " +
       err + " = vorn_regex_compile_error_message(&cr); " + t + ".tag = 1; " + t + ".err = " + err + "; } }");
  releaseStrTempsFrom(mark);
  holdCarrierStr(err);
  local(t).carrier = carrierInfo{"Result", kRegex, kStr, "vorn_res_regex_str", {}};
  return Val{t, kOptRes};
}

// s.replace(/re/, template): a new Str from the runtime's replace engine,
// which expands the template per match.
Val cgen::replaceCall(const ast::CallExpr* c, const ast::Node* recv) {
  auto args = replaceArgs(c);
  if (!args) refuse(c, Rule::checked, "replace expects 2 or 3 arguments, got " + count(c->Args.size()));
  std::size_t mark = strTempMark();
  Val s = borrowedExpr(recv);
  if (s.kind != kStr) {
    refuseOpenType(recv);
  }
  if (s.kind != kStr) refuse(c, Rule::checked, "replace requires a Str receiver, got " + std::string(name(s.kind)));
  auto* lit = ast::dynCast<ast::RegexLiteral>(args->first);
  if (!lit) refuse(c, Rule::regexPlace, "codegen replace requires a regex literal");
  auto names = regexLiteralNames(lit);
  // Later pieces may write statements: the receiver is read before them.
  if (!lit->Parts.empty() || mayWriteStatements(args->second)) pin(s);
  holdSetLater(s, recv, lit);
  holdSetLater(s, recv, args->second);
  auto src = lowerRegexPattern(lit, c);
  Val t = borrowedExpr(args->second);
  if (t.kind != kStr) refuse(c, Rule::checked, "replace template must be Str, got " + std::string(name(t.kind)));
  std::string r = newTempName();
  decls += "\tconst char* " + r + " = NULL;\n";
  std::string nsubs = count(names.size() - 1);
  std::string caps = captureNamesExpr(names);
  if (src.partsVar.empty())
    line(r + " = vorn_re_replace_prog(" + src.siteProgram() + ", " + s.text + ", " + nsubs + ", " + t.text + ", " +
         caps + ");");
  else
    line(r + " = vorn_regex_replace_engine_parts(" + s.text + ", " + src.partsVar + ", " + count(src.partCount) +
         ", " + nsubs + ", " + t.text + ", " + caps + ");");
  releaseEscapedParts(src);
  releaseStrTempsFrom(mark);
  return Val{r, kStr};
}

// The callee of a named replace_with callback: a local bound to a
// Match-to-Str function, or a user sub of that shape.
std::string cgen::matchCallbackCallee(const ast::IdentExpr* id, const ast::CallExpr* c) {
  std::string local = resolveName(id->Name);
  if (localFlag(local, &localInfo::matchCallback)) return local;
  std::string key = resolveFuncKey(id->Name);
  auto it = subs.find(key);
  if (it == subs.end()) it = subs.find(key = id->Name);
  if (it == subs.end() || arityOf(local) || kindOf(local))
    refuse(c, Rule::callbackForm,
           "replace_with callback " + id->Name + " is not a Match\u2192Str function for codegen: write the lambda "
           "in place, or bind it as sub($m: Match): Str");
  if (!matchCallbackSub(it->second))
    refuse(c, Rule::checked, "replace_with callback " + id->Name + " must be sub($m: Match): Str");
  return subDefName(key, id->Name);
}

// s.replace_with(/re/, callback): the find-all loop of the replace engine
// written out, the callback's text appended in each accepted match's place.
Val cgen::replaceWithCall(const ast::CallExpr* c, const ast::Node* recv) {
  auto args = replaceArgs(c);
  if (!args) refuse(c, Rule::checked, "replace_with expects 2 or 3 arguments, got " + count(c->Args.size()));
  std::size_t mark = strTempMark();
  Val s = borrowedExpr(recv);
  if (s.kind != kStr) {
    refuseOpenType(recv);
  }
  if (s.kind != kStr)
    refuse(c, Rule::checked, "replace_with requires a Str receiver, got " + std::string(name(s.kind)));
  auto* lit = ast::dynCast<ast::RegexLiteral>(args->first);
  if (!lit) refuse(c, Rule::regexPlace, "codegen replace_with requires a regex literal");
  auto names = regexLiteralNames(lit);
  const ast::Node* cb = args->second;
  auto* lam = ast::dynCast<ast::LambdaExpr>(cb);
  std::string callee;
  if (lam) {
    if (lam->Params.size() > 1) refuse(c, Rule::checked, "replace_with callback must take one Match parameter");
  } else if (auto* id = ast::dynCast<ast::IdentExpr>(cb)) {
    std::string k = matchCallbackCallee(id, c);
    callee = k;
  } else {
    refuse(c, Rule::callbackForm,
           "codegen replace_with requires a lambda written in place, a bound sub($m: Match): Str, or a user sub "
           "as the callback, not a function a call gives");
  }
  // The subject is read once and held for the loop: the callback may
  // rebind the variable it came from.
  std::string subj = newTempName();
  decls += cDecl(kStr, subj);
  line(subj + " = " + s.text + ";");
  line("vorn_retain(" + subj + ");");
  auto src = lowerRegexPattern(lit, c);
  std::string out = newTempName();
  std::string prog = "vprog" + count(tempCounter++), pos = "vpos" + count(tempCounter++);
  std::string slen = "vslen" + count(tempCounter++), pre = "vpre" + count(tempCounter++);
  std::string last = "vlast" + count(tempCounter++), cap = "vcap" + count(tempCounter++);
  std::string len = "vlen" + count(tempCounter++), m = "vm" + count(tempCounter++);
  std::string r = "vr" + count(tempCounter++), acc = "vacc" + count(tempCounter++);
  std::string start = "vstart" + count(tempCounter++), end = "vend" + count(tempCounter++);
  decls += "\tchar* " + out + " = NULL;\n\tvorn_regex_program_t* " + prog + " = NULL;\n";
  for (const std::string* v : {&pos, &slen, &pre, &last}) decls += "\tint32_t " + *v + " = 0;\n";
  decls += "\tsize_t " + cap + " = 0;\n\tsize_t " + len + " = 0;\n\tvorn_match_t* " + m + " = NULL;\n";
  decls += "\tconst char* " + r + " = NULL;\n\tint " + acc + " = 1;\n";
  decls += "\tint32_t " + start + " = 0;\n\tint32_t " + end + " = 0;\n";
  // A literal's program belongs to its call site; a spliced one is
  // compiled for this evaluation and freed after the loop.
  const bool spliced = !src.partsVar.empty();
  if (spliced)
    line(prog + " = vorn_re_program(" + src.compileExpr() + ");");
  else
    line(prog + " = " + src.siteProgram() + ";");
  releaseEscapedParts(src);
  // Every evaluation starts afresh, also on later passes of an outer loop.
  line(slen + " = vorn_re_subject_len(" + subj + ");");
  line(cap + " = (size_t)" + slen + " + 1;");
  line(out + " = (char*)vorn_alloc(VORN_KIND_STR, 0, " + cap + ");");
  line(out + "[0] = '\\0';");
  line(len + " = 0; " + last + " = 0; " + pre + " = -1; " + pos + " = 0;");
  line("while (" + pos + " <= " + slen + ") {");
  indentIn();
  line("vorn_regex_match_t m;");
  line("if (!vorn_re_find(" + prog + ", " + subj + ", " + slen + ", " + pos + ", &m)) { break; }");
  line(start + " = m.spans[0][0]; " + end + " = m.spans[0][1]; " + acc + " = 1;");
  line("if (" + start + " == " + pos + " && " + end + " == " + pos + ") {");
  indentIn();
  line("if (" + start + " == " + pre + ") { " + acc + " = 0; }");
  line("if (" + pos + " < " + slen + ") { " + pos + " = vorn_regex_next_start(" + subj + ", " + slen + ", " + pos +
       "); } else { " + pos + " = " + slen + " + 1; }");
  indentOut();
  line("} else {");
  indentIn();
  line(pos + " = " + end + ";");
  indentOut();
  line("}");
  line(pre + " = " + end + "; if (!" + acc + ") { continue; }");
  line(out + " = vorn_buf_append(" + out + ", &" + len + ", &" + cap + ", " + subj + " + " + last + ", (size_t)(" +
       start + " - " + last + "));");
  std::string append = out + " = vorn_buf_append(" + out + ", &" + len + ", &" + cap + ", " + r + ", strlen(" + r + "));";
  callMatchCallback(lam, callee, names, m, r, subj, append, c);
  line(last + " = " + end + ";");
  indentOut();
  line("}");
  line(out + " = vorn_buf_append(" + out + ", &" + len + ", &" + cap + ", " + subj + " + " + last + ", (size_t)(" +
       slen + " - " + last + "));");
  line("VORN_HDR(" + out + ")->count = (int64_t)" + len + ";");
  if (spliced) line("vorn_regex_program_free(" + prog + ");");
  line("vorn_release(" + subj + ");");
  releaseStrTempsFrom(mark);
  return Val{out, kStr};
}

// One pass's callback: the Match of the pass in `m`, the callback's text in
// `r` appended to the output by `append`, then what the pass made is
// released: the text when it is new, the temporaries of an inlined body, and
// the pass's reference to the Match.
void cgen::callMatchCallback(const ast::LambdaExpr* lam, const std::string& callee,
                             const std::vector<std::string>& names, const std::string& m, const std::string& r,
                             const std::string& subj, const std::string& append, const ast::CallExpr* c) {
  const std::string param = lam && !lam->Params.empty() ? lam->Params[0]->Name : "$_";
  // A binding or carrier that keeps the Match takes a reference of its own
  // (a closure cannot capture one), so the pass gives its one back.
  // The pass's Match makes a group's text only when the callback reads it.
  line(m + " = vorn_re_match_spans(" + subj + ", &m, " + count(names.size() - 1) + ", " + captureNamesExpr(names) +
       ");");
  bool fresh = true;
  const std::size_t strMark = strTempMark();
  const TempMarks marks = tempMarks();
  if (!lam) {
    line(r + " = " + callee + "(" + m + ");");
  } else {
    pushScope();
    std::string p = inlineParam(param, kMatch, c);
    local(p).matchGroups = names;
    line(p + " = " + m + ";");
    Val v = inlineLambdaBody(lam, &fresh);
    popScope();
    if (v.kind != kStr)
      refuse(c, Rule::checked, "replace_with callback must return Str for codegen, got " + std::string(name(v.kind)));
    if (fresh) transferStrTemp(v.text, strMark);
    line(r + " = " + v.text + ";");
  }
  line(append);
  if (fresh) line("vorn_release(" + r + ");");
  releaseStrTempsFrom(strMark);
  releaseTempsFrom(marks);
  line("vorn_match_free(" + m + ");");
}

}  // namespace vorn::codegen
