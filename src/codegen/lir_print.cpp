// The C printer of the lowered program. One pass over each function's
// instruction list: structured markers open and close C blocks (one tab per
// level), every other instruction is one or two C statements. What a
// value's C looks like comes from the per-type table alone; checked Int
// arithmetic uses the runtime's overflow macros up to a budget per function
// and its checked functions after, as each macro is a branch and cc's time
// grows faster than a function's branches.
// Tested by tests/unit/lower_print_test.cpp.
#include "codegen/lir_print.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "codegen/c_texts.h"
#include "codegen/assembly.h"
#include "codegen/regexparse.h"
#include "codegen/lir_print_classes.h"
#include "codegen/lir_print_enums.h"
#include "codegen/lir_print_grammar.h"
#include "codegen/naming.h"
#include "codegen/lir_print_regex.h"
#include "regex/c_texts.h"

namespace vorn::codegen {

namespace {

using lower::Inst;
using lower::Op;
using lower::Operand;
using lower::TyKind;

// How deep values written in line may nest in one C expression: cc's time
// grows with an expression's depth.
constexpr int kInlineDepth = 8;

constexpr TyRow kIntRow{"int64_t", "0", "", "", "vorn_int_str({a})", true, "(({a}) == ({b}) ? 1LL : 0LL)"};
constexpr TyRow kBoolRow{"int64_t", "0", "", "", "vorn_bool_str({a})", false, "(({a}) == ({b}) ? 1LL : 0LL)"};
constexpr TyRow kFloatRow{"double", "0", "", "", "vorn_float_str({a})", true, "(({a}) == ({b}) ? 1LL : 0LL)"};
constexpr TyRow kUnitRow{"int64_t", "0", "", "", "", false, "(({a}) == ({b}) ? 1LL : 0LL)"};
constexpr TyRow kListRow{"vorn_slice_t", "{0}", "vorn_retain(({a}).data);", "vorn_release(({a}).data);", "", true, ""};
constexpr TyRow kStrRow{"const char*",          "VORN_EMPTY_STR", "vorn_retain({a});", "vorn_release({a});",
                        "{a}",                  false,
                        "((strcmp({a}, {b}) == 0) ? 1LL : 0LL)"};
// A map shows and compares by the type of its values: FnPrinter::mapInst.
constexpr TyRow kMapRow{"vorn_map_t",
                        "(vorn_map_t){0}",
                        "vorn_retain((const void*){a}.keys); vorn_retain({a}.vals);",
                        "vorn_release((const void*){a}.keys); vorn_release({a}.vals);",
                        "",
                        true,
                        ""};

// A function value: its C function and its counted environment (NULL when
// it captures nothing). Function values are never compared.
constexpr TyRow kFuncRow{"vorn_fn_t", "{0}", "vorn_retain({a}.env);", "vorn_release({a}.env);", "", false, ""};

const TyRow* carrierRow(const lower::Ty* t, const EnumRows* enums = nullptr);

// The row of a Ty: its kind's, or a class's or a carrier's own (a carrier
// of an enum names the enum's row, which the program's EnumRows hold).
const TyRow* rowOf(const lower::Ty* t, const EnumRows* enums = nullptr) {
  if (t->kind == TyKind::Class) return classRow(t);
  if (t->kind == TyKind::Option || t->kind == TyKind::Result) return carrierRow(t, enums);
  return tyRowOf(t->kind);
}

// The row of a Ty in a program whose enums are `enums`.
const TyRow* rowIn(const lower::Ty* t, const EnumRows& enums) {
  const TyRow* r = enums.row(t);
  return r ? r : rowOf(t, &enums);
}

// A Regex is its pattern text, kept for the rest of the program: nothing
// counts it. It shows as the pattern between slashes.
constexpr TyRow kRegexRow{"const char*",
                          "VORN_EMPTY_STR",
                          "",
                          "",
                          "vorn_interp((vorn_piece_t[]){{\"/\", 0}, {{a}, 0}, {\"/\", 0}}, 3)",
                          true,
                          "((strcmp({a}, {b}) == 0) ? 1LL : 0LL)"};

// A Match is a counted record (its texts and the subject it reads groups
// from); it shows as <match "text">.
constexpr TyRow kMatchRow{"vorn_match_t*",        "NULL", "vorn_retain({a});", "vorn_release({a});",
                          "vorn_match_show({a})", true,   "(vorn_match_eq({a}, {b}) ? 1LL : 0LL)"};

// The C operator of an order comparison.
std::string_view orderOp(Op op) {
  switch (op) {
    case Op::Less: return "<";
    case Op::LessEq: return "<=";
    case Op::Greater: return ">";
    default: return ">=";
  }
}

// A function's C name, of the sub or its instantiation: "vf_", the module
// key's C form for a module's sub, and the (instantiation's) name.
std::string functionCName(const lower::Function& f) {
  return f.isMain ? std::string("vf_main") : subCName(f.module, f.classKey, "", f.name);
}

// Whether `op` is one of the family `first` .. `last`: ops.def keeps each
// family's opcodes together.
bool between(Op op, Op first, Op last) { return op >= first && op <= last; }

// Whether the instruction works on a list: one of the list opcodes, or
// an equality or a show of lists.
bool readsList(const Inst& in) {
  if (between(in.op, Op::ListNew, Op::Lines)) return true;
  return in.a.present() && in.a.ty->kind == TyKind::List;
}

// The element form vorn_list_eq and vorn_map_eq compare by.
std::string_view eqForm(const lower::Ty* elem) {
  switch (elem->kind) {
    case TyKind::Float: return "VORN_EQ_FLOAT";
    case TyKind::Str: return "VORN_EQ_STR";
    default: return "VORN_EQ_INT";
  }
}

std::string mapEqual(const lower::Ty* map, const std::string& a, const std::string& b) {
  const std::string form(eqForm(map->args[1]));
  return "(vorn_map_eq(" + a + ".keys, " + a + ".vals, " + a + ".len, " + b + ".keys, " + b + ".vals, " + b +
         ".len, " + form + ") ? 1LL : 0LL)";
}

// A lambda's environment: its C struct and the field of each capture.
std::string envStructName(const lower::Function& f) { return "venv_" + functionCName(f); }
std::string envFieldName(const lower::Slot& s) { return mangle(s.source); }

// What a list or class capture counts, each a member path of the value:
// the environment keeps a reference of its own to each in a leading slot
// ("vown_" and its number), which the runtime releases with it. A map's
// two arrays have their slots by the map's name.
std::vector<std::string> heldParts(const lower::Program& p, const lower::Ty* t) {
  if (t->kind == TyKind::List) return {".data"};
  std::vector<std::string> out;
  if (t->kind != TyKind::Class) return out;
  for (const auto& [ty, layout] : p.classes)
    if (ty == t)
      for (const lower::LayoutSlot& s : layout->parts[0].slots) {
        if (s.ty->kind == TyKind::Str) out.push_back("." + cFieldName(s.name));
        if (s.ty->kind == TyKind::List) out.push_back("." + cFieldName(s.name) + ".data");
      }
  return out;
}

// The environment struct of each lambda that captures: every Str capture
// and every cell first, as the runtime releases that many leading slots
// when it drops one.
std::string envStruct(const lower::Function& f, const lower::Program& p) {
  std::string out = "typedef struct {\n";
  // A map's arrays, in the leading slots the runtime releases; the map
  // itself, read by the body, among the plain fields.
  for (int c : f.captures)
    if (f.slots[c].ty->kind == TyKind::Map)
      out.append("\tconst void* ").append(envFieldName(f.slots[c])).append("_keys;\n\tconst void* ")
          .append(envFieldName(f.slots[c])).append("_vals;\n");
  std::size_t held = 0;
  for (int c : f.captures)
    for (std::size_t i = heldParts(p, f.slots[c].ty).size(); i > 0; --i)
      out.append("\tconst void* vown_").append(std::to_string(held++)).append(";\n");
  for (int c : f.captures) {
    const lower::Slot& s = f.slots[c];
    const char* cell = s.kind == lower::SlotKind::CapturedCell ? "*" : "";
    out.append("\t").append(rowOf(s.ty)->cType).append(cell).append(" ").append(envFieldName(s)).append(";\n");
  }
  return out + "} " + envStructName(f) + ";\n";
}

// One function's printing state.
struct FnPrinter {
  FnPrinter(lower::Function& fn, const lower::Program& prog, strIntern& strs, const EnumRows& enumRows)
      : f(fn), p(prog), lits(strs), enums(enumRows) {}

  lower::Function& f;
  const lower::Program& p;
  strIntern& lits;          // the program's immortal Str literals
  const EnumRows& enums;    // the rows of the program's enums
  // The function's text: hoisted declarations in slot order, statements,
  // the "vt%d" counter and the budget of overflow macros written in line.
  emitter e;

  void line(std::string_view text) { e.line(text); }
  void in() { e.indentIn(); }
  void out() {
    if (e.indent.size() > 1) e.indentOut();
  }
  std::string newTemp(std::string_view cType, std::string_view zero = "0") { return e.temp("vt", cType, zero); }
  // A new Int temporary set to `v`, read once where `v` may not be.
  std::string held(const std::string& v) {
    std::string t = newTemp("int64_t");
    line(t + " = " + v + ";");
    return t;
  }
  // A new counter, and the C loop stepping it from `from` while below `n`.
  std::string countUp(const std::string& n, std::string_view from = "0") {
    std::string i = newTemp("int64_t");
    line("for (" + i + " = " + std::string(from) + "; " + i + " < " + n + "; " + i + "++) {");
    return i;
  }

  const TyRow* row(const lower::Ty* t) const { return rowIn(t, enums); }

  std::string text(const Operand& o) {
    if (o.cell) return cellPtrs.at(o.slot);
    if (o.kind == Operand::Kind::Slot) {
      if (auto it = inlined.find(o.slot); it != inlined.end()) return it->second;
      return f.slots[o.slot].cname;
    }
    switch (o.ty->kind) {
      case TyKind::Enum: return enums.constant(o.ty, o.i);
      case TyKind::Float: return floatLit(o.f);
      case TyKind::Int:
        if (o.i == std::numeric_limits<std::int64_t>::min()) return "(-9223372036854775807LL - 1)";
        return std::to_string(o.i) + "LL";
      case TyKind::Str: {
        const std::string& t = p.strs[static_cast<std::size_t>(o.str)];
        return t.empty() ? "VORN_EMPTY_STR" : lits.ref(t);
      }
      default: return std::to_string(o.i) + "LL";  // Bool and Unit
    }
  }
  const std::string& dst(const Inst& in) const { return f.slots[in.dst].cname; }
  // The statement `form` (a retain or release) of x, when the type has one.
  void formLine(std::string_view form, const std::string& x, std::string_view prefix = {}) {
    if (!form.empty()) line(std::string(prefix) + fillForm(form, x));
  }
  // The value written to the instruction's slot gains an owner of its own.
  void own(const Inst& in) { formLine(row(f.slots[in.dst].ty)->retain, dst(in)); }
  // The C of operands, ", " between them.
  std::string joined(const std::vector<Operand>& ops) {
    std::string out;
    for (std::size_t i = 0; i < ops.size(); ++i) out.append(i ? ", " : "").append(text(ops[i]));
    return out;
  }

  void name();
  void declare();
  void count();
  void checked(const Inst& in, std::string_view macro, std::string_view fn, std::string_view args);
  std::string pureForm(const Inst& in, const std::string& a, const std::string& b) const;
  bool mayInline(const Inst& in, const Inst* next) const;
  void inst(const Inst& in, const Inst* next);
  void pure(const Inst& in, const Inst* next, std::string form);
  bool listInst(const Inst& in, const std::string& a, const std::string& b);
  void callbackInst(const Inst& in, const std::string& a, const std::string& b);
  void sorted(const Inst& in, const std::string& a, const std::string& keys, TyKind key);
  void copyElements(const Inst& in, const std::string& count,
                    const std::function<std::string(const std::string&)>& from);
  void carrier(const Inst& in, const std::string& a, const std::string& b);
  void carrierShow(const Inst& in, const std::string& a);
  void mapInst(const Inst& in, const std::string& a, const std::string& b);
  void mapPut(const std::string& d, const lower::Ty* map, const std::string& k, const std::string& v);
  void crossInst(const Inst& in, const std::string& a, const std::string& b);
  RegexPrinter regexes;  // the regex family's instructions from replace on

  std::vector<int> defs, uses;  // per slot: instructions writing it, operands reading it
  std::vector<int> depth;       // per slot: the nesting of its C expression, when written in line
  std::unordered_map<int, std::string> inlined;  // temporaries written in line: their C
  // Cell and CapturedCell slots: the C of the cell's pointer; the slot's
  // cname is the value in it.
  std::unordered_map<int, std::string> cellPtrs;
  bool cellInst(const Inst& in, const std::string& a);
};

// Parameters keep their sources' names (`mangle`), so does the first
// binding of each name; a name bound again in an inner block (a shadowing
// binding) gets its slot number in front; temporaries are numbered.
void FnPrinter::name() {
  std::unordered_map<std::string, int> seen;
  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    lower::Slot& s = f.slots[i];
    if (s.kind == lower::SlotKind::Capture) {
      s.cname = "venv->" + envFieldName(s);
    } else if (s.kind == lower::SlotKind::CapturedCell) {
      s.cname = "(*venv->" + envFieldName(s) + ")";
      cellPtrs[static_cast<int>(i)] = "venv->" + envFieldName(s);
    } else if (s.kind == lower::SlotKind::Temp) {
      // Built by appending, which g++ 12 does not mistake for an overlapping copy.
      s.cname = "vt";
      s.cname += std::to_string(e.tempCounter++);
    } else if (seen[s.source]++ == 0) {
      s.cname = mangle(s.source);
    } else {
      s.cname = "vw";
      s.cname += std::to_string(i);
      s.cname += "_";
      s.cname += mangle(s.source);
    }
    if (s.kind == lower::SlotKind::Cell) {
      cellPtrs[static_cast<int>(i)] = s.cname;
      s.cname = "(*" + s.cname + ")";
    }
  }
}

// The hoisted declarations of the locals and of the temporaries not written
// in line. A temporary is written by its instruction before any read, so it
// needs no zero: at -O0 each would be a store of its own.
void FnPrinter::declare() {
  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    const lower::Slot& s = f.slots[i];
    if (s.kind == lower::SlotKind::Param || s.kind == lower::SlotKind::Capture ||
        s.kind == lower::SlotKind::CapturedCell || inlined.contains(static_cast<int>(i)))
      continue;
    const TyRow* row = this->row(s.ty);
    if (s.kind == lower::SlotKind::Cell) {
      e.decls.append("\t").append(row->cType).append("* ").append(cellPtrs.at(static_cast<int>(i))).append(" = NULL;\n");
      continue;
    }
    e.decls.append("\t").append(row->cType).append(" ").append(s.cname);
    if (s.kind != lower::SlotKind::Temp) e.decls.append(" = ").append(row->zero);
    e.decls.append(";\n");
  }
}

void FnPrinter::count() {
  defs.assign(f.slots.size(), 0);
  uses.assign(f.slots.size(), 0);
  depth.assign(f.slots.size(), 0);
  auto use = [&](const Operand& o) {
    if (o.kind == Operand::Kind::Slot) ++uses[o.slot];
  };
  for (const Inst& in : f.code) {
    if (in.dst >= 0) ++defs[in.dst];
    lower::ForEachOperand(in, use);
  }
}

void FnPrinter::checked(const Inst& in, std::string_view macro, std::string_view fn, std::string_view args) {
  if (e.inlineChecks < emitter::kInlineCheckBudget) {
    ++e.inlineChecks;
    line(std::string(macro) + "(" + dst(in) + ", " + std::string(args) + ");");
  } else {
    line(dst(in) + " = " + std::string(fn) + "(" + std::string(args) + ");");
  }
}

// The C expression of an instruction that computes a value and writes
// nothing else; a call of the runtime that may panic (vorn_div) counts, as
// its panic is the one effect of the instruction that reads it. Empty for
// any other instruction.
std::string FnPrinter::pureForm(const Inst& in, const std::string& a, const std::string& b) const {
  switch (in.op) {
    case Op::DivInt:
    case Op::ModInt: {
      // A positive literal divisor leaves neither division by zero nor the
      // one overflowing quotient, and C truncates as the runtime does.
      const bool plain = in.b.kind == Operand::Kind::Const && in.b.i > 0;
      const char* c = in.op == Op::DivInt ? "/" : "%";
      if (plain) return "(" + a + ") " + c + " " + b;
      return std::string(in.op == Op::DivInt ? "vorn_div" : "vorn_mod") + "(" + a + ", " + b + ")";
    }
    case Op::PowInt: return "vorn_pow(" + a + ", " + b + ")";
    case Op::AddFloat: return "((" + a + ") + (" + b + "))";
    case Op::SubFloat: return "((" + a + ") - (" + b + "))";
    case Op::MulFloat: return "((" + a + ") * (" + b + "))";
    case Op::DivFloat: return "((" + a + ") / (" + b + "))";
    case Op::ModFloat: return "fmod(" + a + ", " + b + ")";
    case Op::PowFloat: return "vorn_fpow(" + a + ", " + b + ")";
    case Op::NegFloat: return "(-(" + a + "))";
    case Op::Equal:
    case Op::NotEqual:
      return (in.op == Op::Equal ? "" : "!") +
             (in.a.ty->kind == TyKind::Map ? mapEqual(in.a.ty, a, b) : fillForm(row(in.a.ty)->equal, a, b));
    case Op::TagIs: return "((" + a + ").tag == " + std::to_string(in.part) + "LL ? 1LL : 0LL)";
    case Op::Not: return "((" + a + ") == 0 ? 1LL : 0LL)";
    case Op::Truth: return "((" + a + ") != 0) ? 1LL : 0LL";
    case Op::Less:
    case Op::LessEq:
    case Op::Greater:
    case Op::GreaterEq: break;
    default: return {};
  }
  if (in.a.ty->kind == TyKind::Str)
    return "((strcmp(" + a + ", " + b + ") " + std::string(orderOp(in.op)) + " 0) ? 1LL : 0LL)";
  // The orderings. The interpreter orders Floats by a three-way compare in
  // which a NaN ties with everything: with a NaN, <= and >= hold.
  if (in.a.ty->kind == TyKind::Float && (in.op == Op::LessEq || in.op == Op::GreaterEq))
    return "(!((" + a + ") " + (in.op == Op::LessEq ? ">" : "<") + " (" + b + ")) ? 1LL : 0LL)";
  return "((" + a + ") " + std::string(orderOp(in.op)) + " (" + b + ") ? 1LL : 0LL)";
}

// A temporary written once and read once, by the very next instruction, is
// written into that instruction's C instead of a statement of its own: at
// -O0 every temporary is a store and a load. Only the next instruction, so
// nothing runs between the value's computation and its use.
bool FnPrinter::mayInline(const Inst& in, const Inst* next) const {
  if (!next || in.dst < 0 || f.slots[in.dst].kind != lower::SlotKind::Temp) return false;
  // A list instruction may read an operand more than once, or in a loop.
  if (readsList(*next)) return false;
  if (defs[in.dst] != 1 || uses[in.dst] != 1) return false;
  auto reads = [&](const Operand& o) { return o.kind == Operand::Kind::Slot && o.slot == in.dst; };
  if (reads(next->a) || reads(next->b)) return true;
  return std::ranges::any_of(next->args, reads);
}

void FnPrinter::inst(const Inst& in, const Inst* next) {
  const std::string a = in.a.present() ? text(in.a) : "";
  const std::string b = in.b.present() ? text(in.b) : "";
  if (readsList(in) && listInst(in, a, b)) return;
  if (cellInst(in, a)) return;
  if (std::string form = pureForm(in, a, b); !form.empty()) return pure(in, next, std::move(form));
  if (between(in.op, Op::MakeSome, Op::ParseInt)) return carrier(in, a, b);
  if (between(in.op, Op::MapLit, Op::MapValAt)) return mapInst(in, a, b);
  if (between(in.op, Op::ListGet, Op::ErrPayload)) return crossInst(in, a, b);
  if (between(in.op, Op::ParseGrammar, Op::BushTextHeld)) return line(grammarInst(in, p, dst(in), a, b));
  if (in.op == Op::Replace || between(in.op, Op::MatchRegex, Op::ReplaceWithDone)) {
    RegexOperands o{in.dst >= 0 ? dst(in) : std::string(), a, b, {}};
    for (const Operand& x : in.args) o.args.push_back(text(x));
    regexes.print(in, p, o, e);
    return;
  }
  auto set = [&](const std::string& value) { line(dst(in) + " = " + value + ";"); };
  switch (in.op) {
    case Op::Move:
    case Op::Bind: return set(a);
    case Op::Take: {
      set(a);
      // A zero written as an initialiser ("{0}") is assigned as a compound
      // literal of the type.
      const TyRow* row = tyRowOf(in.a.ty->kind);
      const std::string zero = row->zero.starts_with('{') ? "(" + std::string(row->cType) + ")" + std::string(row->zero)
                                                          : std::string(row->zero);
      return line(a + " = " + zero + ";");
    }
    case Op::Drop: return;
    case Op::Concat: return set("vorn_concat(" + a + ", " + b + ")");
    case Op::Append: return set("vorn_str_append(" + a + ", " + b + ")");
    case Op::Interp: {
      std::string list;
      for (std::size_t i = 0; i < in.args.size(); ++i) {
        if (i) list += ", ";
        const std::string t = text(in.args[i]);
        list += in.args[i].ty->kind == TyKind::Int ? "{NULL, " + t + "}" : "{" + t + ", 0}";
      }
      return set("vorn_interp((vorn_piece_t[]){" + list + "}, " + std::to_string(in.args.size()) + ")");
    }
    case Op::Break: return line("break;");
    case Op::Trim: return set("vorn_trim(" + a + ")");
    case Op::Upper: return set("vorn_upper(" + a + ")");
    case Op::Lower: return set("vorn_lower(" + a + ")");
    case Op::AddInt: return checked(in, "VORN_ADD", "vorn_add", a + ", " + b);
    case Op::SubInt: return checked(in, "VORN_SUB", "vorn_sub", a + ", " + b);
    case Op::MulInt: return checked(in, "VORN_MUL", "vorn_mul", a + ", " + b);
    case Op::NegInt: return checked(in, "VORN_NEG", "vorn_neg", a);
    case Op::RegexEscape: return set("vorn_regex_escape_literal(" + a + ")");
    case Op::RegexOf: return set("vorn_re_keep(vorn_regex_escape_literal(" + a + "))");
    case Op::RegexFail: return line("vorn_runtime_error(" + cQuote(p.regexes[in.regex].error) + ");");
    case Op::Call: return set(functionCName(p.funcs[in.callee]) + "(" + joined(in.args) + ")");
    case Op::MakeClosure: {
      const lower::Function& lam = p.funcs[in.callee];
      const std::string fn = "(void*)" + functionCName(lam);
      if (lam.captures.empty()) return set("(vorn_fn_t){ .fn = " + fn + ", .env = NULL }");
      const std::string st = envStructName(lam);
      const std::string env = newTemp(st + "*");
      std::size_t strs = 0;
      for (int c : lam.captures)
        strs += lam.slots[c].ty->kind == TyKind::Str || lam.slots[c].kind == lower::SlotKind::CapturedCell ? 1
                : lam.slots[c].ty->kind == TyKind::Map                                                    ? 2
                                                                                    : heldParts(p, lam.slots[c].ty).size();
      line(env + " = (" + st + "*)vorn_alloc(VORN_KIND_ENV, " + std::to_string(strs) + ", sizeof(" + st + "));");
      std::size_t held = 0;
      for (std::size_t i = 0; i < in.args.size(); ++i) {
        const std::string field = env + "->" + envFieldName(lam.slots[lam.captures[i]]);
        line(field + " = " + text(in.args[i]) + ";");
        if (in.args[i].ty->kind == TyKind::Map) {
          line(field + "_keys = (const void*)" + field + ".keys;");
          line(field + "_vals = (const void*)" + field + ".vals;");
        }
        for (const std::string& part : heldParts(p, in.args[i].ty))
          line(env + "->vown_" + std::to_string(held++) + " = (const void*)" + field + part + ";");
      }
      return set("(vorn_fn_t){ .fn = " + fn + ", .env = " + env + " }");
    }
    case Op::ListReserve:
    case Op::ListPush:
    case Op::SortBy: return callbackInst(in, a, b);
    case Op::CallValue: {
      // The function's C type from the value's Ty: its environment, then
      // its parameters.
      const std::vector<const lower::Ty*>& sig = in.a.ty->args;
      std::string type = std::string(row(sig.back())->cType) + " (*)(void*";
      std::string args = a + ".env";
      for (std::size_t i = 0; i + 1 < sig.size(); ++i) {
        type.append(", ").append(row(sig[i])->cType);
        args.append(", ").append(text(in.args[i]));
      }
      return set("((" + type + "))" + a + ".fn)(" + args + ")");
    }
    case Op::Show:
      if (in.a.ty->kind == TyKind::Option || in.a.ty->kind == TyKind::Result) return carrierShow(in, a);
      if (in.a.ty->kind == TyKind::Map) return set("vorn_show(\"" + shapeOf(in.a.ty) + "\", &" + a + ")");
      return set(fillForm(row(in.a.ty)->show, a));
    case Op::Construct: return set("(" + std::string(row(f.slots[in.dst].ty)->cType) + "){" + joined(in.args) + "}");
    case Op::GetField:
      set(a + "." + classMember(p, in.a.ty, in.field));
      if (classFieldCounted(p, in.a.ty, in.field)) line(fillForm(tyRowOf(f.slots[in.dst].ty->kind)->retain, dst(in)));
      return;
    case Op::Variant: {
      std::vector<std::string> args;
      args.reserve(in.args.size());
      for (const Operand& o : in.args) args.push_back(text(o));
      return set(enums.variant(f.slots[in.dst].ty, in.part, args));
    }
    case Op::VariantField: return set(enums.payload(in.a.ty, a, in.part, in.index));
    case Op::MatchFail: return line("vorn_panic(\"non-exhaustive match\");");
    case Op::Panic: return line("vorn_panic(" + a + ");");
    case Op::RuntimeError: return line("vorn_runtime_error(" + cQuote(p.strs[static_cast<std::size_t>(in.a.str)]) + ");");
    case Op::Print: return line("vorn_print(" + a + ");");
    case Op::If: line("if (" + a + ") {"); return this->in();
    case Op::IfNot: line("if (!" + a + ") {"); return this->in();
    case Op::Else:
      out();
      line("} else {");
      return this->in();
    case Op::EndIf:
    case Op::EndLoop:
    case Op::EndFor: out(); return line("}");
    case Op::Loop: line("for (;;) {"); return this->in();
    case Op::BreakUnless:
      line("if (!(" + a + ")) {");
      line("\tbreak;");
      return line("}");
    case Op::SplitCount: return set("vorn_split_count(" + a + ", " + b + ")");
    case Op::ForSplit: {
      // The cursor walks the held text; each pass's piece is released by
      // the ownership pass's release at the body's end.
      const std::string at = newTemp("const char*");
      const std::string& v = dst(in);
      line(at + " = " + a + ";");
      line("for (" + v + " = vorn_split_next(&" + at + ", " + b + "); " + v + " != NULL; " + v + " = vorn_split_next(&" + at +
           ", " + b + ")) {");
      return this->in();
    }
    case Op::ForRange: {
      // The variable never steps past the last value, so a range ending at
      // the largest Int is no overflow: a closed one keeps a flag for
      // whether another pass follows and steps by it.
      const std::string& v = dst(in);
      if (in.open) {
        line("for (" + v + " = " + a + "; " + v + " < " + b + "; " + v + "++) {");
      } else {
        std::string more = newTemp("int64_t");
        line("for (" + v + " = " + a + ", " + more + " = " + v + " <= " + b + "; " + more + "; " + more + " = " + v +
             " < " + b + ", " + v + " += " + more + ") {");
      }
      return this->in();
    }
    case Op::Return:
      line("vorn_call_depth--;");
      return line("return " + a + ";");
    case Op::MainNotStatus:
      line("(void)(" + a + ");");
      return line("vorn_main_returned(" + cQuote(in.a.ty->RuntimeName()) + ");");
    case Op::Retain: return formLine(row(in.a.ty)->retain, a);
    case Op::Release: return formLine(row(in.a.ty)->release, a);
    default: return;  // written above, by the instruction's family
  }
}

// A pure value: written in line into the next instruction where it may be,
// else a statement of its own.
void FnPrinter::pure(const Inst& in, const Inst* next, std::string form) {
  if (mayInline(in, next)) {
    int d = 1;
    for (const Operand* o : {&in.a, &in.b})
      if (o->kind == Operand::Kind::Slot) d = std::max(d, 1 + depth[o->slot]);
    if (d <= kInlineDepth) {
      depth[in.dst] = d;
      inlined[in.dst] = "(" + form + ")";
      return;
    }
  }
  line(dst(in) + " = " + form + ";");
}

// ---- cells ----------------------------------------------------------------------
// A binding closures share is a counted cell (VORN_KIND_ENV) holding the
// value; a Str in it is its one owned slot, released with the cell.

bool FnPrinter::cellInst(const Inst& in, const std::string& a) {
  const bool toCell = in.dst >= 0 && f.slots[in.dst].kind == lower::SlotKind::Cell;
  const bool cellOperand = in.a.cell && (in.op == Op::Retain || in.op == Op::Release);
  if (!cellOperand && !(toCell && (in.op == Op::Bind || in.op == Op::CellOpen || in.op == Op::CellFill ||
                                   in.op == Op::CellStore)))
    return false;
  if (cellOperand) {
    line(std::string(in.op == Op::Retain ? "vorn_retain(" : "vorn_release(") + a + ");");
    return true;
  }
  const lower::Slot& s = f.slots[in.dst];
  const std::string& ptr = cellPtrs.at(in.dst);
  const std::string ct(row(s.ty)->cType);
  const std::string alloc = ptr + " = (" + ct + "*)vorn_alloc(VORN_KIND_ENV, " +
                            (s.ty->kind == TyKind::Str ? "1" : "0") + ", sizeof(" + ct + "));";
  switch (in.op) {
    case Op::CellOpen: line(ptr + " = NULL;"); break;
    case Op::Bind:
      line(alloc);
      line(s.cname + " = " + a + ";");
      break;
    case Op::CellFill: {
      line("if (" + ptr + " == NULL) {");
      line("\t" + alloc);
      line("\t" + s.cname + " = " + a + ";");
      formLine(row(s.ty)->retain, s.cname, "\t");
      line("}");
      break;
    }
    default:  // CellStore
      line("if (" + ptr + " == NULL) " + alloc);
      formLine(row(s.ty)->release, s.cname, "else ");
      line(s.cname + " = " + a + ";");
      break;
  }
  return true;
}

// ---- lists ----------------------------------------------------------------------
// A list is a vorn_slice_t: its length and a counted array (vorn_arr_alloc)
// whose slots hold the elements as their C type; an empty list may have no
// array. An array of texts or of lists owns its elements, so the runtime's
// release of the last owner releases them.

// The C type of a slot of a list of `elem`.
std::string_view elemCType(const lower::Ty* elem) { return tyRowOf(elem->kind)->cType; }

// The array kind vorn_arr_alloc is given for a list of `elem`.
std::string_view arrayKind(const lower::Ty* elem) {
  switch (elem->kind) {
    case TyKind::Str: return "VORN_KIND_ARR_STR";
    case TyKind::List: return "VORN_KIND_ARR_SLICE";
    case TyKind::Map: return "VORN_KIND_ARR_MAP";
    default: return "VORN_KIND_ARR_SCALAR";
  }
}

std::string elemAt(const lower::Ty* elem, const std::string& list, const std::string& i) {
  return "((" + std::string(elemCType(elem)) + "*)" + list + ".data)[" + i + "]";
}

// A new counted array for n elements of `elem`.
std::string arrayAlloc(const lower::Ty* elem, const std::string& n) {
  return "vorn_arr_alloc(" + std::string(arrayKind(elem)) + ", sizeof(" + std::string(elemCType(elem)) + "), " + n +
         ")";
}

}  // namespace

// The list a map or filter fills: as much room as the list it runs over,
// so a push never grows it.
void FnPrinter::callbackInst(const Inst& in, const std::string& a, const std::string& b) {
  if (in.op == Op::ListReserve) {
    line(dst(in) + ".data = " + arrayAlloc(f.slots[in.dst].ty->args[0], a) + ";");
    return line(dst(in) + ".len = 0;");
  }
  if (in.op == Op::SortBy) return sorted(in, a, b, in.b.ty->args[0]->kind);
  line(elemAt(in.a.ty->args[0], a, a + ".len++") + " = " + text(in.args[0]) + ";");
}

// d = the elements of the list a in the stable order of the list `keys`.
void FnPrinter::sorted(const Inst& in, const std::string& a, const std::string& keys, TyKind key) {
  const std::string o = newTemp("int64_t*", "NULL");
  const std::string_view order = key == TyKind::Str     ? "vorn_order_str((const char *const *)"
                                 : key == TyKind::Float ? "vorn_order_float((const double *)"
                                                        : "vorn_order_int((const int64_t *)";
  line(o + " = " + std::string(order) + keys + ".data, " + keys + ".len);");
  copyElements(in, a + ".len", [&](const std::string& i) { return elemAt(in.a.ty->args[0], a, o + "[" + i + "]"); });
  line("vorn_release((const void *)" + o + ");");
}

// d = a new list of `count` elements, element i read from `from` (a C
// expression of i), each counted one retained: the new list owns them.
void FnPrinter::copyElements(const Inst& in, const std::string& count,
                             const std::function<std::string(const std::string&)>& from) {
  const lower::Ty* elem = f.slots[in.dst].ty->args[0];
  const std::string& d = dst(in);
  line(d + ".data = " + arrayAlloc(elem, count) + ";");
  const std::string i = countUp(count);
  const std::string slot = elemAt(elem, d, i);
  line("\t" + slot + " = " + from(i) + ";");
  formLine(tyRowOf(elem->kind)->retain, slot, "\t");
  line("}");
  line(d + ".len = " + count + ";");
}

// The C of an instruction on lists; false for one that treats a list as
// any counted value (Move, Bind, Return, Call, Retain, Release, Drop).
bool FnPrinter::listInst(const Inst& in, const std::string& a, const std::string& b) {
  auto set = [&](const std::string& value) { line(dst(in) + " = " + value + ";"); };
  const lower::Ty* elem = in.a.present() && in.a.ty->kind == TyKind::List ? in.a.ty->args[0] : nullptr;
  switch (in.op) {
    case Op::ListNew: {
      const lower::Ty* e = f.slots[in.dst].ty->args[0];
      const std::string& d = dst(in);
      if (in.args.empty()) {
        line(d + ".data = NULL;");
        line(d + ".len = 0;");
        return true;
      }
      const std::string n = std::to_string(in.args.size());
      line(d + ".data = " + arrayAlloc(e, n) + ";");
      // Through one typed pointer: cc takes far longer over a cast of the
      // list's data per element of a long literal.
      line("{");
      line("\t" + std::string(elemCType(e)) + "* vorn_elems = " + d + ".data;");
      for (std::size_t i = 0; i < in.args.size(); ++i)
        line("\tvorn_elems[" + std::to_string(i) + "] = " + text(in.args[i]) + ";");
      line("}");
      line(d + ".len = " + n + ";");
      return true;
    }
    case Op::ListLen: set(a + ".len"); return true;
    case Op::Index: {
      const std::string i = held(b);
      line("if (" + i + " < 0 || " + i + " >= " + a + ".len) { vorn_panic(\"list index out of bounds\"); }");
      set(elemAt(elem, a, i));
      formLine(tyRowOf(elem->kind)->retain, dst(in));
      return true;
    }
    case Op::ForEach: {
      const std::string i = countUp(a + ".len");
      this->in();
      set(elemAt(elem, a, i));
      return true;
    }
    case Op::ListSum: {
      const std::string& d = dst(in);
      set(elem->kind == TyKind::Float ? "0.0" : "0");
      const std::string i = countUp(a + ".len");
      if (elem->kind == TyKind::Float) {
        line("\t" + d + " = " + d + " + " + elemAt(elem, a, i) + ";");
      } else {
        line("\tif (__builtin_add_overflow(" + d + ", " + elemAt(elem, a, i) + ", &" + d +
             ")) { vorn_panic(\"integer overflow in sum\"); }");
      }
      line("}");
      return true;
    }
    case Op::ListMin:
    case Op::ListMax: {
      const bool min = in.op == Op::ListMin;
      line("if (" + a + ".len == 0) { vorn_panic(\"" + std::string(min ? "min" : "max") + " of an empty list\"); }");
      set(elemAt(elem, a, "0"));
      const std::string i = countUp(a + ".len", "1");
      line("\tif (" + elemAt(elem, a, i) + (min ? " < " : " > ") + dst(in) + ") { " + dst(in) + " = " +
           elemAt(elem, a, i) + "; }");
      line("}");
      return true;
    }
    case Op::ListContains: {
      set("0");
      const std::string x = elemAt(elem, a, countUp(a + ".len"));
      const std::string eq = elem->kind == TyKind::Str ? "strcmp(" + x + ", " + b + ") == 0" : x + " == " + b;
      line("\tif (" + eq + ") { " + dst(in) + " = 1; break; }");
      line("}");
      return true;
    }
    case Op::Join: set("vorn_join((const char *const *)" + a + ".data, " + a + ".len, " + b + ")"); return true;
    case Op::Reverse: {
      const std::string n = held(a + ".len");
      copyElements(in, n, [&](const std::string& i) { return elemAt(elem, a, n + " - 1 - " + i); });
      return true;
    }
    case Op::Sort: sorted(in, a, a, elem->kind); return true;
    case Op::ListTake:
    case Op::ListDrop: {
      // The count is clamped to 0 .. length, as the interpreter does.
      const std::string n = held(b);
      line("if (" + n + " < 0) { " + n + " = 0; }");
      line("if (" + n + " > " + a + ".len) { " + n + " = " + a + ".len; }");
      if (in.op == Op::ListTake) {
        copyElements(in, n, [&](const std::string& i) { return elemAt(elem, a, i); });
      } else {
        const std::string rest = held(a + ".len - " + n);
        copyElements(in, rest, [&](const std::string& i) { return elemAt(elem, a, n + " + " + i); });
      }
      return true;
    }
    case Op::Split:
      line(dst(in) + ".data = (void *)vorn_split(" + a + ", " + b + ", &" + dst(in) + ".len);");
      return true;
    case Op::Lines: line(dst(in) + ".data = (void *)vorn_lines(" + a + ", &" + dst(in) + ".len);"); return true;
    case Op::Equal:
    case Op::NotEqual:
      set(std::string(in.op == Op::Equal ? "" : "!") + "vorn_list_eq(" + a + ".data, " + a + ".len, " + b + ".data, " +
          b + ".len, " + std::string(eqForm(elem)) + ") ? 1LL : 0LL");
      return true;
    case Op::Show: set("vorn_show(\"" + shapeOf(in.a.ty) + "\", &" + a + ")"); return true;
    default: return false;
  }
}

namespace {

// ---- maps ------------------------------------------------------------------------
// A map is a vorn_map_t whose value array holds the values' C type; its
// key array comes from vorn_keys_alloc (or is NULL while it is empty), so
// the runtime's look-ups may keep their index in it.

// One entry into d, which is the arrays' one owner or copies them first
// (vorn_map_slot): k and v are references d takes over; a key d holds
// already keeps its first text and gets the new value.
void FnPrinter::mapPut(const std::string& d, const lower::Ty* map, const std::string& k, const std::string& v) {
  const lower::Ty* val = map->args[1];
  const std::string t(tyRowOf(val->kind)->cType);
  const std::string kind(arrayKind(val));
  const std::string at = newTemp("int64_t"), found = newTemp("int64_t");
  const std::string slot = "((" + t + "*)" + d + ".vals)[" + at + "]";
  line(d + ".vals = vorn_map_slot(&" + d + ".keys, " + d + ".vals, &" + d + ".len, " + kind + ", sizeof(" + t + "), " +
       k + ", &" + at + ", &" + found + ");");
  line("if (" + found + ") {");
  line("\tvorn_release(" + k + ");");
  formLine(tyRowOf(val->kind)->release, slot, "\t");
  line("}");
  line(slot + " = " + v + ";");
}

void FnPrinter::mapInst(const Inst& in, const std::string& a, const std::string& b) {
  const lower::Ty* map = in.op == Op::MapLit ? f.slots[in.dst].ty : in.op == Op::MapSet ? in.args[0].ty : in.a.ty;
  const lower::Ty* val = map->args[1];
  const std::string t(tyRowOf(val->kind)->cType);
  const std::string kind(arrayKind(val));
  const std::string vals = "((" + t + "*)" + a + ".vals)";
  const std::string d = in.dst >= 0 ? dst(in) : "";
  switch (in.op) {
    case Op::MapLit: {
      if (in.args.empty()) return line(d + " = (vorn_map_t){0};");
      const std::size_t n = in.args.size() / 2;
      line(d + ".keys = vorn_keys_alloc(" + std::to_string(n) + ");");
      line(d + ".vals = " + arrayAlloc(val, std::to_string(n)) + ";");
      // Keys all known and distinct go straight to their slots; otherwise
      // each entry finds its key among those before it.
      bool distinct = true;
      std::unordered_set<std::string_view> keys;
      keys.reserve(n);
      for (std::size_t i = 0; i < n && distinct; ++i) {
        const Operand& k = in.args[2 * i];
        distinct = k.kind == Operand::Kind::Const && keys.insert(p.strs[k.str]).second;
      }
      if (!distinct) {
        line(d + ".len = 0;");
        for (std::size_t i = 0; i < n; ++i) {
          const std::string k = text(in.args[2 * i]);
          mapPut(d, map, k, text(in.args[2 * i + 1]));
        }
        return;
      }
      // Through one typed pointer, as a list literal's elements.
      line("{");
      line("\t" + t + "* vorn_vals = " + d + ".vals;");
      for (std::size_t i = 0; i < n; ++i) {
        const std::string j = std::to_string(i);
        line("\t" + d + ".keys[" + j + "] = " + text(in.args[2 * i]) + ";");
        line("\tvorn_vals[" + j + "] = " + text(in.args[2 * i + 1]) + ";");
      }
      line("}");
      return line(d + ".len = " + std::to_string(n) + ";");
    }
    case Op::MapSet: {
      line(d + " = " + text(in.args[0]) + ";");
      const std::string k = text(in.args[1]);
      return mapPut(d, map, k, text(in.args[2]));
    }
    case Op::MapRemove:
      line(d + " = " + a + ";");
      return line(d + ".vals = vorn_map_drop(&" + d + ".keys, " + d + ".vals, &" + d + ".len, " + kind + ", sizeof(" +
                  t + "), " + b + ");");
    case Op::MapIndex: {
      const std::string at = held("vorn_map_find(" + a + ".keys, " + a + ".len, " + b + ")");
      line("if (" + at + " < 0) { vorn_panic(\"map key not found\"); }");
      line(d + " = " + vals + "[" + at + "];");
      return formLine(tyRowOf(val->kind)->retain, d);
    }
    case Op::MapHas: return line(d + " = vorn_map_find(" + a + ".keys, " + a + ".len, " + b + ") >= 0 ? 1LL : 0LL;");
    case Op::MapLen: return line(d + " = " + a + ".len;");
    case Op::MapKeyAt: return line(d + " = " + a + ".keys[" + b + "];");
    case Op::MapValAt: return line(d + " = " + vals + "[" + b + "];");
    case Op::MapSorted: {
      const std::string order = newTemp("int64_t*");
      line(order + " = (int64_t*)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), " + a + ".len);");
      line("vorn_map_order(" + a + ".keys, " + a + ".len, " + order + ");");
      line(d + ".keys = vorn_keys_alloc(" + a + ".len);");
      line(d + ".vals = " + arrayAlloc(val, a + ".len") + ";");
      const std::string i = countUp(a + ".len");
      line("\t" + d + ".keys[" + i + "] = (const char*)vorn_retain(" + a + ".keys[" + order + "[" + i + "]]);");
      line("\t((" + t + "*)" + d + ".vals)[" + i + "] = " + vals + "[" + order + "[" + i + "]];");
      line("}");
      line(d + ".len = " + a + ".len;");
      line("vorn_retain_slots(" + d + ".vals, " + kind + ", " + d + ".len);");
      return line("vorn_release(" + order + ");");
    }
    default: return;
  }
}

std::string signature(const lower::Function& f, const EnumRows& enums) {
  auto row = [&](const lower::Ty* t) { return rowIn(t, enums); };
  if (f.isMain) return "static int64_t vf_main(void)";
  std::string s = "static " + std::string(row(f.ret)->cType) + " " + functionCName(f) + "(";
  if (f.lambda) s += "void* v_env";
  if (f.params.empty() && !f.lambda) s += "void";
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const lower::Slot& p = f.slots[f.params[i]];
    if (i || f.lambda) s += ", ";
    s += std::string(row(p.ty)->cType) + " " + mangle(p.source);
  }
  return s + ")";
}

// ---- carriers ------------------------------------------------------------------
// An Option is a struct {tag, val}, tag 1 for Some; a Result {tag, ok, err},
// tag 0 for Ok. Only the slot the tag names holds a payload, and every
// carrier made here sets the other to its zero, so a copy of the struct
// reads nothing unset. A Str payload is counted, so a carrier holding one is.

bool carrierKind(TyKind k) { return k == TyKind::Option || k == TyKind::Result; }

// The vorn_interp piece of the value v of kind k as print writes it: an
// Int as a number, a Str as it is, any other by its show form.
std::string shownPiece(TyKind k, const std::string& v) {
  if (k == TyKind::Int) return "{NULL, " + v + "}";
  // Unit has one text; Never no value to show, and its side is never read.
  if (k == TyKind::Unit || k == TyKind::Never) return "{\"()\", 0}";
  return "{" + (k == TyKind::Str ? v : fillForm(tyRowOf(k)->show, v)) + ", 0}";
}

std::string_view payloadTag(TyKind k) {
  switch (k) {
    case TyKind::Int: return "int";
    case TyKind::Bool: return "bool";
    case TyKind::Str: return "str";
    case TyKind::Bush: return "bush";
    case TyKind::Match: return "match";
    case TyKind::Regex: return "regex";
    case TyKind::Unit: return "unit";
    case TyKind::Never: return "never";
    default: return "float";
  }
}

// The row of a carrier's payload: a class's or an enum's own (the enum's
// from the program's rows), else its kind's.
const TyRow* payloadRow(const lower::Ty* t, const EnumRows* enums) {
  if (t->kind == TyKind::Class) return classRow(t);
  if (t->kind == TyKind::Enum) return enums ? enums->row(t) : nullptr;
  return tyRowOf(t->kind);
}

bool structPayload(const lower::Ty* t) { return t->kind == TyKind::Class || t->kind == TyKind::Enum; }

// vorn_opt_int, vorn_res_int_str: the carriers' structs, named by their payloads;
// a class or enum payload is named by its struct (vorn_opt_vt_Item).
std::string carrierCName(const lower::Ty* t, const EnumRows* enums) {
  auto tag = [&](const lower::Ty* a) {
    return structPayload(a) ? std::string(payloadRow(a, enums)->cType) : std::string(payloadTag(a->kind));
  };
  std::string out = t->kind == TyKind::Option ? "vorn_opt_" : "vorn_res_";
  out += tag(t->args[0]);
  if (t->kind == TyKind::Result) out.append("_").append(tag(t->args[1]));
  return out;
}

// The test of a carrier's text that it holds a value (Some, Ok), and the
// slot of that value.
std::string holdsValue(const lower::Ty* t, const std::string& x) {
  return "((" + x + (t->kind == TyKind::Option ? ").tag != 0)" : ").tag == 0)");
}
std::string valueSlot(const lower::Ty* t, const std::string& x) {
  return "(" + x + (t->kind == TyKind::Option ? ").val" : ").ok");
}

// A carrier of type t holding the value v, none, or the error v.
std::string carrierLit(const lower::Ty* t, std::string_view tag, std::string_view first, std::string_view second,
                       const EnumRows* enums) {
  std::string out = "(";
  out.append(carrierCName(t, enums)).append("){").append(tag).append(", ").append(first);
  if (!second.empty()) out.append(", ").append(second);
  return out.append("}");
}
std::string someOf(const lower::Ty* t, const std::string& v, const EnumRows* enums = nullptr) {
  if (t->kind == TyKind::Option) return carrierLit(t, "1LL", v, "", enums);
  return carrierLit(t, "0LL", v, payloadRow(t->args[1], enums)->zero, enums);
}
std::string noneOf(const lower::Ty* t, const std::string& err, const EnumRows* enums = nullptr) {
  if (t->kind == TyKind::Option) return carrierLit(t, "0LL", payloadRow(t->args[0], enums)->zero, "", enums);
  return carrierLit(t, "1LL", payloadRow(t->args[0], enums)->zero, err, enums);
}

struct CarrierRow {
  std::string cType, retain, release;
  TyRow row;
};

// The counted payload of a carrier's text {a}, as one expression, or empty
// when it holds none that is counted. A node or a Match is NULL when absent,
// and mixed sides are read as plain pointers, as retain and release take them.
std::string countedPayload(const lower::Ty* t) {
  if (std::ranges::any_of(t->args, [](const lower::Ty* a) { return a->kind == TyKind::Bush; }))
    return bushCarrierPayload(t);
  const bool ok = t->args[0]->kind == TyKind::Str;
  if (t->kind == TyKind::Option && t->args[0]->kind == TyKind::Match) return "({a}.tag != 0 ? {a}.val : NULL)";
  if (t->kind == TyKind::Result && t->args[0]->kind == TyKind::Match)
    return t->args[1]->kind == TyKind::Str ? "({a}.tag == 0 ? (const void*){a}.ok : (const void*){a}.err)"
                                           : "({a}.tag == 0 ? {a}.ok : NULL)";
  if (t->kind == TyKind::Option) return ok ? "({a}.tag != 0 ? {a}.val : VORN_EMPTY_STR)" : "";
  if (t->args[1]->kind == TyKind::Match)
    return ok ? "({a}.tag == 0 ? (const void*){a}.ok : (const void*){a}.err)" : "({a}.tag != 0 ? {a}.err : NULL)";
  const bool err = t->args[1]->kind == TyKind::Str;
  if (ok && err) return "({a}.tag == 0 ? {a}.ok : {a}.err)";
  if (ok) return "({a}.tag == 0 ? {a}.ok : VORN_EMPTY_STR)";
  if (err) return "({a}.tag != 0 ? {a}.err : VORN_EMPTY_STR)";
  return "";
}

// The retain (or release) of a carrier holding a class or an enum: the
// payload's own form on the side the tag names; empty when neither side
// counts anything.
std::string structCarrierForm(const lower::Ty* t, const EnumRows* enums, bool retain) {
  auto side = [&](const lower::Ty* a, std::string_view field) {
    const TyRow* r = payloadRow(a, enums);
    std::string_view form = retain ? r->retain : r->release;
    return form.empty() ? std::string() : fillForm(form, "({a})." + std::string(field));
  };
  const bool option = t->kind == TyKind::Option;
  const std::string value = side(t->args[0], option ? "val" : "ok");
  const std::string err = option ? std::string() : side(t->args[1], "err");
  if (value.empty() && err.empty()) return "";
  std::string out = "if (" + std::string(option ? "({a}).tag != 0" : "({a}).tag == 0") + ") { " + value + " }";
  if (!err.empty()) out += " else { " + err + " }";
  return out;
}

const TyRow* carrierRow(const lower::Ty* t, const EnumRows* enums) {
  // Rows are made once per carrier text of the process; a Ty's pointer is
  // its build's, and an enum's struct and helpers are named per program,
  // so they are kept by the row's texts.
  static std::mutex lock;
  static std::unordered_map<std::string, std::unique_ptr<CarrierRow>> rows;
  auto made = std::make_unique<CarrierRow>();
  made->cType = carrierCName(t, enums);
  if (std::ranges::any_of(t->args, structPayload)) {
    made->retain = structCarrierForm(t, enums, true);
    made->release = structCarrierForm(t, enums, false);
  } else if (std::string p = countedPayload(t); !p.empty()) {
    made->retain = "vorn_retain(" + p + ");";
    made->release = "vorn_release(" + p + ");";
  }
  std::scoped_lock held(lock);
  auto& slot = rows[made->cType + '\n' + made->retain + '\n' + made->release];
  if (!slot) {
    slot = std::move(made);
    slot->row = TyRow{slot->cType, "{0}", slot->retain, slot->release, "", true, ""};
  }
  return &slot->row;
}

// One typedef per carrier type a slot or a signature names. Those holding
// an enum follow the enums' structs (`afterEnums`), the others come first.
std::string carrierTypedefs(const lower::Program& p, const EnumRows* enums = nullptr, bool afterEnums = false) {
  std::set<std::string> made;
  std::string out;
  auto put = [&](const lower::Ty* t) {
    if (!carrierKind(t->kind)) return;
    const bool holdsEnum = std::ranges::any_of(t->args, [](const lower::Ty* a) { return a->kind == TyKind::Enum; });
    if (holdsEnum != afterEnums) return;
    std::string name = carrierCName(t, enums);
    if (!made.insert(name).second) return;
    out += "typedef struct {\n\tint64_t tag;\n";
    const std::string_view members[] = {t->kind == TyKind::Option ? " val;\n" : " ok;\n", " err;\n"};
    for (std::size_t i = 0; i < t->args.size(); ++i)
      out.append("\t").append(payloadRow(t->args[i], enums)->cType).append(members[i]);
    out += "} " + name + ";\n\n";
  };
  for (const lower::Function& f : p.funcs) {
    if (f.ret) put(f.ret);
    for (const lower::Slot& s : f.slots) put(s.ty);
  }
  return out;
}

void FnPrinter::carrier(const Inst& in, const std::string& a, const std::string& b) {
  const lower::Ty* d = f.slots[in.dst].ty;
  const lower::Ty* x = in.a.present() ? in.a.ty : nullptr;
  auto set = [&](const std::string& value) { line(dst(in) + " = " + value + ";"); };
  switch (in.op) {
    // A payload that nests through a box is one level deeper in its carrier.
    case Op::MakeSome:
    case Op::MakeOk: return set(someOf(d, enums.checked(d->args[0], a), &enums));
    case Op::MakeNone: return set(noneOf(d, std::string(payloadRow(d->args.back(), &enums)->zero), &enums));
    case Op::MakeErr: return set(noneOf(d, enums.checked(d->args[1], a), &enums));
    case Op::IsSome: return set("(" + holdsValue(x, a) + " ? 1LL : 0LL)");
    case Op::IsNone: return set("(" + holdsValue(x, a) + " ? 0LL : 1LL)");
    case Op::Unwrap:
      if (x->kind == TyKind::Option) {
        line("if (!" + holdsValue(x, a) + ") { vorn_panic(\"unwrap on None\"); }");
      } else {
        // The error's text as print writes it, in the message.
        line("if (!" + holdsValue(x, a) + ") { vorn_panic(vorn_interp((vorn_piece_t[]){{\"unwrap on Err(\", 0}, " +
             shownPiece(x->args[1]->kind, "(" + a + ").err") + ", {\")\", 0}}, 3)); }");
      }
      break;
    case Op::Expect: line("if (!" + holdsValue(x, a) + ") { vorn_panic(" + b + "); }"); break;
    case Op::Payload: break;
    // The second operand is computed whatever the tag, as the interpreter
    // computes every argument: written in line, it may be a check that
    // panics (a division).
    case Op::UnwrapOr:
      set(b);
      line("if " + holdsValue(x, a) + " { " + dst(in) + " = " + valueSlot(x, a) + "; }");
      return own(in);
    case Op::OrElseOf:
      set(b);
      line("if " + holdsValue(x, a) + " { " + dst(in) + " = " + a + "; }");
      return own(in);
    case Op::OkOr:
      set(noneOf(d, b, &enums));
      line("if " + holdsValue(x, a) + " { " + dst(in) + " = " + someOf(d, valueSlot(x, a), &enums) + "; }");
      return own(in);
    case Op::OkOf:
      set(holdsValue(x, a) + " ? " + someOf(d, "(" + a + ").ok", &enums) + " : " + noneOf(d, "", &enums));
      return own(in);
    case Op::ErrOf:
      set(holdsValue(x, a) + " ? " + noneOf(d, "", &enums) + " : " + someOf(d, "(" + a + ").err", &enums));
      return own(in);
    case Op::Rewrap:
      set(x->kind == TyKind::Option ? noneOf(d, "", &enums) : noneOf(d, "(" + a + ").err", &enums));
      return own(in);
    case Op::ParseInt: {
      // The error text is new, and the Result takes it over.
      std::string err = newTemp("const char*");
      set(someOf(d, "0LL", &enums));
      line(err + " = vorn_parse_int(" + a + ", &" + dst(in) + ".ok);");
      return line("if (" + err + " != NULL) { " + dst(in) + ".tag = 1LL; " + dst(in) + ".err = " + err + "; }");
    }
    default: return;
  }
  // Unwrap, Expect and Payload: the value held, which gains an owner.
  set(valueSlot(x, a));
  own(in);
}

// ---- rows from one family to another ---------------------------------------------
// get of a list or a map gives an Option holding its own reference to the
// element; keys and values give a fresh list in the map's byte order of
// keys, as a loop over the map walks it.
void FnPrinter::crossInst(const Inst& in, const std::string& a, const std::string& b) {
  const lower::Ty* d = f.slots[in.dst].ty;
  const std::string& out = dst(in);
  if (in.op == Op::ErrPayload) {
    line(out + " = (" + a + ").err;");
    return own(in);
  }
  if (in.op == Op::ListGet) {
    const std::string i = held(b);
    line("if (" + i + " >= 0 && " + i + " < " + a + ".len) { " + out + " = " +
         someOf(d, elemAt(in.a.ty->args[0], a, i), &enums) + "; } else { " + out + " = " + noneOf(d, "", &enums) + "; }");
    return own(in);
  }
  const std::string vals = "((" + std::string(elemCType(in.a.ty->args[1])) + "*)" + a + ".vals)";
  if (in.op == Op::MapGet) {
    const std::string at = held("vorn_map_find(" + a + ".keys, " + a + ".len, " + b + ")");
    line(out + " = " + at + " >= 0 ? " + someOf(d, vals + "[" + at + "]", &enums) + " : " + noneOf(d, "", &enums) + ";");
    return own(in);
  }
  const std::string from = in.op == Op::MapKeys ? a + ".keys" : vals;
  const std::string order = newTemp("int64_t*");
  line(order + " = (int64_t*)vorn_arr_alloc(VORN_KIND_ARR_SCALAR, sizeof(int64_t), " + a + ".len);");
  line("vorn_map_order(" + a + ".keys, " + a + ".len, " + order + ");");
  copyElements(in, a + ".len", [&](const std::string& i) { return from + "[" + order + "[" + i + "]]"; });
  line("vorn_release(" + order + ");");
}

// "Some(3)", "None", "Ok(x)", "Err(e)", a Str payload as it is: a new text.
void FnPrinter::carrierShow(const Inst& in, const std::string& a) {
  const lower::Ty* x = in.a.ty;
  auto shown = [&](std::string_view label, const lower::Ty* k, const std::string& v) {
    // A shown text that is new is held apart, to be released after.
    std::string held;
    if (k->kind != TyKind::Int && k->kind != TyKind::Str && k->kind != TyKind::Bool && k->kind != TyKind::Unit &&
        k->kind != TyKind::Never) {
      held = newTemp("const char*");
      line(held + " = " + fillForm(tyRowOf(k->kind)->show, v) + ";");
    }
    const std::string piece = held.empty() ? shownPiece(k->kind, v) : "{" + held + ", 0}";
    line(dst(in) + " = vorn_interp((vorn_piece_t[]){{\"" + std::string(label) + "(\", 0}, " + piece +
         ", {\")\", 0}}, 3);");
    if (!held.empty()) line("vorn_release(" + held + ");");
  };
  line("if " + holdsValue(x, a) + " {");
  this->in();
  shown(x->kind == TyKind::Option ? "Some" : "Ok", x->args[0], valueSlot(x, a));
  out();
  line("} else {");
  this->in();
  if (x->kind == TyKind::Option) line(dst(in) + " = " + lits.ref("None") + ";");
  else shown("Err", x->args[1], "(" + a + ").err");
  out();
  line("}");
}

}  // namespace

std::string shapeOf(const lower::Ty* t) {
  switch (t->kind) {
    case TyKind::Int: return "I";
    case TyKind::Bool: return "B";
    case TyKind::Float: return "F";
    case TyKind::Str: return "S";
    case TyKind::Map: return "M" + shapeOf(t->args[1]);
    case TyKind::List: return "L" + shapeOf(t->args[0]);
    default: return "?";
  }
}

const TyRow* tyRowOf(TyKind k) {
  switch (k) {
    case TyKind::Int: return &kIntRow;
    case TyKind::Bool: return &kBoolRow;
    case TyKind::Float: return &kFloatRow;
    case TyKind::Unit:
    case TyKind::Never: return &kUnitRow;
    case TyKind::Str: return &kStrRow;
    case TyKind::List: return &kListRow;
    case TyKind::Map: return &kMapRow;
    case TyKind::Regex: return &kRegexRow;
    case TyKind::Match: return &kMatchRow;
    case TyKind::Func: return &kFuncRow;
    case TyKind::Bush: return &kBushRow;
    default: return nullptr;
  }
}

std::string fillForm(std::string_view form, std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(form.size() + 2 * (a.size() + b.size()));
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form.compare(i, 3, "{a}") == 0) {
      out += a;
      i += 2;
    } else if (form.compare(i, 3, "{b}") == 0) {
      out += b;
      i += 2;
    } else {
      out += form[i];
    }
  }
  return out;
}

namespace {

std::string printWith(lower::Function& f, const lower::Program& p, long long& frameBytes, strIntern* strs,
                      const EnumRows& enums) {
  strIntern own;
  FnPrinter pr(f, p, strs ? *strs : own, enums);
  pr.name();
  pr.count();
  pr.line("VORN_ENTER_CALL();");
  for (std::size_t i = 0; i < f.code.size(); ++i) pr.inst(f.code[i], i + 1 < f.code.size() ? &f.code[i + 1] : nullptr);
  if (!f.captures.empty())
    pr.e.decls.append("\t").append(envStructName(f)).append("* venv = (").append(envStructName(f)).append("*)v_env;\n");
  pr.declare();
  // A slot for each hoisted local with room for the odd struct, and the
  // call's own bookkeeping: what a frame of the function may take.
  long long locals = static_cast<long long>(std::count(pr.e.decls.begin(), pr.e.decls.end(), '\n'));
  frameBytes = std::max(frameBytes, 24 * locals + 4096);
  std::string out = signature(f, enums);
  out.reserve(out.size() + pr.e.decls.size() + pr.e.body.size() + 8);
  out += " {\n";
  out += pr.e.decls;
  out += pr.e.body;
  out += "}";
  return out;
}

}  // namespace

std::string printFunction(lower::Function& f, const lower::Program& p, long long& frameBytes, strIntern* strs) {
  return printWith(f, p, frameBytes, strs, EnumRows(p));
}

std::string printProgram(lower::Program& p) {
  long long frameBytes = 0;
  strIntern strs;
  const EnumRows enums(p);
  std::string bodies, mainBody;
  for (lower::Function& f : p.funcs) {
    std::string text = printWith(f, p, frameBytes, &strs, enums);
    if (f.isMain) {
      mainBody = std::move(text);
    } else {
      bodies += text;
      bodies += "\n\n";
    }
  }
  std::string out = runtimeOpening(bodies.size() + mainBody.size() + 4096);
  out += classDefinitions(p);
  out += strs.decls();
  out += carrierTypedefs(p, &enums);
  for (const lower::Function& f : p.funcs)
    if (!f.captures.empty()) out += envStruct(f, p);
  out += enums.definitions();
  out += carrierTypedefs(p, &enums, true);
  out += grammarDefinitions(p);
  for (const lower::Function& f : p.funcs)
    if (!f.isMain) out += signature(f, enums) + ";\n";
  out += "\n";
  out += bodies;
  out += mainBody;
  out += cMain(frameBytes);
  return out;
}

}  // namespace vorn::codegen
