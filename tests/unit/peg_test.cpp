// Grammar-body parser: (body, tree) and (body, message) tables, the rule
// flag's implicit white space, node identity, and the pre-order walk; the
// check of a whole grammar: which fault it reports first, and at which
// production, where a name is repeated.
#include "peg/peg.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "regex/regex.h"

namespace vorn::peg {
namespace {

// The parts are views, so the result is built by appending to a string made from the first one.
std::string wrap(std::string_view open, std::string_view text, std::string_view close) {
  std::string s(open);
  s += text;
  s += close;
  return s;
}

// Prints a tree by recursion. The casts are unchecked and rely on `kind` naming the node's real
// type, so a new kind needs its own case here; without one it prints as `?`.
std::string show(const Expr* e) {
  switch (e->kind) {
    case ExprKind::Choice: {
      std::string s = "choice(";
      const auto& alts = static_cast<const Choice*>(e)->Alts;
      // The separator goes before each alternative except the first. The sequence case works the
      // same way, so an empty one prints as `seq()`.
      for (std::size_t i = 0; i < alts.size(); ++i) s += i ? " | " : "", s += show(alts[i].get());
      return s + ")";
    }
    case ExprKind::Seq: {
      std::string s = "seq(";
      const auto& terms = static_cast<const Seq*>(e)->Terms;
      for (std::size_t i = 0; i < terms.size(); ++i) s += i ? " " : "", s += show(terms[i].get());
      return s + ")";
    }
    // Prints the literal's text after its escapes are resolved and adds no new ones, so `'it\'s'`
    // shows as `'it's'`.
    case ExprKind::Lit: return wrap("'", static_cast<const Lit*>(e)->Text, "'");
    case ExprKind::Regex: return wrap("re[", static_cast<const Regex*>(e)->Pattern, "]");
    case ExprKind::Ref: return wrap("<", static_cast<const Ref*>(e)->Name, ">");
    case ExprKind::Whitespace: return "ws";
  }
  return "?";
}

// Gives the printed tree, or the message after `error: `, so a body that unexpectedly fails shows
// its reason in the comparison.
std::string parse(std::string_view body, bool rule) {
  auto r = ParseBody(body, rule);
  return r ? show(r->get()) : wrap("error: ", r.error(), "");
}

struct Case {
  std::string body;
  bool rule;
  std::string want;
};

// The rule flag puts white space nodes between the terms of an alternative, not at its ends. A
// lone alternative stays a plain sequence, and a trailing bar adds an empty one. Quotes and `<`
// are special only where a term begins: `<x>y` is a reference and an atom, while `y<x>` is a
// single atom. Spaces inside a character class belong to it, but an escaped `\[` opens no class,
// so `\[a x]` splits at the space.
TEST(PegTest, Bodies) {
  const Case cases[] = {
      {"", false, "seq()"},
      {" \t\n ", false, "seq()"},
      {"a |", false, "choice(seq(re[a]) | seq())"},
      {"x", false, "seq(re[x])"},
      {"'a' 'b'", true, "seq('a' ws 'b')"},
      {"'a' 'b'", false, "seq('a' 'b')"},
      {"'a''b'", false, "seq('a' 'b')"},
      {"'a' <b> c", true, "seq('a' ws <b> ws re[c])"},
      {"<x>y", false, "seq(<x> re[y])"},
      {"y<x>", false, "seq(re[y<x>])"},
      {"[a-z ]+ x", false, "seq(re[[a-z ]+] re[x])"},
      {"a\\ b", false, "seq(re[a\\ b])"},
      {"'it\\'s'", false, "seq('it's')"},
      {"'a\\qb'", false, "seq('aqb')"},
      {"'\\n\\t\\\\'", false, "seq('\n\t\\')"},
      {"''", false, "seq('')"},
      {"[|]", false, "seq(re[[|]])"},
      {"'|'", false, "seq('|')"},
      {"a\\|b", false, "seq(re[a\\|b])"},
      {"< name >", false, "seq(<name>)"},
      {"a | 'b' | <c>", true, "choice(seq(re[a]) | seq('b') | seq(<c>))"},
      {"[a-z']+", false, "seq(re[[a-z']+])"},
      {"a'b' c", false, "seq(re[a'b'] re[c])"},
      {"\\d+ \"x\"", false, "seq(re[\\d+] re[\"x\"])"},
      {"[[]x]y", false, "seq(re[[[]x]y])"},
      {"\xc2\xa0x\xc2\xa0", false, "seq(re[x])"},  // U+00A0 is White_Space
      {"a\x0b", false, "seq(re[a])"},
      {"\\[ x", false, "seq(re[\\[] re[x])"},
      {"\\[a x]", false, "seq(re[\\[a] re[x]])"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.body, c.rule), c.want) << "body `" << c.body << "`";
}

// Several rows depend on the order of the scans. In `don't | x` the quote opens a literal that
// runs to the end, so the bar never splits the body. In `<a|b>` the bar does split it, which
// leaves `<a` without its closing bracket. The quoted bracket in `'[' [` does not count; the one
// after it is the unterminated class.
TEST(PegTest, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"don't | x", "unterminated quoted literal"},
      {"'abc", "unterminated quoted literal"},
      {"'a\\'", "unterminated quoted literal"},
      {"[abc", "unterminated character class"},
      {"x | [a", "unterminated character class"},
      {"'[' [", "unterminated character class"},
      {"<a|b>", "unterminated production reference"},
      {"<abc", "unterminated production reference"},
      {"<>", "empty production reference"},
      {"< >", "empty production reference"},
      {"a \x0c b", "empty regex atom"},
      {"a'[' b", "unterminated character class"},  // a bracket only the atom scan sees
      // Body-level checks come before any term is scanned.
      {"<x | 'a", "unterminated quoted literal"},
      // Alternatives are scanned in order; the first failure wins.
      {"<> | <a", "empty production reference"},
  };
  for (const auto& [body, msg] : cases) {
    auto r = ParseBody(body, false);
    // Leaves the test before `error()` is read from a result that holds a tree.
    ASSERT_FALSE(r) << "body `" << body << "` gave " << show(r->get());
    EXPECT_EQ(r.error(), msg) << "body `" << body << "`";
  }
}

// A bar inside quotes does not separate alternatives, so no choice node is made.
TEST(PegTest, QuotedLiteralAcrossBarIsOneAlternative) {
  EXPECT_EQ(parse("'a | b'", false), "seq('a | b')");
}

// Each text is written twice, so a parser that reused a node for equal terms would be caught by
// the set of addresses. Six terms in one sequence have five gaps, hence five white space nodes.
// Those are only counted, not checked for being distinct.
TEST(PegTest, EveryTermIsItsOwnNode) {
  auto r = ParseBody("x x <a> <a> 'q' 'q'", true);
  ASSERT_TRUE(r);
  std::set<const Expr*> seen;
  int terms = 0, spaces = 0;
  Walk(r->get(), [&](const Expr* e) {
    if (e->kind == ExprKind::Whitespace) {
      ++spaces;
    } else if (e->kind != ExprKind::Seq) {
      ++terms;
      EXPECT_TRUE(seen.insert(e).second) << "shared term " << show(e);
    }
  });
  EXPECT_EQ(terms, 6);
  EXPECT_EQ(spaces, 5);
}

// Each sequence is visited before its terms, and the first alternative is finished before the
// second begins.
TEST(PegTest, WalkIsPreOrder) {
  auto r = ParseBody("a <b> | 'c'", false);
  ASSERT_TRUE(r);
  std::string order;
  Walk(r->get(), [&](const Expr* e) { order += std::string(TypeName(e->kind)) + " "; });
  EXPECT_EQ(order, "*peg.Choice *peg.Seq *peg.Regex *peg.Ref *peg.Seq *peg.Lit ");
  int calls = 0;
  // A null root still reaches the visitor, once and as null, so a visitor that may be given one
  // has to test for it.
  Walk(nullptr, [&](const Expr* e) {
    EXPECT_EQ(e, nullptr);
    ++calls;
  });
  EXPECT_EQ(calls, 1);
}

// Productions are written "kind name body" and checked as one grammar.
Checked checkAll(const std::vector<std::string>& lines, std::vector<std::string>& store) {
  // The productions are views into these strings. The caller owns `store`, which keeps the views
  // valid after this function returns, and it is filled before any view is taken.
  store = lines;
  std::vector<ProdText> prods;
  for (const std::string& l : store) {
    // Splits at the first two spaces, and a line must have both. `rule TOP <a> x+` gives kind
    // `rule`, name `TOP` and body `<a> x+`, so the body may hold spaces itself.
    const std::size_t a = l.find(' '), b = l.find(' ', a + 1);
    const std::string_view v(l);
    prods.push_back({v.substr(0, a), v.substr(a + 1, b - a - 1), v.substr(b + 1)});
  }
  return Check(prods);
}

TEST(PegTest, CheckReportsTheFirstFault) {
  struct Case {
    std::vector<std::string> prods;
    Fault what;
    std::size_t bad;
    std::string why;
  };
  // `bad` is an index into the productions as written. When `TOP` appears at 0 and 2, its later
  // body is the one checked, ahead of `a`, and a fault in it is reported at 2, where that body
  // stands.
  const Case cases[] = {
      {{"rule TOP <a> x+", "token a [b]"}, Fault::None, 0, ""},
      // A body that does not parse comes before anything else, even no TOP.
      {{"rule a <zz>", "token b 'open"}, Fault::Body, 1, "unterminated quoted literal"},
      {{"rule a <zz>", "token b x"}, Fault::NoTop, 0, ""},
      {{"rule TOP <a> <zz>", "token a x"}, Fault::Term, 0, "unknown production reference <zz>"},
      {{"token a x", "rule TOP <a> x("}, Fault::Term, 1, "invalid regex atom \"x(\": missing closing )"},
      // The later body of a repeated name is the one checked, in the place
      // of the name's first appearance.
      {{"rule TOP <zz>", "token a <q>", "rule TOP 'x'"}, Fault::Term, 1, "unknown production reference <q>"},
      {{"rule TOP 'x'", "token a y", "rule TOP <zz>"}, Fault::Term, 2, "unknown production reference <zz>"},
      {{"rule TOP <zz>", "rule TOP 'x'"}, Fault::None, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> store;
    const Checked got = checkAll(c.prods, store);
    SCOPED_TRACE(c.prods.front());
    EXPECT_EQ(got.What, c.what);
    EXPECT_EQ(got.Why, c.why);
    // The other outcomes name no production, so the 0 in their rows is not compared.
    if (c.what == Fault::Body || c.what == Fault::Term) {
      EXPECT_EQ(got.Bad, c.bad);
    }
    // Once all bodies parse there is one entry per written production, repeated names included:
    // three lines with `TOP` twice still give three.
    if (c.what != Fault::Body) {
      EXPECT_EQ(got.Bodies.size(), c.prods.size());
    }
  }
}

// The atom `a.` is written three times across two productions and `\d+` once, yet the table, keyed
// by atom text, holds two entries.
TEST(PegTest, CheckCompilesEachAtomOnceForDotAll) {
  std::vector<std::string> store;
  const Checked c = checkAll({"rule TOP a. <b> a.", "token b a. \\d+"}, store);
  ASSERT_EQ(c.What, Fault::None);
  ASSERT_EQ(c.Atoms.size(), 2u);
  const regex::Regexp& dot = *c.Atoms.at("a.");
  // The match must cover both characters, ending at 2, which happens only if the dot also accepts
  // a line end.
  const auto m = dot.FindAnchored("a\n", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Spans[0].end, 2);
  EXPECT_TRUE(c.Atoms.contains("\\d+"));
}

}  // namespace
}  // namespace vorn::peg
