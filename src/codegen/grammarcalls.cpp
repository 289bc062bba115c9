// Grammars in the older lowering's bodies: the key a grammar name
// denotes, G.parse and its call.
#include "codegen/cgen.h"
#include "codegen/grammar.h"

namespace vorn::codegen {

// ---- lowering in bodies ---------------------------------------------------------

std::string cgen::grammarKey(std::string_view name) const {
  if (!shared.grammars) return "";
  std::string key = qualifyModuleName(moduleAlias, name);
  return shared.grammars->contains(key) ? key : "";
}

std::optional<Val> cgen::maybeGrammarParse(const ast::CallExpr* c, const ast::FieldExpr* f) {
  auto* p = ast::dynCast<ast::PascalExpr>(f->Object);
  if (!p || f->Name != "parse") return std::nullopt;
  std::string key = grammarKey(p->Name);
  if (key.empty()) return std::nullopt;
  return grammarParseCall(p->Name, key, c);
}

Val cgen::grammarParseCall(const std::string& g, const std::string& key, const ast::CallExpr* c) {
  if (c->Args.size() != 1)
    refuse(c, Rule::checked, g + ".parse expects 1 argument, got " + std::to_string(c->Args.size()));
  std::size_t mark = strTempMark();
  Val arg = borrowedExpr(c->Args[0]);
  if (arg.kind != kStr) refuse(c->Args[0], Rule::checked, g + ".parse expects Str, got " + std::string(name(arg.kind)));
  std::string text = newTempName();
  decls += "\tconst char* " + text + " = VORN_EMPTY_STR;\n";
  line(text + " = " + arg.text + ";");
  std::string opt = newTempName();
  declareStruct(decls, "vorn_opt_bush", opt);
  line(opt + ".val = vorn_peg_parse(" + grammarFuncName(key, "TOP") + ", " + text + "); " + opt + ".tag = " + opt +
       ".val != NULL;");
  // A tree holds its own reference to the text, so a fresh text goes now.
  releaseStrTempsFrom(mark);
  local(opt).carrier = carrierInfo{"Option", kBush, kUnit, "vorn_opt_bush", {}};
  local(opt).kind = kOptRes;
  // The new tree is the statement's until a binding takes a reference.
  adoptCarrierStrs(opt, *carrierOf(opt));
  return Val{opt, kOptRes};
}


}  // namespace vorn::codegen
