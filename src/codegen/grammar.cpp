// Grammars in the C back end. The acceptance pass (lower/accept.cpp) has
// refused the grammars that cannot be built: one the parser found at fault,
// one that repeats a production name, one where a production can reach
// itself without consuming input (left recursion), and productions of two
// grammars with one C name. compileGrammar takes the parsed bodies of the
// rest from the parser (peg::Check). emitGrammarC writes one
// recursive-descent C function per production, ordered choice through
// block-scoped locals; the printer writes `G.parse(text)`.
//
// The functions build no text: a node points into the parsed text, and the
// runtime makes its Str when `.text` asks. The nodes of a parse lie in one
// tree, made as a stack: a choice marks where it began, and each
// alternative after a failed one gives back the nodes made since, so a
// parse keeps only the nodes of its result, and nothing when it fails. The
// tree is a new reference, held by the statement that parsed it until a
// binding takes one of its own. Each regex atom is a static of its
// function, compiled once, on its first use.
//
// Regex atoms are wrapped as "(?s:...)", as the interpreter matches them,
// so "." also matches a line feed in both.
// Tested by tests/programs/native/grammar*.vorn and the build refusals
// beside them.
#include "codegen/grammar.h"

#include <array>
#include <optional>
#include <unordered_map>

#include "codegen/emitter.h"
#include "codegen/naming.h"
#include "regex/regex.h"

namespace vorn::codegen {

namespace {

// One item of an atom matched byte by byte (vorn_peg_items): the ASCII
// bytes it matches, and how often.
struct byteItem {
  std::array<std::uint32_t, 4> set{};
  std::int64_t min = 1, max = 1;  // max -1: unbounded
};

// The next item's text at i in atom: an escape, a bracket class without
// nested brackets, or one plain ASCII character; empty when the atom has
// something else there (a group, an alternation, an anchor, a count).
std::string_view itemText(std::string_view atom, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(atom[i]);
  if (c >= 0x80) return {};
  if (c == '\\') return i + 1 < atom.size() && static_cast<unsigned char>(atom[i + 1]) < 0x80 ? atom.substr(i, 2) : "";
  if (c == '[') {
    std::size_t j = i + 1;
    if (j < atom.size() && atom[j] == '^') ++j;
    if (j < atom.size() && atom[j] == ']') ++j;
    for (; j < atom.size(); ++j) {
      unsigned char d = static_cast<unsigned char>(atom[j]);
      if (d >= 0x80 || d == '[') return {};
      if (d == '\\') ++j;
      else if (d == ']') return atom.substr(i, j - i + 1);
    }
    return {};
  }
  if (std::string_view("(){}|^$*+?#").find(static_cast<char>(c)) != std::string_view::npos) return {};
  return atom.substr(i, 1);
}

// The ASCII bytes one item matches, asked of the regex engine itself so
// that escapes, classes and flags mean what they mean to the interpreter;
// nothing when the item can match the empty text or more than one byte.
std::optional<std::array<std::uint32_t, 4>> itemSet(std::string_view item) {
  auto re = regex::CompileString(peg::AtomPattern(item));
  if (!re || re->FindAnchored("", 0)) return std::nullopt;
  std::array<std::uint32_t, 4> set{};
  for (int b = 1; b < 0x80; ++b) {
    std::string two(2, static_cast<char>(b));
    auto m = re->FindAnchored(two, 0);
    if (!m) continue;
    if (m->Spans[0].end != 1) return std::nullopt;
    set[b >> 5] |= 1u << (b & 31);
  }
  return set;
}

// The items of an atom that is a sequence of one-character items, each
// with an optional greedy ?, * or +, where no item after a repeated one
// shares a byte with it; nothing for any other atom, which the regex
// machine matches.
std::optional<std::vector<byteItem>> byteItems(std::string_view atom) {
  std::vector<byteItem> items;
  for (std::size_t i = 0; i < atom.size();) {
    std::string_view t = itemText(atom, i);
    if (t.empty()) return std::nullopt;
    auto set = itemSet(t);
    if (!set) return std::nullopt;
    i += t.size();
    byteItem it{*set, 1, 1};
    if (i < atom.size() && (atom[i] == '?' || atom[i] == '*' || atom[i] == '+')) {
      it.min = atom[i] == '+' ? 1 : 0;
      it.max = atom[i] == '?' ? 1 : -1;
      ++i;
      // Lazy and possessive forms, and counts, stay with the machine.
      if (i < atom.size() && (atom[i] == '?' || atom[i] == '+' || atom[i] == '*' || atom[i] == '{'))
        return std::nullopt;
    }
    items.push_back(it);
  }
  if (items.empty() || items.size() > 8) return std::nullopt;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].min == items[i].max) continue;
    for (std::size_t j = i + 1; j < items.size(); ++j)
      for (int w = 0; w < 4; ++w)
        if (items[i].set[w] & items[j].set[w]) return std::nullopt;
  }
  return items;
}

// The reference nodes in x, each repeated reference counted: the nodes a
// match of x may make.
int refsIn(const peg::Expr* x) {
  int refs = 0;
  peg::Walk(x, [&](const peg::Expr* y) { refs += y && y->kind == peg::ExprKind::Ref; });
  return refs;
}

}  // namespace

cgGrammar compileGrammar(const ast::GrammarDecl* d, std::string_view alias) {
  cgGrammar g{d, qualifyModuleName(alias, d->Name), {}};
  // The acceptance pass refused grammars at fault, with a repeated
  // production name or with left recursion; one that reaches here anyway
  // gets no productions rather than reading past its bodies.
  const peg::Checked& c = *d->Peg;
  if (c.What != peg::Fault::None || c.Bodies.size() != d->Productions.size()) return g;
  for (std::size_t i = 0; i < d->Productions.size(); ++i) {
    const ast::Production* p = d->Productions[i];
    g.prods.push_back(cgProd{p, p->Kind, p->Name, c.Bodies[i], refsIn(c.Bodies[i].get())});
  }
  return g;
}

namespace {

// ---- emission -----------------------------------------------------------------

// The text of one production function being written: its static regex
// atoms in `text.decls`, declared at the top, and its statements.
struct pegEmitter {
  emitter text;
  int choices = 0;
  int natoms = 0;
  std::string_view grammar;  // the grammar's key

  void line(std::string_view s) { text.line(s); }
  void in() { text.indentIn(); }
  void out() { text.indentOut(); }
  void expr(const peg::Expr* x);
  void choice(const peg::Choice* c);
  void ref(std::string_view name);
};

void pegEmitter::ref(std::string_view name) {
  // A production sets child only when it matched, and only then is it read.
  line("if (ok) {");
  line("\tq = " + grammarFuncName(grammar, name) + "(in, p, &child);");
  for (std::string_view l : {"\tif (q < 0) {", "\t\tok = 0;", "\t} else {", "\t\tb->caps[ncaps] = child;",
                             "\t\tncaps++;", "\t\tp = q;", "\t}", "}"})
    line(l);
}

void pegEmitter::choice(const peg::Choice* c) {
  const std::string k = std::to_string(choices++);
  line("if (ok) {");
  in();
  line("int64_t sp" + k + " = p;");
  line("int64_t sn" + k + " = ncaps;");
  line("int done" + k + " = 0;");
  // The nodes an alternative made before it failed are unreachable: the
  // next one gives them back to the tree.
  const bool marks = c->Alts.size() > 1 && refsIn(c) > 0;
  if (marks) line("vorn_bush_mark_t sm" + k + "; vorn_bush_mark(in->tree, &sm" + k + ");");
  bool first = true;
  for (const auto& a : c->Alts) {
    line("if (!done" + k + ") {");
    in();
    if (!first) {
      line("p = sp" + k + ";");
      if (marks) line("vorn_bush_undo(in->tree, &sm" + k + ");");
      line("ncaps = sn" + k + ";");
      line("ok = 1;");
    }
    first = false;
    expr(a.get());
    line("if (ok) { done" + k + " = 1; }");
    out();
    line("}");
  }
  line("ok = done" + k + ";");
  out();
  line("}");
}

void pegEmitter::expr(const peg::Expr* x) {
  switch (x->kind) {
    case peg::ExprKind::Seq:
      for (const auto& t : static_cast<const peg::Seq*>(x)->Terms)
        expr(t.get());
      return;
    case peg::ExprKind::Lit: {
      const std::string& lit = static_cast<const peg::Lit*>(x)->Text;
      // One byte is compared in place; the text ends with a zero, which the
      // bound keeps from matching a zero byte of the literal.
      if (lit.size() == 1) {
        line("if (ok) { if (p < in->len && (unsigned char)in->s[p] == " +
             std::to_string(static_cast<unsigned char>(lit[0])) + ") { p++; } else { ok = 0; } }");
        return;
      }
      line("if (ok) { q = vorn_peg_lit(in, p, " + cQuote(lit) + ", " + std::to_string(lit.size()) +
           "); if (q < 0) { ok = 0; } else { p = q; } }");
      return;
    }
    case peg::ExprKind::Regex: {
      // Compiled on first use, once for the whole program.
      const std::string& pattern = static_cast<const peg::Regex*>(x)->Pattern;
      const std::string a = "re" + std::to_string(natoms++);
      text.decls += "\tstatic vorn_peg_atom_t " + a + " = {" + cQuote(peg::AtomPattern(pattern)) + "};\n";
      // An atom of byte items is matched by a table first; -2 hands it to
      // the regex machine.
      std::string run;
      const std::string t = "bi" + a.substr(2);
      if (auto items = byteItems(pattern); items && items->size() == 1) {
        // One item: its bytes as a table, read by vorn_peg_run.
        const byteItem& it = items->front();
        text.decls += "\tstatic const unsigned char " + t + "[128] = {";
        for (int b = 0; b < 0x80; ++b)
          text.decls += std::string(b ? "," : "") + (((it.set[b >> 5] >> (b & 31)) & 1) ? "1" : "0");
        text.decls += "};\n";
        run = "vorn_peg_run(" + t + ", " + std::to_string(it.min) + ", " + std::to_string(it.max) + ", in, p)";
      } else if (items) {
        text.decls += "\tstatic const vorn_peg_item_t " + t + "[] = {";
        for (const byteItem& it : *items) {
          text.decls += "{{";
          for (int w = 0; w < 4; ++w) text.decls += (w ? ", " : "") + std::to_string(it.set[w]) + "u";
          text.decls += "}, " + std::to_string(it.min) + ", " + std::to_string(it.max) + "}, ";
        }
        text.decls.resize(text.decls.size() - 2);
        text.decls += "};\n";
        run = "vorn_peg_items(" + t + ", " + std::to_string(items->size()) + ", in, p)";
      }
      const std::string regex = "q = vorn_peg_regex(&" + a + ", in, p);";
      line("if (ok) { " + (run.empty() ? regex : "q = " + run + "; if (q == -2) { " + regex + " }") +
           " if (q < 0) { ok = 0; } else { p = q; } }");
      return;
    }
    case peg::ExprKind::Whitespace: line("if (ok) { p = vorn_peg_ws(in, p); }"); return;
    case peg::ExprKind::Ref: ref(static_cast<const peg::Ref*>(x)->Name); return;
    case peg::ExprKind::Choice: choice(static_cast<const peg::Choice*>(x)); return;
  }
}

std::string emitProduction(std::string_view key, const cgProd& p) {
  pegEmitter e;
  e.grammar = key;
  for (std::string_view l : {"int64_t ncaps = 0;", "int64_t p = pos0;", "int64_t q = 0;",
                             "vorn_bush_t* child = NULL;", "vorn_bush_t* b = NULL;", "int ok = 1;",
                             "(void)q; (void)child;"})
    e.line(l);
  // The nesting guard: a deep parse ends with a panic, not a blown stack.
  e.line("VORN_PEG_ENTER();");
  // The node comes first, with a slot for each reference; children go
  // straight into it.
  e.line("VORN_BUSH_START(b, in->tree, " + cQuote(p.name) + ", pos0, " + std::to_string(p.refs) + ");");
  e.expr(p.expr.get());
  e.line("vorn_peg_depth--;");
  // The nodes of a production that failed are given back by the choice
  // that tries something else, or go with the tree of a failed parse.
  for (std::string_view l : {"if (!ok) {", "\treturn -1;", "}", "b->len = p - pos0;", "b->ncaps = ncaps;", "*out = b;",
                             "return p;"})
    e.line(l);
  return "static int64_t " + grammarFuncName(key, p.name) +
         "(const vorn_peg_in_t* in, int64_t pos0, vorn_bush_t** out) {\n" + e.text.decls + e.text.body + "}\n";
}

}  // namespace

std::string grammarFuncName(std::string_view key, std::string_view prod) {
  return "vp_" + cKeyIdent(key) + "_" + cIdent(prod);
}

std::string emitGrammarC(const cgGrammar& g) {
  std::string out;
  for (const cgProd& p : g.prods)
    out += "static int64_t " + grammarFuncName(g.key, p.name) +
           "(const vorn_peg_in_t* in, int64_t pos0, vorn_bush_t** out);\n";
  out += "\n";
  for (const cgProd& p : g.prods) {
    out += emitProduction(g.key, p);
    out += "\n";
  }
  return out;
}

}  // namespace vorn::codegen
