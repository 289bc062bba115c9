// The opcode table's names and uses, and the text form of lowered
// functions (Dump) that the tests compare.
// Tested by tests/unit/lower_test.cpp.
#include "lower/lir.h"

#include <charconv>

namespace vorn::lower {

namespace {

struct OpRow {
  std::string_view name;
  Use use;
};

// Rows come from the same ops.def list that makes the enumerators of Op, so a row's position
// equals its opcode's value. opName and opUse index by that value with no lookup, so the table
// must keep that order.
constexpr OpRow kOps[] = {
#define OP(id, use, text) {#id, Use::use},
#include "lower/ops.def"
#undef OP
};

// Kind::None gives "_", a slot is described from the function's slot table, and a constant breaks
// out of the first switch to be printed by its type. `strs` may be null.
std::string operandText(const Function& f, const Operand& o, const std::vector<std::string>* strs) {
  switch (o.kind) {
    case Operand::Kind::None: return "_";
    case Operand::Kind::Slot: {
      std::string s = "%";
      s += std::to_string(o.slot);
      if (const Slot& sl = f.slots[o.slot]; !sl.source.empty()) s += "(" + sl.source + ")";
      if (o.fresh) s += "!";
      // The cell mark goes in front last, so a fresh operand on slot 3 with source x reads "cell
      // %3(x)!".
      if (o.cell) s = "cell " + s;
      return s;
    }
    case Operand::Kind::Const: break;
  }
  switch (o.ty->kind) {
    case TyKind::Bool: return o.i ? "true" : "false";
    case TyKind::Unit: return "()";
    case TyKind::Str: {
      // Without the texts, or with an index outside them, the constant falls through to its index
      // form, such as "str#2".
      if (strs && o.str >= 0 && static_cast<std::size_t>(o.str) < strs->size()) {
        std::string q = "\"";
        q.append((*strs)[o.str]).push_back('"');
        return q;
      }
      std::string n = "str#";
      n += std::to_string(o.str);
      return n;
    }
    case TyKind::Float: {
      char buf[64];
      // With no precision given, to_chars writes the shortest text that reads back as the same
      // double, whatever the locale: 0.1 stays "0.1", and 2.0 prints as "2", just like an Int.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, o.f);
      return ec == std::errc() ? std::string(buf, end) : "?";
    }
    default: return std::to_string(o.i);
  }
}

// Else is left out because it ends one branch and starts another; Dump handles it on both sides of
// the line.
bool closes(Op op) { return op == Op::EndIf || op == Op::EndLoop || op == Op::EndFor; }

}  // namespace

// Dump indents by this list, so a region opcode missing here would leave its closer stepping out
// one level too far.
bool OpensRegion(Op op) {
  return op == Op::If || op == Op::IfNot || op == Op::Loop || op == Op::ForRange || op == Op::ForEach ||
         op == Op::ForSplit || op == Op::ReplaceWithNext;
}

std::string_view opName(Op op) { return kOps[static_cast<int>(op)].name; }
Use opUse(Op op) { return kOps[static_cast<int>(op)].use; }

std::string Dump(const Function& f, const std::vector<std::string>* strs) {
  std::string out = "func ";
  if (!f.module.empty()) out.append(f.module).append("::");
  out.append(f.name).append("(");
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i) out += ", ";
    const Slot& p = f.slots[f.params[i]];
    out += '%';
    out.append(std::to_string(f.params[i])).append(" ").append(p.source).append(": ").append(p.ty->String());
  }
  out += ") " + (f.ret ? f.ret->String() : std::string("?"));
  // A lambda's captures: the slots its environment holds, in order.
  for (std::size_t i = 0; i < f.captures.size(); ++i) {
    const Slot& c = f.slots[f.captures[i]];
    out.append(i ? ", %" : " captures %").append(std::to_string(f.captures[i])).append(" ");
    out.append(c.source).append(": ").append(c.ty->String());
  }
  out += "\n";
  int depth = 1;
  for (const Inst& in : f.code) {
    // Stepping out before the line is written aligns a closer with its opener: If at 2 spaces, its
    // body at 4, Else at 2, the second body at 4, EndIf at 2.
    if (closes(in.op) || in.op == Op::Else) --depth;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (const Ty* t = in.dst >= 0 ? f.slots[in.dst].ty : nullptr)
      out += operandText(f, Operand::OfSlot(in.dst, t), strs) + ":" + t->String() + " = ";
    out += opName(in.op);
    std::string sep = " ";
    // Absent operands leave `sep` alone, so the first item written follows a space and later ones
    // a comma, as in "Call #2, %1, 5".
    auto put = [&](const Operand& o) {
      if (!o.present()) return;
      out += sep + operandText(f, o, strs);
      sep = ", ";
    };
    put(in.a);
    put(in.b);
    if (in.op == Op::Call || in.op == Op::MakeClosure) out += sep + "#" + std::to_string(in.callee), sep = ", ";
    if (in.op == Op::GetField) out += sep + "." + std::to_string(in.field), sep = ", ";
    if (in.regex >= 0) out += sep + "re#" + std::to_string(in.regex), sep = ", ";
    for (const Operand& o : in.args) put(o);
    if (in.part >= 0) out += sep + "part " + std::to_string(in.part), sep = ", ";
    if (in.index >= 0) out += sep + "index " + std::to_string(in.index), sep = ", ";
    // `sep` need not change here, as only " open" can follow and it brings its own space.
    if (in.grammar >= 0) out += sep + "grammar#" + std::to_string(in.grammar);
    if (in.open) out += " open";
    out += "\n";
    if (OpensRegion(in.op) || in.op == Op::Else) ++depth;
  }
  return out;
}

std::string Dump(const Program& p) {
  std::string out;
  for (const Function& f : p.funcs) out += Dump(f, &p.strs);
  for (std::size_t i = 0; i < p.regexes.size(); ++i) {
    const RegexSite& r = p.regexes[i];
    out.append("re#").append(std::to_string(i)).append(" ");
    if (r.parts) out.append(std::to_string(r.parts)).append(" parts");
    else out.append("/").append(r.pattern).append("/");
    // Entry 0 is the whole match, so `names` must hold at least that one: three entries with
    // "year" at 1 and "" at 2 print "2 groups <year>".
    out.append(", ").append(std::to_string(r.names.size() - 1)).append(" groups");
    for (std::size_t g = 1; g < r.names.size(); ++g)
      if (!r.names[g].empty()) out.append(" <").append(r.names[g]).append(">");
    if (!r.error.empty()) out.append(", refused: ").append(r.error);
    out += "\n";
  }
  for (std::size_t i = 0; i < p.grammars.size(); ++i) {
    out.append("grammar#").append(std::to_string(i)).append(" ");
    if (!p.grammars[i].second.empty()) out.append(p.grammars[i].second).append("::");
    out.append(p.grammars[i].first->Name).append("\n");
  }
  return out;
}

}  // namespace vorn::lower
