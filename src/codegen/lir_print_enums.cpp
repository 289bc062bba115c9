// The enums of the lowered program in C (lir_print_enums.h).
#include "codegen/lir_print_enums.h"

#include <algorithm>

#include "codegen/lir_print.h"
#include "codegen/naming.h"

namespace vorn::codegen {

namespace {

using lower::TyKind;

// The returned view points into the static text or into a string held by `names`, so the map entry
// must outlive it. A kind without its own case is held as `int64_t`. `at` throws for an enum that
// has no name yet.
std::string_view slotCType(const lower::Ty* t, const std::unordered_map<const lower::Ty*, std::string>& names) {
  switch (t->kind) {
    case TyKind::Float: return "double";
    case TyKind::Str: return "const char*";
    case TyKind::Enum: return names.at(t);
    case TyKind::List: return "vorn_slice_t";
    default: return "int64_t";
  }
}

// Struct members, helper bodies, variant literals and payload reads all build the member name
// here, so they agree: part 1, index 0 gives `p1_0`.
std::string field(int part, std::size_t index) {
  std::string f = "p";
  f += std::to_string(part);
  f += "_";
  f += std::to_string(index);
  return f;
}

}  // namespace

// One pass over `p.enums` writes the C and fills the tables. An enum held by another must come
// earlier in that list: `names`, `counts` and `deep_` are read with `at`, which throws otherwise,
// and C needs the complete struct before it can be a by-value member.
EnumRows::EnumRows(const lower::Program& p) {
  std::unordered_map<const lower::Ty*, std::string> names;
  std::unordered_map<const lower::Ty*, bool> counts;  // holds a Str outside a box, at any depth
  for (std::size_t n = 0; n < p.enums.size(); ++n) {
    const auto& [ty, layout] = p.enums[n];
    auto* decl = ast::dynCast<ast::EnumDecl>(ty->decl);
    // The position in the list keeps two enums apart even when `cIdent` gives both the same text.
    std::string name = "vle";
    name += std::to_string(n);
    name += "_";
    name += cIdent(ty->name);
    names[ty] = name;
    bool counted = false, deep = false, boxes = false;
    for (const lower::Layout::Part& part : layout->parts)
      for (const lower::LayoutSlot& s : part.slots) {
        // The enum's own payload must be skipped before the lookups below, since its `counts` and
        // `deep_` entries are not set yet. It does not make the enum counted, because retain and
        // release do not follow boxes.
        if (s.ty == ty) {
          deep = boxes = true;
          continue;
        }
        counted = counted || s.ty->kind == TyKind::Str || s.ty->kind == TyKind::List ||
                  (s.ty->kind == TyKind::Enum && counts.at(s.ty));
        // Depth spreads to holders: if A holds itself and B holds A, both get `_nest` and
        // `_checked`, but only A gets `_box`.
        deep = deep || (s.ty->kind == TyKind::Enum && deep_.at(s.ty));
      }
    counts[ty] = counted;
    deep_[ty] = deep;
    // A C struct cannot contain itself by value, so the enum's own payload becomes a pointer to
    // its box.
    auto slotC = [&](const lower::Ty* s) {
      return s == ty ? name + " *" : std::string(slotCType(s, names)) + " ";
    };

    defs_ += "typedef struct " + name + " " + name + ";\nstruct " + name + " {\n\tint64_t tag;\n";
    for (std::size_t k = 0; k < layout->parts.size(); ++k)
      for (std::size_t j = 0; j < layout->parts[k].slots.size(); ++j)
        defs_.append("\t").append(slotC(layout->parts[k].slots[j].ty)).append(field(static_cast<int>(k), j))
            .append(";\n");
    defs_ += "};\n\n";

    // retain and release: each Str payload of the variant, and each enum
    // payload that holds one. A box holds its value's references for as
    // long as it lives, which is as long as the program.
    if (counted) {
      for (std::string_view fn : {"retain", "release"}) {
        defs_ += "static void " + name + "_" + std::string(fn) + "(" + name + " v) {\n\tswitch (v.tag) {\n";
        for (std::size_t k = 0; k < layout->parts.size(); ++k) {
          std::string body;
          for (std::size_t j = 0; j < layout->parts[k].slots.size(); ++j) {
            const lower::Ty* s = layout->parts[k].slots[j].ty;
            const std::string f = "v." + field(static_cast<int>(k), j);
            if (s->kind == TyKind::Str) body += "\t\tvorn_" + std::string(fn) + "(" + f + ");\n";
            if (s->kind == TyKind::List) body += "\t\tvorn_" + std::string(fn) + "(" + f + ".data);\n";
            // The test against `ty` matters: the member is then a pointer, while the helper takes
            // the struct by value.
            if (s != ty && s->kind == TyKind::Enum && counts.at(s))
              body += "\t\t" + names.at(s) + "_" + std::string(fn) + "(" + f + ");\n";
          }
          // A variant with nothing to count gets no case, so the switch passes over its tag.
          if (!body.empty()) defs_ += "\tcase " + std::to_string(k) + ":\n" + body + "\t\tbreak;\n";
        }
        defs_ += "\t}\n}\n\n";
      }
    }

    // How deeply the value nests, as the interpreter counts: a variant
    // without payloads 0, else one more than its deepest payload; a box
    // records the depth of the value it holds right past it.
    if (deep) {
      defs_ += "static int64_t " + name + "_nest(const " + name + " *v) {\n\tint64_t n = 0;\n\tswitch (v->tag) {\n";
      for (std::size_t k = 0; k < layout->parts.size(); ++k) {
        const lower::Layout::Part& part = layout->parts[k];
        if (part.slots.empty()) continue;
        // Having any payload already makes the depth 1, even if all of them are scalars.
        defs_ += "\tcase " + std::to_string(k) + ":\n\t\tn = 1;\n";
        for (std::size_t j = 0; j < part.slots.size(); ++j) {
          const lower::Ty* s = part.slots[j].ty;
          const std::string f = "v->" + field(static_cast<int>(k), j);
          // A list with elements nests one level past its scalars.
          if (s->kind == TyKind::List) defs_ += "\t\tif (" + f + ".len > 0) n = vorn_nest_of(n, 2);\n";
          // `f + 1` steps over one whole struct to the depth stored behind it, so the chain of
          // boxes is not walked. A variant without payloads is boxed with depth 0, its holder has
          // depth 1, and a holder of that one has depth 2.
          if (s == ty) defs_ += "\t\tn = vorn_nest_of(n, *(const int64_t *)(" + f + " + 1) + 1);\n";
          else if (s->kind == TyKind::Enum && deep_.at(s))
            defs_ += "\t\tn = vorn_nest_of(n, " + names.at(s) + "_nest(&" + f + ") + 1);\n";
        }
        defs_ += "\t\tbreak;\n";
      }
      defs_ += "\t}\n\treturn n;\n}\n\n";
      // A payload that nests as deeply as values may is refused where it
      // is put into a new value.
      defs_ += "static " + name + " " + name + "_checked(" + name + " v) {\n\tif (" + name +
               "_nest(&v) >= VORN_MAX_NEST) vorn_nest_exceeded();\n\treturn v;\n}\n\n";
    }
    // The allocation has room for the struct and one `int64_t`. The value is copied in first
    // because `_nest` reads it through the box; its result is then stored past the struct and
    // compared with the limit.
    if (boxes)
      defs_ += "static " + name + " *" + name + "_box(" + name + " v) {\n\t" + name + " *b = (" + name +
               " *)vorn_box_alloc(sizeof(" + name + ") + sizeof(int64_t));\n\t*b = v;\n\t*(int64_t *)(b + 1) = " +
               name + "_nest(b);\n\tif (*(int64_t *)(b + 1) >= VORN_MAX_NEST) vorn_nest_exceeded();\n\treturn b;\n}\n\n";

    // The text: the variant's name, and its payloads by name in byte order.
    defs_ += "static void " + name + "_show_into(vorn_text_t *t, " + name + " v) {\n\tswitch (v.tag) {\n";
    for (std::size_t k = 0; k < layout->parts.size(); ++k) {
      const lower::Layout::Part& part = layout->parts[k];
      const ast::VariantDecl* var = decl && k < decl->Variants.size() ? decl->Variants[k] : nullptr;
      defs_ += "\tcase " + std::to_string(k) + ":\n";
      // Without a declaration for the variant there are no payload names to print, so only the
      // variant's name is written.
      if (part.slots.empty() || !var) {
        defs_ += "\t\tvorn_text_adds(t, " + cQuote(part.name) + ");\n\t\tbreak;\n";
        continue;
      }
      std::vector<std::pair<std::string, std::size_t>> order;
      // Each name keeps its slot index, so sorting changes the print order but not the member
      // read: with `$w` in slot 0 and `$h` in slot 1, `$h` is printed first, from slot 1.
      for (std::size_t j = 0; j < var->Params.size() && j < part.slots.size(); ++j)
        order.emplace_back(var->Params[j]->Name, j);
      std::sort(order.begin(), order.end());
      // `open` carries the text before the next name: `Rect(` for the first payload, a comma and
      // space for later ones.
      std::string open = part.name + "(";
      for (const auto& [pname, j] : order) {
        defs_ += "\t\tvorn_text_adds(t, " + cQuote(open + pname + ": ") + ");\n";
        open = ", ";
        const lower::Ty* s = part.slots[j].ty;
        const std::string f = "v." + field(static_cast<int>(k), j);
        // A boxed payload is shown through its box.
        if (s->kind == TyKind::Enum)
          defs_ += "\t\t" + names.at(s) + "_show_into(t, " + (s == ty ? "(*" + f + ")" : f) + ");\n";
        else
          defs_ += "\t\tvorn_show_into(t, \"" + shapeOf(s) + "\", &" + f + ");\n";
      }
      defs_ += "\t\tvorn_text_adds(t, \")\");\n\t\tbreak;\n";
    }
    defs_ += "\t}\n}\n\n";
    defs_ += "static const char *" + name + "_show(" + name + " v) {\n\tvorn_text_t t = vorn_text_new();\n\t" + name +
             "_show_into(&t, v);\n\treturn vorn_text_done(&t);\n}\n\n";

    // The row's views point into the strings of the same entry, so the entry lives on the heap and
    // never moves. The strings must be final before the row is built.
    auto e = std::make_unique<Entry>();
    e->cType = name;
    if (counted) {
      e->retain = name + "_retain({a});";
      e->release = name + "_release({a});";
    }
    e->show = name + "_show({a})";
    e->row = TyRow{e->cType, "{0}", e->retain, e->release, e->show, true, "0LL"};
    // Borrowed, not owned: the layout must stay alive while `variant` and `payload` are used.
    e->layout = layout;
    entries_.emplace(ty, std::move(e));
  }
}

const TyRow* EnumRows::row(const lower::Ty* t) const {
  auto it = entries_.find(t);
  return it == entries_.end() ? nullptr : &it->second->row;
}

// Only the first member, `tag`, is given; C sets the others to zero. Part 2 of `vle0_Color` gives
// `((vle0_Color){2LL})`.
std::string EnumRows::constant(const lower::Ty* t, std::int64_t part) const {
  return "((" + entries_.at(t)->cType + "){" + std::to_string(part) + "LL})";
}

// A type that is not deep, or not an enum of the program, gets its text back unchanged.
std::string EnumRows::checked(const lower::Ty* t, std::string_view a) const {
  auto it = deep_.find(t);
  if (it == deep_.end() || !it->second) return std::string(a);
  return entries_.at(t)->cType + "_checked(" + std::string(a) + ")";
}

// `args` follow slot order and may not outnumber the slots. An argument of the enum's own type is
// passed as a plain value and boxed here, where `_box` checks its depth; other deep enums go
// through `_checked`. Members of other variants are left zero.
std::string EnumRows::variant(const lower::Ty* t, int part, const std::vector<std::string>& args) const {
  const Entry& e = *entries_.at(t);
  std::string out = "(" + e.cType + "){.tag = " + std::to_string(part) + "LL";
  const std::vector<lower::LayoutSlot>& slots = e.layout->parts[static_cast<std::size_t>(part)].slots;
  for (std::size_t j = 0; j < args.size(); ++j) {
    out += ", ." + field(part, j) + " = ";
    const lower::Ty* s = slots[j].ty;
    if (s == t) out += e.cType + "_box(" + args[j] + ")";
    else if (s->kind == TyKind::Enum && deep_.at(s)) out += entries_.at(s)->cType + "_checked(" + args[j] + ")";
    else out += args[j];
  }
  return out + "}";
}

// `a` must be C text that a member access can follow directly. The parentheses around a boxed read
// let the caller append another member: `(*v.p1_0)`. No owner is added here.
std::string EnumRows::payload(const lower::Ty* t, std::string_view a, int part, int index) const {
  std::string out(a);
  out += ".";
  out += field(part, static_cast<std::size_t>(index));
  const Entry& e = *entries_.at(t);
  if (e.layout->parts[static_cast<std::size_t>(part)].slots[static_cast<std::size_t>(index)].ty == t)
    return "(*" + out + ")";
  return out;
}

}  // namespace vorn::codegen
