// Grammar-body parser: the body is first split into alternatives at "|"
// outside quotes and brackets (a code-point scan that also catches
// unterminated quotes and brackets), then each alternative is scanned byte
// by byte into terms: 'literal', <reference> and regex atoms that run to the
// next blank outside brackets. Check runs that over a grammar and then
// resolves its references and compiles its regex atoms, in the order the
// interpreter has always reported them. Tested by tests/unit/peg_test.cpp.
#include "peg/peg.h"

#include "regex/regex.h"
#include "text/format.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::peg {
namespace {

using Result = std::expected<ExprPtr, std::string>;

// Thrown by the scanners below and caught in ParseBody, which copies msg into its error result.
// The scanners pass string literals, so the bare pointer stays valid while the stack unwinds.
struct Fail {
  const char* msg;
};

// ASCII blanks only: these separate terms, while trimSpace also strips other Unicode white space
// from the ends of a slice.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Trims Unicode White_Space from both ends.
std::string_view trimSpace(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    const auto d = text::decodeRune(s, b);
    if (!d.valid || !text::isWhiteSpace(d.rune)) break;
    b += d.size;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Steps back over UTF-8 continuation bytes to the lead byte of the last code point. The
    // decoded size must then reach exactly to e, or the tail is malformed and stays in the result.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto d = text::decodeRune(s, start);
    if (!d.valid || start + d.size != e || !text::isWhiteSpace(d.rune)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

// Splits at "|" outside quotes and brackets; each alternative trimmed.
std::vector<std::string_view> splitAlts(std::string_view body) {
  std::vector<std::string_view> alts;
  bool escape = false, inQuote = false, inBracket = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size();) {
    const auto d = text::decodeRune(body, i);
    const char32_t c = d.rune;
    // An escaped code point is passed over whatever it is, inside or outside quotes, so \| does
    // not split. The backslash stays in the slice for the term scanners to interpret.
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '\'' && !inBracket) {
      inQuote = !inQuote;
    } else if (c == '[' && !inQuote) {
      inBracket = true;
    } else if (c == ']') {
      inBracket = false;
    } else if (c == '|' && !inQuote && !inBracket) {
      // The body 'a|b' | [|] gives two alternatives, 'a|b' and [|], as only the middle bar is
      // outside both quotes and brackets. The slices are views into body.
      alts.push_back(trimSpace(body.substr(start, i - start)));
      start = i + 1;
    }
    i += d.size;
  }
  // Raised before any term is scanned, so an open quote in the last alternative is reported ahead
  // of a bad reference in the first.
  if (inQuote) throw Fail{"unterminated quoted literal"};
  if (inBracket) throw Fail{"unterminated character class"};
  // The last alternative is added even when empty: an empty body gives one empty alternative, and
  // a| gives two.
  alts.push_back(trimSpace(body.substr(start)));
  return alts;
}

// 'text' with \' \\ \n \t; any other escaped byte stands for itself.
ExprPtr scanLiteral(std::string_view s, std::size_t& i) {
  std::string text;
  // Starts past the opening quote and leaves i just past the closing one. Going by bytes keeps
  // UTF-8 text whole, because no byte of a multi-byte character equals a quote or backslash.
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'') {
      ++i;
      return std::make_shared<const Lit>(std::move(text));
    }
    if (c == '\\') {
      if (++i >= s.size()) break;
      c = s[i] == 'n' ? '\n' : s[i] == 't' ? '\t' : s[i];
    }
    text.push_back(c);
  }
  throw Fail{"unterminated quoted literal"};
}

// <name>, trimmed; the name itself is not checked here.
ExprPtr scanRef(std::string_view s, std::size_t& i) {
  const std::size_t close = s.find('>', i + 1);
  if (close == std::string_view::npos) throw Fail{"unterminated production reference"};
  const std::string_view name = trimSpace(s.substr(i + 1, close - i - 1));
  if (name.empty()) throw Fail{"empty production reference"};
  i = close + 1;
  return std::make_shared<const Ref>(std::string(name));
}

// A regex atom: up to a blank outside brackets, escapes and brackets kept.
ExprPtr scanRegex(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  bool escape = false, inBracket = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '[') {
      // Brackets do not nest: the first unescaped ] closes the class. Blanks inside it belong to
      // the atom, so [a b]+ c yields the atoms [a b]+ and c.
      inBracket = true;
    } else if (inBracket) {
      if (c == ']') inBracket = false;
    } else if (isBlank(c)) {
      break;
    }
  }
  if (inBracket) throw Fail{"unterminated character class"};
  const std::string_view atom = trimSpace(s.substr(start, i - start));
  // Reached when the atom consists only of non-ASCII white space, which isBlank does not skip but
  // trimSpace removes.
  if (atom.empty()) throw Fail{"empty regex atom"};
  return std::make_shared<const Regex>(std::string(atom));
}

// Each scanner moves i past what it took, so the loop ends. Literals and references need no blank
// after them: 'a'<B> is two terms, but a<B> is one regex atom, since an atom runs on to a blank.
std::vector<ExprPtr> scanTerms(std::string_view s) {
  std::vector<ExprPtr> terms;
  for (std::size_t i = 0;;) {
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i >= s.size()) return terms;
    if (s[i] == '\'') {
      terms.push_back(scanLiteral(s, i));
    } else if (s[i] == '<') {
      terms.push_back(scanRef(s, i));
    } else {
      terms.push_back(scanRegex(s, i));
    }
  }
}

// One immutable node shared by every sequence that needs it.
ExprPtr whitespace() {
  static const ExprPtr ws = std::make_shared<const Whitespace>();
  return ws;
}

// For a rule, whitespace goes between terms but not at either end: three terms become five. A lone
// term is still wrapped in a Seq.
ExprPtr makeSeq(std::vector<ExprPtr> terms, bool rule) {
  if (!rule || terms.size() < 2) return std::make_shared<const Seq>(std::move(terms));
  std::vector<ExprPtr> spaced;
  spaced.reserve(terms.size() * 2 - 1);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) spaced.push_back(whitespace());
    spaced.push_back(std::move(terms[i]));
  }
  return std::make_shared<const Seq>(std::move(spaced));
}

}  // namespace

std::string_view TypeName(ExprKind kind) {
  switch (kind) {
    case ExprKind::Choice: return "*peg.Choice";
    case ExprKind::Seq: return "*peg.Seq";
    case ExprKind::Lit: return "*peg.Lit";
    case ExprKind::Regex: return "*peg.Regex";
    case ExprKind::Ref: return "*peg.Ref";
    case ExprKind::Whitespace: return "*peg.Whitespace";
  }
  return "*peg.Expr";
}

// A single alternative is returned as its bare Seq, so a Choice has at least two entries.
// Exceptions other than Fail pass through to the caller.
Result ParseBody(std::string_view body, bool rule) {
  try {
    const std::vector<std::string_view> alts = splitAlts(body);
    std::vector<ExprPtr> seqs;
    seqs.reserve(alts.size());
    for (std::string_view alt : alts) seqs.push_back(makeSeq(scanTerms(alt), rule));
    if (seqs.size() == 1) return std::move(seqs[0]);
    return std::make_shared<const Choice>(std::move(seqs));
  } catch (const Fail& f) {
    return std::unexpected(std::string(f.msg));
  }
}

// Visits a node before its children and hands null to fn too, so callbacks must test for it.
// References are not followed, so recursive grammars cannot make it loop.
void Walk(const Expr* expr, const std::function<void(const Expr*)>& fn) {
  fn(expr);
  if (!expr) return;
  if (expr->kind == ExprKind::Seq) {
    for (const auto& t : static_cast<const Seq*>(expr)->Terms) Walk(t.get(), fn);
  } else if (expr->kind == ExprKind::Choice) {
    for (const auto& a : static_cast<const Choice*>(expr)->Alts) Walk(a.get(), fn);
  }
}

Checked::Checked() = default;
Checked::~Checked() = default;
Checked::Checked(Checked&&) noexcept = default;
Checked& Checked::operator=(Checked&&) noexcept = default;

// The group turns on s, so a dot also matches a newline: a.c becomes (?s:a.c).
std::string AtomPattern(std::string_view atom) {
  std::string p = "(?s:";
  p += atom;
  p += ')';
  return p;
}

// Stops at the first fault, in three passes: all bodies, then the presence of TOP, then references
// and atoms. Bodies keeps the indexes of prods, duplicates included; after a body fault it holds
// just those before Bad.
Checked Check(std::span<const ProdText> prods) {
  Checked c;
  c.Bodies.reserve(prods.size());
  for (std::size_t i = 0; i < prods.size(); ++i) {
    auto body = ParseBody(prods[i].Body, prods[i].Kind == "rule");
    if (!body) {
      c.What = Fault::Body;
      c.Bad = i;
      c.Why = std::move(body.error());
      return c;
    }
    c.Bodies.push_back(std::move(*body));
  }
  // Each name once, in the order first written, bearing its last body.
  std::unordered_map<std::string_view, std::size_t> last;
  std::vector<std::string_view> order;
  for (std::size_t i = 0; i < prods.size(); ++i) {
    // For A, TOP, A the order is A, TOP, with A mapped to index 2. The replaced body has been
    // parsed, but its references and atoms are not checked.
    auto [it, fresh] = last.insert_or_assign(prods[i].Name, i);
    if (fresh) order.push_back(prods[i].Name);
  }
  if (!last.contains("TOP")) {
    c.What = Fault::NoTop;
    return c;
  }
  for (std::string_view name : order) {
    const std::size_t i = last.at(name);
    Walk(c.Bodies[i].get(), [&](const Expr* x) {
      // Walk has no early exit, so after the first fault the remaining visits do nothing and that
      // fault is kept.
      if (c.What != Fault::None || !x) return;
      if (x->kind == ExprKind::Ref) {
        const auto& ref = static_cast<const Ref*>(x)->Name;
        if (!last.contains(ref)) c.Why = "unknown production reference <" + ref + ">";
      } else if (x->kind == ExprKind::Regex) {
        const auto& atom = static_cast<const Regex*>(x)->Pattern;
        // Atoms is keyed by the atom as written, without the added group, and each distinct text
        // is compiled once.
        if (c.Atoms.contains(atom)) return;
        auto re = regex::CompileString(AtomPattern(atom));
        if (!re) {
          c.Why = "invalid regex atom " + text::quote(atom) + ": " + re.error().Error();
        } else {
          c.Atoms.emplace(atom, std::make_unique<const regex::Regexp>(std::move(*re)));
        }
      }
      // Why is still empty when the walks begin, so text in it means this node failed.
      if (!c.Why.empty()) {
        c.What = Fault::Term;
        c.Bad = i;
      }
    });
    if (c.What != Fault::None) return c;
  }
  return c;
}

}  // namespace vorn::peg
