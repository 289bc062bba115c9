// The search plan: facts derived once per compiled regex that let the
// matcher skip work whose outcome is already known. The start filter walks
// every path from pc 0 to its first test of the subject; the required
// literal is a run of CHARs that every path from pc 0 to MATCH executes (a
// CHAR that, taken out of the program graph, leaves MATCH unreachable); the
// first-byte sets tell where an instruction's first test cannot pass; the
// strongly connected components of the edges that read nothing tell which
// instructions need visited marks; loop shapes and loop heads are found once.
// None of it changes a result. Tested by tests/unit/regex_match_test.cpp (the
// case table and the sweeps run every search through the plan).
#include <algorithm>

#include "regex/engine.h"
#include "regex/regex.h"
#include "text/utf8.h"

namespace vorn::regex::detail {
namespace {

bool validClass(const Program& p, std::int32_t k) {
  return k >= 0 && static_cast<std::size_t>(k) < p.Classes.size();
}

// Adds the first bytes of the code points lo..hi as the matcher reads them:
// a code point of 0x80 or more comes only from its own encoding, whose
// first byte grows with it; surrogates and values past U+10FFFF never come.
void addLeadBytes(ByteSet& set, std::int32_t lo, std::int32_t hi) {
  struct Seg {
    std::int32_t lo, hi, shift;
    unsigned mark;
  };
  static constexpr Seg kSegs[] = {{0, 0x7F, 0, 0}, {0x80, 0x7FF, 6, 0xC0}, {0x800, 0xFFFF, 12, 0xE0},
                                  {0x10000, 0x10FFFF, 18, 0xF0}};
  if (lo <= 0xFFFD && 0xFFFD <= hi) set.addRange(0x80, 0xFF);  // invalid bytes read as U+FFFD
  for (const Seg& g : kSegs) {
    const std::int32_t a = std::max(lo, g.lo), b = std::min(hi, g.hi);
    if (a > b) continue;
    set.addRange(g.mark | static_cast<unsigned>(a >> g.shift), g.mark | static_cast<unsigned>(b >> g.shift));
  }
}

// The bytes at which an instruction that reads one code point can pass.
ByteSet passBytes(const Program& p, const ProgramPlan& plan, const Inst& in) {
  ByteSet set;
  switch (in.Op) {
    case OpCode::CHAR: addLeadBytes(set, in.Rune, in.Rune); break;
    case OpCode::CLASS: {
      if (!validClass(p, in.Class)) break;
      const ClassSet& cls = p.Classes[static_cast<std::size_t>(in.Class)];
      set = plan.classAscii[static_cast<std::size_t>(in.Class)];
      if (cls.Negated) {
        set.addRange(0x80, 0xFF);
        break;
      }
      for (const RuneRange& r : cls.Ranges) {
        if (r.Hi >= 0x80) addLeadBytes(set, std::max<std::int32_t>(r.Lo, 0x80), r.Hi);
      }
      break;
    }
    case OpCode::ANY:
      set.addRange(0, 0xFF);
      set.w[0] &= ~(std::uint64_t{1} << '\n');
      break;
    default: set.addRange(0, 0xFF); break;
  }
  return set;
}

// Where execution can go after pc when it passes; none for MATCH and for
// instructions that always fail.
void successors(const Program& p, std::int32_t pc, std::vector<std::int32_t>& out) {
  const Inst& in = p.Insts[static_cast<std::size_t>(pc)];
  switch (in.Op) {
    case OpCode::SPLIT: out.push_back(in.Out), out.push_back(in.Out1); return;
    case OpCode::JMP: out.push_back(in.Out); return;
    case OpCode::MATCH: return;
    case OpCode::LOOK_START:
      if (in.Class >= 0 && static_cast<std::size_t>(in.Class) < p.Looks.size()) {
        out.push_back(p.Looks[static_cast<std::size_t>(in.Class)].AfterPC);
      }
      return;
    case OpCode::CLASS:
      if (validClass(p, in.Class)) out.push_back(pc + 1);
      return;
    default:
      if (static_cast<int>(in.Op) < kNumOpCodes) out.push_back(pc + 1);
      return;
  }
}

// Whether some path from pc 0 that never executes avoid reaches MATCH.
bool reachesMatch(const Program& p, std::int32_t avoid) {
  const auto n = static_cast<std::int32_t>(p.Insts.size());
  std::vector<bool> visited(p.Insts.size());
  std::vector<std::int32_t> work{0}, next;
  while (!work.empty()) {
    const std::int32_t pc = work.back();
    work.pop_back();
    if (pc < 0 || pc >= n || pc == avoid || visited[static_cast<std::size_t>(pc)]) continue;
    visited[static_cast<std::size_t>(pc)] = true;
    if (p.Insts[static_cast<std::size_t>(pc)].Op == OpCode::MATCH) return true;
    next.clear();
    successors(p, pc, next);
    work.insert(work.end(), next.begin(), next.end());
  }
  return false;
}

// A CHAR whose rune only its own UTF-8 encoding reads as (U+FFFD also
// stands for invalid bytes).
bool literalRune(const Inst& in) {
  const std::int32_t r = in.Rune;
  return in.Op == OpCode::CHAR && r >= 0 && r <= 0x10FFFF && !(r >= 0xD800 && r <= 0xDFFF) && r != 0xFFFD;
}

// The longest run of consecutive CHARs that every match executes. A CHAR
// passes straight to the next pc, so each run is read as one piece of text.
// Larger programs are not analysed: each candidate costs a walk of the graph.
std::string requiredLiteral(const Program& p, std::int32_t& at) {
  constexpr std::size_t kMaxInsts = 2048;
  constexpr int kMaxCandidates = 48;
  if (p.Insts.empty() || p.Insts.size() > kMaxInsts || !reachesMatch(p, -1)) return {};
  std::vector<bool> required(p.Insts.size());
  int candidates = 0;
  for (std::size_t pc = 0; pc < p.Insts.size() && candidates < kMaxCandidates; ++pc) {
    if (!literalRune(p.Insts[pc])) continue;
    ++candidates;
    required[pc] = !reachesMatch(p, static_cast<std::int32_t>(pc));
  }
  std::string best, run;
  for (std::size_t pc = 0; pc <= p.Insts.size(); ++pc) {
    if (pc < p.Insts.size() && required[pc]) {
      text::appendRune(run, static_cast<char32_t>(p.Insts[pc].Rune));
      continue;
    }
    if (run.size() > best.size()) {
      best = run;
      at = static_cast<std::int32_t>(pc) - 1;
      while (at > 0 && required[static_cast<std::size_t>(at - 1)]) --at;
    }
    run.clear();
  }
  return best;
}

// No instruction whose outcome depends on more than (pc, pos): captures
// (back-references), nested runs (look-arounds) or the stack (cuts).
bool memoizable(const Program& p) {
  if (!p.Looks.empty() || !p.SubProgs.empty()) return false;
  return std::none_of(p.Insts.begin(), p.Insts.end(), [](const Inst& in) {
    return in.Op == OpCode::BACKREF || in.Op == OpCode::LOOK_START || in.Op == OpCode::CUT_MARK ||
           in.Op == OpCode::CUT;
  });
}

// Where execution from pc arrives through SAVEs and JMPs only (at most a
// few of them; -1 past that), and whether it passes one of avoid on the way.
std::int32_t chainEnd(const Program& p, std::int32_t pc, std::int32_t avoid1, std::int32_t avoid2, bool& touches) {
  touches = false;
  for (int hops = 0; hops < 8; ++hops) {
    if (pc < 0 || static_cast<std::size_t>(pc) >= p.Insts.size()) return -1;
    if (pc == avoid1 || pc == avoid2) touches = true;
    const Inst& in = p.Insts[static_cast<std::size_t>(pc)];
    if (in.Op == OpCode::SAVE) {
      ++pc;
    } else if (in.Op == OpCode::JMP) {
      pc = in.Out;
    } else {
      return pc;
    }
  }
  return -1;
}

bool readsOne(OpCode op) {
  return op == OpCode::CHAR || op == OpCode::CLASS || op == OpCode::ANY || op == OpCode::ANYNL;
}

FirstTest firstTest(const Program& p, const ProgramPlan& plan, std::int32_t pc) {
  FirstTest t;
  bool touches;
  pc = chainEnd(p, pc, -1, -1, touches);
  if (pc < 0 || !readsOne(p.Insts[static_cast<std::size_t>(pc)].Op)) return t;
  t.bytes = passBytes(p, plan, p.Insts[static_cast<std::size_t>(pc)]);
  t.reads = true;
  return t;
}


LoopPlan loopAt(const Program& p, std::int32_t pc) {
  const Inst& split = p.Insts[static_cast<std::size_t>(pc)];
  const auto n = static_cast<std::int32_t>(p.Insts.size());
  LoopPlan loop;
  const std::int32_t body = split.Out;
  if (split.Op != OpCode::SPLIT || body < 0 || body >= n || !readsOne(p.Insts[static_cast<std::size_t>(body)].Op)) {
    return loop;
  }
  if (body + 1 == pc) {
    loop.body = body;
  } else if (body + 1 < n && p.Insts[static_cast<std::size_t>(body + 1)].Op == OpCode::JMP &&
             p.Insts[static_cast<std::size_t>(body + 1)].Out == pc) {
    loop.body = body, loop.jmp = body + 1;
  } else {
    return loop;
  }
  // After the exit, a read moves past the position and MATCH ends the path:
  // either way the loop's marks there can no longer be tested.
  bool touches;
  const std::int32_t end = chainEnd(p, split.Out1, pc, loop.jmp, touches);
  if (end >= 0 && !touches) {
    const OpCode op = p.Insts[static_cast<std::size_t>(end)].Op;
    loop.marks = !(readsOne(op) || op == OpCode::GRAPHEME_X || op == OpCode::RGI_EMOJI || op == OpCode::MATCH);
  }
  return loop;
}

bool readsAlways(OpCode op) {
  return readsOne(op) || op == OpCode::GRAPHEME_X || op == OpCode::RGI_EMOJI;
}

// The instructions on a cycle of edges out of instructions that may pass
// without reading (BACKREF of an empty capture included): the strongly
// connected components of that graph with more than one member or a loop on
// themselves (Tarjan's algorithm, iterative).
std::vector<std::uint8_t> zeroWidthCycles(const Program& p) {
  const auto n = static_cast<std::int32_t>(p.Insts.size());
  if (n == 0) return {};
  std::vector<std::vector<std::int32_t>> succ(p.Insts.size());
  std::vector<std::uint8_t> onCycle(p.Insts.size());
  for (std::int32_t pc = 0; pc < n; ++pc) {
    if (readsAlways(p.Insts[static_cast<std::size_t>(pc)].Op)) continue;
    auto& out = succ[static_cast<std::size_t>(pc)];
    successors(p, pc, out);
    std::erase_if(out, [n](std::int32_t t) { return t < 0 || t >= n; });
    for (std::int32_t t : out) onCycle[static_cast<std::size_t>(pc)] |= t == pc;
  }
  std::vector<std::int32_t> index(p.Insts.size(), -1), low(p.Insts.size()), comp;
  std::vector<bool> onStack(p.Insts.size());
  std::vector<std::size_t> sccSize(p.Insts.size());
  std::vector<std::pair<std::int32_t, std::size_t>> frames;  // pc, next successor
  std::int32_t counter = 0;
  for (std::int32_t root = 0; root < n; ++root) {
    if (index[static_cast<std::size_t>(root)] >= 0) continue;
    frames.push_back({root, 0});
    while (!frames.empty()) {
      auto& [v, next] = frames.back();
      const auto vi = static_cast<std::size_t>(v);
      if (next == 0 && index[vi] < 0) {
        index[vi] = low[vi] = counter++;
        comp.push_back(v), onStack[vi] = true;
      }
      if (next < succ[vi].size()) {
        const std::int32_t w = succ[vi][next++];
        const auto wi = static_cast<std::size_t>(w);
        if (index[wi] < 0) {
          frames.push_back({w, 0});
        } else if (onStack[wi]) {
          low[vi] = std::min(low[vi], index[wi]);
        }
        continue;
      }
      if (low[vi] == index[vi]) {
        std::size_t start = comp.size() - 1;
        while (comp[start] != v) --start;
        const std::size_t size = comp.size() - start;
        for (std::size_t i = start; i < comp.size(); ++i) {
          onStack[static_cast<std::size_t>(comp[i])] = false;
          sccSize[static_cast<std::size_t>(comp[i])] = size;
        }
        comp.resize(start);
      }
      const std::int32_t done = v;
      frames.pop_back();
      if (!frames.empty()) {
        const auto parent = static_cast<std::size_t>(frames.back().first);
        low[parent] = std::min(low[parent], low[static_cast<std::size_t>(done)]);
      }
    }
  }
  for (std::size_t pc = 0; pc < onCycle.size(); ++pc) onCycle[pc] |= sccSize[pc] > 1;
  return onCycle;
}

// The reading instructions straight from pc 0, SAVEs skipped.
std::vector<std::int32_t> prefixOf(const Program& p) {
  std::vector<std::int32_t> out;
  for (std::size_t pc = 0; pc < p.Insts.size() && out.size() < 16; ++pc) {
    const OpCode op = p.Insts[pc].Op;
    if (op == OpCode::SAVE) continue;
    if (!readsOne(op)) break;
    out.push_back(static_cast<std::int32_t>(pc));
  }
  return out;
}

}  // namespace

ProgramPlan ProgramPlan::of(const Program& p) {
  ProgramPlan plan;
  plan.classAscii.resize(p.Classes.size());
  for (std::size_t k = 0; k < p.Classes.size(); ++k) {
    for (unsigned c = 0; c < 0x80; ++c) {
      if (p.Classes[k].Match(c)) plan.classAscii[k].add(c);
    }
  }
  const auto n = static_cast<std::int32_t>(p.Insts.size());
  plan.mark = zeroWidthCycles(p);
  plan.first.resize(p.Insts.size());
  plan.loopIndex.assign(p.Insts.size(), -1);
  for (std::int32_t pc = 0; pc < n; ++pc) {
    plan.first[static_cast<std::size_t>(pc)] = firstTest(p, plan, pc);
    if (LoopPlan loop = loopAt(p, pc); loop.body >= 0) {
      loop.marks = loop.marks && (plan.mark[static_cast<std::size_t>(pc)] ||
                                  (loop.jmp >= 0 && plan.mark[static_cast<std::size_t>(loop.jmp)]));
      plan.loopIndex[static_cast<std::size_t>(pc)] = static_cast<std::int32_t>(plan.loops.size());
      plan.loops.push_back(loop);
    }
  }
  // Loop heads; the loops scanned in one go keep their own dead positions.
  plan.head.assign(p.Insts.size(), 0);
  auto back = [&](std::int32_t from, std::int32_t to) {
    if (to >= 0 && to <= from && to < n) plan.head[static_cast<std::size_t>(to)] = true;
  };
  for (std::int32_t pc = 0; pc < n; ++pc) {
    const Inst& in = p.Insts[static_cast<std::size_t>(pc)];
    if (in.Op == OpCode::JMP) back(pc, in.Out);
    if (in.Op == OpCode::SPLIT) back(pc, in.Out), back(pc, in.Out1);
  }
  for (const LoopPlan& loop : plan.loops) plan.head[static_cast<std::size_t>(loop.body)] = 0;
  for (std::int32_t pc = 0; pc < n; ++pc) {
    if (plan.loopIndex[static_cast<std::size_t>(pc)] >= 0) plan.head[static_cast<std::size_t>(pc)] = 0;
  }
  plan.subs.reserve(p.SubProgs.size());
  for (const Program& sub : p.SubProgs) plan.subs.push_back(of(sub));
  return plan;
}

// Follows every path from pc 0 through instructions that neither read nor
// test the subject. When each ends at a reading instruction, the bytes those
// can read first filter the positions; when each ends at \A (or ^ without
// the multi-line flag), only position 0 is a candidate; when each ends at a
// line-start test or \A, only line starts are. Anything else: no filter.
StartFilter StartFilter::of(const Program& p, const ProgramPlan& plan) {
  StartFilter f;
  if (p.Insts.empty()) return f;
  std::vector<bool> visited(p.Insts.size());
  std::vector<std::int32_t> work{0};
  ByteSet ok;
  bool reads = false, textStart = false, lineStart = false;
  while (!work.empty()) {
    const std::int32_t pc = work.back();
    work.pop_back();
    if (pc < 0 || static_cast<std::size_t>(pc) >= p.Insts.size()) continue;  // fails
    if (visited[static_cast<std::size_t>(pc)]) continue;
    visited[static_cast<std::size_t>(pc)] = true;
    const Inst& in = p.Insts[static_cast<std::size_t>(pc)];
    switch (in.Op) {
      case OpCode::SPLIT: work.push_back(in.Out), work.push_back(in.Out1); break;
      case OpCode::JMP: work.push_back(in.Out); break;
      case OpCode::SAVE:
      case OpCode::CUT_MARK:
      case OpCode::CUT:
      case OpCode::LOOK_END: work.push_back(pc + 1); break;
      case OpCode::ASSERT_BOT: textStart = true; break;
      case OpCode::ASSERT_BOL: lineStart = true; break;
      case OpCode::CHAR:
      case OpCode::CLASS:
      case OpCode::ANY:
      case OpCode::ANYNL: {
        reads = true;
        const ByteSet more = passBytes(p, plan, in);
        for (int i = 0; i < 4; ++i) ok.w[i] |= more.w[i];
        break;
      }
      case OpCode::GRAPHEME_X:
      case OpCode::RGI_EMOJI: reads = true, ok.addRange(0, 0xFF); break;
      default: return f;  // reaches something that may pass without reading
    }
  }
  if (reads && (textStart || lineStart)) return f;
  if (lineStart) {
    f.mode = StartMode::LineStart;
    return f;
  }
  if (textStart) {
    f.mode = StartMode::TextStart;
    return f;
  }
  int count = 0;
  for (unsigned b = 0; b < 256; ++b) {
    if (ok.has(b)) ++count, f.only = static_cast<int>(b);
  }
  if (count == 256) return f;  // every byte: nothing to skip
  f.mode = StartMode::Bytes;
  f.ok = ok;
  if (count != 1) f.only = -1;
  return f;
}

namespace {

// The programs of x+ ("0 x; 1 SPLIT 0 2; 2 MATCH"), x* ("0 SPLIT 1 3;
// 1 x; 2 JMP 0; 3 MATCH") and x ("0 x; 1 MATCH", where x may also be \X)
// for one reading instruction x and no groups.
void runShape(const Program& p, SearchPlan& plan) {
  const auto& in = p.Insts;
  auto reads = [&](const Inst& x) {
    return x.Op == OpCode::CHAR || x.Op == OpCode::ANY || x.Op == OpCode::ANYNL ||
           (x.Op == OpCode::CLASS && validClass(p, x.Class));
  };
  if (p.NumCap != 0 || !p.Looks.empty()) return;
  if (in.size() == 2 && (reads(in[0]) || in[0].Op == OpCode::GRAPHEME_X) && in[1].Op == OpCode::MATCH) {
    plan.runBody = 0, plan.runMin = 1, plan.runOne = true;
  } else if (in.size() == 3 && reads(in[0]) && in[1].Op == OpCode::SPLIT && in[1].Out == 0 && in[1].Out1 == 2 &&
      in[2].Op == OpCode::MATCH) {
    plan.runBody = 0, plan.runMin = 1;
  } else if (in.size() == 4 && in[0].Op == OpCode::SPLIT && in[0].Out == 1 && in[0].Out1 == 3 && reads(in[1]) &&
             in[2].Op == OpCode::JMP && in[2].Out == 0 && in[3].Op == OpCode::MATCH) {
    plan.runBody = 1, plan.runMin = 0;
  }
}

}  // namespace

SearchPlan SearchPlan::of(const Program& p) {
  SearchPlan plan;
  plan.prog = ProgramPlan::of(p);
  plan.filter = StartFilter::of(p, plan.prog);
  std::int32_t at = -1;
  plan.required = requiredLiteral(p, at);
  plan.prefix = prefixOf(p);
  plan.plainPrefix = !plan.prefix.empty() &&
                     plan.prefix.back() == static_cast<std::int32_t>(plan.prefix.size()) - 1;
  plan.requiredAtStart = !plan.required.empty() && !plan.prefix.empty() && plan.prefix[0] == at;
  plan.memo = memoizable(p);
  runShape(p, plan);
  return plan;
}

}  // namespace vorn::regex::detail
