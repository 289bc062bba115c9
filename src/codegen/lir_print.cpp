// The C printer of the lowered program. One pass over each function's
// instruction list: structured markers open and close C blocks (one tab per
// level, as the older lowering writes), every other instruction is one or
// two C statements. What a value's C looks like comes from the per-type
// table alone; checked Int arithmetic uses the runtime's overflow macros up
// to a budget per function and its checked functions after, as each macro
// is a branch and cc's time grows faster than a function's branches.
// Tested by tests/unit/lower_print_test.cpp.
#include "codegen/lir_print.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "codegen/c_texts.h"
#include "codegen/cgen.h"
#include "codegen/lir_print_enums.h"
#include "codegen/naming.h"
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
constexpr TyRow kStrRow{"const char*",          "VORN_EMPTY_STR", "vorn_retain({a});", "vorn_release({a});",
                        "{a}",                  false,
                        "((strcmp({a}, {b}) == 0) ? 1LL : 0LL)"};

// The C operator of an order comparison.
std::string_view orderOp(Op op) {
  switch (op) {
    case Op::Less: return "<";
    case Op::LessEq: return "<=";
    case Op::Greater: return ">";
    default: return ">=";
  }
}

// A function's C name, as the older lowering names the sub or its
// instantiation: "vf_", the module key's C form for a module's sub, and the
// (instantiation's) name.
std::string functionCName(const lower::Function& f) {
  return f.isMain ? std::string("vf_main") : subCName(f.module, "", "", f.name);
}

// One function's printing state.
struct FnPrinter {
  FnPrinter(lower::Function& fn, const lower::Program& prog, strIntern& strs, const EnumRows& enumRows)
      : f(fn), p(prog), lits(strs), enums(enumRows) {}

  lower::Function& f;
  const lower::Program& p;
  strIntern& lits;          // the program's immortal Str literals
  const EnumRows& enums;    // the rows of the program's enums
  // The function's text, as the older lowering writes it: hoisted
  // declarations in slot order, statements, the "vt%d" counter and the
  // budget of overflow macros written in line.
  emitter e;

  void line(std::string_view text) { e.line(text); }
  void in() { e.indentIn(); }
  void out() {
    if (e.indent.size() > 1) e.indentOut();
  }
  // "vt%d": a name built by appending, which g++ 12 does not mistake for an
  // overlapping copy.
  std::string tempName() {
    std::string name = "vt";
    name += std::to_string(e.tempCounter++);
    return name;
  }
  std::string newTemp(std::string_view cType) {
    std::string name = tempName();
    e.decls.append("\t").append(cType).append(" ").append(name).append(" = 0;\n");
    return name;
  }

  const TyRow* row(const lower::Ty* t) const {
    const TyRow* r = enums.row(t);
    return r ? r : tyRowOf(t->kind);
  }

  std::string text(const Operand& o) {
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

  void name();
  void declare();
  void count();
  void checked(const Inst& in, std::string_view macro, std::string_view fn, std::string_view args);
  std::string pureForm(const Inst& in, const std::string& a, const std::string& b) const;
  bool mayInline(const Inst& in, const Inst* next) const;
  void inst(const Inst& in, const Inst* next);

  std::vector<int> defs, uses;  // per slot: instructions writing it, operands reading it
  std::vector<int> depth;       // per slot: the nesting of its C expression, when written in line
  std::unordered_map<int, std::string> inlined;  // temporaries written in line: their C
};

// Parameters keep the names the older lowering gives them, so does the first
// binding of each name; a name bound again in an inner block (a shadowing
// binding) gets its slot number in front; temporaries are numbered.
void FnPrinter::name() {
  std::unordered_map<std::string, int> seen;
  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    lower::Slot& s = f.slots[i];
    if (s.kind == lower::SlotKind::Temp) {
      s.cname = tempName();
    } else if (seen[s.source]++ == 0) {
      s.cname = mangle(s.source);
    } else {
      s.cname = "vw";
      s.cname += std::to_string(i);
      s.cname += "_";
      s.cname += mangle(s.source);
    }
  }
}

// The hoisted declarations of the locals and of the temporaries not written
// in line. A temporary is written by its instruction before any read, so it
// needs no zero: at -O0 each would be a store of its own.
void FnPrinter::declare() {
  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    const lower::Slot& s = f.slots[i];
    if (s.kind == lower::SlotKind::Param || inlined.contains(static_cast<int>(i))) continue;
    const TyRow* row = this->row(s.ty);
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
    use(in.a);
    use(in.b);
    for (const Operand& o : in.args) use(o);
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
// its panic is the one effect of the instruction that reads it.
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
    case Op::Equal: return fillForm(row(in.a.ty)->equal, a, b);
    case Op::NotEqual: return "!" + fillForm(row(in.a.ty)->equal, a, b);
    case Op::TagIs: return "((" + a + ").tag == " + std::to_string(in.part) + "LL ? 1LL : 0LL)";
    case Op::Not: return "((" + a + ") == 0 ? 1LL : 0LL)";
    case Op::Truth: return "((" + a + ") != 0) ? 1LL : 0LL";
    default: break;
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
  if (defs[in.dst] != 1 || uses[in.dst] != 1) return false;
  auto reads = [&](const Operand& o) { return o.kind == Operand::Kind::Slot && o.slot == in.dst; };
  if (reads(next->a) || reads(next->b)) return true;
  return std::ranges::any_of(next->args, reads);
}

void FnPrinter::inst(const Inst& in, const Inst* next) {
  const std::string a = in.a.present() ? text(in.a) : "";
  const std::string b = in.b.present() ? text(in.b) : "";
  auto set = [&](const std::string& value) { line(dst(in) + " = " + value + ";"); };
  switch (in.op) {
    case Op::Move:
    case Op::Bind: return set(a);
    case Op::Take:
      set(a);
      return line(a + " = VORN_EMPTY_STR;");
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
    case Op::DivInt:
    case Op::ModInt:
    case Op::PowInt:
    case Op::AddFloat:
    case Op::SubFloat:
    case Op::MulFloat:
    case Op::DivFloat:
    case Op::ModFloat:
    case Op::PowFloat:
    case Op::NegFloat:
    case Op::Less:
    case Op::LessEq:
    case Op::Greater:
    case Op::GreaterEq:
    case Op::Equal:
    case Op::NotEqual:
    case Op::Not:
    case Op::Truth:
    case Op::TagIs: {
      std::string form = pureForm(in, a, b);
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
      return set(form);
    }
    case Op::Call: {
      const lower::Function& callee = p.funcs[in.callee];
      std::string args;
      for (std::size_t i = 0; i < in.args.size(); ++i) {
        if (i) args += ", ";
        args += text(in.args[i]);
      }
      return set(functionCName(callee) + "(" + args + ")");
    }
    case Op::Show: return set(fillForm(row(in.a.ty)->show, a));
    case Op::Variant: {
      std::vector<std::string> args;
      args.reserve(in.args.size());
      for (const Operand& o : in.args) args.push_back(text(o));
      return set(enums.variant(f.slots[in.dst].ty, in.part, args));
    }
    case Op::Payload: return set(enums.payload(in.a.ty, a, in.part, in.index));
    case Op::MatchFail: return line("vorn_panic(\"non-exhaustive match\");");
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
      return line("vorn_main_returned(" + cQuote(in.a.ty->String()) + ");");
    case Op::Retain:
      if (row(in.a.ty)->retain.empty()) return;
      return line(fillForm(row(in.a.ty)->retain, a));
    case Op::Release:
      if (row(in.a.ty)->release.empty()) return;
      return line(fillForm(row(in.a.ty)->release, a));
  }
}

std::string signature(const lower::Function& f, const EnumRows& enums) {
  auto row = [&](const lower::Ty* t) {
    const TyRow* r = enums.row(t);
    return r ? r : tyRowOf(t->kind);
  };
  if (f.isMain) return "static int64_t vf_main(void)";
  std::string s = "static " + std::string(row(f.ret)->cType) + " " + functionCName(f) + "(";
  if (f.params.empty()) s += "void";
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const lower::Slot& p = f.slots[f.params[i]];
    if (i) s += ", ";
    s += std::string(row(p.ty)->cType) + " " + mangle(p.source);
  }
  return s + ")";
}

}  // namespace

const TyRow* tyRowOf(TyKind k) {
  switch (k) {
    case TyKind::Int: return &kIntRow;
    case TyKind::Bool: return &kBoolRow;
    case TyKind::Float: return &kFloatRow;
    case TyKind::Unit:
    case TyKind::Never: return &kUnitRow;
    case TyKind::Str: return &kStrRow;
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
  pr.declare();
  // A slot for each hoisted local with room for the odd struct, and the
  // call's own bookkeeping, as the older lowering counts a frame.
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
  out += strs.decls();
  out += enums.definitions();
  for (const lower::Function& f : p.funcs)
    if (!f.isMain) out += signature(f, enums) + ";\n";
  out += "\n";
  out += bodies;
  out += mainBody;
  out += cMain(frameBytes);
  return out;
}

}  // namespace vorn::codegen
