// Compact text forms of regex trees and programs, for tests and debugging:
// Dump(node) writes one line such as cat{lit{a} rep{0,-1 cap{1 lit{b}}}},
// Program::Dump one instruction per line. Tested through the parser and
// compiler tests, whose tables are written in these forms.
#include <cstdio>

#include "regex/regex.h"

namespace vorn::regex {
namespace {

// Appends each argument: texts as they are, integers in decimal.
template <class... Args>
void put(std::string& out, const Args&... args) {
  // A char counts as integral here and would come out as its number, so single characters are
  // added with push_back instead.
  auto one = [&out](const auto& a) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(a)>>) {
      out += std::to_string(a);
    } else {
      out += a;
    }
  };
  (one(args), ...);
}

std::string hex(std::int64_t v) {
  // Sixteen hex digits and the terminator fit, which covers any 64-bit value.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// This table and the next two are indexed by the numeric value of the kind, so their order must
// follow the enums.
constexpr std::string_view kShorthandNames[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"};
constexpr std::string_view kAnchorNames[] = {"bol", "eol", "bot", "eot", "eotabs", "wb", "nwb"};
constexpr std::string_view kLookNames[] = {"la", "nla", "lb", "nlb"};

// Braces and spaces structure the dump, so as characters they are written in hex, as is everything
// outside printable ASCII: an opening brace gives \x{7b}, U+00E9 gives \x{e9}.
void dumpRune(std::string& out, char32_t r) {
  if (r > 0x20 && r < 0x7F && r != '{' && r != '}' && r != ' ') {
    out.push_back(static_cast<char>(r));
  } else {
    put(out, "\\x{", hex(r), "}");
  }
}

void dumpItem(std::string& out, const ClassItem& item) {
  if (auto* r = std::get_if<ClassRange>(&item)) {
    dumpRune(out, r->Lo);
    // A range of one code point prints as that single character, without a dash.
    if (r->Hi != r->Lo) out.push_back('-'), dumpRune(out, r->Hi);
  } else if (auto* s = std::get_if<ClassShorthand>(&item)) {
    out += kShorthandNames[static_cast<int>(s->Kind)];
    if (s->ASCII) out += "(a)";
  } else if (auto* p = std::get_if<ClassPosix>(&item)) {
    put(out, "[:", p->Negated ? "^" : "", p->Name, ":]");
  } else {
    const auto& u = std::get<UnicodeProperty>(item);
    put(out, u.Negated ? "\\P{" : "\\p{", u.Name, "}");
  }
}

// Declared early because dumpSubs and dumpWrapped call dump, which calls them in turn.
void dump(std::string& out, const Node* n);

// Children are separated by one space, as in cat{lit{a} lit{b}}; an empty list gives just the tag
// and braces.
void dumpSubs(std::string& out, std::string_view tag, const std::vector<NodePtr>& subs) {
  out += tag;
  out.push_back('{');
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (i) out.push_back(' ');
    dump(out, subs[i].get());
  }
  out.push_back('}');
}

// The head brings its own opening brace and any fields with their trailing space; only the closing
// brace is added here.
void dumpWrapped(std::string& out, std::string_view head, const NodePtr& sub) {
  out += head;
  dump(out, sub.get());
  out.push_back('}');
}

void dump(std::string& out, const Node* n) {
  // A missing child stays visible in the dump, although the compiler emits nothing for it.
  if (!n) {
    out += "null";
    return;
  }
  switch (n->kind) {
    case NodeKind::Empty: out += "emp{}"; return;
    case NodeKind::Literal: {
      const auto& l = as<Literal>(*n);
      out += l.Fold ? "litfold{" : "lit{";
      dumpRune(out, l.Rune);
      out.push_back('}');
      return;
    }
    case NodeKind::AnyChar: out += as<AnyChar>(*n).DotAll ? "dotnl{}" : "dot{}"; return;
    case NodeKind::Shorthand: {
      const auto& s = as<Shorthand>(*n);
      put(out, s.ASCII ? "sha{" : "sh{", kShorthandNames[static_cast<int>(s.Kind)], "}");
      return;
    }
    case NodeKind::Class: {
      const auto& c = as<Class>(*n);
      out += c.Negated ? "ncc" : "cc";
      out += c.Fold ? "fold{" : "{";
      for (std::size_t i = 0; i < c.Items.size(); ++i) {
        if (i) out.push_back(' ');
        dumpItem(out, c.Items[i]);
      }
      out.push_back('}');
      return;
    }
    case NodeKind::UnicodeProperty: {
      const auto& u = as<UnicodeProperty>(*n);
      put(out, u.Negated ? "nprop{" : "prop{", u.Name, "}");
      return;
    }
    case NodeKind::Grapheme: out += "X{}"; return;
    case NodeKind::Anchor: {
      const auto& a = as<Anchor>(*n);
      // Flags go in front of the name: a multiline line start prints as mbol{}, an ASCII word
      // boundary as awb{}.
      put(out, a.Multiline ? "m" : "", a.ASCII ? "a" : "", kAnchorNames[static_cast<int>(a.Kind)],
          "{}");
      return;
    }
    case NodeKind::Backref: {
      const auto& b = as<Backref>(*n);
      // The name follows only if there is one: bref{2} or bref{2 year}.
      put(out, b.Fold ? "breffold{" : "bref{", b.Index, b.Name.empty() ? "" : " ", b.Name, "}");
      return;
    }
    case NodeKind::Concat: dumpSubs(out, "cat", as<Concat>(*n).Subs); return;
    case NodeKind::Alternate: dumpSubs(out, "alt", as<Alternate>(*n).Subs); return;
    case NodeKind::Quantifier: {
      const auto& q = as<Quantifier>(*n);
      std::string head;
      // A lazy a{2,4} prints as lrep{2,4 lit{a}}.
      put(head, q.Greedy ? "rep{" : "lrep{", q.Min, ",", q.Max, " ");
      dumpWrapped(out, head, q.Sub);
      return;
    }
    case NodeKind::Group: {
      const auto& g = as<Group>(*n);
      if (!g.Cap) return dumpWrapped(out, "grp{", g.Sub);
      std::string head;
      // A named group joins index and name with a colon, as in cap{1:year lit{a}}; an unnamed one
      // prints cap{1 lit{a}}.
      put(head, "cap{", g.Index, g.Name.empty() ? "" : ":", g.Name, " ");
      return dumpWrapped(out, head, g.Sub);
    }
    case NodeKind::Atomic: return dumpWrapped(out, "atom{", as<Atomic>(*n).Sub);
    case NodeKind::Lookaround: {
      const auto& l = as<Lookaround>(*n);
      std::string head;
      put(head, kLookNames[static_cast<int>(l.Kind)], "{");
      // Widths are printed for look-behinds only, as in lb{1,3 ...}; a look-ahead goes straight
      // from the brace to its body.
      if (l.Kind == LookaroundKind::Behind || l.Kind == LookaroundKind::NegBehind) {
        put(head, l.MinW, ",", l.MaxW, " ");
      }
      return dumpWrapped(out, head, l.Sub);
    }
    case NodeKind::Splice: return dumpWrapped(out, "splice{", as<Splice>(*n).Sub);
  }
}

// Indexed by opcode value, so a new opcode needs its name at the same position. Too many names
// fail to compile, but a missing one leaves an empty name at the end.
constexpr std::string_view kOpNames[kNumOpCodes] = {
    "CHAR",       "CLASS",      "ANY",        "ANYNL",          "GRAPHEME_X", "RGI_EMOJI",
    "SPLIT",      "JMP",        "SAVE",       "ASSERT_BOT",     "ASSERT_EOT", "ASSERT_BOL",
    "ASSERT_EOL", "ASSERT_EOT_ABS", "WORD_B", "NWORD_B",        "BACKREF",    "LOOK_START",
    "LOOK_END",   "CUT_MARK",   "CUT",        "MATCH"};

// Each operand text starts with its own space, so opcodes without operands leave no trailing blank
// on the line.
std::string instOperands(const Inst& in) {
  std::string s;
  switch (in.Op) {
    case OpCode::CHAR: s.push_back(' '), dumpRune(s, static_cast<char32_t>(in.Rune)); break;
    case OpCode::CLASS:
    // Both use the Class field, but for LOOK_START it is an index into Looks, not Classes.
    case OpCode::LOOK_START: put(s, " ", in.Class); break;
    case OpCode::SPLIT: put(s, " ", in.Out, " ", in.Out1); break;
    case OpCode::JMP: put(s, " ", in.Out); break;
    case OpCode::SAVE: put(s, " ", in.Slot); break;
    case OpCode::WORD_B:
    case OpCode::NWORD_B: put(s, in.ASCII ? " ascii" : ""); break;
    case OpCode::BACKREF: put(s, " ", in.Slot, in.Fold ? " fold" : ""); break;
    default: break;
  }
  return s;
}

// For a* the instruction lines are 0 SPLIT 1 3, 1 CHAR a, 2 JMP 0 and 3 MATCH; then come the
// classes and the look-arounds.
void dumpProgram(std::string& out, const Program& p, const std::string& indent) {
  for (std::size_t i = 0; i < p.Insts.size(); ++i) {
    put(out, indent, i, " ", opName(p.Insts[i].Op), instOperands(p.Insts[i]), "\n");
  }
  for (std::size_t i = 0; i < p.Classes.size(); ++i) {
    // The ranges are printed as stored, before negation: an ASCII \D gives class 0 negated: 30-39.
    put(out, indent, "class ", i, p.Classes[i].Negated ? " negated" : "", ":");
    for (const auto& r : p.Classes[i].Ranges) {
      put(out, " ", hex(r.Lo));
      if (r.Hi != r.Lo) put(out, "-", hex(r.Hi));
    }
    out += "\n";
  }
  for (std::size_t i = 0; i < p.Looks.size(); ++i) {
    const LookInfo& l = p.Looks[i];
    put(out, indent, "look ", i, " kind ", l.Kind, " width ", l.MinW, ",", l.MaxW, " after ",
        l.AfterPC, "\n");
    // A sub-program follows its look line, two spaces deeper. Its instruction and class numbers
    // start again at 0, since they index its own lists.
    if (i < p.SubProgs.size()) dumpProgram(out, p.SubProgs[i], indent + "  ");
  }
}

}  // namespace

std::string_view opName(OpCode op) {
  // The signed value lets the check below reject negative opcodes as well as too large ones; both
  // give BAD instead of reading outside the table.
  const auto i = static_cast<std::int32_t>(op);
  return i >= 0 && i < kNumOpCodes ? kOpNames[i] : std::string_view("BAD");
}

std::string Dump(const Node* node) {
  std::string out;
  dump(out, node);
  return out;
}

std::string Program::Dump() const {
  std::string out;
  dumpProgram(out, *this, "");
  return out;
}

}  // namespace vorn::regex
