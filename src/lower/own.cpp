// The ownership pass: where counted values gain and lose owners, decided
// once over a function's instruction list, apart from typing and from the C
// text. The lowering marks each operand that holds a fresh reference; each
// temporary has one user. A fresh operand that its user only borrows
// (ops.def: Borrow) is released right after that user; one its user
// consumes (Move into a binding, Return) passes its reference on.
//
// The scalar family makes one kind of fresh value, the Str that Show makes
// for print, so today the pass places exactly those releases. The families
// to come add their rules here: the release of a binding's old value when
// it is set again, of a block's bindings when it ends, and of everything
// owned on the way out of a return.
// Tested by tests/unit/lower_test.cpp.
#include "lower/lower.h"

namespace vorn::lower {

bool Counted(const Ty* t) {
  switch (t->kind) {
    case TyKind::Str:
    case TyKind::List:
    case TyKind::Map:
    case TyKind::Func: return true;  // a closure's environment
    default: return false;
  }
}

// Bool shows as one of two immortal texts, a Str as itself; Int and Float
// make new text (a Float that is no number or infinite shows as an
// immortal one, which releasing leaves alone).
bool ShowMakesFresh(const Ty* t) { return t->kind == TyKind::Int || t->kind == TyKind::Float; }

void PlaceOwnership(Function& f) {
  std::vector<Inst> out;
  out.reserve(f.code.size() + f.code.size() / 4);
  std::vector<Operand> borrowed;
  for (Inst& in : f.code) {
    borrowed.clear();
    if (opUse(in.op) == Use::Borrow) {
      auto note = [&](const Operand& o) {
        if (o.kind == Operand::Kind::Slot && o.fresh && Counted(o.ty)) borrowed.push_back(o);
      };
      note(in.a);
      note(in.b);
      for (const Operand& o : in.args) note(o);
    }
    out.push_back(std::move(in));
    for (Operand o : borrowed) {
      o.fresh = false;
      out.push_back(Inst{Op::Release, -1, o, {}, {}, -1, false, out.back().at});
    }
  }
  f.code = std::move(out);
}

}  // namespace vorn::lower
