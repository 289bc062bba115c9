// Regex compiler: lowers a parsed tree into the flat instruction program the
// matcher runs. Alternations become a row of SPLITs with a JMP after every
// branch but the last; loops are SPLIT/JMP pairs; counted repetitions are
// copies of the body; groups are SAVE pairs; atomic groups CUT_MARK/CUT; each
// look-around gets a sub-program of its own. Counted repetitions are the one
// way a short pattern becomes a huge program, so every instruction and class
// range counts against kMaxProgramSize and compilation stops past it.
// Tested by tests/unit/regex_compile_test.cpp and the match tables.
#include <unordered_map>

#include "regex/engine.h"
#include "regex/regex.h"
#include "text/utf8.h"

namespace vorn::regex {
namespace {

using detail::classForClass;
using detail::classForFoldedLiteral;
using detail::classForShorthand;
using detail::classForUnicodeProperty;

// State shared by the builders of one compilation (main and sub-programs).
struct Shared {
  std::int64_t size = 0;  // instructions plus class ranges so far
  // Once set it stays set: compile() then returns at once, the repetition loops stop, and
  // Compile() reports an error in place of the program.
  bool tooLarge = false;
  // Deepest nesting of compile() calls, look-around bodies included; it is handed to the finished
  // Regexp.
  int maxDepth = 0;
  // A class node met again (a counted repetition copies its body) reuses
  // the set built the first time; each copy still gets its own entry.
  std::unordered_map<const Node*, ClassSet> classCache;
};

// Writes one Program. Jump targets are absolute indexes into that program's Insts, so a
// look-around body needs a Compiler of its own, while Shared carries the size, depth and class
// cache across all of them.
class Compiler {
 public:
  Compiler(Program& prog, Shared& shared) : prog_(prog), shared_(shared) {}
  void compile(const Node* n);
  int emit(OpCode op) {
    Inst in;
    in.Op = op;
    return emitInst(in);
  }

 private:
  int emitInst(const Inst& in) {
    charge(1);
    prog_.Insts.push_back(in);
    return static_cast<int>(prog_.Insts.size()) - 1;
  }
  // Index the next instruction will get, also used as a target just past the code emitted so far.
  // Such a target ends up on a real instruction because a MATCH is emitted last in the main
  // program and in each sub-program.
  int next() const { return static_cast<int>(prog_.Insts.size()); }
  // Only raises the flag; the caller still appends its entry, so returned indexes stay valid for
  // patching even past the limit.
  void charge(std::int64_t units) {
    shared_.size += units;
    if (shared_.size > kMaxProgramSize) shared_.tooLarge = true;
  }
  // A class with 300 ranges costs 301 units: the ranges here and its CLASS instruction in
  // emitInst.
  int addClass(ClassSet cls) {
    charge(static_cast<std::int64_t>(cls.Ranges.size()));
    prog_.Classes.push_back(std::move(cls));
    return static_cast<int>(prog_.Classes.size()) - 1;
  }
  void emitClass(ClassSet cls) {
    Inst in;
    in.Op = OpCode::CLASS;
    in.Class = addClass(std::move(cls));
    emitInst(in);
  }
  void emitCachedClass(const Node* n, ClassSet (*build)(const Node&));
  void compileAlternate(const std::vector<NodePtr>& subs);
  void compileQuantifier(const Quantifier& q);
  void compileStar(const Node* body, bool greedy);
  void compilePlus(const Node* body, bool greedy);
  void compileQuest(const Node* body, bool greedy);
  void compileGroup(const Group& g);
  void compileAnchor(const Anchor& a);
  void compileLookaround(const Lookaround& l);

  Program& prog_;
  Shared& shared_;
  int depth_ = 0;
};

// A null node emits nothing. After the limit is passed this also emits nothing, which leaves a
// partial program that Compile() discards.
void Compiler::compile(const Node* n) {
  if (!n || shared_.tooLarge) return;
  // Raises the depth for this call and lowers it again on every return path of the switch below.
  struct Depth {
    int& d;
    Depth(int& depth, int& max) : d(depth) { max = std::max(max, ++d); }
    ~Depth() { --d; }
  } depth(depth_, shared_.maxDepth);
  Inst in;
  switch (n->kind) {
    case NodeKind::Empty: return;
    case NodeKind::Literal: {
      const auto& l = as<Literal>(*n);
      // A folded literal needs a set rather than one CHAR: k also has to match K and the Kelvin
      // sign U+212A.
      if (l.Fold) return emitCachedClass(n, [](const Node& x) { return classForFoldedLiteral(as<Literal>(x).Rune); });
      in.Op = OpCode::CHAR;
      in.Rune = static_cast<std::int32_t>(l.Rune);
      emitInst(in);
      return;
    }
    case NodeKind::AnyChar: emit(as<AnyChar>(*n).DotAll ? OpCode::ANYNL : OpCode::ANY); return;
    case NodeKind::Shorthand:
      return emitCachedClass(n, [](const Node& x) {
        const auto& s = as<Shorthand>(x);
        return classForShorthand(s.Kind, s.ASCII);
      });
    case NodeKind::Class: return emitCachedClass(n, [](const Node& x) { return classForClass(as<Class>(x)); });
    case NodeKind::UnicodeProperty: {
      // RGI_Emoji covers sequences of several code points, which a class of single code points
      // cannot express, so it has its own instruction.
      if (as<UnicodeProperty>(*n).Name == "RGI_Emoji") {
        emit(OpCode::RGI_EMOJI);
        return;
      }
      return emitCachedClass(n, [](const Node& x) {
        const auto& u = as<UnicodeProperty>(x);
        return classForUnicodeProperty(u.Name, u.Negated);
      });
    }
    case NodeKind::Grapheme: emit(OpCode::GRAPHEME_X); return;
    case NodeKind::Anchor: return compileAnchor(as<Anchor>(*n));
    case NodeKind::Backref: {
      const auto& b = as<Backref>(*n);
      in.Op = OpCode::BACKREF;
      // First of the group's two slots, numbered as in compileGroup: group 3 uses slots 6 and 7,
      // and 6 is stored here.
      in.Slot = static_cast<std::int32_t>(2 * b.Index);
      in.Fold = b.Fold;
      emitInst(in);
      return;
    }
    case NodeKind::Concat:
      for (const auto& s : as<Concat>(*n).Subs) compile(s.get());
      return;
    case NodeKind::Alternate: return compileAlternate(as<Alternate>(*n).Subs);
    case NodeKind::Quantifier: return compileQuantifier(as<Quantifier>(*n));
    case NodeKind::Group: return compileGroup(as<Group>(*n));
    case NodeKind::Atomic:
      emit(OpCode::CUT_MARK);
      compile(as<Atomic>(*n).Sub.get());
      emit(OpCode::CUT);
      return;
    case NodeKind::Lookaround: return compileLookaround(as<Lookaround>(*n));
    case NodeKind::Splice: return compile(as<Splice>(*n).Sub.get());
  }
}

// The cache key is the node's address, which holds because the tree outlives the compilation.
// emitClass takes its argument by value, so the cached set stays intact for the next copy.
void Compiler::emitCachedClass(const Node* n, ClassSet (*build)(const Node&)) {
  auto it = shared_.classCache.find(n);
  if (it == shared_.classCache.end()) it = shared_.classCache.emplace(n, build(*n)).first;
  emitClass(it->second);
}

// Without Multiline, a line anchor compiles to the same instruction as the matching text anchor.
void Compiler::compileAnchor(const Anchor& a) {
  Inst in;
  switch (a.Kind) {
    case AnchorKind::BeginLine: in.Op = a.Multiline ? OpCode::ASSERT_BOL : OpCode::ASSERT_BOT; break;
    case AnchorKind::EndLine: in.Op = a.Multiline ? OpCode::ASSERT_EOL : OpCode::ASSERT_EOT; break;
    case AnchorKind::BeginText: in.Op = OpCode::ASSERT_BOT; break;
    case AnchorKind::EndText: in.Op = OpCode::ASSERT_EOT; break;
    case AnchorKind::EndTextAbs: in.Op = OpCode::ASSERT_EOT_ABS; break;
    case AnchorKind::WordBoundary: in.Op = OpCode::WORD_B, in.ASCII = a.ASCII; break;
    case AnchorKind::NonWordBoundary: in.Op = OpCode::NWORD_B, in.ASCII = a.ASCII; break;
  }
  emitInst(in);
}

// n-1 SPLITs in a row, then each branch; all but the last jump past the end.
void Compiler::compileAlternate(const std::vector<NodePtr>& subs) {
  const std::size_t n = subs.size();
  if (n == 0) return;
  if (n == 1) return compile(subs[0].get());
  // For a|b|c starting at 0: SPLIT 2 1, SPLIT 4 6, CHAR a, JMP 7, CHAR b, JMP 7, CHAR c.
  const int first = next();
  for (std::size_t i = 0; i + 1 < n; ++i) emit(OpCode::SPLIT);
  std::vector<int> jumps;
  for (std::size_t i = 0; i < n; ++i) {
    const int split = first + static_cast<int>(i);
    if (i + 1 < n) prog_.Insts[split].Out = next();
    compile(subs[i].get());
    if (i + 1 < n) {
      jumps.push_back(emit(OpCode::JMP));
      // Out1 leads to the next SPLIT while more than one branch remains; the last SPLIT leads
      // straight to the last branch, which starts here.
      prog_.Insts[split].Out1 = i + 2 < n ? split + 1 : next();
    }
  }
  for (int j : jumps) prog_.Insts[j].Out = next();
}

// A Max of -1 means no upper bound. a{2,4} becomes CHAR a twice and then two optional copies;
// a{2,} becomes CHAR a twice and then a star; a{0} emits nothing.
void Compiler::compileQuantifier(const Quantifier& q) {
  const Node* body = q.Sub.get();
  if (q.Min == 0 && q.Max == -1) return compileStar(body, q.Greedy);
  if (q.Min == 1 && q.Max == -1) return compilePlus(body, q.Greedy);
  if (q.Min == 0 && q.Max == 1) return compileQuest(body, q.Greedy);
  for (std::int64_t i = 0; i < q.Min && !shared_.tooLarge; ++i) {
    const int before = next();
    compile(body);
    // An empty body adds nothing to the size, so the limit would not stop a large Min from looping
    // to its end.
    if (next() == before) break;  // an empty body: every further copy is empty too
  }
  if (q.Max == -1) return compileStar(body, q.Greedy);
  // Each pass emits at least a SPLIT, so the size limit ends this loop even for an empty body.
  for (std::int64_t i = q.Min; i < q.Max && !shared_.tooLarge; ++i) compileQuest(body, q.Greedy);
}

// Out is the preferred path: greedy loops put the body there, lazy ones the exit. At 0, a* gives
// SPLIT 1 3, CHAR a, JMP 0, and a*? differs in having SPLIT 3 1.
void Compiler::compileStar(const Node* body, bool greedy) {
  const int l = emit(OpCode::SPLIT);
  compile(body);
  prog_.Insts[emit(OpCode::JMP)].Out = l;
  // Take this reference only after the last emit: appending to Insts may move the storage and
  // leave it dangling.
  Inst& split = prog_.Insts[l];
  split.Out = greedy ? l + 1 : next();
  split.Out1 = greedy ? next() : l + 1;
}

// The body comes first, so one pass is required and no JMP is needed: a+ at 0 gives CHAR a, SPLIT
// 0 2.
void Compiler::compilePlus(const Node* body, bool greedy) {
  const int start = next();
  compile(body);
  const int p = emit(OpCode::SPLIT);
  Inst& split = prog_.Insts[p];
  split.Out = greedy ? start : next();
  split.Out1 = greedy ? next() : start;
}

void Compiler::compileQuest(const Node* body, bool greedy) {
  const int q = emit(OpCode::SPLIT);
  compile(body);
  Inst& split = prog_.Insts[q];
  split.Out = greedy ? q + 1 : next();
  split.Out1 = greedy ? next() : q + 1;
}

// A non-capturing group adds no instructions. Group 1 saves slot 2 before its body and slot 3
// after it; copies made by a repetition write the same slots.
void Compiler::compileGroup(const Group& g) {
  if (!g.Cap) return compile(g.Sub.get());
  Inst save;
  save.Op = OpCode::SAVE;
  save.Slot = static_cast<std::int32_t>(2 * g.Index);
  emitInst(save);
  compile(g.Sub.get());
  save.Slot += 1;
  emitInst(save);
}

void Compiler::compileLookaround(const Lookaround& l) {
  Program sub;
  sub.NumCap = prog_.NumCap;
  sub.Names = prog_.Names;
  Compiler inner(sub, shared_);
  // Continues from the outer depth, so maxDepth measures nesting through look-arounds instead of
  // restarting in each one.
  inner.depth_ = depth_;
  inner.compile(l.Sub.get());
  inner.emit(OpCode::MATCH);
  // Looks and SubProgs grow together, so one index serves both. Look-arounds nested in the body
  // were recorded in sub, not here.
  const int index = static_cast<int>(prog_.Looks.size());
  // LOOK_START goes to next() and LOOK_END right behind it, so the code after the look-around
  // begins two further on: 7 when LOOK_START is at 5. This must be computed before either is
  // emitted.
  prog_.Looks.push_back(LookInfo{static_cast<std::int32_t>(l.Kind), l.MinW, l.MaxW, next() + 2});
  prog_.SubProgs.push_back(std::move(sub));
  Inst start;
  start.Op = OpCode::LOOK_START;
  start.Class = index;
  emitInst(start);
  emit(OpCode::LOOK_END);
}

}  // namespace

std::expected<Regexp, SyntaxError> Compile(Parsed parsed) {
  auto prog = std::make_shared<Program>();
  prog->NumCap = parsed.NumCap;
  // Names sit behind a shared pointer, so the sub-programs refer to the same list instead of
  // copying it.
  prog->Names = std::make_shared<const std::vector<std::string>>(std::move(parsed.Names));
  Shared shared;
  Compiler c(*prog, shared);
  c.compile(parsed.Root.get());
  c.emit(OpCode::MATCH);
  // The limit concerns the whole pattern, so the error carries position 0. A program of exactly
  // kMaxProgramSize units still passes.
  if (shared.tooLarge) return std::unexpected(SyntaxError{std::string(kProgramTooLarge), 0});
  return Regexp(std::move(prog), std::move(parsed.Root), shared.maxDepth);
}

std::expected<Regexp, SyntaxError> CompileString(std::string_view pattern) {
  auto parsed = Parse(pattern);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return Compile(std::move(*parsed));
}

std::expected<Regexp, SyntaxError> CompileSpliced(const std::vector<Part>& parts) {
  auto parsed = ParseSpliced(parts);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return Compile(std::move(*parsed));
}

// Puts a backslash before each character of kSpecial, the slash included: a.b/c becomes a\.b\/c.
std::string Escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "$()*+./?[\\]^{|}";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decodeRune(text, i);
    i += d.size;
    // The range check must come before the cast: U+012E cut down to a char would be 0x2E, a dot,
    // and get a backslash.
    if (d.rune < 0x80 && kSpecial.find(static_cast<char>(d.rune)) != std::string_view::npos) {
      out.push_back('\\');
    }
    text::appendRune(out, d.rune);
  }
  return out;
}

}  // namespace vorn::regex
