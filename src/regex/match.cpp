// The backtracking matcher. One attempt runs the program depth-first with an
// explicit stack of saved alternatives (no native recursion that the subject
// can drive deep). Each path owns a visited set of (pc, pos) pairs, its
// captures and its cut stack; instead of copying them at every SPLIT, every
// change is logged on an undo trail and a saved alternative records the trail
// length, so backtracking restores exactly the state the path had at its
// SPLIT. The visited set is a hash set whose keys are removed newest first
// (SeenSet), so it costs memory in proportion to the pairs the path holds,
// never subject length times program size; and only instructions on a cycle
// that can pass without reading are marked at all (ProgramPlan::mark says
// why no other mark is ever tested). Look-arounds run as nested attempts on
// a child machine.
//
// Shortcuts that keep the rules and the results:
// - A greedy loop over one reading instruction (x* or x+ with no capture or
//   alternative inside) scans its code points in a tight loop and saves one
//   range entry instead of one alternative per iteration; the range gives
//   back one position at a time and makes the loop's visited marks only
//   for the position it resumes (marks at other positions can never be
//   tested again, since pos never moves back on a path). Positions where the
//   instruction after the loop must fail at once are skipped.
// - A program that is only such a loop and MATCH is searched by scanning
//   runs, with no machine at all (Search::findRun).
// - A SPLIT whose branch fails at its first test saves no alternative for it.
// - Find skips start positions the search plan (plan.cpp) rules out, and
//   stops when a literal every match reads no longer occurs.
// - Dead states across start positions: see Machine::dead_.
// Tested by tests/unit/regex_match_test.cpp and the shared match table.
#include <algorithm>
#include <bit>
#include <cstring>

#include "regex/engine.h"
#include "regex/regex.h"
#include "text/utf8.h"

namespace vorn::regex {
namespace {

using detail::FirstTest;
using detail::LoopPlan;
using detail::ProgramPlan;
using detail::Read;
using detail::readRune;
using detail::SearchPlan;
using detail::StartMode;

// A set of 64-bit keys in an open-addressed table with linear probing. Keys
// leave only newest first; then clearing a key's slot is exact, because no
// key that stays was placed past it (each was added while the slot was
// still empty, and probing stops at an empty slot).
class SeenSet {
 public:
  std::size_t size() const { return order_.size(); }
  // Adds key; false when it is already present.
  bool insert(std::uint64_t key) {
    if (table_.empty()) reset(64);  // most searches never mark anything
    std::size_t i = slot(key);
    if (table_[i] == key) return false;
    if ((order_.size() + 1) * 2 > table_.size()) {
      grow();
      i = slot(key);
    }
    table_[i] = key;
    order_.push_back(static_cast<std::uint32_t>(i));
    return true;
  }
  bool contains(std::uint64_t key) const { return !table_.empty() && table_[slot(key)] == key; }
  // Removes the newest keys until n are left.
  void popTo(std::size_t n) {
    while (order_.size() > n) {
      table_[order_.back()] = kEmpty;
      order_.pop_back();
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::size_t slot(std::uint64_t key) const {
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (table_[i] != kEmpty && table_[i] != key) i = (i + 1) & (table_.size() - 1);
    return i;
  }
  void reset(std::size_t cap) {
    table_.assign(cap, kEmpty);
    shift_ = 64 - static_cast<int>(std::countr_zero(cap));
  }
  // Doubles the table, adding the keys again in the order they came.
  void grow() {
    std::vector<std::uint64_t> old(std::move(table_));
    reset(old.size() * 2);
    for (std::uint32_t& i : order_) {
      const std::uint64_t key = old[i];
      i = static_cast<std::uint32_t>(slot(key));
      table_[i] = key;
    }
  }

  std::vector<std::uint64_t> table_;
  std::vector<std::uint32_t> order_;  // slots, oldest first
  int shift_ = 58;
};

// A saved alternative. With loop < 0 it resumes at (pc, pos). Otherwise it
// stands for the alternatives a greedy loop saved at each position from lo
// to pos: it resumes at (pc, pos) and stays on the stack with pos moved one
// code point back until lo has been given back.
struct Job {
  std::int32_t pc;
  std::int32_t loop;  // the loop's SPLIT, or -1
  std::int32_t jmp;   // the loop's JMP back to the SPLIT (x*), or -1 (x+)
  std::int64_t pos;
  std::int64_t lo;
  std::size_t seen;  // lengths of the visited set and the trail when saved
  std::size_t trail;
};

// Changes other than visits, undone newest first.
enum class Undo : std::uint8_t {
  Cap,      // slot, a = old value: restore it
  CutPush,  // pop the cut stack
  CutPop,   // a = popped depth: push it back
};

struct TrailEntry {
  Undo kind;
  std::int32_t slot;
  std::int64_t a;
};

enum class Step { Next, Fail, Matched };

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether an instruction that reads one code point accepts r.
bool acceptsRune(const Program& p, const ProgramPlan& plan, const Inst& x, char32_t r) {
  switch (x.Op) {
    case OpCode::CHAR: return r == static_cast<char32_t>(x.Rune);
    case OpCode::CLASS: {
      if (x.Class < 0 || static_cast<std::size_t>(x.Class) >= p.Classes.size()) return false;
      if (r < 0x80) return plan.classAscii[static_cast<std::size_t>(x.Class)].has(r);
      return p.Classes[static_cast<std::size_t>(x.Class)].Match(r);
    }
    case OpCode::ANY: return r != '\n';
    default: return true;
  }
}

// The step budget of FUZZING_ONLY_setStepBudget.
struct StepBudget {
  bool on = false;
  std::int64_t left = 0;
};
thread_local StepBudget tBudget;

class Machine {
 public:
  explicit Machine(std::string_view s)
      : s_(s), len_(static_cast<std::int64_t>(s.size())), budget_(tBudget.on ? &tBudget.left : nullptr) {}

  // One attempt of p at start; anchorEnd -1 for none. On success caps()
  // holds the winning path's captures. With memo set (only for programs
  // whose plan allows it, with no anchored end), a failed attempt leaves
  // its loop positions in dead_ and later attempts stop there.
  bool attempt(const Program& p, const ProgramPlan& plan, std::int64_t start, std::int64_t anchorEnd,
               const std::vector<std::int64_t>* inherit, bool memo = false) {
    return attemptFrom(p, plan, start, anchorEnd, inherit, memo, 0, start);
  }
  // The attempt at start, already run up to (pc, pos) through reads only.
  bool attemptFrom(const Program& p, const ProgramPlan& plan, std::int64_t start, std::int64_t anchorEnd,
                   const std::vector<std::int64_t>* inherit, bool memo, std::int32_t pc, std::int64_t pos);
  const std::vector<std::int64_t>& caps() const { return caps_; }

 private:
  Step exec(const Program& p, const ProgramPlan& plan, const Inst& in, std::int32_t& pc, std::int64_t& pos,
            std::int64_t anchorEnd);
  Step loop(const Program& p, const ProgramPlan& plan, const Inst& split, const LoopPlan& shape,
            std::int32_t& pc, std::int64_t& pos);
  // Whether execution from pc must fail at pos at its first test.
  bool doomed(const ProgramPlan& plan, std::int32_t pc, std::int64_t pos) const {
    if (pc < 0 || pc >= ninst_) return false;
    const FirstTest& t = plan.first[static_cast<std::size_t>(pc)];
    if (!t.reads) return false;
    if (pos >= len_) return true;
    const auto b = static_cast<unsigned char>(s_[static_cast<std::size_t>(pos)]);
    return !t.bytes.has(b);
  }
  bool resume(const Program& p, const ProgramPlan& plan, std::int32_t& pc, std::int64_t& pos);
  bool markSeen(std::int64_t pc, std::int64_t pos) {
    return seen_.insert(static_cast<std::uint64_t>(pos - base_) * static_cast<std::uint64_t>(ninst_) +
                        static_cast<std::uint64_t>(pc));
  }
  void setCap(std::size_t slot, std::int64_t v);
  void unwind(std::size_t seenTo, std::size_t to);
  void clear();
  bool backref(const Inst& in, std::int64_t& pos) const;
  Step look(const Program& p, const ProgramPlan& plan, const Inst& in, std::int32_t& pc, std::int64_t pos);
  bool lookbehind(const Program& sub, const ProgramPlan& plan, const LookInfo& info, std::int64_t pos);
  void noteLoop(std::int32_t pc, std::int64_t lo, std::int64_t hi);
  // False for a dead head state, or one this attempt entered before;
  // otherwise notes it for the attempt.
  bool liveHead(std::int32_t pc, std::int64_t pos) {
    constexpr std::size_t kMaxPendingHeads = std::size_t{1} << 21;
    const std::uint64_t key = headKey(pc, pos);
    if (deadHeads_.contains(key)) return false;
    if (pendingHeads_.size() < kMaxPendingHeads) {
      if (!enteredHeads_.insert(key)) return false;
      pendingHeads_.push_back(key);
    }
    return true;
  }
  void settleMemo();
  Machine& child() {
    if (!child_) child_ = std::make_unique<Machine>(s_);
    return *child_;
  }

  std::string_view s_;
  std::int64_t len_;
  std::int64_t* budget_;   // steps left, when limited
  std::int64_t base_ = 0;  // start of the current attempt
  std::int64_t ninst_ = 0;
  std::int64_t anchorEnd_ = -1;
  std::vector<std::int64_t> caps_;
  std::vector<Job> stack_;
  SeenSet seen_;
  std::vector<TrailEntry> trail_;
  std::vector<std::int64_t> cuts_;
  std::unique_ptr<Machine> child_;

  // Dead loop positions. For a program with no back-reference, look-around
  // or cut, an attempt explores every path that repeats no (pc, pos) pair,
  // and a state that can reach MATCH at all can reach it without repeating
  // one; so an attempt fails only when no state it reached can reach MATCH,
  // whatever visited set a later path brings along. Such states stay dead
  // for every later attempt on the same subject, and a path that reaches one
  // may fail at once: the subtree it skips would fail with no effect left
  // behind. Two kinds are kept: the positions a loop scanned in one go, as
  // one interval per loop SPLIT, and the states at loop heads the general
  // path ran, as keys. Dropping what does not fit only loses speed, so both
  // stay within fixed bounds.
  struct Interval {
    std::int64_t lo = 0, hi = -1;
    bool has(std::int64_t p) const { return lo <= p && p <= hi; }
  };
  bool memo_ = false;
  std::vector<Interval> dead_;  // by pc
  struct Pending {
    std::int32_t pc;
    Interval span;
  };
  std::vector<Pending> pending_;  // loop scans of the current attempt
  // A head state the current attempt entered before fails at once as well:
  // either the attempt is still inside the subtree of that first entry, and
  // then the state is on the path (which the visited rule fails), or that
  // subtree failed, and the argument above says any path from the state
  // fails whatever the path brings along. So each head state is expanded
  // once per attempt, and no pattern makes an attempt exponential in the
  // subject's length.
  SeenSet deadHeads_;                        // (pc, pos) keys
  std::vector<std::uint64_t> pendingHeads_;  // head states of the current attempt
  SeenSet enteredHeads_;                     // the same, to look them up
  std::uint64_t headKey(std::int64_t pc, std::int64_t pos) const {
    return static_cast<std::uint64_t>(pos) * static_cast<std::uint64_t>(ninst_) + static_cast<std::uint64_t>(pc);
  }
};

// Changes are logged only while some saved alternative may need them
// undone: a path with nothing saved would otherwise log every capture
// write of a long loop.
void Machine::setCap(std::size_t slot, std::int64_t v) {
  if (caps_[slot] == v) return;
  if (!stack_.empty()) trail_.push_back({Undo::Cap, static_cast<std::int32_t>(slot), caps_[slot]});
  caps_[slot] = v;
}

void Machine::unwind(std::size_t seenTo, std::size_t to) {
  seen_.popTo(seenTo);
  while (trail_.size() > to) {
    const TrailEntry& e = trail_.back();
    switch (e.kind) {
      case Undo::Cap: caps_[e.slot] = e.a; break;
      case Undo::CutPush: cuts_.pop_back(); break;
      case Undo::CutPop: cuts_.push_back(e.a); break;
    }
    trail_.pop_back();
  }
}

// Leaves the visited set empty for the next attempt; captures stay as they are.
void Machine::clear() {
  seen_.popTo(0);
  trail_.clear();
  stack_.clear();
  cuts_.clear();
  pending_.clear();
  pendingHeads_.clear();
  enteredHeads_.popTo(0);
}

bool Machine::attemptFrom(const Program& p, const ProgramPlan& plan, std::int64_t start, std::int64_t anchorEnd,
                          const std::vector<std::int64_t>* inherit, bool memo, std::int32_t pc, std::int64_t pos) {
  if (p.Insts.empty()) return false;
  const auto slots = static_cast<std::size_t>(2 * (p.NumCap + 1));
  if (caps_.size() == slots) {
    std::fill(caps_.begin(), caps_.end(), -1);
  } else {
    caps_.assign(slots, -1);
  }
  if (inherit) {
    const std::size_t n = std::min(inherit->size(), caps_.size());
    std::copy(inherit->begin(), inherit->begin() + static_cast<std::ptrdiff_t>(n), caps_.begin());
  }
  caps_[0] = start;
  base_ = start;
  ninst_ = static_cast<std::int64_t>(p.Insts.size());
  anchorEnd_ = anchorEnd;
  memo_ = memo && anchorEnd == -1;
  for (;;) {
    if (budget_ && --*budget_ < 0) {
      clear();
      return false;
    }
    Step step = Step::Fail;
    if (pc >= 0 && pc < ninst_) {
      const Inst& in = p.Insts[static_cast<std::size_t>(pc)];
      if (memo_ && plan.head[static_cast<std::size_t>(pc)] && !liveHead(pc, pos)) {
        step = Step::Fail;
      } else if (!plan.mark[static_cast<std::size_t>(pc)] || markSeen(pc, pos)) {
        step = exec(p, plan, in, pc, pos, anchorEnd);
      }
    }
    if (step == Step::Next || (step == Step::Fail && resume(p, plan, pc, pos))) continue;
    if (step != Step::Matched && memo_) settleMemo();
    clear();
    return step == Step::Matched;
  }
}

// Takes the newest saved alternative; false when there is none.
bool Machine::resume(const Program& p, const ProgramPlan& plan, std::int32_t& pc, std::int64_t& pos) {
  (void)p;
  while (!stack_.empty()) {
    Job& job = stack_.back();
    unwind(job.seen, job.trail);
    pc = job.pc;
    pos = job.pos;
    if (job.loop < 0) {
      stack_.pop_back();
      return true;
    }
    // Steps back over the positions where the exit fails at once. Every
    // scanned code point was read as valid UTF-8, so the previous position
    // is the nearest byte before that is no continuation byte.
    const std::int64_t lo = job.lo;
    auto back = [&](std::int64_t at) {
      std::int64_t q = at - 1;
      while (q > lo && isContinuation(s_[static_cast<std::size_t>(q)])) --q;
      return q;
    };
    while (pos > lo && doomed(plan, pc, pos)) pos = back(pos);
    if (pos == lo) {
      // The loop's own SPLIT mark at lo is part of the saved state.
      stack_.pop_back();
      if (doomed(plan, pc, pos)) continue;
      return true;
    }
    job.pos = back(pos);
    if (plan.loops[static_cast<std::size_t>(plan.loopIndex[static_cast<std::size_t>(job.loop)])].marks) {
      if (job.jmp >= 0) markSeen(job.jmp, pos);
      markSeen(job.loop, pos);
    }
    return true;
  }
  return false;
}

// A greedy single-instruction loop at its SPLIT (already marked at pos):
// scans every code point the body accepts, saves one range entry for the
// positions to give back, and goes on at the exit after the last one.
Step Machine::loop(const Program& p, const ProgramPlan& plan, const Inst& split, const LoopPlan& shape,
                   std::int32_t& pc, std::int64_t& pos) {
  if (memo_ && !dead_.empty() && dead_[static_cast<std::size_t>(pc)].has(pos)) return Step::Fail;
  const Inst& x = p.Insts[static_cast<std::size_t>(shape.body)];
  const detail::ByteSet& ascii = plan.first[static_cast<std::size_t>(shape.body)].bytes;
  const auto* u = reinterpret_cast<const unsigned char*>(s_.data());
  const std::int64_t lo = pos;
  std::int64_t at = pos;
  bool invalid = false;  // stopped before an invalid byte that x accepts
  for (;;) {
    while (at < len_ && u[at] < 0x80 && ascii.has(u[at])) ++at;
    if (at >= len_ || u[at] < 0x80) break;
    const Read r = readRune(s_, at);
    if (!acceptsRune(p, plan, x, r.rune)) break;
    if (r.next == at + 1) {
      invalid = true;
      break;
    }
    at = r.next;
  }
  if (memo_) noteLoop(pc, lo, at);
  const Job job{split.Out1, pc, shape.jmp, at, lo, seen_.size(), trail_.size()};
  if (invalid) {
    // One byte read as U+FFFD: the general path reads it and then meets
    // this SPLIT again.
    stack_.push_back(job);
    pc = shape.body, pos = at;
    return Step::Next;
  }
  const std::int32_t exit = split.Out1;
  if (anchorEnd_ == -1 && exit >= 0 && exit < ninst_ && p.Insts[static_cast<std::size_t>(exit)].Op == OpCode::MATCH) {
    // The longest run matches at once: nothing would ever be given back.
    pc = exit, pos = at;
    return Step::Next;
  }
  stack_.push_back(job);
  return resume(p, plan, pc, pos) ? Step::Next : Step::Fail;
}

void Machine::noteLoop(std::int32_t pc, std::int64_t lo, std::int64_t hi) {
  constexpr std::size_t kMaxPending = 64;
  for (Pending& e : pending_) {
    if (e.pc == pc && lo <= e.span.hi + 1 && hi + 1 >= e.span.lo) {
      e.span.lo = std::min(e.span.lo, lo), e.span.hi = std::max(e.span.hi, hi);
      return;
    }
  }
  if (pending_.size() < kMaxPending) pending_.push_back({pc, {lo, hi}});
}

// The attempt failed: its loop positions and head states are dead from now on.
void Machine::settleMemo() {
  constexpr std::size_t kMaxDeadHeads = std::size_t{1} << 21;
  if (deadHeads_.size() + pendingHeads_.size() > kMaxDeadHeads) deadHeads_.popTo(0);
  for (const std::uint64_t key : pendingHeads_) deadHeads_.insert(key);
  pendingHeads_.clear();
  if (!pending_.empty() && dead_.size() != static_cast<std::size_t>(ninst_)) {
    dead_.assign(static_cast<std::size_t>(ninst_), Interval{});
  }
  for (const Pending& e : pending_) {
    Interval& d = dead_[static_cast<std::size_t>(e.pc)];
    if (d.lo <= e.span.hi + 1 && e.span.lo <= d.hi + 1) {
      d.lo = std::min(d.lo, e.span.lo), d.hi = std::max(d.hi, e.span.hi);
    } else {
      d = e.span;  // searches move forward: the newer interval is the useful one
    }
  }
  pending_.clear();
}

// Executes one instruction; Next means go on at pc, pos (already updated).
Step Machine::exec(const Program& p, const ProgramPlan& plan, const Inst& in, std::int32_t& pc, std::int64_t& pos,
                   std::int64_t anchorEnd) {
  auto consume = [&](bool ok, std::int64_t next) {
    if (!ok) return Step::Fail;
    pos = next, ++pc;
    return Step::Next;
  };
  auto pass = [&](bool ok) {
    if (!ok) return Step::Fail;
    ++pc;
    return Step::Next;
  };
  switch (in.Op) {
    case OpCode::CHAR:
    case OpCode::CLASS:
    case OpCode::ANY:
    case OpCode::ANYNL: {
      const Read r = readRune(s_, pos);
      return consume(r.ok && acceptsRune(p, plan, in, r.rune), r.next);
    }
    case OpCode::GRAPHEME_X:
      return consume(pos < len_, pos < len_ ? detail::graphemeClusterEnd(s_, pos) : pos);
    case OpCode::RGI_EMOJI: {
      const std::int64_t end = detail::matchRGIEmoji(s_, pos);
      return consume(end >= 0, end);
    }
    case OpCode::SPLIT: {
      const std::int32_t li = plan.loopIndex[static_cast<std::size_t>(pc)];
      if (li >= 0) return loop(p, plan, in, plan.loops[static_cast<std::size_t>(li)], pc, pos);
      // A branch that fails at its first test would be tried and dropped
      // with nothing left behind: go straight to the other one.
      if (doomed(plan, in.Out, pos)) {
        pc = in.Out1;
        return Step::Next;
      }
      if (!doomed(plan, in.Out1, pos)) stack_.push_back({in.Out1, -1, -1, pos, pos, seen_.size(), trail_.size()});
      pc = in.Out;
      return Step::Next;
    }
    case OpCode::JMP: pc = in.Out; return Step::Next;
    case OpCode::SAVE:
      if (in.Slot >= 0 && static_cast<std::size_t>(in.Slot) < caps_.size()) setCap(static_cast<std::size_t>(in.Slot), pos);
      return pass(true);
    case OpCode::ASSERT_BOT: return pass(pos == 0);
    case OpCode::ASSERT_EOT: return pass(pos == len_);
    case OpCode::ASSERT_BOL: return pass(pos == 0 || s_[static_cast<std::size_t>(pos - 1)] == '\n');
    case OpCode::ASSERT_EOL: return pass(pos == len_ || s_[static_cast<std::size_t>(pos)] == '\n');
    case OpCode::ASSERT_EOT_ABS:
      return pass(pos == len_ || (pos == len_ - 1 && s_[static_cast<std::size_t>(pos)] == '\n'));
    case OpCode::WORD_B:
    case OpCode::NWORD_B: {
      const bool before = detail::wordAt(s_, detail::prevRuneStart(s_, pos), in.ASCII);
      const bool boundary = before != detail::wordAt(s_, pos, in.ASCII);
      return pass(boundary == (in.Op == OpCode::WORD_B));
    }
    case OpCode::BACKREF: return pass(backref(in, pos));
    case OpCode::LOOK_START: return look(p, plan, in, pc, pos);
    case OpCode::LOOK_END: return pass(true);
    case OpCode::CUT_MARK:
      cuts_.push_back(static_cast<std::int64_t>(stack_.size()));
      if (!stack_.empty()) trail_.push_back({Undo::CutPush, 0, 0});
      return pass(true);
    case OpCode::CUT:
      if (!cuts_.empty()) {
        const std::int64_t w = cuts_.back();
        cuts_.pop_back();
        if (!stack_.empty()) trail_.push_back({Undo::CutPop, 0, w});
        if (w >= 0 && static_cast<std::int64_t>(stack_.size()) >= w) stack_.resize(static_cast<std::size_t>(w));
      }
      return pass(true);
    case OpCode::MATCH:
      if (anchorEnd != -1 && anchorEnd != pos) return Step::Fail;
      caps_[1] = pos;
      return Step::Matched;
  }
  return Step::Fail;  // an op code past MATCH
}

// The text last captured by the group whose start slot is in.Slot, again;
// an unset group fails. pos moves past the subject text compared.
bool Machine::backref(const Inst& in, std::int64_t& pos) const {
  const std::int64_t slot = in.Slot;
  if (slot < 0 || static_cast<std::size_t>(slot + 1) >= caps_.size()) return false;
  const std::int64_t s = caps_[static_cast<std::size_t>(slot)], e = caps_[static_cast<std::size_t>(slot + 1)];
  if (s < 0 || e < s || e > len_) return false;
  if (!in.Fold) {
    if (pos + (e - s) > len_ || s_.compare(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - s), s_.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s))) != 0) {
      return false;
    }
    pos += e - s;
    return true;
  }
  std::int64_t p = pos;
  for (std::int64_t c = s; c < e;) {
    const Read want = readRune(s_, c);
    const Read got = readRune(s_, p);
    if (!got.ok || !detail::sameFoldRune(got.rune, want.rune)) return false;
    c = want.next, p = got.next;
  }
  pos = p;
  return true;
}

// Runs look-around in.Class at pos; on success goes on at its AfterPC.
Step Machine::look(const Program& p, const ProgramPlan& plan, const Inst& in, std::int32_t& pc, std::int64_t pos) {
  const std::int32_t k = in.Class;
  if (k < 0 || static_cast<std::size_t>(k) >= p.Looks.size() || static_cast<std::size_t>(k) >= p.SubProgs.size()) {
    return Step::Fail;
  }
  const LookInfo& info = p.Looks[static_cast<std::size_t>(k)];
  const Program& sub = p.SubProgs[static_cast<std::size_t>(k)];
  const ProgramPlan& subPlan = plan.subs[static_cast<std::size_t>(k)];
  bool found;
  if (info.Kind == 0 || info.Kind == 1) {
    found = child().attempt(sub, subPlan, pos, -1, &caps_);
  } else if (info.Kind == 2 || info.Kind == 3) {
    found = lookbehind(sub, subPlan, info, pos);
  } else {
    return Step::Fail;
  }
  const bool positive = info.Kind == 0 || info.Kind == 2;
  if (found != positive) return Step::Fail;
  if (found) {
    const auto& got = child_->caps();
    for (std::size_t i = 2; i < caps_.size() && i < got.size(); ++i) setCap(i, got[i]);
  }
  pc = info.AfterPC;
  return Step::Next;
}

// Widths MinW..MaxW in increasing order, each run anchored to end at pos.
bool Machine::lookbehind(const Program& sub, const ProgramPlan& plan, const LookInfo& info, std::int64_t pos) {
  std::int64_t start = pos;
  for (std::int64_t w = 0; w < info.MinW && start > 0; ++w) start = detail::prevRuneStart(s_, start);
  for (std::int64_t w = info.MinW; w <= info.MaxW; ++w) {
    if (child().attempt(sub, plan, start, pos, &caps_)) return true;
    if (start == 0) break;  // every wider width starts at 0 as well
    start = detail::prevRuneStart(s_, start);
  }
  return false;
}

// ---- Finding -------------------------------------------------------------

std::int64_t clampStart(std::string_view s, std::int64_t pos) {
  const auto len = static_cast<std::int64_t>(s.size());
  if (pos < 1) return 0;
  if (pos >= len) return len;
  while (pos < len && isContinuation(s[static_cast<std::size_t>(pos)])) ++pos;
  return pos;
}

std::int64_t nextStart(std::string_view s, std::int64_t pos) {
  const Read r = readRune(s, pos);
  return r.ok ? r.next : static_cast<std::int64_t>(s.size());
}

Match toMatch(const std::vector<std::int64_t>& caps) {
  Match m;
  m.Spans.resize(caps.size() / 2);
  for (std::size_t g = 0; g < m.Spans.size(); ++g) {
    const std::int64_t a = caps[2 * g], b = caps[2 * g + 1];
    if (a >= 0 && b >= 0) m.Spans[g] = Span{a, b};
    else m.Spans[g] = Span{-1, -1};
  }
  return m;
}

// One search over a subject: Find, or the successive Finds of FindAll,
// which share the machine, the dead positions and the last place the
// required literal was found.
class Search {
 public:
  Search(const Program& p, const SearchPlan& plan, std::string_view s)
      : p_(p), plan_(plan), s_(s), len_(static_cast<std::int64_t>(s.size())), m_(s) {}

  std::optional<Match> find(std::int64_t pos) {
    pos = clampStart(s_, pos);
    // A step budget counts the machine's steps, which the run scan has none of.
    if (plan_.runBody >= 0 && !tBudget.on) return findRun(pos);
    for (;;) {
      pos = candidate(pos);
      if (pos < 0) return std::nullopt;
      const std::int64_t after = prefixEnd(pos);
      if (after >= 0) {
        const bool plain = plan_.plainPrefix;
        const auto pc = plain ? static_cast<std::int32_t>(plan_.prefix.size()) : 0;
        if (m_.attemptFrom(p_, plan_.prog, pos, -1, nullptr, plan_.memo, pc, plain ? after : pos)) {
          return toMatch(m_.caps());
        }
      }
      if (pos >= len_) return std::nullopt;
      pos = nextStart(s_, pos);
    }
  }

 private:
  // Runs the plan's prefix at pos: an attempt there would fail as soon as
  // one of its reads fails, with nothing to undo. -1 when one fails, else
  // the position after the prefix.
  std::int64_t prefixEnd(std::int64_t pos) const {
    for (const std::int32_t pc : plan_.prefix) {
      const Inst& in = p_.Insts[static_cast<std::size_t>(pc)];
      if (pos >= len_) return -1;
      const auto b = static_cast<unsigned char>(s_[static_cast<std::size_t>(pos)]);
      if (!plan_.prog.first[static_cast<std::size_t>(pc)].bytes.has(b)) return -1;
      if (b < 0x80) {
        ++pos;
        continue;
      }
      const Read r = readRune(s_, pos);
      if (!r.ok || !acceptsRune(p_, plan_.prog, in, r.rune)) return -1;
      pos = r.next;
    }
    return pos;
  }

  // A program that is one greedy loop and MATCH: each attempt would take
  // the longest run at its start, so the first start where the body
  // accepts runMin code points has the match, with no machine (with runOne,
  // the one read there). Reads as the machine reads: an invalid byte is
  // U+FFFD, one byte long.
  std::optional<Match> findRun(std::int64_t pos) const {
    const auto body = static_cast<std::size_t>(plan_.runBody);
    const Inst& x = p_.Insts[body];
    const detail::ByteSet& ascii = plan_.prog.first[body].bytes;  // exact below 0x80
    const auto* u = reinterpret_cast<const unsigned char*>(s_.data());
    if (x.Op == OpCode::GRAPHEME_X) {
      if (pos >= len_) return std::nullopt;
      Match m;
      m.Spans.assign(1, Span{pos, detail::graphemeClusterEnd(s_, pos)});
      return m;
    }
    // The end of the code point at at when x accepts it, else -1.
    auto step = [&](std::int64_t at) -> std::int64_t {
      if (u[at] < 0x80) return ascii.has(u[at]) ? at + 1 : -1;
      const Read r = readRune(s_, at);
      return acceptsRune(p_, plan_.prog, x, r.rune) ? r.next : -1;
    };
    std::int64_t start = pos, at = pos;
    if (plan_.runMin > 0) {
      const int only = plan_.filter.mode == StartMode::Bytes ? plan_.filter.only : -1;
      for (;;) {
        if (only >= 0 && start < len_) {
          const void* hit = std::memchr(s_.data() + start, only, static_cast<std::size_t>(len_ - start));
          start = hit ? static_cast<const char*>(hit) - s_.data() : len_;
        }
        while (start < len_ && u[start] < 0x80 && !ascii.has(u[start])) ++start;
        if (start >= len_) return std::nullopt;
        at = step(start);
        if (at >= 0) break;
        start = nextStart(s_, start);
      }
    }
    while (!plan_.runOne) {
      while (at < len_ && u[at] < 0x80 && ascii.has(u[at])) ++at;
      if (at >= len_ || u[at] < 0x80) break;
      const std::int64_t next = step(at);
      if (next < 0) break;
      at = next;
    }
    Match m;
    m.Spans.assign(1, Span{start, at});
    return m;
  }

  // The first position at or after pos where an attempt can succeed, or -1.
  // Every position the start rules reach is a code-point start, as in Find:
  // a byte below 0x80 or a line feed always is one.
  std::int64_t candidate(std::int64_t pos) {
    if (!plan_.required.empty()) {
      if (literalAt_ < pos) {
        const std::size_t at = s_.find(plan_.required, static_cast<std::size_t>(pos));
        literalAt_ = at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
      }
      if (literalAt_ < 0) return -1;
      if (plan_.requiredAtStart) return literalAt_;
    }
    const detail::StartFilter& f = plan_.filter;
    switch (f.mode) {
      case StartMode::Any: return pos;
      case StartMode::TextStart: return pos == 0 ? 0 : -1;
      case StartMode::LineStart: {
        if (pos == 0 || s_[static_cast<std::size_t>(pos - 1)] == '\n') return pos;
        const void* nl = std::memchr(s_.data() + pos, '\n', static_cast<std::size_t>(len_ - pos));
        return nl ? static_cast<const char*>(nl) - s_.data() + 1 : -1;
      }
      case StartMode::Bytes: break;
    }
    if (f.only >= 0 && pos < len_) {
      const void* hit = std::memchr(s_.data() + pos, f.only, static_cast<std::size_t>(len_ - pos));
      return hit ? static_cast<const char*>(hit) - s_.data() : -1;
    }
    while (pos < len_ && !f.ok.has(static_cast<unsigned char>(s_[static_cast<std::size_t>(pos)]))) ++pos;
    return pos < len_ ? pos : -1;  // at the end nothing can be read
  }

  const Program& p_;
  const SearchPlan& plan_;
  std::string_view s_;
  std::int64_t len_;
  Machine m_;
  std::int64_t literalAt_ = -2;  // where the required literal was last found; -1: nowhere
};

}  // namespace

void FUZZING_ONLY_setStepBudget(std::int64_t steps) { tBudget = {steps > 0, steps}; }

bool FUZZING_ONLY_stepBudgetExhausted() { return tBudget.on && tBudget.left < 0; }

Regexp::Regexp(std::shared_ptr<const Program> prog, NodePtr root, int depth)
    : prog_(std::move(prog)),
      root_(std::move(root)),
      depth_(depth),
      plan_(std::make_shared<const SearchPlan>(SearchPlan::of(*prog_))) {}

std::optional<Match> Regexp::Find(std::string_view subject, std::int64_t pos) const {
  return Search(*prog_, *plan_, subject).find(pos);
}

std::optional<Match> Regexp::FindAnchored(std::string_view subject, std::int64_t pos) const {
  Machine m(subject);
  if (m.attempt(*prog_, plan_->prog, clampStart(subject, pos), -1, nullptr)) return toMatch(m.caps());
  return std::nullopt;
}

// The stream's search and where the next one starts; the previous match's
// end decides whether an empty match touching it counts.
struct MatchStream::State {
  State(const Program& p, const SearchPlan& plan, std::string_view s)
      : search(p, plan, s), subject(s), len(static_cast<std::int64_t>(s.size())) {}
  Search search;
  std::string_view subject;
  std::int64_t len;
  std::int64_t at = 0, prevEnd = -1;
};

MatchStream::MatchStream(const Regexp& re, std::string_view subject)
    : state_(std::make_unique<State>(*re.prog_, *re.plan_, subject)) {}

MatchStream::~MatchStream() = default;

std::optional<Match> MatchStream::Next() {
  State& st = *state_;
  while (st.at <= st.len) {
    std::optional<Match> found = st.search.find(st.at);
    if (!found) {
      st.at = st.len + 1;
      break;
    }
    const Span whole = found->Spans[0];
    const bool touching = whole.start == st.prevEnd;
    st.prevEnd = whole.end;
    if (whole.start == st.at && whole.end == st.at) {
      st.at = st.at < st.len ? nextStart(st.subject, st.at) : st.len + 1;
      if (!touching) return found;
    } else {
      st.at = whole.end;
      return found;
    }
  }
  return std::nullopt;
}

std::vector<Match> Regexp::FindAll(std::string_view subject) const {
  std::vector<Match> out;
  MatchStream stream(*this, subject);
  const auto len = static_cast<double>(subject.size());
  // Growing by doubling moves every match found so far again and again, into
  // fresh memory: once a few matches show how dense they are, reserve for
  // the rest at that density. Reserving touches no memory; there are never
  // more than len + 1 matches, and past kMaxGuess doubling costs little.
  constexpr std::size_t kSample = 64;
  constexpr double kMaxGuess = 1 << 22;
  while (std::optional<Match> m = stream.Next()) {
    out.push_back(std::move(*m));
    const std::int64_t at = stream.state_->at;
    if (out.size() == kSample && at > 0 && static_cast<double>(at) < len) {
      const double expect = static_cast<double>(kSample) * len / static_cast<double>(at);
      out.reserve(static_cast<std::size_t>(std::min({expect * 1.25 + kSample, len + 1, kMaxGuess})));
    }
  }
  return out;
}

}  // namespace vorn::regex
