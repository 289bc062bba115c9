// The prelude's text, output, Option/Result and regex built-ins and the
// members of `Regex`; the prelude's rows name these bodies and
// prelude.cpp installs them. Text is read by the shared UTF-8 rule (text/utf8.h); case
// mapping and White_Space come from the generated Unicode tables, never from
// the C library's locale. split, lines, join-like building and replace make
// one pass over their input, and a replace template is cut into pieces once
// per call rather than once per match.
// Tested by tests/programs/prelude/ (interactive-loop tables and checked
// programs) and tests/unit/eval_prelude_test.cpp.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "eval/builtins.h"
#include "regex/regex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::eval {

namespace {

// ---- text -------------------------------------------------------------------

// The first occurrence of needle in hay at or after pos, or npos. Short
// needles go through string_view::find (at most needle-length work per
// byte); long ones through Knuth-Morris-Pratt, so a search stays linear in
// the text whatever the separator.
class Finder {
 public:
  explicit Finder(std::string_view needle) : needle_(needle) {
    if (needle.size() <= kShort) return;
    fail_.assign(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
      while (k > 0 && needle[i] != needle[k]) k = fail_[k - 1];
      if (needle[i] == needle[k]) ++k;
      fail_[i] = k;
    }
  }
  std::size_t find(std::string_view hay, std::size_t pos) const {
    if (needle_.size() == 1) return hay.find(needle_[0], pos);  // memchr
    if (needle_.size() <= kShort) return hay.find(needle_, pos);
    for (std::size_t i = pos, k = 0; i < hay.size(); ++i) {
      while (k > 0 && hay[i] != needle_[k]) k = fail_[k - 1];
      if (hay[i] == needle_[k] && ++k == needle_.size()) return i + 1 - k;
    }
    return std::string_view::npos;
  }

 private:
  static constexpr std::size_t kShort = 16;
  std::string_view needle_;
  std::vector<std::size_t> fail_;
};

}  // namespace

Value strList(std::vector<Value> strs) {
  // Strs hold no values, so the list's depth is known without visiting them.
  auto* o = new ListObj;
  o->nest = strs.empty() ? 0 : 1;
  o->V = std::move(strs);
  return Value::object(Kind::List, o);
}

Value biSplit(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(text, wantStr, args[0]);
  BUILTIN_WANT(sep, wantStr, args[1]);
  const std::string_view s = *text;
  std::vector<Value> out;
  // Each piece costs a value and a text however short it is.
  if (!ev.chargeBytes(s.size() * (sep->empty() ? 64 : 1), nullptr)) return Value::stop();
  if (sep->empty()) {
    // Sized once: a text of millions of code points would otherwise grow
    // its list by doubling, touching about three times the memory it keeps.
    // Lead bytes count the code points of valid UTF-8 in one vectorised
    // pass; a stray continuation byte, a code point of its own, only makes
    // the list grow once more.
    std::size_t leads = 0;
    for (char ch : s) leads += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    out.reserve(leads);
    const Value* ascii = Value::asciiTexts();
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {  // most texts are mostly ASCII: no decoding
        out.push_back(ascii[c]);
        ++i;
        continue;
      }
      const text::DecodedRune d = text::decodeRune(s, i);
      out.push_back(Value::codePoint(d.valid ? s.substr(i, d.size) : std::string_view("\xEF\xBF\xBD")));
      i += d.size;
    }
    return strList(std::move(out));
  }
  const Finder finder(*sep);
  std::size_t pieces = 1;
  for (std::size_t at = 0; (at = finder.find(s, at)) != std::string_view::npos; at += sep->size()) ++pieces;
  out.reserve(pieces);
  std::size_t start = 0;
  for (std::size_t at; (at = finder.find(s, start)) != std::string_view::npos; start = at + sep->size()) {
    out.push_back(Value::str(std::string(s.substr(start, at - start))));
  }
  out.push_back(Value::str(std::string(s.substr(start))));
  return strList(std::move(out));
}

Value biLines(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  const std::string_view s = *text;
  std::vector<Value> out;
  std::size_t breaks = 1;
  for (char c : s) breaks += c == '\n' || c == '\r';
  out.reserve(breaks);  // an upper bound: \r\n is one break
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    if (s[i] != '\n' && s[i] != '\r') {
      ++i;
      continue;
    }
    out.push_back(Value::str(std::string(s.substr(start, i - start))));
    i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < s.size()) out.push_back(Value::str(std::string(s.substr(start))));
  return strList(std::move(out));
}

namespace {

// The code point that ends s (s not empty) and its length. A continuation
// byte never starts a reading position, so decoding from the last byte that
// is not one gives the forward reading; when that read does not end at the
// end, the last byte reads alone, as U+FFFD.
text::DecodedRune lastRune(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const text::DecodedRune d = text::decodeRune(s, start);
  if (d.valid && start + static_cast<std::size_t>(d.size) == s.size()) return d;
  return {text::kReplacementChar, 1, false};
}

// s without its leading and trailing White_Space code points.
std::string_view trimmed(std::string_view s) {
  while (!s.empty()) {
    const text::DecodedRune d = text::decodeRune(s, 0);
    if (!text::isWhiteSpace(d.rune)) break;
    s.remove_prefix(static_cast<std::size_t>(d.size));
  }
  while (!s.empty()) {
    const text::DecodedRune d = lastRune(s);
    if (!text::isWhiteSpace(d.rune)) break;
    s.remove_suffix(static_cast<std::size_t>(d.size));
  }
  return s;
}

}  // namespace

Value biTrim(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  const std::string_view t = trimmed(*text);
  if (t.size() == text->size()) return args[0];
  return Value::str(std::string(t));
}

namespace {

// s with every code point mapped; ASCII text maps by bytes alone.
std::string mapCase(std::string_view s, bool up) {
  std::string out;
  out.reserve(s.size());
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : s) {
      if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out.push_back(c);
    }
    return out;
  }
  for (std::size_t i = 0; i < s.size();) {
    const text::DecodedRune d = text::decodeRune(s, i);
    text::appendRune(out, up ? text::simpleUpper(d.rune) : text::simpleLower(d.rune));
    i += d.size;
  }
  return out;
}

}  // namespace

Value biUpper(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  return Value::str(mapCase(*text, true));
}

Value biLower(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  return Value::str(mapCase(*text, false));
}

namespace {

// A base-10 Int with an optional sign and nothing else.
std::optional<std::int64_t> readInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;  // accumulated negatively, so the smallest Int fits
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) return std::nullopt;
  }
  if (!negative) {
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

}  // namespace

Value biParseInt(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  if (auto v = readInt(trimmed(*text))) return Value::ok(Value::integer(*v));
  return Value::err(Value::str("invalid integer: " + *text));
}

Value biPrint(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  std::string line;
  args[0].appendString(line);
  line += '\n';
  if (auto err = ev.output().Write(line)) return ev.errAt(nullptr, "print failed: " + *err);
  return Value();
}

Value biPanic(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(msg, wantStr, args[0]);
  return ev.panicAt(nullptr, *msg);
}

// ---- Option and Result ---------------------------------------------------

Value biSome(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  return ev.checkNest(nullptr, Value::some(args[0]));
}

Value biOk(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  return ev.checkNest(nullptr, Value::ok(args[0]));
}

Value biErr(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  return ev.checkNest(nullptr, Value::err(args[0]));
}

Value biIsSome(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(o, wantOption, args[0]);
  return Value::boolean(o->isSome());
}

Value biIsNone(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(o, wantOption, args[0]);
  return Value::boolean(!o->isSome());
}

Value biIsOk(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(r, wantResult, args[0]);
  return Value::boolean(r->IsOk);
}

Value biIsErr(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(r, wantResult, args[0]);
  return Value::boolean(!r->IsOk);
}

namespace {

// The payload of a Some or Ok, or null for a None or Err; *known is false
// for any other kind.
const Value* payload(const Value& v, bool* known) {
  *known = true;
  if (v.is(Kind::Option)) return v.isSome() ? &v.as<OptionObj>().V : nullptr;
  if (v.is(Kind::Result)) return v.as<ResultObj>().IsOk ? &v.as<ResultObj>().V : nullptr;
  *known = false;
  return nullptr;
}

Value notCarrier(Evaluator& ev, std::string_view name, const Value& v) {
  return ev.errAt(nullptr, std::string(name) + " expects Option or Result, got " + v.TypeName());
}

}  // namespace

Value biUnwrap(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  bool known;
  if (const Value* p = payload(args[0], &known)) return *p;
  if (!known) return notCarrier(ev, self.Name, args[0]);
  if (args[0].is(Kind::Option)) return ev.panicAt(nullptr, "unwrap on None");
  return ev.panicAt(nullptr, "unwrap on Err(" + args[0].as<ResultObj>().V.String() + ")");
}

Value biExpect(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(msg, wantStr, args[1]);
  bool known;
  if (const Value* p = payload(args[0], &known)) return *p;
  if (!known) return notCarrier(ev, self.Name, args[0]);
  return ev.panicAt(nullptr, *msg);
}

Value biUnwrapOr(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  bool known;
  if (const Value* p = payload(args[0], &known)) return *p;
  if (!known) return notCarrier(ev, self.Name, args[0]);
  return args[1];
}

Value biUnwrapOrElse(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  bool known;
  if (const Value* p = payload(args[0], &known)) return *p;
  if (!known) return notCarrier(ev, self.Name, args[0]);
  if (args[0].is(Kind::Option)) return ev.callFunction(args[1], Args(), nullptr);
  return ev.callFunction(args[1], Args(&args[0].as<ResultObj>().V, 1), nullptr);
}

Value biAndThen(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  bool known;
  if (const Value* p = payload(args[0], &known)) return ev.callFunction(args[1], Args(p, 1), nullptr);
  if (!known) return notCarrier(ev, self.Name, args[0]);
  return args[0];
}

Value biOr(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(a, wantOption, args[0]);
  BUILTIN_WANT(b, wantOption, args[1]);
  return a->isSome() ? *a : *b;
}

Value biOkOr(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(o, wantOption, args[0]);
  if (o->isSome()) return Value::ok(o->as<OptionObj>().V);
  return ev.checkNest(nullptr, Value::err(args[1]));
}

Value biMapErr(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(r, wantResult, args[0]);
  if (r->IsOk) return args[0];
  Value v = ev.callFunction(args[1], Args(&r->V, 1), nullptr);
  if (v.stopped()) return v;
  return ev.checkNest(nullptr, Value::err(std::move(v)));
}

Value biOrElse(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(r, wantResult, args[0]);
  if (r->IsOk) return args[0];
  return ev.callFunction(args[1], Args(&r->V, 1), nullptr);
}

Value biOkOption(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(r, wantResult, args[0]);
  return r->IsOk ? Value::some(r->V) : Value::none();
}

Value biErrOption(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(r, wantResult, args[0]);
  return r->IsOk ? Value::none() : Value::some(r->V);
}

namespace {

// ---- regexes -----------------------------------------------------------------

std::string_view spanText(std::string_view subject, const regex::Span& sp) {
  if (sp.start < 0) return {};
  return subject.substr(static_cast<std::size_t>(sp.start), static_cast<std::size_t>(sp.end - sp.start));
}

}  // namespace

Value biMatch(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(text, wantStr, args[0]);
  BUILTIN_WANT(re, wantRegex, args[1]);
  return makeMatch(*text, *re->Re);
}

namespace {

// A replacement template cut into pieces once: literal text, and group
// references to be filled from each match. Group indices are checked
// against each match, since a reference past the groups writes nothing.
class Template {
 public:
  Template(std::string_view tmpl, const regex::Regexp& re) {
    std::vector<std::pair<std::string_view, std::int64_t>> names;  // later groups win
    const std::vector<std::string>& groupNames = *re.Prog().Names;
    for (std::size_t i = 0; i < groupNames.size(); ++i) {
      if (!groupNames[i].empty()) names.emplace_back(groupNames[i], static_cast<std::int64_t>(i));
    }
    auto lookup = [&](std::string_view name) -> std::int64_t {
      std::int64_t found = kNothing;
      for (const auto& [n, i] : names) {
        if (n == name) found = i;
      }
      return found;
    };
    const std::size_t lastClose = tmpl.rfind('>');
    std::string lit;
    for (std::size_t i = 0; i < tmpl.size();) {
      const text::DecodedRune d = text::decodeRune(tmpl, i);
      if (d.rune != '$' || i + 1 >= tmpl.size()) {
        text::appendRune(lit, d.rune);
        i += d.size;
        continue;
      }
      const char next = tmpl[i + 1];
      if (next == '$') {
        lit += '$';
        i += 2;
      } else if (next >= '0' && next <= '9') {
        flush(lit);
        pieces_.push_back({{}, next - '0'});
        i += 2;
      } else if (next == '<' && lastClose != std::string_view::npos && lastClose > i + 1) {
        // A '>' follows: everything up to it is consumed, so the searches
        // together read the template once.
        const std::size_t close = tmpl.find('>', i + 2);
        flush(lit);
        pieces_.push_back({{}, lookup(tmpl.substr(i + 2, close - i - 2))});
        i = close + 1;
      } else {
        lit += '$';
        ++i;
      }
    }
    flush(lit);
  }

  // The length of expand's text for m.
  std::size_t size(std::string_view subject, const regex::Match& m) const {
    std::size_t n = 0;
    for (const Piece& p : pieces_) {
      if (p.group < 0) {
        n += p.text.size();
      } else if (static_cast<std::size_t>(p.group) < m.Spans.size()) {
        n += spanText(subject, m.Spans[static_cast<std::size_t>(p.group)]).size();
      }
    }
    return n;
  }

  void expand(std::string& out, std::string_view subject, const regex::Match& m) const {
    for (const Piece& p : pieces_) {
      if (p.group < 0) {
        out += p.text;
      } else if (static_cast<std::size_t>(p.group) < m.Spans.size()) {
        out += spanText(subject, m.Spans[static_cast<std::size_t>(p.group)]);
      }
    }
  }

 private:
  static constexpr std::int64_t kLiteral = -1;
  static constexpr std::int64_t kNothing = -2;  // a name the regex lacks
  struct Piece {
    std::string text;
    std::int64_t group = kLiteral;
  };
  void flush(std::string& lit) {
    if (!lit.empty()) pieces_.push_back({std::move(lit), kLiteral});
    lit.clear();
  }
  std::vector<Piece> pieces_;
};

// The text between the stream's matches, in order, with fill(out, match)
// in each match's place; false when fill failed. Each match is dropped once
// filled in, so a subject with millions of matches holds one at a time.
// Nothing when there was no match (out untouched), for the subject itself.
enum class Replaced { None, Done, Failed };
template <class Fill>
Replaced replaceAll(std::string& out, std::string_view subject, regex::MatchStream& stream, Fill fill) {
  std::size_t from = 0;
  bool any = false;
  while (const std::optional<regex::Match> m = stream.Next()) {
    if (!any) {
      out.reserve(subject.size());
      any = true;
    }
    out.append(subject.substr(from, static_cast<std::size_t>(m->Spans[0].start) - from));
    if (!fill(out, *m)) return Replaced::Failed;
    from = static_cast<std::size_t>(m->Spans[0].end);
  }
  if (!any) return Replaced::None;
  out.append(subject.substr(from));
  return Replaced::Done;
}

}  // namespace

Value biReplace(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(3);
  BUILTIN_WANT(text, wantStr, args[0]);
  BUILTIN_WANT(re, wantRegex, args[1]);
  BUILTIN_WANT(tmpl, wantStr, args[2]);
  regex::MatchStream stream(*re->Re, *text);
  const Template t(*tmpl, *re->Re);
  std::string out;
  // A budgeted run pays for each expansion before it is made: matches
  // times template can far outgrow the subject.
  const Replaced r = replaceAll(out, *text, stream, [&](std::string& o, const regex::Match& m) {
    if (!ev.chargeBytes(t.size(*text, m), nullptr)) return false;
    t.expand(o, *text, m);
    return true;
  });
  if (r == Replaced::None) return args[0];
  if (r == Replaced::Failed || !ev.chargeBytes(text->size(), nullptr)) return Value::stop();
  return Value::str(std::move(out));
}

Value biReplaceWith(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(3);
  BUILTIN_WANT(text, wantStr, args[0]);
  BUILTIN_WANT(re, wantRegex, args[1]);
  regex::MatchStream stream(*re->Re, *text);
  std::string out;
  const Replaced done = replaceAll(out, *text, stream, [&](std::string& o, const regex::Match& m) {
    const Value arg = matchValFrom(*text, *re->Re, m);
    const Value r = ev.callFunction(args[2], Args(&arg, 1), nullptr);
    if (r.stopped()) return false;
    if (!r.is(Kind::Str)) {
      ev.errAt(nullptr, "replace_with callback must return Str, got " + r.TypeName());
      return false;
    }
    if (!ev.chargeBytes(r.strRef().size(), nullptr)) return false;
    o += r.strRef();
    return true;
  });
  if (done == Replaced::None) return args[0];
  if (done == Replaced::Failed) return Value::stop();
  return Value::str(std::move(out));
}

Value Evaluator::biRegexCompile(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(pattern, wantStr, args[0]);
  auto re = regex::CompileString(*pattern);
  if (!re) return Value::err(Value::str(re.error().Error()));
  return Value::ok(regexValue(*pattern, std::move(*re)));
}

Value Evaluator::biRegexEscape(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  return Value::str(regex::Escape(*text));
}

Value Evaluator::biRegexLiteral(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(text, wantStr, args[0]);
  std::string escaped = regex::Escape(*text);
  auto re = regex::CompileString(escaped);
  if (!re) return ev.errAt(nullptr, "Regex.literal internal error: " + re.error().Error());
  return regexValue(std::move(escaped), std::move(*re));
}

}  // namespace vorn::eval
