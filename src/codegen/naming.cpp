// Naming of emitted C identifiers and module-qualified keys (see naming.h).
// Escaping reads the name as UTF-8 with the shared decoding rule, so an
// invalid byte and U+FFFD escape alike and the output stays valid C.
#include "codegen/naming.h"

#include <algorithm>
#include <cstdio>

#include "text/unicode.h"
#include "text/utf8.h"

namespace vorn::codegen {

namespace {

void appendEscaped(std::string& out, std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    text::DecodedRune d = text::decodeRune(name, i);
    if (d.valid && (d.rune == '_' || text::isLetter(d.rune) || text::isDecimalDigit(d.rune))) {
      out.append(name.substr(i, d.size));
    } else {
      char buf[16];
      out.append(buf, std::snprintf(buf, sizeof buf, "u%x", static_cast<unsigned>(d.rune)));
    }
    i += d.size;
  }
}

}  // namespace

std::string cIdent(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  appendEscaped(out, name);
  if (out.empty()) out = "anon";
  return out;
}

std::string mangle(std::string_view name) {
  char letter = 'n';
  if (!name.empty()) {
    switch (name[0]) {
      case '$': letter = 'd'; break;
      case '%': letter = 'p'; break;
      case '@': letter = 'a'; break;
      default: break;
    }
    if (letter != 'n') name.remove_prefix(1);
  }
  std::string out = "vv_";
  out += letter;
  out += '_';
  appendEscaped(out, name);
  return out;
}

std::string cModuleIdent(std::string_view moduleKey) {
  if (moduleKey.empty()) return "anon";
  std::string out;
  out.reserve(moduleKey.size() + 4);
  for (;;) {
    std::size_t cut = moduleKey.find("::");
    std::string seg = cIdent(moduleKey.substr(0, cut));
    out += std::to_string(seg.size());
    out += seg;
    if (cut == std::string_view::npos) break;
    moduleKey.remove_prefix(cut + 2);
  }
  return out;
}

std::string moduleKeyOf(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& seg : path) {
    if (!out.empty()) out += "::";
    out += seg;
  }
  return out;
}

std::size_t keyModuleEnd(std::string_view key) {
  std::size_t dot = key.find('.');
  if (dot == 0 || dot == std::string_view::npos) return std::string_view::npos;
  text::DecodedRune first = text::decodeRune(key, 0);
  bool upper = first.rune < 0x80 ? (first.rune >= 'A' && first.rune <= 'Z') : text::isUpper(first.rune);
  return upper ? std::string_view::npos : dot;
}

std::string keyModule(std::string_view key) {
  std::size_t end = keyModuleEnd(key);
  return end == std::string_view::npos ? std::string() : std::string(key.substr(0, end));
}

std::string shownKey(std::string_view key) {
  std::size_t end = keyModuleEnd(key);
  if (end == std::string_view::npos) return std::string(key);
  std::string out(key.substr(0, end));
  out += "::";
  out += key.substr(end + 1);
  return out;
}

std::string subCName(std::string_view alias, std::string_view classKey, std::string_view enumKey,
                     std::string_view name) {
  std::string out = "vf_";
  auto part = [&](const std::string& p) {
    if (out.size() > 3) out += '_';
    out += p;
  };
  if (!alias.empty() && classKey.empty() && enumKey.empty()) part(cModuleIdent(alias));
  if (!classKey.empty()) part(cKeyIdent(classKey));
  if (!enumKey.empty()) part(cKeyIdent(enumKey));
  part(cIdent(name));
  return out;
}

bool builtinTypeName(std::string_view name) {
  static constexpr std::string_view kNames[] = {"Int",  "Str",    "Bool",   "Float", "Unit",  "Never",
                                                "List", "Map",    "Option", "Result", "Regex", "Match",
                                                "Bush", "Func",   "Range",  "Grammar", "Chan"};
  return std::ranges::find(kNames, name) != std::end(kNames);
}

std::string qualCName(std::string_view alias, std::string_view name) {
  return "vf_" + cModuleIdent(alias) + "_" + cIdent(name);
}

std::string cKeyIdent(std::string_view key) {
  std::string out;
  if (std::size_t end = keyModuleEnd(key); end != std::string_view::npos) {
    out = cModuleIdent(key.substr(0, end));
    out += '_';
    key.remove_prefix(end + 1);
  }
  std::string dotted(key);
  for (char& c : dotted)
    if (c == '.') c = '_';
  out += cIdent(dotted);
  return out;
}

std::string cTypeName(std::string_view key) { return "vt_" + cKeyIdent(key); }

std::string bareFieldName(std::string_view field) {
  if (field.size() >= 3 && (field[1] == '.' || field[1] == '!')) return std::string(field.substr(2));
  return std::string(field);
}

std::string cFieldName(std::string_view field) {
  std::string out = "vm_";
  appendEscaped(out, bareFieldName(field));
  return out;
}

void appendCQuote(std::string& out, std::string_view bytes) {
  out += '"';
  for (unsigned char c : bytes) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // A compiler with trigraphs on would read "??/" as a backslash.
      case '?': out += "\\?"; break;
      default:
        if (c < 0x20 || c > 0x7E) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string cQuote(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  appendCQuote(out, bytes);
  return out;
}

std::string pos(const ast::Node* node) {
  if (!node || node->Pos.Line == 0) return "unknown position";
  return node->Pos.String();
}

std::string qualifyModuleName(std::string_view alias, std::string_view name) {
  if (!alias.empty() && name.find('.') == std::string_view::npos)
    return std::string(alias) + "." + std::string(name);
  return std::string(name);
}

std::pair<std::string, std::string> splitQualifiedKey(std::string_view key) {
  std::size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return {"", std::string(key)};
  return {std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

}  // namespace vorn::codegen
