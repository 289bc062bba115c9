// The lowered program: per function a table of slots and a flat list of
// instructions (ops.def) over operands. This is what the lowering writes,
// the ownership pass edits and the C printer (src/codegen/lir_print.cpp)
// reads; `Dump` gives its text for tests and debugging.
// Tested by tests/unit/lower_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "lower/ty.h"

namespace vorn::lower {

enum class Op : std::uint8_t {
#define OP(id, use, text) id,
#include "lower/ops.def"
#undef OP
};

// What an instruction does with a fresh operand (ops.def).
enum class Use : std::uint8_t { None, Borrow, Consume, ConsumeA, ConsumeArgs };

std::string_view opName(Op op);
Use opUse(Op op);
// A marker opening a structured region, which EndIf, EndLoop or EndFor closes.
bool OpensRegion(Op op);

enum class SlotKind : std::uint8_t {
  Param,    // a parameter: borrowed for the whole body
  Local,    // a binding or a loop variable
  Capture,  // a captured binding, reached through the closure environment
  Temp,     // a value made by one instruction for one later use
  // A binding that closures share (cells.cpp): the slot holds a counted
  // cell and every read and write reaches the value in it.
  Cell,
  // A lambda's capture of such a binding: its environment holds the cell.
  CapturedCell,
};

// One per parameter, local binding, capture and temporary of a function: a
// source name bound twice (a shadowing binding in an inner block) gets two.
struct Slot {
  SlotKind kind;
  const Ty* ty;
  std::string source;  // the name as written ("$n"); empty for a temporary
  bool mut = false;    // bound with `mut`: may be bound again
  bool escapes = false;  // outlives the function (captured by a closure kept elsewhere)
  std::string cname;     // the C name: left empty here, given by the printer, which owns naming
};

// A value an instruction reads: a constant or a slot.
struct Operand {
  enum class Kind : std::uint8_t { None, Const, Slot };
  Kind kind = Kind::None;
  const Ty* ty = nullptr;
  int slot = -1;          // Kind::Slot
  std::int64_t i = 0;     // Kind::Const of Int, Bool (0/1) and Unit (0)
  double f = 0;           // Kind::Const of Float
  int str = -1;           // Kind::Const of Str: index into Program::strs
  bool fresh = false;     // holds a reference its one user passes on or releases
  bool cell = false;      // a Cell or CapturedCell slot's cell itself, not the value in it

  bool present() const { return kind != Kind::None; }
  // A read of slot `slot`, of type `ty`.
  static Operand OfSlot(int slot, const Ty* ty) {
    Operand o;
    o.kind = Kind::Slot;
    o.ty = ty;
    o.slot = slot;
    return o;
  }
};

struct Inst {
  Op op;
  int dst = -1;                // the slot written, or -1
  Operand a, b;                // operands, as the opcode's text names them
  std::vector<Operand> args;   // Call: the arguments in order; ListNew: the elements; MakeClosure: the captures
  int callee = -1;             // Call, MakeClosure: index into Program::funcs
  bool open = false;           // ForRange: half-open (..<)
  const ast::Node* at = nullptr;  // the node it lowers
  int field = -1;              // GetField: the field's index in the class's layout
  int regex = -1;              // the regex ops: index into Program::regexes
  int part = -1;               // Variant, TagIs, VariantField: the variant's index in its enum's layout
  int index = -1;              // VariantField: the payload's index in its variant
  int grammar = -1;            // ParseGrammar: index into Program::grammars
};

// Calls `fn` on each operand an instruction reads, in order: a, b, args.
template <class I, class Fn>
void ForEachOperand(I& in, Fn&& fn) {
  fn(in.a);
  fn(in.b);
  for (auto& o : in.args) fn(o);
}

struct Function {
  const ast::SubDecl* decl = nullptr;
  // A lambda's function: the lambda (decl is then null) and its Capture
  // slots in the order of its environment, every Str first.
  const ast::LambdaExpr* lambda = nullptr;
  std::vector<int> captures;
  // The sub's name as written; for an instantiation of a generic sub, that
  // name, "__" and the tags of its parameters' and result's Tys, joined by "_".
  std::string name;
  std::string module;        // the key of the module declaring it ("" the main module)
  std::string classKey;      // a class's method or associated function: the class's key ("P", "geo.P")
  std::vector<const Ty*> typeArgs;  // an instantiation's Tys, one per type parameter in order
  bool isMain = false;
  std::vector<int> params;   // slot indices, in order
  const Ty* ret = nullptr;   // the result; main's is its exit status's (Int or Unit)
  std::vector<Slot> slots;
  std::vector<Inst> code;

  // A sub compiled as written: neither a lambda's function nor a copy.
  bool asWritten() const { return !lambda && decl && typeArgs.empty() && decl->TypeParams.empty(); }
};

// One regex literal where it is matched: the runtime compiles it there. A
// literal without splices is compiled once, on its first use; a spliced one
// each time, from its parts (the instruction's args).
struct RegexSite {
  std::string pattern;              // the text between the slashes; empty when spliced
  int parts = 0;                    // a spliced literal's parts, 0 without splices
  std::vector<std::string> names;   // per group, [0] the whole match: its name or ""
  std::string error;                // the engine's refusal of the pattern, or empty
};

struct Program {
  std::vector<Function> funcs;  // in source order; main among them
  int main = -1;                // index of main in funcs
  std::vector<std::string> strs;  // the texts of Str constants, immortal in the C
  // Every class whose values the program holds, with its layout, in the
  // order first met: the printer writes their structs.
  std::vector<std::pair<const Ty*, const Layout*>> classes;
  std::vector<RegexSite> regexes;  // the regex literals, one per place matched
  // Every enum a value of the program has, with its layout; an enum held
  // as another's payload comes before it.
  std::vector<std::pair<const Ty*, const Layout*>> enums;
  // Every grammar of every module, with its module's key, in the order
  // declared: the printer writes each one's parse functions.
  std::vector<std::pair<const ast::GrammarDecl*, std::string>> grammars;
};

// One line per instruction, indented by structure: "%3:Int = AddInt %1, 2".
// Str constants show as their index ("str#2"), or quoted given the texts.
std::string Dump(const Function& f, const std::vector<std::string>* strs = nullptr);
std::string Dump(const Program& p);

}  // namespace vorn::lower
