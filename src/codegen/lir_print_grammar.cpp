// The C of grammars and parse trees in the lowered program. A parse calls
// the TOP function of its grammar through the runtime (vorn_peg_parse),
// which gives a new tree holding its own reference to the parsed text, or
// NULL; the Option is Some exactly when it is not NULL. A node's text and
// its children lie in its tree and are counted on it, so each one handed
// out gains an owner (vorn_retain) and outlives the node it came from.
#include "codegen/lir_print_grammar.h"

#include "codegen/grammar.h"
#include "codegen/naming.h"

namespace vorn::codegen {

using lower::Op;
using lower::TyKind;

const TyRow kBushRow{"vorn_bush_t*",
                         "NULL",
                         "vorn_retain({a});",
                         "vorn_release({a});",
                         "vorn_bush_show({a})",
                         true,
                         "(vorn_bush_eq({a}, {b}) ? 1LL : 0LL)"};

std::string bushCarrierPayload(const lower::Ty* t) {
  if (t->kind == TyKind::Option) return "{a}.val";
  auto side = [](const lower::Ty* s, std::string_view slot) {
    const bool counted = s->kind == TyKind::Bush || s->kind == TyKind::Str;
    return counted ? "(const void*){a}." + std::string(slot) : std::string("NULL");
  };
  return "({a}.tag == 0 ? " + side(t->args[0], "ok") + " : " + side(t->args[1], "err") + ")";
}

std::string grammarInst(const lower::Inst& in, const lower::Program& p, const std::string& d, const std::string& a,
                        const std::string& b) {
  switch (in.op) {
    case Op::ParseGrammar: {
      const auto& [decl, module] = p.grammars[in.grammar];
      const std::string top = grammarFuncName(qualifyModuleName(module, decl->Name), "TOP");
      return d + ".val = vorn_peg_parse(" + top + ", " + a + "); " + d + ".tag = " + d + ".val != NULL;";
    }
    case Op::BushParseInt:
      // The error text is new, and the Result takes it over.
      return d + " = (vorn_res_int_str){0LL, 0LL, VORN_EMPTY_STR}; { const char* verr = vorn_parse_int_span((" + a +
             ")->at, (" + a + ")->len, &" + d + ".ok); if (verr != NULL) { " + d + ".tag = 1LL; " + d +
             ".err = verr; } }";
    case Op::BushText: return d + " = (const char*)vorn_retain(vorn_bush_text(" + a + "));";
    case Op::BushCap:
    case Op::BushCapHeld: {
      // The name as a C literal, most often the very pointer the production
      // functions name their nodes by, which the runtime compares first. A
      // Held form counts nothing: the tree is held elsewhere.
      const std::string name = in.b.kind == lower::Operand::Kind::Const ? cQuote(p.strs[in.b.str]) : b;
      const std::string cap =
          d + ".val = vorn_bush_cap(" + a + ", " + name + "); " + d + ".tag = " + d + ".val != NULL;";
      return in.op == Op::BushCap ? cap + " vorn_retain(" + d + ".val);" : cap;
    }
    case Op::BushTextEq: {
      // Str equality stops at a NUL, and no node's text holds one.
      const std::string node = "(" + a + ")";
      if (in.b.kind == lower::Operand::Kind::Const) {
        const std::string& whole = p.strs[in.b.str];
        const std::string text = whole.substr(0, whole.find('\0'));
        const std::string n = std::to_string(text.size());
        if (text.empty()) return d + " = " + node + "->len == 0 ? 1LL : 0LL;";
        return d + " = (" + node + "->len == " + n + " && memcmp(" + node + "->at, " + cQuote(text) + ", " + n +
               ") == 0) ? 1LL : 0LL;";
      }
      const std::string s = "(" + b + ")";
      return d + " = (strncmp(" + node + "->at, " + s + ", (size_t)" + node + "->len) == 0 && " + s + "[" + node +
             "->len] == '\\0') ? 1LL : 0LL;";
    }
    // The Held forms: the tree is held elsewhere, so nothing is counted.
    case Op::BushUnwrapHeld:
      return "if ((" + a + ").tag == 0) { vorn_panic(\"unwrap on None\"); } " + d + " = (" + a + ").val;";
    case Op::BushPayloadHeld: return d + " = (" + a + ").val;";
    case Op::BushTextHeld: return d + " = vorn_bush_text(" + a + ");";
    default: return {};
  }
}

std::string grammarDefinitions(const lower::Program& p) {
  std::string out;
  for (const auto& [decl, module] : p.grammars) {
    out += emitGrammarC(compileGrammar(decl, module));
    out += "\n";
  }
  return out;
}

}  // namespace vorn::codegen
