// The enums of the lowered program in C (lir_print_enums.h).
#include "codegen/lir_print_enums.h"

#include <algorithm>

#include "codegen/naming.h"

namespace vorn::codegen {

namespace {

using lower::TyKind;

std::string_view slotCType(const lower::Ty* t, const std::unordered_map<const lower::Ty*, std::string>& names) {
  switch (t->kind) {
    case TyKind::Float: return "double";
    case TyKind::Str: return "const char*";
    case TyKind::Enum: return names.at(t);
    default: return "int64_t";
  }
}

std::string field(int part, std::size_t index) {
  std::string f = "p";
  f += std::to_string(part);
  f += "_";
  f += std::to_string(index);
  return f;
}

}  // namespace

std::string EnumRows::payload(std::string_view a, int part, int index) {
  std::string out(a);
  out += ".";
  out += field(part, static_cast<std::size_t>(index));
  return out;
}

EnumRows::EnumRows(const lower::Program& p) {
  std::unordered_map<const lower::Ty*, std::string> names;
  std::unordered_map<const lower::Ty*, bool> counts;  // holds a Str at any depth
  for (std::size_t n = 0; n < p.enums.size(); ++n) {
    const auto& [ty, layout] = p.enums[n];
    auto* decl = ast::dynCast<ast::EnumDecl>(ty->decl);
    std::string name = "vle";
    name += std::to_string(n);
    name += "_";
    name += ty->name;
    names[ty] = name;
    bool counted = false;
    for (const lower::Layout::Part& part : layout->parts)
      for (const lower::LayoutSlot& s : part.slots)
        counted = counted || s.ty->kind == TyKind::Str || (s.ty->kind == TyKind::Enum && counts.at(s.ty));
    counts[ty] = counted;

    defs_ += "typedef struct {\n\tint64_t tag;\n";
    for (std::size_t k = 0; k < layout->parts.size(); ++k)
      for (std::size_t j = 0; j < layout->parts[k].slots.size(); ++j)
        defs_.append("\t").append(slotCType(layout->parts[k].slots[j].ty, names)).append(" ")
            .append(field(static_cast<int>(k), j)).append(";\n");
    defs_ += "} " + name + ";\n\n";

    // retain and release: each Str payload of the variant, and each enum
    // payload that holds one.
    if (counted) {
      for (std::string_view fn : {"retain", "release"}) {
        defs_ += "static void " + name + "_" + std::string(fn) + "(" + name + " v) {\n\tswitch (v.tag) {\n";
        for (std::size_t k = 0; k < layout->parts.size(); ++k) {
          std::string body;
          for (std::size_t j = 0; j < layout->parts[k].slots.size(); ++j) {
            const lower::Ty* s = layout->parts[k].slots[j].ty;
            const std::string f = "v." + field(static_cast<int>(k), j);
            if (s->kind == TyKind::Str) body += "\t\tvorn_" + std::string(fn) + "(" + f + ");\n";
            if (s->kind == TyKind::Enum && counts.at(s)) body += "\t\t" + names.at(s) + "_" + std::string(fn) + "(" + f + ");\n";
          }
          if (!body.empty()) defs_ += "\tcase " + std::to_string(k) + ":\n" + body + "\t\tbreak;\n";
        }
        defs_ += "\t}\n}\n\n";
      }
    }

    // The text: the variant's name, and its payloads by name in byte order.
    defs_ += "static void " + name + "_show_into(vorn_text_t *t, " + name + " v) {\n\tswitch (v.tag) {\n";
    for (std::size_t k = 0; k < layout->parts.size(); ++k) {
      const lower::Layout::Part& part = layout->parts[k];
      const ast::VariantDecl* var = decl && k < decl->Variants.size() ? decl->Variants[k] : nullptr;
      defs_ += "\tcase " + std::to_string(k) + ":\n";
      if (part.slots.empty() || !var) {
        defs_ += "\t\tvorn_text_adds(t, " + cQuote(part.name) + ");\n\t\tbreak;\n";
        continue;
      }
      std::vector<std::pair<std::string, std::size_t>> order;
      for (std::size_t j = 0; j < var->Params.size() && j < part.slots.size(); ++j)
        order.emplace_back(var->Params[j]->Name, j);
      std::sort(order.begin(), order.end());
      std::string open = part.name + "(";
      for (const auto& [pname, j] : order) {
        defs_ += "\t\tvorn_text_adds(t, " + cQuote(open + pname + ": ") + ");\n";
        open = ", ";
        const lower::Ty* s = part.slots[j].ty;
        const std::string f = "v." + field(static_cast<int>(k), j);
        switch (s->kind) {
          case TyKind::Enum: defs_ += "\t\t" + names.at(s) + "_show_into(t, " + f + ");\n"; break;
          case TyKind::Str: defs_ += "\t\tvorn_show_into(t, \"S\", &" + f + ");\n"; break;
          case TyKind::Float: defs_ += "\t\tvorn_show_into(t, \"F\", &" + f + ");\n"; break;
          case TyKind::Bool: defs_ += "\t\tvorn_show_into(t, \"B\", &" + f + ");\n"; break;
          default: defs_ += "\t\tvorn_show_into(t, \"I\", &" + f + ");\n"; break;
        }
      }
      defs_ += "\t\tvorn_text_adds(t, \")\");\n\t\tbreak;\n";
    }
    defs_ += "\t}\n}\n\n";
    defs_ += "static const char *" + name + "_show(" + name + " v) {\n\tvorn_text_t t = vorn_text_new();\n\t" + name +
             "_show_into(&t, v);\n\treturn vorn_text_done(&t);\n}\n\n";

    auto e = std::make_unique<Entry>();
    e->cType = name;
    e->zero = "{0}";
    if (counted) {
      e->retain = name + "_retain({a});";
      e->release = name + "_release({a});";
    }
    e->show = name + "_show({a})";
    e->row = TyRow{e->cType, e->zero, e->retain, e->release, e->show, true, "0LL"};
    entries_.emplace(ty, std::move(e));
  }
}

const TyRow* EnumRows::row(const lower::Ty* t) const {
  auto it = entries_.find(t);
  return it == entries_.end() ? nullptr : &it->second->row;
}

std::string EnumRows::constant(const lower::Ty* t, std::int64_t part) const {
  return "((" + entries_.at(t)->cType + "){" + std::to_string(part) + "LL})";
}

std::string EnumRows::variant(const lower::Ty* t, int part, const std::vector<std::string>& args) const {
  std::string out = "(" + entries_.at(t)->cType + "){.tag = " + std::to_string(part) + "LL";
  for (std::size_t j = 0; j < args.size(); ++j) out += ", ." + field(part, j) + " = " + args[j];
  return out + "}";
}

}  // namespace vorn::codegen
