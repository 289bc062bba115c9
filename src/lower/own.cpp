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
// - A node read from a tree that something holds is borrowed, not counted
//   (`borrowHeldNodes`): a parameter holds its tree for the whole body, and
//   a binding or temporary bound once for the rest of its region, past
//   every use of a value read from it. A child, an unwrapped or matched
//   Option of one, a `.text` and a binding of one made from such a holder
//   takes the Held form of its instruction and is no fresh reference; a
//   binding of it (or of such a text) is neither retained nor released. A
//   user that keeps it longer (a return, a mutable binding, a carrier)
//   consumes a binding and so retains it, as it does any other.
// - A Match no one reads is never made (`unreadMatches`): its search gives
//   the runtime's shared record, which nothing counts, to slots that only
//   test it, hold it or bind it unread.
// Tested by tests/unit/lower_test.cpp (placements) and, leak-checked, by
// the end-to-end programs built sanitized.
#include "lower/lower.h"

#include <algorithm>
#include <cassert>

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

// Clears `fresh` on every read of a slot marked: what it holds counts nothing.
void unfreshReads(Function& f, const std::vector<bool>& marked) {
  auto plain = [&](Operand& o) {
    if (o.kind == Operand::Kind::Slot && marked[static_cast<std::size_t>(o.slot)]) o.fresh = false;
  };
  for (Inst& in : f.code) ForEachOperand(in, plain);
}

bool nodeOrOption(const Ty* t) {
  return t->kind == TyKind::Bush || (t->kind == TyKind::Option && t->args[0]->kind == TyKind::Bush);
}

// Gives the Held forms to the instructions reading a node out of a held
// tree and clears `fresh` on every read of what they make; the slots it
// returns marked are bindings of borrowed nodes, which Bind does not count.
std::vector<bool> borrowHeldNodes(Function& f) {
  const std::size_t n = f.slots.size();
  std::vector<int> writes(n, 0);
  std::vector<bool> pinned(n, false);  // handed out by Take: no holder
  for (const Inst& in : f.code) {
    if (in.dst >= 0) ++writes[static_cast<std::size_t>(in.dst)];
    if (in.op == Op::Take && in.a.kind == Operand::Kind::Slot) pinned[static_cast<std::size_t>(in.a.slot)] = true;
  }
  std::vector<bool> holds(n, false), borrowed(n, false), unfresh(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Slot& s = f.slots[i];
    holds[i] = s.kind == SlotKind::Param && writes[i] == 0 && nodeOrOption(s.ty) && !pinned[i];
  }
  auto held = [&](const Operand& o) {
    if (o.kind != Operand::Kind::Slot) return false;
    const auto i = static_cast<std::size_t>(o.slot);
    return holds[i] || borrowed[i];
  };
  // Written once, so what it holds stays until its region closes.
  auto once = [&](int d, bool text = false) {
    const Slot& s = f.slots[static_cast<std::size_t>(d)];
    return writes[static_cast<std::size_t>(d)] == 1 && !s.mut && !s.escapes && !pinned[static_cast<std::size_t>(d)] &&
           (s.kind == SlotKind::Local || s.kind == SlotKind::Temp) &&
           (text ? s.ty->kind == TyKind::Str : nodeOrOption(s.ty));
  };
  // A text lying in a held tree, bound once, is borrowed as the node is.
  std::vector<bool> texts(n, false);
  auto treeText = [&](const Operand& o) {
    return o.kind == Operand::Kind::Slot && texts[static_cast<std::size_t>(o.slot)];
  };
  bool any = false;
  for (Inst& in : f.code) {
    if (in.dst < 0) continue;
    const auto d = static_cast<std::size_t>(in.dst);
    if (in.op == Op::Bind && once(in.dst)) {
      (held(in.a) ? borrowed : holds)[d] = true;
      any = any || borrowed[d];
      continue;
    }
    if (in.op == Op::Bind && treeText(in.a) && once(in.dst, true)) {
      borrowed[d] = texts[d] = true;
      continue;
    }
    if (!held(in.a)) continue;
    Op form = in.op;
    switch (in.op) {
      case Op::BushCap: form = Op::BushCapHeld; break;
      case Op::Unwrap: form = in.a.ty->kind == TyKind::Option ? Op::BushUnwrapHeld : in.op; break;
      case Op::Payload: form = in.a.ty->kind == TyKind::Option ? Op::BushPayloadHeld : in.op; break;
      case Op::BushText: form = Op::BushTextHeld; break;
      default: break;
    }
    if (form == in.op) continue;
    if (in.op != Op::BushText && !once(in.dst)) continue;
    in.op = form;
    unfresh[d] = true;
    if (in.op != Op::BushTextHeld) borrowed[d] = true;
    else texts[d] = true;
    any = true;
  }
  if (!any) return {};
  for (std::size_t i = 0; i < n; ++i) unfresh[i] = unfresh[i] || borrowed[i];
  unfreshReads(f, unfresh);
  return borrowed;
}

// A search whose Match no one reads makes none (`MatchRegexUnread`): the
// Option, its holder in a match, an arm's payload and a binding of it that
// nothing reads hold the runtime's one shared record, which counts nothing.
// Returned marked: those slots, whose Bind counts nothing.
std::vector<bool> unreadMatches(Function& f) {
  const std::size_t n = f.slots.size();
  std::vector<std::vector<std::size_t>> readers(n);
  std::vector<int> writes(n, 0);
  for (std::size_t i = 0; i < f.code.size(); ++i) {
    const Inst& in = f.code[i];
    if (in.dst >= 0) ++writes[static_cast<std::size_t>(in.dst)];
    auto note = [&](const Operand& o) {
      if (o.kind == Operand::Kind::Slot) readers[static_cast<std::size_t>(o.slot)].push_back(i);
    };
    ForEachOperand(in, note);
  }
  std::vector<bool> unread(n, false);
  bool any = false;
  for (Inst& search : f.code) {
    if (search.op != Op::MatchRegex || !search.args.empty() || writes[static_cast<std::size_t>(search.dst)] != 1)
      continue;
    // The slots the Option flows into, each written once: every read of
    // them tests the tag, holds the Option, or binds a Match no one reads.
    std::vector<int> flow{search.dst};
    std::vector<std::size_t> payloads;
    bool ok = true;
    for (std::size_t k = 0; k < flow.size() && ok; ++k) {
      const auto s = static_cast<std::size_t>(flow[k]);
      const bool option = f.slots[s].ty->kind == TyKind::Option;
      for (std::size_t r : readers[s]) {
        const Inst& in = f.code[r];
        const bool once = in.dst >= 0 && writes[static_cast<std::size_t>(in.dst)] == 1 &&
                          f.slots[static_cast<std::size_t>(in.dst)].kind != SlotKind::Param;
        if (option && (in.op == Op::IsSome || in.op == Op::IsNone || in.op == Op::Drop)) continue;
        if (in.op == Op::Bind && once && in.a.slot == flow[k] && !f.slots[static_cast<std::size_t>(in.dst)].escapes) {
          flow.push_back(in.dst);
          continue;
        }
        if (option && in.op == Op::Payload && once) {
          payloads.push_back(r);
          flow.push_back(in.dst);
          continue;
        }
        if (!option && in.op == Op::Drop) continue;
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    search.op = Op::MatchRegexUnread;
    for (std::size_t r : payloads) f.code[r].op = Op::MatchPayloadUnread;
    for (int s : flow) unread[static_cast<std::size_t>(s)] = true;
    any = true;
  }
  if (!any) return {};
  unfreshReads(f, unread);
  return unread;
}

bool cellSlot(const Function& f, int slot) { return f.slots[slot].kind == SlotKind::Cell; }

// A binding as its region releases it: a Cell slot's cell.
Operand slotOf(const Function& f, int slot) {
  Operand o = Operand::OfSlot(slot, f.slots[slot].ty);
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
  Placer(Function& f, std::vector<bool> borrowed) : f_(f), borrowed_(std::move(borrowed)) {
    out_.reserve(f.code.size() + f.code.size() / 4);
  }

  void run() {
    regions_.push_back(Region{Op::Return, {}});  // the function's body
    for (Inst& in : f_.code) step(std::move(in));
    f_.code = std::move(out_);
  }

 private:
  // An instruction of the pass's own, whose operand passes on nothing.
  void put(Op op, const Operand& o, const ast::Node* at, int dst = -1) {
    Operand plain = o;
    plain.fresh = false;
    out_.push_back(Inst{op, dst, plain, {}, {}, -1, false, at});
  }
  // A consumed operand that is a binding gains an owner.
  void consume(const Operand& o, const ast::Node* at) {
    if (countedSlot(o) && !o.fresh) put(Op::Retain, o, at);
  }
  void releaseBound(const Region& r, const ast::Node* at) {
    for (auto it = r.bound.rbegin(); it != r.bound.rend(); ++it) put(Op::Release, slotOf(f_, *it), at);
  }
  void keep(Inst in) { out_.push_back(std::move(in)); }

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
        return keep(std::move(in));
      case Op::Move:
        consume(in.a, at);
        if (f_.slots[in.dst].kind != SlotKind::Temp && Counted(f_.slots[in.dst].ty)) {
          Operand old = slotOf(f_, in.dst);
          old.cell = false;  // the value in the cell
          put(Op::Release, old, at);
        }
        return keep(std::move(in));
      case Op::Bind:
        // A borrowed node: its holder counts for it.
        if (static_cast<std::size_t>(in.dst) < borrowed_.size() && borrowed_[static_cast<std::size_t>(in.dst)])
          return keep(std::move(in));
        consume(in.a, at);
        if (Counted(f_.slots[in.dst].ty) || cellSlot(f_, in.dst)) regions_.back().bound.push_back(in.dst);
        return keep(std::move(in));
      case Op::CellOpen:
        regions_.back().bound.push_back(in.dst);
        return keep(std::move(in));
      case Op::Return:
        consume(in.a, at);
        if (in.a.kind == Operand::Kind::Slot && cellSlot(f_, in.a.slot)) {
          // The value is read out of its cell before the releases below
          // may free the cell.
          f_.slots.push_back(Slot{SlotKind::Temp, in.a.ty, {}, false, false, {}});
          const int held = static_cast<int>(f_.slots.size()) - 1;
          put(Op::Move, in.a, at, held);
          in.a = slotOf(f_, held);
          in.a.fresh = Counted(in.a.ty);
        }
        for (auto r = regions_.rbegin(); r != regions_.rend(); ++r) releaseBound(*r, at);
        return keep(std::move(in));
      case Op::BreakUnless: breakUnless(std::move(in)); return;
      case Op::Break: {
        // Leaving the innermost loop from inside it: the bindings of every
        // region up to it are released on the way out.
        std::size_t loop = regions_.size() - 1;
        auto isLoop = [](Op op) { return op == Op::Loop || op == Op::ForRange || op == Op::ForEach; };
        while (loop > 0 && !isLoop(regions_[loop].opener)) --loop;
        for (std::size_t r = regions_.size(); r-- > loop;) releaseBound(regions_[r], at);
        return keep(std::move(in));
      }
      default: break;
    }
    std::vector<Operand> borrowed;
    auto note = [&](const Operand& o) {
      if (countedSlot(o) && o.fresh) borrowed.push_back(o);
    };
    switch (opUse(in.op)) {
      case Use::Borrow: ForEachOperand(in, note); break;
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
    // A split's piece is the pass's own: released at the pass's end, or on
    // the way out of a return.
    if (op == Op::ForSplit || op == Op::ReplaceWithNext) regions_.push_back(Region{op, {out_.back().dst}});
    else if (OpensRegion(op)) regions_.push_back(Region{op, {}});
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
    if (!any) return keep(std::move(in));
    const ast::Node* at = in.at;
    put(Op::IfNot, in.a, at);
    for (std::size_t r = regions_.size(); r-- > loop;) releaseBound(regions_[r], at);
    put(Op::Break, {}, at);
    put(Op::EndIf, {}, at);
  }

  Function& f_;
  std::vector<bool> borrowed_;  // bindings of borrowed nodes (borrowHeldNodes)
  std::vector<Inst> out_;
  std::vector<Region> regions_;
};

}  // namespace

int FreshUsedTwice(const Function& f) {
  std::vector<int> uses(f.slots.size(), 0);
  int twice = -1;
  auto use = [&](const Operand& o) {
    if (o.kind == Operand::Kind::Slot && o.fresh && ++uses[static_cast<std::size_t>(o.slot)] == 2 && twice < 0)
      twice = o.slot;
  };
  for (const Inst& in : f.code) ForEachOperand(in, use);
  return twice;
}

void PlaceOwnership(Function& f) {
  // Each fresh reference is released or passed on by its one user; a
  // second would free the value twice.
  assert(FreshUsedTwice(f) < 0 && "a fresh operand is used by two instructions");
  std::vector<bool> uncounted = borrowHeldNodes(f);
  std::vector<bool> unread = unreadMatches(f);
  if (uncounted.empty()) uncounted = std::move(unread);
  else if (!unread.empty())
    for (std::size_t i = 0; i < unread.size(); ++i) uncounted[i] = uncounted[i] || unread[i];
  Placer(f, std::move(uncounted)).run();
}

}  // namespace vorn::lower
