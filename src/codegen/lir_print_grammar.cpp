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

namespace {

std::string parenthesized(std::string_view x) {
  std::string out;
  out.reserve(x.size() + 2);
  out += '(';
  out += x;
  out += ')';
  return out;
}

}  // namespace

std::string grammarInst(const lower::Inst& in, const lower::Program& p, std::string_view d, std::string_view a,
                        std::string_view b) {
  const std::string dst(d);
  switch (in.op) {
    case Op::ParseGrammar: {
      const auto& [decl, module] = p.grammars[in.grammar];
      const std::string top = grammarFuncName(qualifyModuleName(module, decl->Name), "TOP");
      return dst + ".val = vorn_peg_parse(" + top + ", " + std::string(a) + "); " + dst + ".tag = " + dst +
             ".val != NULL;";
    }
    case Op::BushParseInt:
      // The error text is new, and the Result takes it over.
      return dst + " = (vorn_res_int_str){0LL, 0LL, VORN_EMPTY_STR}; { const char* verr = vorn_parse_int_span((" +
             std::string(a) + ")->at, (" + std::string(a) + ")->len, &" + dst + ".ok); if (verr != NULL) { " + dst +
             ".tag = 1LL; " + dst + ".err = verr; } }";
    case Op::BushText: return dst + " = (const char*)vorn_retain(vorn_bush_text(" + std::string(a) + "));";
    case Op::BushCap: {
      // The name as a C literal, most often the very pointer the production
      // functions name their nodes by, which the runtime compares first.
      const std::string name = in.b.kind == lower::Operand::Kind::Const ? cQuote(p.strs[in.b.str]) : std::string(b);
      return dst + ".val = vorn_bush_cap(" + std::string(a) + ", " + name + "); " + dst + ".tag = " + dst +
             ".val != NULL; vorn_retain(" + dst + ".val);";
    }
    case Op::BushTextEq: {
      // Str equality stops at a NUL, and no node's text holds one.
      const std::string node = parenthesized(a);
      if (in.b.kind == lower::Operand::Kind::Const) {
        const std::string& whole = p.strs[in.b.str];
        const std::string text = whole.substr(0, whole.find('\0'));
        const std::string n = std::to_string(text.size());
        if (text.empty()) return dst + " = " + node + "->len == 0 ? 1LL : 0LL;";
        return dst + " = (" + node + "->len == " + n + " && memcmp(" + node + "->at, " + cQuote(text) + ", " + n +
               ") == 0) ? 1LL : 0LL;";
      }
      const std::string s = parenthesized(b);
      return dst + " = (strncmp(" + node + "->at, " + s + ", (size_t)" + node + "->len) == 0 && " + s + "[" + node +
             "->len] == '\\0') ? 1LL : 0LL;";
    }
    // The Held forms: the tree is held elsewhere, so nothing is counted.
    case Op::BushCapHeld: {
      const std::string name = in.b.kind == lower::Operand::Kind::Const ? cQuote(p.strs[in.b.str]) : std::string(b);
      return dst + ".val = vorn_bush_cap(" + std::string(a) + ", " + name + "); " + dst + ".tag = " + dst +
             ".val != NULL;";
    }
    case Op::BushUnwrapHeld:
      return "if ((" + std::string(a) + ").tag == 0) { vorn_panic(\"unwrap on None\"); } " + dst + " = (" +
             std::string(a) + ").val;";
    case Op::BushPayloadHeld: return dst + " = (" + std::string(a) + ").val;";
    case Op::BushTextHeld: return dst + " = vorn_bush_text(" + std::string(a) + ");";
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
