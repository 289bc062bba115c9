// Regex literal shapes: the group count and capture names that a literal's
// type carries, found without running anything. A literal without splices
// first passes a byte scan for constructs the language refuses, then RE2 in
// its Perl mode (which accepts a repeated group name, so that the checker
// can report it itself); what RE2 rejects (lookaround, backreferences, ...)
// is decided by the system's own parser. A spliced literal goes straight to
// the system's parser, every splice standing for a regex without captures.
// Also here: replace templates against a shape, and capture names on parse
// trees against the module's productions.
// Tested by tests/unit/typecheck2_regex_test.cpp.
#include "typecheck/regexlit.h"

#include <re2/re2.h>

#include <memory>
#include <set>
#include <vector>

#include "regex/regex.h"
#include "text/format.h"

namespace vorn::typecheck {

namespace {

constexpr std::string_view kRecursionMsg = "regex recursion/conditionals are not part of regex; use a grammar (§14)";

constexpr std::string_view kUnsupportedEmoji[] = {
    "Emoji_Modifier",
    "Emoji_Component",
    "Emoji_Presentation",
    "Emoji_Modifier_Base",
};

RegexShape failed(std::string msg) { return RegexShape{0, {}, std::move(msg)}; }

RegexShape invalid(const regex::SyntaxError& err) { return failed("invalid regex literal: " + err.Msg); }

// Every splice contributes a regex without captures, whatever its value.
std::shared_ptr<const regex::Regexp> emptySpliceRegex() {
  static const std::shared_ptr<const regex::Regexp> empty =
      std::make_shared<const regex::Regexp>(*regex::CompileString(""));
  return empty;
}

RegexShape shapeOf(const regex::Parsed& p) { return RegexShape{p.NumCap, p.Names, {}}; }

// RE2 writes a named group only as "(?P<name>"; the rewrite also turns a
// lookbehind "(?<=" into "(?P<=", which RE2 rejects like any lookaround.
std::string re2Syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 3, "(?<") == 0) {
      out += "(?P<";
      i += 2;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// RE2 is asked only about patterns up to this many bytes. Its parser keeps
// every Unicode class as a tree of ranges (about 30 KB for \pL), so 300 KB
// of "\pL" took 20 s and 3 GB; and its tree walks give up after a million
// nodes, writing a line to standard error that no option turns off. A
// longer pattern is left to the system's parser, as one RE2 refuses is.
constexpr std::size_t kMaxRe2Pattern = 4096;
// The memory RE2 may spend on the compiled program of an accepted pattern
// (it compiles in its constructor); past it RE2 refuses the pattern.
constexpr int64_t kRe2MaxMem = 4 << 20;

// Capture names in group order with "" for index 0 and unnamed groups, or
// none when RE2 rejects the pattern or is not asked. RE2's default options
// are its Perl mode with Unicode classes.
std::optional<std::vector<std::string>> re2CaptureNames(const std::string& pattern) {
  if (pattern.size() > kMaxRe2Pattern) return std::nullopt;
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_max_mem(kRe2MaxMem);
  const RE2 re(pattern, opts);
  if (!re.ok()) return std::nullopt;
  std::vector<std::string> names(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  for (const auto& [index, name] : re.CapturingGroupNames()) {
    if (index > 0 && static_cast<std::size_t>(index) < names.size()) names[index] = name;
  }
  return names;
}

std::string duplicateName(const std::vector<std::string>& names) {
  std::set<std::string_view> seen;
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    if (!seen.insert(names[i]).second) return "duplicate capture name " + text::quote(names[i]) + " in regex literal";
  }
  return {};
}

}  // namespace

// ---- the feature scan -------------------------------------------------------------

bool isUnsupportedEmojiBinaryProperty(std::string_view name) {
  for (std::string_view p : kUnsupportedEmoji) {
    if (p == name) return true;
  }
  return false;
}

std::optional<std::string_view> bracedRegexProperty(std::string_view text) {
  if (text.empty() || text[0] != '{') return std::nullopt;
  const std::size_t close = text.find('}', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(1, close - 1);
}

// One pass over the bytes; an escaped byte is never a class bracket or the
// start of "(?R", and "\p{...}" is looked at inside classes too.
std::string unsupportedRegexFeature(std::string_view pattern) {
  bool escaped = false;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (escaped) {
      escaped = false;
      if ((c == 'p' || c == 'P') && i + 1 < pattern.size() && pattern[i + 1] == '{') {
        const std::optional<std::string_view> name = bracedRegexProperty(pattern.substr(i + 1));
        if (name && isUnsupportedEmojiBinaryProperty(*name)) {
          return "regex literal uses Unicode binary property \\p{" + std::string(*name) +
                 "}, which is not in the curated v0 property set (§13.5)";
        }
      }
    } else if (c == '\\') {
      escaped = true;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
    } else if (pattern.compare(i, 3, "(?R") == 0 || pattern.compare(i, 3, "(?1") == 0 ||
               pattern.compare(i, 3, "(?(") == 0) {
      return std::string(kRecursionMsg);
    }
  }
  return {};
}

// ---- shapes -------------------------------------------------------------------------

RegexShape parseRegexLiteral(std::string_view pattern) {
  if (std::string msg = unsupportedRegexFeature(pattern); !msg.empty()) return failed(std::move(msg));
  std::optional<std::vector<std::string>> names = re2CaptureNames(re2Syntax(pattern));
  if (!names) {
    auto parsed = regex::Parse(pattern);
    return parsed ? shapeOf(*parsed) : invalid(parsed.error());
  }
  RegexShape shape{static_cast<std::int64_t>(names->size()) - 1, std::move(*names), {}};
  shape.Error = duplicateName(shape.Names);
  return shape;
}

RegexShape parseRegexLiteralShape(const ast::RegexLiteral& lit) {
  if (lit.Parts.empty()) return parseRegexLiteral(lit.Pattern);
  std::vector<regex::Part> parts(lit.Parts.size());
  for (std::size_t i = 0; i < lit.Parts.size(); ++i) {
    if (lit.Parts[i]->Expr) {
      parts[i].Regex = emptySpliceRegex();
    } else {
      parts[i].Text = lit.Parts[i]->Text;
    }
  }
  auto parsed = regex::ParseSpliced(parts);
  return parsed ? shapeOf(*parsed) : invalid(parsed.error());
}

// The first splice of a type other than Regex, Str or Unknown ends the road;
// the splices after it are not inferred.
RegexShape Checker::parseRegexLiteralExpr(TypeEnv& scope, const ast::RegexLiteral& e) {
  if (e.Parts.empty()) return parseRegexLiteral(e.Pattern);
  std::vector<regex::Part> parts(e.Parts.size());
  for (std::size_t i = 0; i < e.Parts.size(); ++i) {
    const ast::RegexPart* part = e.Parts[i];
    if (!part->Expr) {
      parts[i].Text = part->Text;
      continue;
    }
    const Type* t = inferExpr(scope, part->Expr);
    if (!is<RegexType>(t) && !t->Equal(strType())) {
      return failed("regex splice expression must have type Regex or Str, got " + messageString(t));
    }
    parts[i].Regex = emptySpliceRegex();
  }
  auto parsed = regex::ParseSpliced(parts);
  return parsed ? shapeOf(*parsed) : invalid(parsed.error());
}

// ---- where a regex is a literal -----------------------------------------------------

const ast::RegexLiteral* regexLiteralFromExpr(const ast::Node* expr) {
  while (expr) {
    if (auto* lit = ast::dynCast<ast::RegexLiteral>(expr)) return lit;
    if (auto* bin = ast::dynCast<ast::BinaryExpr>(expr)) {
      return bin->Op == "~~" ? ast::dynCast<ast::RegexLiteral>(bin->Right) : nullptr;
    }
    auto* call = ast::dynCast<ast::CallExpr>(expr);
    auto* callee = call ? ast::dynCast<ast::FieldExpr>(call->Callee) : nullptr;
    if (!callee || callee->Name != "unwrap") return nullptr;
    expr = callee->Object;
  }
  return nullptr;
}

// An invalid literal was reported where it was inferred; its shape here is
// empty, but for a duplicate name, which keeps the full shape.
std::optional<RegexShape> regexCapturesFromExpr(const ast::Node* expr) {
  const ast::RegexLiteral* lit = regexLiteralFromExpr(expr);
  if (!lit) return std::nullopt;
  RegexShape shape = parseRegexLiteralShape(*lit);
  shape.Error.clear();
  return shape;
}

// ---- replace templates and parse-tree captures --------------------------------------

// "$0".."$9" (one digit), "$<name>" and "$$"; any other "$" is literal.
void checkReplaceTemplate(std::string_view tmpl, std::span<const std::string> names, std::int64_t groups,
                          token::Position pos, Checker& c) {
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] != '$' || i + 1 == tmpl.size()) {
      ++i;
      continue;
    }
    const char next = tmpl[i + 1];
    if (next == '$') {
      i += 2;
    } else if (next >= '0' && next <= '9') {
      if (next - '0' > groups) {
        c.add(pos, "replace template references $%d but regex has only %d group(s)", next - '0', groups);
      }
      i += 2;
    } else if (next == '<') {
      const std::size_t close = tmpl.find('>', i + 2);
      if (close == std::string_view::npos) {
        c.add(pos, "replace template has unterminated $<...>");
        return;
      }
      const std::string_view name = tmpl.substr(i + 2, close - i - 2);
      bool known = false;
      for (const std::string& n : names) known = known || n == name;
      if (!known) c.add(pos, "replace template references unknown capture name %q", name);
      i = close + 1;
    } else {
      ++i;
    }
  }
}

// A parse tree does not know its grammar: any production of the module will do.
void Checker::checkBushCapture(const ast::CaptureExpr& e) {
  for (const auto& [name, g] : grammars_) {
    for (const std::string& p : g->Productions) {
      if (p == e.Name) return;
    }
  }
  add(e.Pos, "Bush has no production %s", e.Name);
}

}  // namespace vorn::typecheck
