// Test-only reference matcher; see regex_reference.h. Every path state is a
// full copy, look-arounds recurse, and every start position is tried.
#include "regex_reference.h"

#include <set>
#include <utility>

#include "regex/engine.h"
#include "text/utf8.h"

namespace vorn::regex::reference {
namespace {

using Caps = std::vector<std::int64_t>;

// One path of the search, complete in itself. The seen set holds the (pc, pos) pairs this path has
// visited; because it is copied with the path, a saved alternative isn't blocked by what another
// path visits later. The cuts are stack heights noted by CUT_MARK for a later CUT.
struct State {
  std::int64_t pc;
  std::int64_t pos;
  Caps caps;
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  std::vector<std::int64_t> cuts;
};

struct Rune {
  char32_t r;
  std::int64_t next;
  bool ok;
};

// Outside the text it returns ok false and next equal to pos, so a caller that loops on next must
// check for the end itself.
Rune read(std::string_view s, std::int64_t pos) {
  if (pos < 0 || pos >= static_cast<std::int64_t>(s.size())) return {0, pos, false};
  auto d = text::decodeRune(s, static_cast<std::size_t>(pos));
  return {d.rune, pos + d.size, true};
}

// Gives the start of the code point before pos, or -1 at the start of the text. For "aé" and pos
// 3, byte 2 is a continuation byte, so it stops at byte 1.
std::int64_t prevStart(std::string_view s, std::int64_t pos) {
  if (pos <= 0) return -1;
  std::int64_t i = pos - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::optional<Caps> attempt(const Program& p, std::string_view s, std::int64_t start,
                            std::int64_t anchorEnd, const Caps* inherit);

// Runs look-around k at pos; the captures to copy back on success, or none.
std::optional<Caps> runLook(const Program& p, std::string_view s, std::size_t k, std::int64_t pos,
                            const Caps& caps) {
  const LookInfo& info = p.Looks[k];
  const Program& sub = p.SubProgs[k];
  // Kinds 0 and 1 look ahead, so the sub-match may end anywhere, which -1 stands for.
  if (info.Kind <= 1) return attempt(sub, s, pos, -1, &caps);
  // Lookbehind tries the narrowest width first. It steps back w code points and accepts a
  // sub-match only if it ends exactly at pos.
  for (std::int64_t w = info.MinW; w <= info.MaxW; ++w) {
    std::int64_t start = pos;
    for (std::int64_t i = 0; i < w && start > 0; ++i) start = prevStart(s, start);
    if (auto got = attempt(sub, s, start, pos, &caps)) return got;
    if (start == 0) break;  // the same start for every wider width
  }
  return std::nullopt;
}

bool backref(const Inst& in, std::string_view s, State& st) {
  const auto len = static_cast<std::int64_t>(s.size());
  const std::int64_t slot = in.Slot;
  if (slot < 0 || slot + 1 >= static_cast<std::int64_t>(st.caps.size())) return false;
  const std::int64_t b = st.caps[slot], e = st.caps[slot + 1];
  // A group not yet closed fails: on the first pass of "(a\\1)" the start is set but the end is
  // still -1. An empty capture passes and consumes nothing.
  if (b < 0 || e < b || e > len) return false;
  std::int64_t p = st.pos;
  if (!in.Fold) {
    for (std::int64_t i = b; i < e; ++i, ++p) {
      if (p >= len || s[p] != s[i]) return false;
    }
  } else {
    // Characters that fold together can differ in byte length, such as k (1 byte) and U+212A (3
    // bytes), so the two positions advance separately.
    for (std::int64_t i = b; i < e;) {
      Rune want = read(s, i), got = read(s, p);
      if (!got.ok || !detail::sameFoldRune(got.r, want.r)) return false;
      i = want.next, p = got.next;
    }
  }
  st.pos = p;
  return true;
}

// One step; false when the path fails. Sets matched at MATCH.
bool step(const Program& p, std::string_view s, State& st, std::vector<State>& stack,
          std::int64_t anchorEnd, bool& matched) {
  const auto len = static_cast<std::int64_t>(s.size());
  const Inst& in = p.Insts[st.pc];
  auto consume = [&](bool ok, std::int64_t next) {
    if (ok) st.pos = next, ++st.pc;
    return ok;
  };
  auto pass = [&](bool ok) {
    if (ok) ++st.pc;
    return ok;
  };
  const Rune r = read(s, st.pos);
  switch (in.Op) {
    case OpCode::CHAR: return consume(r.ok && r.r == static_cast<char32_t>(in.Rune), r.next);
    case OpCode::CLASS:
      return consume(r.ok && in.Class >= 0 && in.Class < static_cast<int>(p.Classes.size()) &&
                         p.Classes[in.Class].Match(r.r),
                     r.next);
    case OpCode::ANY: return consume(r.ok && r.r != '\n', r.next);
    case OpCode::ANYNL: return consume(r.ok, r.next);
    case OpCode::GRAPHEME_X: return consume(r.ok, r.ok ? detail::graphemeClusterEnd(s, st.pos) : 0);
    case OpCode::RGI_EMOJI: {
      const auto end = detail::matchRGIEmoji(s, st.pos);
      return consume(end >= 0, end);
    }
    case OpCode::SPLIT: {
      // The copy is taken before pc changes, so the alternative resumes with the captures, visited
      // pairs and cuts of this moment. Out is tried first, and Out1 when that path fails.
      State alt = st;
      alt.pc = in.Out1;
      stack.push_back(std::move(alt));
      st.pc = in.Out;
      return true;
    }
    case OpCode::JMP: st.pc = in.Out; return true;
    case OpCode::SAVE:
      if (in.Slot >= 0 && in.Slot < static_cast<int>(st.caps.size())) st.caps[in.Slot] = st.pos;
      return pass(true);
    case OpCode::ASSERT_BOT: return pass(st.pos == 0);
    case OpCode::ASSERT_EOT: return pass(st.pos == len);
    case OpCode::ASSERT_BOL: return pass(st.pos == 0 || s[st.pos - 1] == '\n');
    case OpCode::ASSERT_EOL: return pass(st.pos == len || s[st.pos] == '\n');
    // Also true just before a final newline: in "a\n" positions 1 and 2 pass, where ASSERT_EOT
    // accepts only 2.
    case OpCode::ASSERT_EOT_ABS: return pass(st.pos == len || (st.pos == len - 1 && s[st.pos] == '\n'));
    case OpCode::WORD_B:
    case OpCode::NWORD_B: {
      const bool a = detail::wordAt(s, prevStart(s, st.pos), in.ASCII);
      const bool b = detail::wordAt(s, st.pos, in.ASCII);
      return pass((a != b) == (in.Op == OpCode::WORD_B));
    }
    case OpCode::BACKREF: return backref(in, s, st) && pass(true);
    case OpCode::LOOK_START: {
      const auto k = static_cast<std::size_t>(in.Class);
      const bool positive = p.Looks[k].Kind == 0 || p.Looks[k].Kind == 2;
      auto got = runLook(p, s, k, st.pos, st.caps);
      if (got.has_value() != positive) return false;
      if (got) {
        // Slots 0 and 1 hold the sub-match's own span, so copying starts at 2. The loop runs to
        // the host's size, so the sub-program must have at least as many captures.
        for (std::size_t i = 2; i < st.caps.size(); ++i) st.caps[i] = (*got)[i];
      }
      st.pc = p.Looks[k].AfterPC;
      return true;
    }
    case OpCode::LOOK_END: return pass(true);
    case OpCode::CUT_MARK: st.cuts.push_back(static_cast<std::int64_t>(stack.size())); return pass(true);
    case OpCode::CUT:
      if (!st.cuts.empty()) {
        const std::int64_t w = st.cuts.back();
        st.cuts.pop_back();
        // Drops the alternatives pushed since the mark: with height 3 at the mark and 5 now, 3
        // remain, so the group can't be re-entered by backtracking.
        if (w >= 0 && static_cast<std::int64_t>(stack.size()) >= w) stack.resize(w);
      }
      return pass(true);
    case OpCode::MATCH:
      // Ending in the wrong place fails this path only; the search goes on with the saved
      // alternatives.
      if (anchorEnd != -1 && anchorEnd != st.pos) return false;
      st.caps[1] = st.pos;
      matched = true;
      return true;
  }
  return false;
}

std::optional<Caps> attempt(const Program& p, std::string_view s, std::int64_t start,
                            std::int64_t anchorEnd, const Caps* inherit) {
  if (p.Insts.empty()) return std::nullopt;
  State st{0, start, Caps(2 * (p.NumCap + 1), -1), {}, {}};
  if (inherit) {
    for (std::size_t i = 0; i < inherit->size() && i < st.caps.size(); ++i) st.caps[i] = (*inherit)[i];
  }
  // Inherited captures let a look-around refer to outer groups, but slot 0 must be this attempt's
  // own start.
  st.caps[0] = start;
  std::vector<State> stack;
  for (;;) {
    bool ok = false, matched = false;
    // Reaching the same (pc, pos) pair twice fails the path, which ends loops that consume
    // nothing.
    if (st.pc >= 0 && st.pc < static_cast<std::int64_t>(p.Insts.size()) &&
        st.seen.insert({st.pc, st.pos}).second) {
      ok = step(p, s, st, stack, anchorEnd, matched);
    }
    if (matched) return st.caps;
    if (ok) continue;
    if (stack.empty()) return std::nullopt;
    st = std::move(stack.back());
    stack.pop_back();
  }
}

Match toMatch(const Caps& caps) {
  Match m;
  for (std::size_t i = 0; i + 1 < caps.size(); i += 2) {
    if (caps[i] >= 0 && caps[i + 1] >= 0) {
      m.Spans.push_back({caps[i], caps[i + 1]});
    } else {
      m.Spans.push_back({-1, -1});
    }
  }
  return m;
}

// Clamps pos to the text and moves it forward out of the middle of a code point: 1 in "é" becomes
// 2.
std::int64_t snap(std::string_view s, std::int64_t pos) {
  const auto len = static_cast<std::int64_t>(s.size());
  if (pos < 1) return 0;
  if (pos >= len) return len;
  while (pos < len && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

std::optional<Match> Find(const Program& p, std::string_view s, std::int64_t pos) {
  const auto len = static_cast<std::int64_t>(s.size());
  for (pos = snap(s, pos);; pos = read(s, pos).next) {
    if (auto caps = attempt(p, s, pos, -1, nullptr)) return toMatch(*caps);
    // Checked after the attempt, so an empty match at the end is found, and before advancing,
    // because read doesn't move at the end and the loop would not stop.
    if (pos >= len) return std::nullopt;
  }
}

std::optional<Match> FindAnchored(const Program& p, std::string_view s, std::int64_t pos) {
  if (auto caps = attempt(p, s, snap(s, pos), -1, nullptr)) return toMatch(*caps);
  return std::nullopt;
}

// An empty match that touches the previous match is skipped. For a* on "baac" the search finds
// (0,0), then (1,3), drops the empty match at 3 because prevEnd is 3, and ends with (4,4). After
// an empty match at a, the search moves on one code point, or to len + 1 to finish.
std::vector<Match> FindAll(const Program& p, std::string_view s) {
  std::vector<Match> out;
  const auto len = static_cast<std::int64_t>(s.size());
  std::int64_t a = 0, prevEnd = -1;
  while (a <= len) {
    auto m = Find(p, s, a);
    if (!m) break;
    const auto [c, d] = m->Spans[0];
    if (c == a && d == a) {
      a = a < len ? read(s, a).next : len + 1;
      if (c != prevEnd) out.push_back(*m);
    } else {
      out.push_back(*m);
      a = d;
    }
    prevEnd = d;
  }
  return out;
}

}  // namespace vorn::regex::reference
