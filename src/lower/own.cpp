// The ownership pass: where counted values gain and lose owners, decided
// once over a function's instruction list, apart from typing and from the C
// text. The lowering marks each operand that holds a fresh reference and
// writes no Retain or Release itself; each temporary has one user.
//
// The rules, for values of counted types:
// - A fresh operand that its user borrows (ops.def: Borrow) is released
//   right after that user; one its user consumes (Move, Bind, Return, the
//   left of Append, the arguments of ConsumeArgs) passes its reference on.
// - A binding or parameter that an instruction consumes gains an owner
//   first (Retain), as both then hold the value.
// - Move into a binding sets it again: its old value is released after the
//   new one is retained, so `$s = $s` keeps its text alive.
// - Bind makes a binding of the innermost open region (If/Else arm, Loop,
//   ForRange, or the function's body): it is released where that region
//   closes, so a binding in a loop's body is released on every pass.
// - Return releases every binding bound so far in every open region, after
//   the returned value gained its owner; BreakUnless releases those of the
//   regions inside its Loop on the way out. Parameters are borrowed.
// - A binding held in a cell (SlotKind::Cell) owns the cell, which owns the
//   value: the region releases the cell, and a closure's environment holds
//   a reference of its own to it (a cell operand of MakeClosure gains an
//   owner as any consumed binding does), so the cell lives while the
//   function's binding or any closure capturing it does. Move into a cell
//   releases the value it held, as into any binding.
// Tested by tests/unit/lower_test.cpp (placements) and, leak-checked, by
// the end-to-end programs built sanitized.
#include "lower/lower.h"

#include <algorithm>

namespace vorn::lower {

bool Counted(const Ty* t) {
  switch (t->kind) {
    case TyKind::Str:
    case TyKind::List:
    case TyKind::Map:
    case TyKind::Func: return true;  // a closure's environment
    case TyKind::Match: return true;
    case TyKind::Option:
    case TyKind::Result: return std::ranges::any_of(t->args, Counted);  // a Str payload
    case TyKind::Class: return true;  // its Str fields (none: its retain and release do nothing)
    case TyKind::Enum: return true;  // its Str payloads; one without any counts nothing
    case TyKind::Bush: return true;  // a node holds its parse tree
    default: return false;
  }
}

// Bool shows as one of two immortal texts, a Str as itself; Int and Float
// make new text (a Float that is no number or infinite shows as an
// immortal one, which releasing leaves alone), as do a List, a Map, a
// carrier, a class value and an enum value; a Regex shows as its pattern
// between slashes, a new text.
bool ShowMakesFresh(const Ty* t) {
  return t->kind == TyKind::Int || t->kind == TyKind::Float || t->kind == TyKind::List ||
         t->kind == TyKind::Map || t->kind == TyKind::Option || t->kind == TyKind::Result ||
         t->kind == TyKind::Class || t->kind == TyKind::Regex || t->kind == TyKind::Enum ||
         t->kind == TyKind::Bush || t->kind == TyKind::Match;
}

namespace {

bool countedSlot(const Operand& o) { return o.kind == Operand::Kind::Slot && (o.cell || Counted(o.ty)); }

bool cellSlot(const Function& f, int slot) { return f.slots[slot].kind == SlotKind::Cell; }

// A binding as its region releases it: a Cell slot's cell.
Operand slotOf(const Function& f, int slot) {
  Operand o;
  o.kind = Operand::Kind::Slot;
  o.ty = f.slots[slot].ty;
  o.slot = slot;
  o.cell = cellSlot(f, slot);
  return o;
}

// An open region of the list and the counted bindings made in it so far.
struct Region {
  Op opener;
  std::vector<int> bound;
};

class Placer {
 public:
  explicit Placer(Function& f) : f_(f) { out_.reserve(f.code.size() + f.code.size() / 4); }

  void run() {
    regions_.push_back(Region{Op::Return, {}});  // the function's body
    for (Inst& in : f_.code) step(std::move(in));
    f_.code = std::move(out_);
  }

 private:
  void put(Op op, const Operand& o, const ast::Node* at) {
    Operand plain = o;
    plain.fresh = false;
    out_.push_back(Inst{op, -1, plain, {}, {}, -1, false, at});
  }
  // A consumed operand that is a binding gains an owner.
  void consume(const Operand& o, const ast::Node* at) {
    if (countedSlot(o) && !o.fresh) put(Op::Retain, o, at);
  }
  void releaseBound(const Region& r, const ast::Node* at) {
    for (auto it = r.bound.rbegin(); it != r.bound.rend(); ++it) put(Op::Release, slotOf(f_, *it), at);
  }

  void step(Inst in) {
    const ast::Node* at = in.at;
    switch (in.op) {
      case Op::Else:
      case Op::EndIf:
      case Op::EndLoop:
      case Op::EndFor:
        releaseBound(regions_.back(), at);
        regions_.back().bound.clear();
        if (in.op != Op::Else && regions_.size() > 1) regions_.pop_back();
        out_.push_back(std::move(in));
        return;
      case Op::Move:
        consume(in.a, at);
        if (f_.slots[in.dst].kind != SlotKind::Temp && Counted(f_.slots[in.dst].ty)) {
          Operand old = slotOf(f_, in.dst);
          old.cell = false;  // the value in the cell
          put(Op::Release, old, at);
        }
        out_.push_back(std::move(in));
        return;
      case Op::Bind:
        consume(in.a, at);
        if (Counted(f_.slots[in.dst].ty) || cellSlot(f_, in.dst)) regions_.back().bound.push_back(in.dst);
        out_.push_back(std::move(in));
        return;
      case Op::CellOpen:
        regions_.back().bound.push_back(in.dst);
        out_.push_back(std::move(in));
        return;
      case Op::Return:
        if (in.a.kind == Operand::Kind::Slot && cellSlot(f_, in.a.slot)) {
          // The value is read out of its cell before the releases below
          // may free the cell.
          consume(in.a, at);
          f_.slots.push_back(Slot{SlotKind::Temp, in.a.ty, {}, false, false, {}});
          const int held = static_cast<int>(f_.slots.size()) - 1;
          Operand from = in.a;
          from.fresh = false;
          out_.push_back(Inst{Op::Move, held, from, {}, {}, -1, false, at});
          in.a = slotOf(f_, held);
          in.a.fresh = Counted(in.a.ty);
        } else {
          consume(in.a, at);
        }
        for (auto r = regions_.rbegin(); r != regions_.rend(); ++r) releaseBound(*r, at);
        out_.push_back(std::move(in));
        return;
      case Op::BreakUnless: breakUnless(std::move(in)); return;
      case Op::Break: {
        // Leaving the innermost Loop from inside it: the bindings of every
        // region up to it are released on the way out.
        std::size_t loop = regions_.size() - 1;
        while (loop > 0 && regions_[loop].opener != Op::Loop) --loop;
        for (std::size_t r = regions_.size(); r-- > loop;) releaseBound(regions_[r], at);
        out_.push_back(std::move(in));
        return;
      }
      default: break;
    }
    std::vector<Operand> borrowed;
    auto note = [&](const Operand& o) {
      if (countedSlot(o) && o.fresh) borrowed.push_back(o);
    };
    switch (opUse(in.op)) {
      case Use::Borrow:
        note(in.a);
        note(in.b);
        for (const Operand& o : in.args) note(o);
        break;
      case Use::ConsumeA:
        consume(in.a, at);
        note(in.b);
        break;
      case Use::Consume: consume(in.a, at); break;
      case Use::ConsumeArgs:
        for (const Operand& o : in.args) consume(o, at);
        break;
      case Use::None: break;
    }
    const Op op = in.op;
    out_.push_back(std::move(in));
    for (const Operand& o : borrowed) put(Op::Release, o, at);
    if (op == Op::If || op == Op::IfNot || op == Op::Loop || op == Op::ForRange || op == Op::ForEach)
      regions_.push_back(Region{op, {}});
    // A split's piece is the pass's own: released at the pass's end, or on
    // the way out of a return.
    if (op == Op::ForSplit || op == Op::ReplaceWithNext) regions_.push_back(Region{op, {out_.back().dst}});
  }

  // Leaving a loop from its middle skips the releases at its end: the
  // bindings made so far inside the Loop are released on the way out.
  void breakUnless(Inst in) {
    bool any = false;
    std::size_t loop = regions_.size() - 1;
    for (;; --loop) {
      any = any || !regions_[loop].bound.empty();
      if (regions_[loop].opener == Op::Loop || loop == 0) break;
    }
    if (!any) {
      out_.push_back(std::move(in));
      return;
    }
    const ast::Node* at = in.at;
    out_.push_back(Inst{Op::IfNot, -1, in.a, {}, {}, -1, false, at});
    for (std::size_t r = regions_.size(); r-- > loop;) releaseBound(regions_[r], at);
    out_.push_back(Inst{Op::Break, -1, {}, {}, {}, -1, false, at});
    out_.push_back(Inst{Op::EndIf, -1, {}, {}, {}, -1, false, at});
  }

  Function& f_;
  std::vector<Inst> out_;
  std::vector<Region> regions_;
};

}  // namespace

void PlaceOwnership(Function& f) {
  Placer(f).run();
}

}  // namespace vorn::lower
