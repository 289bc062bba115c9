// Regex literals in generated code: validated at generation time by the
// system's own regex parser (which also gives the capture names), and lowered
// to what the runtime's engines take: the quoted pattern, or for a literal
// with splices a hoisted part array filled in piece order at run time. The
// `~~` operator matches through them; its Match is a new counted one, held
// by the statement unless the construct around frees or takes it over
// (tempMatchOps).
#include "codegen/cgen.h"
#include "regex/regex.h"

namespace vorn::codegen {


std::vector<std::string> cgen::regexLiteralNames(const ast::RegexLiteral* lit) {
  auto names = parseRegexLiteralEngine(lit);
  return names ? std::move(*names) : std::vector<std::string>{""};
}

// The checker takes some patterns the engine rejects (`\Q...\E`, `\pL`,
// `(?U)`); the interpreter fails on such a literal only when it evaluates
// it, after its splices, and so does the built program.
regexPatternSource cgen::lowerRegexPattern(const ast::RegexLiteral* lit, const ast::Node* node) {
  regexPatternSource src = lowerRegexParts(lit, node);
  if (auto names = parseRegexLiteralEngine(lit); !names)
    line("vorn_runtime_error(" + cQuote("invalid regex: " + names.error()) + ");");
  return src;
}

regexPatternSource cgen::lowerRegexParts(const ast::RegexLiteral* lit, const ast::Node* node) {
  regexPatternSource src;
  if (lit->Parts.empty()) {
    // The slot is a static local: one per call site, filled on first use.
    src.literalText = cQuote(lit->Pattern);
    src.siteVar = "vresite" + std::to_string(tempCounter++);
    decls += "\tstatic vorn_regex_program_t* " + src.siteVar + " = NULL;\n";
    return src;
  }
  std::string p = "vreparts" + std::to_string(tempCounter++);
  decls += "\tvorn_regex_part_t " + p + "[" + std::to_string(lit->Parts.size()) + "];\n";
  for (std::size_t i = 0; i < lit->Parts.size(); ++i) {
    const ast::RegexPart* part = lit->Parts[i];
    std::string slot = p + "[" + std::to_string(i) + "]";
    if (!part->Expr) {
      line(slot + ".text = " + cQuote(part->Text) + "; " + slot + ".pattern = NULL;");
      continue;
    }
    // A fresh splice is held with the statement's temporaries: the
    // caller releases them once the pattern is matched.
    Val v = borrowedExpr(part->Expr);
    if (v.kind == kStr) {
      std::string esc = "vresc" + std::to_string(tempCounter++);
      decls += "\tchar* " + esc + " = NULL;\n";
      line(esc + " = vorn_regex_escape_literal(" + v.text + ");");
      line(slot + ".text = " + esc + "; " + slot + ".pattern = NULL;");
      src.escaped.push_back(esc);
    } else if (v.kind == kRegex) {
      line(slot + ".text = NULL; " + slot + ".pattern = " + v.text + ";");
    } else {
      refuse(node, Rule::checked,
             "regex splice expression must be Str or Regex for codegen, got " + std::string(name(v.kind)));
    }
  }
  src.partsVar = p;
  src.partCount = static_cast<int>(lit->Parts.size());
  return src;
}

std::string regexPatternSource::compileExpr() const {
  if (!partsVar.empty()) return "vorn_regex_compile_spliced(" + partsVar + ", " + std::to_string(partCount) + ")";
  return "vorn_regex_compile(" + literalText + ")";
}

void cgen::releaseEscapedParts(const regexPatternSource& src) {
  for (const std::string& esc : src.escaped) line("vorn_release(" + esc + ");");
}


Val cgen::matchOp(const ast::BinaryExpr* e) {
  Val l = expr(e->Left);
  if (l.kind != kStr)
    refuse(e, Rule::checked, "~~ requires Str left operand for codegen, got " + std::string(name(l.kind)));
  auto* lit = ast::dynCast<ast::RegexLiteral>(e->Right);
  if (!lit) {
    refuseDecided(shared.decided, e);
    refuse(e, Rule::internal, "codegen supports regex literals only on the right side of ~~");
  }
  auto names = regexLiteralNames(lit);
  // A fresh subject is held until the match has read it.
  std::size_t mark = strTempMark();
  if (strInitFresh(e->Left)) l.text = borrowFreshStr(l.text);
  auto src = lowerRegexPattern(lit, e);
  std::string m = newTempName();
  decls += "\tvorn_match_t* " + m + " = NULL;\n";
  int n = static_cast<int>(names.size()) - 1;
  std::string groups = captureNamesExpr(names);
  // A Match the construct around frees comes from the unkept builders.
  auto held = tempMatchOps.find(e);
  const bool temp = held != tempMatchOps.end();
  if (src.partsVar.empty() && temp && held->second) {
    line(m + " = vorn_re_match_test(" + src.siteProgram() + ", " + l.text + ");");
  } else if (src.partsVar.empty()) {
    line(m + " = vorn_re_match_temp(" + src.siteProgram() + ", " + l.text + ", " + std::to_string(n) + ", " +
         groups + ");");
  } else {
    line(m + " = vorn_regex_match_parts_temp(" + src.partsVar + ", " + std::to_string(src.partCount) + ", " +
         l.text + ", " + std::to_string(n) + ", " + groups + ");");
  }
  // The escaped splices are the runtime's new strings; the part array is
  // not read after the match.
  releaseEscapedParts(src);
  releaseStrTempsFrom(mark);
  std::string o = newTempName();
  decls += "\tvorn_opt_match " + o + " = {0};\n";
  line(o + ".tag = 0; " + o + ".val = NULL;");
  line("if (" + m + " != NULL) { " + o + ".tag = 1; " + o + ".val = " + m + "; }");
  local(o).carrier = carrierInfo{"Option", kMatch, kUnit, "vorn_opt_match", names};
  // The new Match is the statement's until a binding or carrier takes a
  // reference, unless the construct around frees or takes it over.
  if (!temp) adoptCarrierStrs(o, *carrierOf(o));
  return Val{o, kOptRes};
}

}  // namespace vorn::codegen
