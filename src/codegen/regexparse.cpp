// The capture names of regex literals, checked at generation time by the
// system's own regex parser, and the C array of their names.
#include "codegen/regexparse.h"

#include "codegen/naming.h"
#include "regex/regex.h"

namespace vorn::codegen {

std::expected<std::vector<std::string>, std::string> parseRegexLiteralEngine(const ast::RegexLiteral* lit) {
  std::vector<regex::Part> parts;
  parts.reserve(lit->Parts.size());
  for (const ast::RegexPart* p : lit->Parts) {
    regex::Part part;
    if (p->Expr) {
      // A splice's value exists only at run time; a compiled empty pattern
      // stands for the one atom it becomes, without captures.
      static const std::shared_ptr<const regex::Regexp> empty = [] {
        auto re = regex::Compile(*regex::Parse(""));
        return std::make_shared<const regex::Regexp>(std::move(*re));
      }();
      part.Regex = empty;
    } else {
      part.Text = p->Text;
    }
    parts.push_back(std::move(part));
  }
  auto parsed = lit->Parts.empty() ? regex::Parse(lit->Pattern) : regex::ParseSpliced(parts);
  if (!parsed) return std::unexpected(parsed.error().Error());
  return parsed->Names;
}

std::string captureNamesExpr(const std::vector<std::string>& names) {
  if (names.size() <= 1) return "NULL";
  std::string out = "((const char*[]){";
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (i > 1) out += ", ";
    out += names[i].empty() ? std::string("NULL") : cQuote(names[i]);
  }
  out += "})";
  return out;
}

}  // namespace vorn::codegen
