// Grammar values and the grammar matcher. A declaration's production bodies,
// parsed and checked by the parser (peg::Check: TOP present, every reference
// known, every regex atom compiling), are flattened into one vector of nodes
// with children, references and regex atoms resolved to indices, so matching
// never looks a name up.
//
// Matching is ordered choice without memoisation. Three devices keep it
// cheap where it can be: a choice passes over an alternative that must read
// a byte and cannot start with the next one (each node knows its possible
// first bytes); a production's nodes captured below it go onto one trail
// and are cut back when a sequence fails, instead of a table per step; and
// the left-recursion test is O(1), because positions only grow down the
// stack, so a production re-entered at its own position is exactly one whose
// innermost active entry sits at that position. Nesting is bounded (count
// and host stack), so a deep parse ends with an error rather than a crash.
// Tested by tests/programs/grammar/ and tests/unit/eval_grammar_test.cpp.
#include <cctype>
#include <unordered_map>

#include "eval/eval.h"
#include "peg/peg.h"
#include "regex/regex.h"

namespace vorn::eval {

namespace {

// One node of a flattened body; `kids` index GrammarData::kids.
// A set of bytes.
struct ByteSet {
  std::uint64_t w[4] = {};
  bool has(unsigned char c) const { return (w[c >> 6] >> (c & 63)) & 1; }
  void add(unsigned char c) { w[c >> 6] |= std::uint64_t{1} << (c & 63); }
  void addAll() { w[0] = w[1] = w[2] = w[3] = ~std::uint64_t{0}; }
  // Adds o's bytes; true when that added one.
  bool merge(const ByteSet& o) {
    bool grew = false;
    for (int i = 0; i < 4; ++i) {
      grew |= (o.w[i] & ~w[i]) != 0;
      w[i] |= o.w[i];
    }
    return grew;
  }
};

// One step of a scanned atom: a piece that reads one code point (a class,
// `.`, or a literal character), taken once, at most once (`?`), or greedily
// any number of times (`*`, `+`). `bytes` are the ASCII bytes it accepts.
struct ScanStep {
  ByteSet bytes;
  bool atLeastOne = true;
  bool atMostOne = true;
};

struct GNode {
  peg::ExprKind kind = peg::ExprKind::Seq;
  int first = 0, count = 0;  // Seq terms or Choice alternatives
  int prod = -1;             // Ref: the production
  std::string text;          // Lit: the bytes to match
  const regex::Regexp* re = nullptr;  // Regex: owned by the declaration's peg::Checked
  // Regex: an atom that scanAtom can match by scanning bytes (`\d+`,
  // `-?\d+`, `[a-z_]\w*`), in these steps; empty for the others.
  std::vector<ScanStep> scan;
  // What a match can start with: `nullable` when it may match nothing,
  // else its first byte is in `starts` (a regex atom counts as anything).
  ByteSet starts;
  bool nullable = false;
};

struct GProd {
  std::string kind, name;
  Sym sym = 0;  // the name interned, as the nodes carry it
  const peg::Expr* body = nullptr;  // the declaration's, while it is flattened
  int root = -1;
};

}  // namespace

struct GrammarData {
  std::vector<GProd> prods;
  std::unordered_map<std::string, int> byName;
  std::vector<GNode> nodes;
  std::vector<int> kids;
  // Compiled regex atoms by text: atoms written alike share one.
  const std::unordered_map<std::string, std::unique_ptr<const regex::Regexp>>* regexes = nullptr;
  int top = -1;
  // Whether an alternative that cannot start at the next byte may be passed
  // over untried: only when no production can call itself before reading,
  // so that what is passed over could not have reported that.
  bool skipAlternatives = false;
};

GrammarObj::GrammarObj() = default;
GrammarObj::~GrammarObj() = default;

namespace {

// ---- building ----------------------------------------------------------------

// Inside a grammar "." also matches a line feed.
std::expected<regex::Regexp, regex::SyntaxError> compileGrammarRegex(std::string_view atom) {
  return regex::CompileString(peg::AtomPattern(atom));
}

// The steps of an atom that is a sequence of pieces each reading one code
// point (`\d`, `\w`, `\s` and their negations, `\` and a punctuation or
// control letter, a bracket class without escapes or nesting, `.`, or a
// letter, digit or other plain character), each taken once or with `?`,
// `*` or `+`; false for any other atom. Over ASCII text such an atom is
// matched by scanning bytes, which costs far less than a run of the regex
// engine per token. Which ASCII bytes a piece accepts is asked of the
// engine itself, so the two cannot disagree. Scanning takes each step
// greedily and never gives back, which finds the engine's match only when
// giving back could not help: so every step of variable length must accept
// no byte that a later step accepts (a byte it gave back would have to be
// read by a later step). A step meeting a byte past ASCII hands the atom
// back to the engine.
bool scanAtom(std::string_view atom, std::vector<ScanStep>& steps) {
  constexpr std::string_view kPlain = "-_,:;=<>!@%&~'\"";
  std::vector<ScanStep> out;
  for (std::size_t i = 0; i < atom.size();) {
    const std::size_t start = i;
    const unsigned char c = static_cast<unsigned char>(atom[i]);
    if (c == '\\') {
      if (i + 1 >= atom.size()) return false;
      const unsigned char e = static_cast<unsigned char>(atom[i + 1]);
      const bool cls = std::string_view("dwsDWStnrf").find(static_cast<char>(e)) != std::string_view::npos;
      if (!cls && !(e < 0x80 && std::ispunct(e))) return false;
      i += 2;
    } else if (c == '[') {
      const std::size_t close = atom.find(']', i + 1);
      if (close == std::string_view::npos || close == i + 1) return false;
      if (atom.substr(i + 1, close - i - 1).find_first_of("[\\") != std::string_view::npos) return false;
      if (atom[i + 1] == '^' && close == i + 2) return false;
      i = close + 1;
    } else if (c == '.' ||
               (c < 0x80 && (std::isalnum(c) || kPlain.find(static_cast<char>(c)) != std::string_view::npos))) {
      ++i;
    } else {
      return false;
    }
    ScanStep step;
    auto re = compileGrammarRegex(atom.substr(start, i - start));
    // A piece that can match nothing is an assertion, not a read.
    if (!re || re->FindAnchored("", 0)) return false;
    bool any = false;
    for (int b = 0; b < 0x80; ++b) {
      const std::string one(1, static_cast<char>(b));
      const std::optional<regex::Match> m = re->FindAnchored(one, 0);
      if (m && m->Spans[0].end == 1) {
        step.bytes.add(static_cast<unsigned char>(b));
        any = true;
      }
    }
    if (!any) return false;  // nothing over ASCII: the engine decides
    if (i < atom.size() && (atom[i] == '?' || atom[i] == '*' || atom[i] == '+')) {
      step.atLeastOne = atom[i] == '+';
      step.atMostOne = atom[i] == '?';
      ++i;
      if (i < atom.size() && std::string_view("?*+{").find(atom[i]) != std::string_view::npos) return false;
    }
    out.push_back(step);
  }
  if (out.empty()) return false;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k].atLeastOne && out[k].atMostOne) continue;  // taken exactly once
    for (std::size_t later = k + 1; later < out.size(); ++later) {
      for (int w = 0; w < 4; ++w) {
        if (out[k].bytes.w[w] & out[later].bytes.w[w]) return false;
      }
    }
  }
  steps = std::move(out);
  return true;
}

class Flattener {
 public:
  explicit Flattener(GrammarData& g) : g_(g) {}

  int add(const peg::Expr* x) {
    const int at = static_cast<int>(g_.nodes.size());
    g_.nodes.emplace_back();
    g_.nodes.back().kind = x->kind;
    switch (x->kind) {
      case peg::ExprKind::Choice: addKids(at, static_cast<const peg::Choice*>(x)->Alts); break;
      case peg::ExprKind::Seq: addKids(at, static_cast<const peg::Seq*>(x)->Terms); break;
      case peg::ExprKind::Lit: g_.nodes[at].text = static_cast<const peg::Lit*>(x)->Text; break;
      case peg::ExprKind::Ref: g_.nodes[at].prod = g_.byName.at(static_cast<const peg::Ref*>(x)->Name); break;
      case peg::ExprKind::Regex:
        g_.nodes[at].re = g_.regexes->at(static_cast<const peg::Regex*>(x)->Pattern).get();
        scanAtom(static_cast<const peg::Regex*>(x)->Pattern, g_.nodes[at].scan);
        break;
      case peg::ExprKind::Whitespace: break;
    }
    return at;
  }

 private:
  void addKids(int at, const std::vector<peg::ExprPtr>& kids) {
    std::vector<int> ids;
    ids.reserve(kids.size());
    for (const peg::ExprPtr& k : kids) ids.push_back(add(k.get()));
    g_.nodes[at].first = static_cast<int>(g_.kids.size());
    g_.nodes[at].count = static_cast<int>(ids.size());
    g_.kids.insert(g_.kids.end(), ids.begin(), ids.end());
  }

  GrammarData& g_;
};

// The first-byte sets and nullable marks of every node, to their fixed
// point (references make the equations recursive; every step only grows).
void computeStarts(GrammarData& g) {
  for (GNode& n : g.nodes) {
    if (n.kind == peg::ExprKind::Lit) {
      n.nullable = n.text.empty();
      if (!n.text.empty()) n.starts.add(static_cast<unsigned char>(n.text[0]));
    } else if (n.kind == peg::ExprKind::Whitespace) {
      n.nullable = true;
      for (char c : {' ', '\t', '\n', '\f', '\r'}) n.starts.add(static_cast<unsigned char>(c));
    } else if (n.kind == peg::ExprKind::Regex && !n.scan.empty()) {
      // The scanned steps' ASCII bytes up to the first step that must read,
      // and any byte past ASCII, which the engine decides.
      n.nullable = true;
      for (const ScanStep& st : n.scan) {
        n.starts.merge(st.bytes);
        if (st.atLeastOne) {
          n.nullable = false;
          break;
        }
      }
      for (int b = 0x80; b < 0x100; ++b) n.starts.add(static_cast<unsigned char>(b));
    } else if (n.kind == peg::ExprKind::Regex) {
      n.nullable = true;
      n.starts.addAll();
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (GNode& n : g.nodes) {
      bool nullable = n.nullable;
      switch (n.kind) {
        case peg::ExprKind::Ref: {
          const GNode& r = g.nodes[g.prods[n.prod].root];
          changed |= n.starts.merge(r.starts);
          nullable = r.nullable;
          break;
        }
        case peg::ExprKind::Seq: {
          bool all = true;
          for (int i = 0; i < n.count && all; ++i) {
            const GNode& t = g.nodes[g.kids[n.first + i]];
            changed |= n.starts.merge(t.starts);
            all = t.nullable;
          }
          nullable = all;
          break;
        }
        case peg::ExprKind::Choice:
          for (int i = 0; i < n.count; ++i) {
            const GNode& a = g.nodes[g.kids[n.first + i]];
            changed |= n.starts.merge(a.starts);
            nullable |= a.nullable;
          }
          break;
        default: break;
      }
      if (nullable != n.nullable) {
        n.nullable = nullable;
        changed = true;
      }
    }
  }
}

// The productions node n may call before reading a byte, into `out`.
void leftCalls(const GrammarData& g, int n, std::vector<int>& out) {
  const GNode& x = g.nodes[n];
  switch (x.kind) {
    case peg::ExprKind::Ref: out.push_back(x.prod); break;
    case peg::ExprKind::Seq:
      for (int i = 0; i < x.count; ++i) {
        const int t = g.kids[x.first + i];
        leftCalls(g, t, out);
        if (!g.nodes[t].nullable) break;
      }
      break;
    case peg::ExprKind::Choice:
      for (int i = 0; i < x.count; ++i) leftCalls(g, g.kids[x.first + i], out);
      break;
    default: break;
  }
}

// Whether some production can reach itself through calls made before
// reading (the matcher reports those as left recursion when met).
bool mayRecurseLeft(const GrammarData& g) {
  const std::size_t n = g.prods.size();
  std::vector<std::vector<int>> calls(n);
  for (std::size_t p = 0; p < n; ++p) leftCalls(g, g.prods[p].root, calls[p]);
  std::vector<int> state(n, 0);  // 0 unseen, 1 on the path, 2 done
  std::vector<std::pair<int, std::size_t>> stack;
  for (std::size_t s = 0; s < n; ++s) {
    if (state[s]) continue;
    stack.push_back({static_cast<int>(s), 0});
    state[s] = 1;
    while (!stack.empty()) {
      auto& [p, i] = stack.back();
      if (i == calls[p].size()) {
        state[p] = 2;
        stack.pop_back();
        continue;
      }
      const int q = calls[p][i++];
      if (state[q] == 1) return true;
      if (state[q] == 0) {
        state[q] = 1;
        stack.push_back({q, 0});
      }
    }
  }
  return false;
}

// The grammar's tables, or the refusal's text.
std::expected<std::unique_ptr<GrammarData>, std::string> buildGrammar(const ast::GrammarDecl* d) {
  const peg::Checked& c = *d->Peg;
  switch (c.What) {
    case peg::Fault::None: break;
    case peg::Fault::NoTop: return std::unexpected("grammar " + d->Name + " has no TOP production");
    case peg::Fault::Body:
    case peg::Fault::Term: {
      const ast::Production* p = d->Productions[c.Bad];
      return std::unexpected(p->Kind + " " + p->Name + ": " + c.Why);
    }
  }
  auto g = std::make_unique<GrammarData>();
  g->regexes = &c.Atoms;
  for (std::size_t i = 0; i < d->Productions.size(); ++i) {
    const ast::Production* p = d->Productions[i];
    auto [it, fresh] = g->byName.try_emplace(p->Name, static_cast<int>(g->prods.size()));
    if (fresh) g->prods.emplace_back();
    g->prods[it->second] = GProd{p->Kind, p->Name, p->Name.empty() ? Sym{0} : intern(p->Name), c.Bodies[i].get(), -1};
  }
  g->top = g->byName.at("TOP");
  Flattener flat(*g);
  for (GProd& p : g->prods) {
    p.root = flat.add(p.body);
    p.body = nullptr;  // the flattened nodes are all matching needs
  }
  computeStarts(*g);
  g->skipAlternatives = !mayRecurseLeft(*g);
  return g;
}

// ---- matching ------------------------------------------------------------------

constexpr std::int64_t kNoMatch = -1;
constexpr std::int64_t kFailed = -2;  // error set: the whole parse ends
constexpr std::int64_t kToEngine = -3;  // a scanned atom left to the regex engine

class Matcher {
 public:
  struct Limits {
    int maxDepth;
    std::uint32_t maxNest;      // of the parse tree, as for every value built
    std::uintptr_t stackLimit;  // 0: not watched
    std::uint64_t budget;       // 0: none
    std::uint64_t* steps;
  };

  Matcher(const GrammarData& g, Ref<StrObj> text, Limits lim)
      : g_(g), source_(std::move(text)), text_(source_->V), lim_(lim), active_(g.prods.size(), -1) {}

  // The end of production p matched at pos (its node pushed on the trail),
  // kNoMatch, or kFailed.
  std::int64_t production(int p, std::int64_t pos) {
    if (active_[p] == pos) return fail("left-recursive grammar production " + g_.prods[p].name);
    if (!enter()) return kFailed;
    const std::int64_t outer = active_[p];
    active_[p] = pos;
    const std::size_t mark = trail_.size();
    const std::int64_t end = expr(g_.prods[p].root, pos);
    active_[p] = outer;
    --depth_;
    if (end < 0) return end;
    Value node = makeNode(p, pos, end, mark);
    trail_.resize(mark);
    if (node.nest() >= lim_.maxNest) {  // the Some carrying the tree adds one level
      return fail("value nested too deeply (limit " + std::to_string(lim_.maxNest) + " levels)");
    }
    trail_.push_back(std::move(node));
    return end;
  }

  Value takeNode() { return std::move(trail_.back()); }
  std::string& error() { return error_; }

 private:
  std::int64_t expr(int n, std::int64_t pos) {
    const GNode& x = g_.nodes[n];
    switch (x.kind) {
      case peg::ExprKind::Ref: return production(x.prod, pos);
      case peg::ExprKind::Lit: {
        // Most literals are one byte: a bracket, a sign, a separator.
        const auto at = static_cast<std::size_t>(pos);
        const std::size_t n = x.text.size();
        if (text_.size() - at < n) return kNoMatch;
        if (n == 1) return text_[at] == x.text[0] ? pos + 1 : kNoMatch;
        return text_.compare(at, n, x.text) == 0 ? pos + static_cast<std::int64_t>(n) : kNoMatch;
      }
      case peg::ExprKind::Whitespace:
        while (pos < static_cast<std::int64_t>(text_.size()) && isSpace(text_[pos])) ++pos;
        return pos;
      case peg::ExprKind::Regex: {
        if (!x.scan.empty()) {
          const std::int64_t end = scan(x.scan, pos);
          if (end != kToEngine) return end;
        }
        std::optional<regex::Match> m = x.re->FindAnchored(text_, pos);
        return m ? m->Spans[0].end : kNoMatch;
      }
      case peg::ExprKind::Seq: return sequence(x, pos);
      case peg::ExprKind::Choice: return choice(x, pos);
    }
    return fail(std::string("unsupported grammar expression ") + std::string(peg::TypeName(x.kind)));
  }

  std::int64_t sequence(const GNode& x, std::int64_t pos) {
    const std::size_t mark = trail_.size();
    for (int i = 0; i < x.count; ++i) {
      pos = expr(g_.kids[x.first + i], pos);
      if (pos < 0) {
        trail_.resize(mark);
        return pos;
      }
    }
    return pos;
  }

  // A matched alternative is final, whatever follows the choice.
  std::int64_t choice(const GNode& x, std::int64_t pos) {
    const bool atEnd = pos >= static_cast<std::int64_t>(text_.size());
    const unsigned char next = atEnd ? 0 : static_cast<unsigned char>(text_[pos]);
    for (int i = 0; i < x.count; ++i) {
      const int kid = g_.kids[x.first + i];
      if (g_.skipAlternatives) {
        const GNode& a = g_.nodes[kid];
        if (!a.nullable && (atEnd || !a.starts.has(next))) continue;  // it cannot match here
      }
      const std::int64_t end = expr(kid, pos);
      if (end != kNoMatch) return end;
    }
    return kNoMatch;
  }

  // Where the steps of a scanned atom end from pos, kNoMatch, or
  // kToEngine when a step meets a byte past ASCII that it might read.
  std::int64_t scan(const std::vector<ScanStep>& steps, std::int64_t pos) const {
    const auto* u = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    auto i = static_cast<std::size_t>(pos);
    for (const ScanStep& st : steps) {
      const std::size_t from = i;
      if (st.atMostOne) {
        if (i < n && u[i] < 0x80 && st.bytes.has(u[i])) ++i;
      } else {
        while (i < n && u[i] < 0x80 && st.bytes.has(u[i])) ++i;
      }
      const bool full = st.atMostOne && i > from;
      if (!full && i < n && u[i] >= 0x80) return kToEngine;
      if (st.atLeastOne && i == from) return kNoMatch;
    }
    return static_cast<std::int64_t>(i);
  }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

  // One more level of nesting, within the count, the host stack and the
  // step budget; false after setting the error.
  bool enter() {
    if (++depth_ > lim_.maxDepth) {
      fail("grammar depth limit exceeded (" + std::to_string(lim_.maxDepth) + " nested productions)");
      return false;
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < lim_.stackLimit) {
      fail("grammar depth limit exceeded (stack exhausted after " + std::to_string(depth_) +
           " nested productions)");
      return false;
    }
    if (lim_.budget != 0 && ++*lim_.steps > lim_.budget) {
      fail("step budget of " + std::to_string(lim_.budget) + " exhausted");
      return false;
    }
    return true;
  }

  std::int64_t fail(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
    return kFailed;
  }

  // The node of production p over [pos, end), holding the nodes its body
  // captured (the trail from mark on), grouped by production in match order.
  Value makeNode(int p, std::int64_t pos, std::int64_t end, std::size_t mark) {
    auto* b = new BushObj;
    Value v = Value::object(Kind::Bush, b);
    b->NameSym = g_.prods[p].sym;
    b->Text = BushText(source_, pos, end - pos);
    for (std::size_t i = mark; i < trail_.size(); ++i) b->nest = std::max(b->nest, trail_[i].nest() + 1);
    b->Kids.adopt(trail_.data() + mark, trail_.size() - mark);
    return v;
  }

  const GrammarData& g_;
  Ref<StrObj> source_;  // shared by the nodes' texts
  std::string_view text_;
  Limits lim_;
  std::vector<std::int64_t> active_;  // per production: innermost active entry's position, -1: none
  std::vector<Value> trail_;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

Value Evaluator::newGrammarVal(const ast::GrammarDecl* d, Env*) {
  auto data = buildGrammar(d);
  if (!data) return errAt(d, std::move(data.error()));
  auto* g = new GrammarObj;
  g->Decl = d;
  g->Data = std::move(*data);
  return Value::object(Kind::Grammar, g);
}

Value Evaluator::parseGrammar(const GrammarObj& g, const std::string& text) {
  return parseGrammar(g, Value::str(text));
}

Value Evaluator::parseGrammar(const GrammarObj& g, const Value& textVal) {
  const GrammarData& data = *g.Data;
  const Matcher::Limits limits{maxGrammarDepth_, maxNest_, stackLimit_, budget_, &steps_};
  const std::string& text = textVal.strRef();
  Matcher m(data, Ref<StrObj>(&textVal.as<StrObj>()), limits);
  const std::int64_t end = m.production(data.top, 0);
  if (end == kFailed) return plainError(std::move(m.error()));
  if (end != static_cast<std::int64_t>(text.size())) return Value::none();
  return Value::some(m.takeNode());
}

}  // namespace vorn::eval
