// The backtracking matcher. One attempt runs the program depth-first with an
// explicit stack of saved alternatives (no native recursion that the subject
// can drive deep). Each path owns a visited set of (pc, pos) pairs, its
// captures and its cut stack; instead of copying them at every SPLIT, every
// change is logged on an undo trail and a saved alternative records the trail
// length, so backtracking restores exactly the state the path had at its
// SPLIT. The visited set is a bitmap over (pos - start, pc), cleared through
// the trail after each attempt. Look-arounds run as nested attempts on a
// child machine. Find skips start positions whose first byte no path of the
// program can read. Tested by tests/unit/regex_match_test.cpp.
#include <array>
#include <cstring>

#include "regex/engine.h"
#include "regex/regex.h"
#include "text/utf8.h"

namespace vorn::regex {
namespace {

using detail::Read;
using detail::readRune;

struct Job {
  std::int32_t pc;
  std::int64_t pos;
  std::size_t seen;   // lengths of the two trails when the job was saved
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

// Instructions that either fail or move pos forward by at least one byte.
// They need no visited mark: pos never moves back within an attempt, so no
// later state of the path, and no alternative saved later, can stand at
// their (pc, pos) again, and alternatives saved earlier never held the mark.
// Skipping the mark leaves every result unchanged.
bool reads(OpCode op) {
  switch (op) {
    case OpCode::CHAR:
    case OpCode::CLASS:
    case OpCode::ANY:
    case OpCode::ANYNL:
    case OpCode::GRAPHEME_X:
    case OpCode::RGI_EMOJI: return true;
    default: return false;
  }
}

class Machine {
 public:
  explicit Machine(std::string_view s) : s_(s), len_(static_cast<std::int64_t>(s.size())) {}

  // One attempt of p at start; anchorEnd -1 for none. On success caps()
  // holds the winning path's captures.
  bool attempt(const Program& p, std::int64_t start, std::int64_t anchorEnd,
               const std::vector<std::int64_t>* inherit);
  const std::vector<std::int64_t>& caps() const { return caps_; }

 private:
  Step exec(const Program& p, const Inst& in, std::int32_t& pc, std::int64_t& pos,
            std::int64_t anchorEnd);
  bool markSeen(std::int64_t bit);
  void setCap(std::size_t slot, std::int64_t v);
  void unwind(std::size_t seenTo, std::size_t to);
  void clearSeen();
  bool backref(const Inst& in, std::int64_t& pos) const;
  Step look(const Program& p, const Inst& in, std::int32_t& pc, std::int64_t pos);
  bool lookbehind(const Program& sub, const LookInfo& info, std::int64_t pos);
  Machine& child() {
    if (!child_) child_ = std::make_unique<Machine>(s_);
    return *child_;
  }

  std::string_view s_;
  std::int64_t len_;
  std::int64_t base_ = 0;      // start of the current attempt
  std::int64_t ninst_ = 0;
  std::vector<std::int64_t> caps_;
  std::vector<Job> stack_;
  std::vector<std::uint64_t> seenTrail_;  // bit indexes set on this path, in order
  std::vector<TrailEntry> trail_;
  std::vector<std::int64_t> cuts_;
  std::vector<std::uint64_t> seen_;
  std::unique_ptr<Machine> child_;
};

bool Machine::markSeen(std::int64_t bit) {
  const auto word = static_cast<std::size_t>(bit >> 6);
  if (word >= seen_.size()) seen_.resize(std::max(word + 1, seen_.size() * 2), 0);
  const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
  if (seen_[word] & mask) return false;
  seen_[word] |= mask;
  seenTrail_.push_back(static_cast<std::uint64_t>(bit));
  return true;
}

void Machine::setCap(std::size_t slot, std::int64_t v) {
  if (caps_[slot] == v) return;
  trail_.push_back({Undo::Cap, static_cast<std::int32_t>(slot), caps_[slot]});
  caps_[slot] = v;
}

void Machine::unwind(std::size_t seenTo, std::size_t to) {
  while (seenTrail_.size() > seenTo) {
    const std::uint64_t bit = seenTrail_.back();
    seen_[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63));
    seenTrail_.pop_back();
  }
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

// Leaves the bitmap all zero for the next attempt; captures stay as they are.
void Machine::clearSeen() {
  for (std::uint64_t bit : seenTrail_) seen_[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63));
  seenTrail_.clear();
  trail_.clear();
  stack_.clear();
  cuts_.clear();
}

bool Machine::attempt(const Program& p, std::int64_t start, std::int64_t anchorEnd,
                      const std::vector<std::int64_t>* inherit) {
  if (p.Insts.empty()) return false;
  caps_.assign(static_cast<std::size_t>(2 * (p.NumCap + 1)), -1);
  if (inherit) {
    const std::size_t n = std::min(inherit->size(), caps_.size());
    std::copy(inherit->begin(), inherit->begin() + static_cast<std::ptrdiff_t>(n), caps_.begin());
  }
  caps_[0] = start;
  base_ = start;
  ninst_ = static_cast<std::int64_t>(p.Insts.size());
  std::int32_t pc = 0;
  std::int64_t pos = start;
  for (;;) {
    Step step = Step::Fail;
    if (pc >= 0 && pc < ninst_) {
      const Inst& in = p.Insts[static_cast<std::size_t>(pc)];
      if (reads(in.Op) || markSeen((pos - base_) * ninst_ + pc)) step = exec(p, in, pc, pos, anchorEnd);
    }
    if (step == Step::Next) continue;
    if (step == Step::Matched || stack_.empty()) {
      clearSeen();
      return step == Step::Matched;
    }
    const Job job = stack_.back();
    stack_.pop_back();
    unwind(job.seen, job.trail);
    pc = job.pc;
    pos = job.pos;
  }
}

// Executes one instruction; Next means go on at pc, pos (already updated).
Step Machine::exec(const Program& p, const Inst& in, std::int32_t& pc, std::int64_t& pos,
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
    case OpCode::CHAR: {
      const Read r = readRune(s_, pos);
      return consume(r.ok && r.rune == static_cast<char32_t>(in.Rune), r.next);
    }
    case OpCode::CLASS: {
      const Read r = readRune(s_, pos);
      const bool inRange = in.Class >= 0 && static_cast<std::size_t>(in.Class) < p.Classes.size();
      return consume(r.ok && inRange && p.Classes[static_cast<std::size_t>(in.Class)].Match(r.rune), r.next);
    }
    case OpCode::ANY: {
      const Read r = readRune(s_, pos);
      return consume(r.ok && r.rune != '\n', r.next);
    }
    case OpCode::ANYNL: {
      const Read r = readRune(s_, pos);
      return consume(r.ok, r.next);
    }
    case OpCode::GRAPHEME_X:
      return consume(pos < len_, pos < len_ ? detail::graphemeClusterEnd(s_, pos) : pos);
    case OpCode::RGI_EMOJI: {
      const std::int64_t end = detail::matchRGIEmoji(s_, pos);
      return consume(end >= 0, end);
    }
    case OpCode::SPLIT:
      stack_.push_back({in.Out1, pos, seenTrail_.size(), trail_.size()});
      pc = in.Out;
      return Step::Next;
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
    case OpCode::LOOK_START: return look(p, in, pc, pos);
    case OpCode::LOOK_END: return pass(true);
    case OpCode::CUT_MARK:
      cuts_.push_back(static_cast<std::int64_t>(stack_.size()));
      trail_.push_back({Undo::CutPush, 0, 0});
      return pass(true);
    case OpCode::CUT:
      if (!cuts_.empty()) {
        const std::int64_t w = cuts_.back();
        cuts_.pop_back();
        trail_.push_back({Undo::CutPop, 0, w});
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
Step Machine::look(const Program& p, const Inst& in, std::int32_t& pc, std::int64_t pos) {
  const std::int32_t k = in.Class;
  if (k < 0 || static_cast<std::size_t>(k) >= p.Looks.size() || static_cast<std::size_t>(k) >= p.SubProgs.size()) {
    return Step::Fail;
  }
  const LookInfo& info = p.Looks[static_cast<std::size_t>(k)];
  const Program& sub = p.SubProgs[static_cast<std::size_t>(k)];
  bool found;
  if (info.Kind == 0 || info.Kind == 1) {
    found = child().attempt(sub, pos, -1, &caps_);
  } else if (info.Kind == 2 || info.Kind == 3) {
    found = lookbehind(sub, info, pos);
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
bool Machine::lookbehind(const Program& sub, const LookInfo& info, std::int64_t pos) {
  std::int64_t start = pos;
  for (std::int64_t w = 0; w < info.MinW && start > 0; ++w) start = detail::prevRuneStart(s_, start);
  for (std::int64_t w = info.MinW; w <= info.MaxW; ++w) {
    if (child().attempt(sub, start, pos, &caps_)) return true;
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
  while (pos < len && (static_cast<unsigned char>(s[static_cast<std::size_t>(pos)]) & 0xC0) == 0x80) ++pos;
  return pos;
}

std::int64_t nextStart(std::string_view s, std::int64_t pos) {
  const Read r = readRune(s, pos);
  return r.ok ? r.next : static_cast<std::int64_t>(s.size());
}

Match toMatch(const std::vector<std::int64_t>& caps) {
  Match m;
  m.Spans.reserve(caps.size() / 2);
  for (std::size_t i = 0; i + 1 < caps.size(); i += 2) {
    const bool set = caps[i] >= 0 && caps[i + 1] >= 0;
    m.Spans.push_back(set ? Span{caps[i], caps[i + 1]} : Span{-1, -1});
  }
  return m;
}

}  // namespace

namespace {

// Marks the bytes that can begin a code point r read by the matcher.
void markRune(std::array<bool, 256>& ok, std::int32_t r) {
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return;  // never read
  if (r == 0xFFFD) {
    for (std::size_t b = 0x80; b < 256; ++b) ok[b] = true;  // any invalid byte reads as U+FFFD
  }
  std::string enc;
  text::appendRune(enc, static_cast<char32_t>(r));
  ok[static_cast<unsigned char>(enc[0])] = true;
}

void markClass(std::array<bool, 256>& ok, const ClassSet& cls) {
  for (char32_t b = 0; b < 0x80; ++b) ok[b] = ok[b] || cls.Match(b);
  bool high = cls.Negated;
  for (const auto& r : cls.Ranges) high = high || r.Hi >= 0x80;
  if (!high) return;
  for (std::size_t b = 0x80; b < 256; ++b) ok[b] = true;
}

}  // namespace

// Which first bytes can start a match: found by following every path from pc
// 0 through instructions that neither read nor test the subject to the first
// instruction that reads a code point. No filter when some path reaches an
// assertion, a look-around, a back-reference or MATCH before reading.
StartFilter StartFilter::of(const Program& p) {
  StartFilter f;
  if (p.Insts.empty()) return f;
  std::vector<bool> visited(p.Insts.size());
  std::vector<std::int32_t> work{0};
  std::array<bool, 256> ok{};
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
      case OpCode::CHAR: markRune(ok, in.Rune); break;
      case OpCode::CLASS:
        if (in.Class >= 0 && static_cast<std::size_t>(in.Class) < p.Classes.size()) {
          markClass(ok, p.Classes[static_cast<std::size_t>(in.Class)]);
        }
        break;
      case OpCode::ANY:
        // Adds to what other paths marked: a line feed may still start one.
        for (std::size_t b = 0; b < ok.size(); ++b) ok[b] = ok[b] || b != '\n';
        break;
      case OpCode::ANYNL:
      case OpCode::GRAPHEME_X:
      case OpCode::RGI_EMOJI: ok.fill(true); break;
      default: return f;  // reaches something that may pass without reading
    }
  }
  f.active = true;
  f.ok = ok;
  int count = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    if (ok[b]) ++count, f.only = static_cast<int>(b);
  }
  if (count != 1) f.only = -1;
  return f;
}

Regexp::Regexp(std::shared_ptr<const Program> prog, NodePtr root, int depth)
    : prog_(std::move(prog)), root_(std::move(root)), depth_(depth), filter_(StartFilter::of(*prog_)) {}

namespace {

// The next position at or after pos where an attempt can succeed, or -1.
std::int64_t nextCandidate(const StartFilter& f, std::string_view s, std::int64_t pos) {
  if (!f.active) return pos;
  const auto len = static_cast<std::int64_t>(s.size());
  if (f.only >= 0 && pos < len) {
    const void* hit = std::memchr(s.data() + pos, f.only, static_cast<std::size_t>(len - pos));
    if (!hit) return -1;
    return static_cast<const char*>(hit) - s.data();
  }
  while (pos < len && !f.ok[static_cast<unsigned char>(s[static_cast<std::size_t>(pos)])]) ++pos;
  return pos < len ? pos : -1;  // at the end nothing can be read
}

std::optional<Match> findWith(Machine& m, const Program& p, const StartFilter& f,
                              std::string_view s, std::int64_t pos) {
  const auto len = static_cast<std::int64_t>(s.size());
  pos = clampStart(s, pos);
  for (;;) {
    pos = nextCandidate(f, s, pos);
    if (pos < 0) return std::nullopt;
    if (m.attempt(p, pos, -1, nullptr)) return toMatch(m.caps());
    if (pos >= len) return std::nullopt;
    pos = nextStart(s, pos);
  }
}

}  // namespace

std::optional<Match> Regexp::Find(std::string_view subject, std::int64_t pos) const {
  Machine m(subject);
  return findWith(m, *prog_, filter_, subject, pos);
}

std::optional<Match> Regexp::FindAnchored(std::string_view subject, std::int64_t pos) const {
  Machine m(subject);
  if (m.attempt(*prog_, clampStart(subject, pos), -1, nullptr)) return toMatch(m.caps());
  return std::nullopt;
}

std::vector<Match> Regexp::FindAll(std::string_view subject) const {
  std::vector<Match> out;
  Machine m(subject);
  const auto len = static_cast<std::int64_t>(subject.size());
  std::int64_t a = 0, prevEnd = -1;
  while (a <= len) {
    auto found = findWith(m, *prog_, filter_, subject, a);
    if (!found) break;
    const Span whole = found->Spans[0];
    if (whole.start == a && whole.end == a) {
      a = a < len ? nextStart(subject, a) : len + 1;
      if (whole.start != prevEnd) out.push_back(std::move(*found));
    } else {
      a = whole.end;
      out.push_back(std::move(*found));
    }
    prevEnd = whole.end;
  }
  return out;
}

}  // namespace vorn::regex
