// Class values of the lowered program in C (lir_print_classes.h). A class
// is named by `cTypeName` of its key (the class's name, behind its module's
// key in a module), and its members by `cFieldName`. Its text is the
// interpreter's form of an instance: the class's name, then every field,
// public and private alike, in byte order of the names, each as print
// writes it.
// Tested by tests/unit/lower_classes_test.cpp.
#include "codegen/lir_print_classes.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "codegen/lir_print.h"
#include "codegen/naming.h"

namespace vorn::codegen {

namespace {

using lower::TyKind;

// A row's texts, kept where the row's views point.
struct ClassRow {
  explicit ClassRow(const std::string& ctype)
      : cType(ctype),
        retain("vk_retain_" + ctype + "({a});"),
        release("vk_release_" + ctype + "({a});"),
        show("vk_show_" + ctype + "({a})"),
        row{cType, "{0}", retain, release, show, true, ""} {}
  std::string cType, retain, release, show;
  TyRow row;
};

// Field `field` of the class `t` of the program.
const lower::LayoutSlot& fieldSlot(const lower::Program& p, const lower::Ty* t, int field) {
  const auto it = std::ranges::find(p.classes, t, [](const auto& c) { return c.first; });
  return it->second->parts[0].slots[static_cast<std::size_t>(field)];
}

}  // namespace

// Rows depend on the struct's name alone, so one per name serves every
// build of the process.
const TyRow* classRow(const lower::Ty* t) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<ClassRow>, std::less<>> rows;
  std::string ctype = cTypeName(lower::NominalKey(t));
  std::lock_guard<std::mutex> hold(lock);
  auto it = rows.find(ctype);
  if (it == rows.end()) it = rows.emplace(ctype, std::make_unique<ClassRow>(ctype)).first;
  return &it->second->row;
}

std::string classMember(const lower::Program& p, const lower::Ty* t, int field) {
  return cFieldName(fieldSlot(p, t, field).name);
}

bool classFieldCounted(const lower::Program& p, const lower::Ty* t, int field) {
  const TyKind k = fieldSlot(p, t, field).ty->kind;
  return k == TyKind::Str || k == TyKind::List;
}

std::string classDefinitions(const lower::Program& p) {
  std::string out;
  for (const auto& [t, layout] : p.classes) {
    const std::string ctype = cTypeName(lower::NominalKey(t));
    const std::vector<lower::LayoutSlot>& slots = layout->parts[0].slots;
    out += "typedef struct {\n";
    for (const lower::LayoutSlot& s : slots)
      out.append("\t").append(tyRowOf(s.ty->kind)->cType).append(" ").append(cFieldName(s.name)).append(";\n");
    out += "} " + ctype + ";\n\n";
    for (std::string_view which : {"retain", "release"}) {
      out.append("static inline void vk_").append(which).append("_").append(ctype).append("(").append(ctype);
      out += " v) {\n";
      for (const lower::LayoutSlot& s : slots) {
        const TyRow* r = tyRowOf(s.ty->kind);
        const std::string_view form = which == "retain" ? r->retain : r->release;
        std::string member = "v.";
        member += cFieldName(s.name);
        if (!form.empty()) out.append("\t").append(fillForm(form, member)).append("\n");
      }
      out += "\t(void)v;\n}\n\n";
    }
    std::vector<const lower::LayoutSlot*> sorted;
    for (const lower::LayoutSlot& s : slots) sorted.push_back(&s);
    std::ranges::sort(sorted, {}, &lower::LayoutSlot::name);
    out += "static inline const char* vk_show_" + ctype + "(" + ctype + " v) {\n";
    out += "\tvorn_text_t t = vorn_text_new();\n";
    std::string open = t->name + "(";
    for (const lower::LayoutSlot* s : sorted) {
      out += "\tvorn_text_adds(&t, " + cQuote(open + s->name + ": ") + ");\n";
      out += "\tvorn_show_into(&t, \"";
      out += shapeOf(s->ty);
      out += "\", &v." + cFieldName(s->name) + ");\n";
      open = ", ";
    }
    out += "\tvorn_text_adds(&t, \")\");\n";
    out += "\treturn vorn_text_done(&t);\n}\n\n";
  }
  return out;
}

}  // namespace vorn::codegen
