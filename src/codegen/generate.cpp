// The older lowering's build: generate() builds the program-wide tables,
// compiles every body into its own buffer and only then writes the file
// section by section, because bodies intern the literals that are declared
// ahead of them. A refusal anywhere below is a thrown `Refused`, which
// GenerateCMulti (build.cpp) catches.
#include <algorithm>
#include <set>

#include "codegen/c_texts.h"
#include "codegen/cgen.h"
#include "codegen/lambda.h"
#include "codegen/lir_print.h"
#include "lower/lower.h"
#include "codegen/codegen.h"
#include "codegen/generate.h"
#include "codegen/generics.h"
#include "codegen/grammar.h"
#include "lower/accept.h"
#include "regex/c_texts.h"
#include "typecheck/info.h"
#include "typecheck/types.h"

namespace vorn::codegen {


namespace {

// The root's `main`, which the acceptance pass found.
const ast::SubDecl* findMain(const ast::Program* p) {
  for (const ast::Node* d : p->Decls)
    if (auto* s = ast::dynCast<ast::SubDecl>(d); s && s->Name == "main") return s;
  refuse(Rule::internal, "vorn: no main() function defined");
}

// ---- program-wide tables ----------------------------------------------------

struct Unit {
  std::string alias;
  ast::Program* prog;
};

struct Program {
  std::vector<Unit> units;
  Table<const typecheck::TypeInfo*> infos;
  ImportKeys imports;
  std::unordered_map<const ast::Node*, std::string> declUnits;
  TypeKeys typeKeys;
  Table<ast::SubDecl*> subs;
  Table<ast::ClassDecl*> classes;
  std::vector<std::pair<std::string, ast::ClassDecl*>> classList;
  Table<ast::EnumDecl*> enums;
  std::vector<std::pair<std::string, ast::EnumDecl*>> enumList;  // in declaration order
  std::vector<std::pair<std::string, ast::EnumDecl*>> enumSpecs;  // of generic enums, by key
  VariantTemplates variantTemplates;
  Table<variantInfo> variants;
  std::unordered_map<const ast::Node*, std::string> lambdaNames;
  Table<std::vector<std::string>> lambdaFreeVars;
  Table<std::vector<captureInfo>> lambdaCaptures;
  std::unordered_map<const ast::Node*, std::set<std::string, std::less<>>> cellNames;
  std::set<std::string, std::less<>> grammars;
  std::vector<cgGrammar> grammarList;  // the root's first, then each module's
  std::unordered_map<const ast::Node*, genericSubSpec*> genericCalls;
  Table<genericSubSpec*> genericSpecs;
  std::vector<SpecPtr> specList;  // by key
  strIntern strs;
  // Lifted lambdas in the order they are numbered, with the subs they are
  // compiled as.
  struct Lifted {
    std::string name;
    std::string alias;
    ast::SubDecl* sub;
  };
  std::vector<Lifted> lifted;
  std::unordered_map<const ast::SubDecl*, std::string> liftedSubs;
  Table<funcValueSig> liftedSigs;
  liftedUses uses;
  std::set<std::string, std::less<>> liftedCompiled;
  Table<carrierInfo> carriersMade;

  // A sub and its parameters, whose annotations name types as its module
  // sees them. The first unit noted for a shared declaration stays.
  void noteUnit(const ast::SubDecl* s, const std::string& unit) {
    declUnits.try_emplace(s, unit);
    for (const ast::Param* p : s->Params) declUnits.try_emplace(p, unit);
  }

  cgShared shared() {
    cgShared s;
    s.classes = &classes;
    s.enums = &enums;
    s.variants = &variants;
    s.variantTemplates = &variantTemplates;
    s.lambdaNames = &lambdaNames;
    s.lambdaFreeVars = &lambdaFreeVars;
    s.lambdaCaptures = &lambdaCaptures;
    s.cellNames = &cellNames;
    s.grammars = &grammars;
    s.infos = &infos;
    s.imports = &imports;
    s.declUnits = &declUnits;
    s.genericCalls = &genericCalls;
    s.genericSpecs = &genericSpecs;
    s.strs = &strs;
    s.liftedSubs = &liftedSubs;
    s.liftedSigs = &liftedSigs;
    s.uses = &uses;
    s.carriersMade = &carriersMade;
    return s;
  }
};

// Enters the declarations of every unit; refuses those whose lowering (enum
// layout) is not built, before any body is compiled.
void collectDecls(Program& pg) {
  static const typecheck::TypeInfo none;
  for (const Unit& u : pg.units) {
    const typecheck::TypeInfo* info = pg.infos.at(u.alias);
    if (!info) info = &none;
    // Classes first: a specialisation's payloads are checked against every
    // class of the unit, wherever it is declared.
    for (ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) {
        pg.subs[qualifyModuleName(u.alias, s->Name)] = s;
        pg.noteUnit(s, u.alias);
      } else if (auto* c = ast::dynCast<ast::ClassDecl>(d)) {
        std::string key = qualifyModuleName(u.alias, c->Name);
        pg.classList.emplace_back(key, c);
        pg.classes[key] = c;
        pg.declUnits[c] = u.alias;
        if (const typecheck::Type* t = info->DeclType(c)) pg.typeKeys[t] = key;
        for (ast::SubDecl* m : c->Subs) {
          pg.subs[key + "." + m->Name] = m;
          pg.noteUnit(m, u.alias);
        }
      }
    }
    for (ast::Node* d : u.prog->Decls) {
      if (auto* e = ast::dynCast<ast::EnumDecl>(d)) {
        std::string key = qualifyModuleName(u.alias, e->Name);
        pg.declUnits[e] = u.alias;
        for (ast::SubDecl* m : e->Subs) pg.noteUnit(m, u.alias);
        if (const typecheck::Type* t = info->DeclType(e)) pg.typeKeys[t] = key;
        // A generic enum is a template: only its specialisations are laid
        // out (collectEnumSpecs).
        if (!e->TypeParams.empty()) {
          pg.enums[key] = e;
          // Its generic methods are found by key when a clone's are called.
          for (ast::SubDecl* m : e->Subs) pg.subs[key + "." + m->Name] = m;
          continue;
        }
        registerEnumVariants(e, key, u.alias, pg.classes, pg.enums, pg.variants);
        pg.enumList.emplace_back(key, e);
        for (ast::SubDecl* m : e->Subs) pg.subs[key + "." + m->Name] = m;
      }
    }
  }
}

// The interpreter's closures share the bindings they capture: a `mut`
// binding rebound after a closure took it, by the enclosing function or by
// the closure, is seen by both, and so is a binding the closure's own block
// makes later, shadowing the one it took. A capture of a name the function
// binds with `mut`, or binds more than once, is marked boxed, and the
// enclosing function keeps the name in a counted cell the environments share.
// A function here is a sub or method body, or a lifted lambda's; the lambdas
// lifted in it are those not inside another lambda (an inlined lambda's body
// lifts none). An enclosing lambda is decided before the lambdas in it, so a
// boxed capture passes its cell on to an inner lambda capturing the name.
void boxMutableCaptures(Program& pg) {
  auto decide = [&](const ast::SubDecl* s, const std::vector<captureInfo>* ownCaps) {
    const ast::Node* owner = s->Body ? static_cast<const ast::Node*>(s->Body) : s->ExprBody;
    std::set<std::string, std::less<>> muts;
    // Names bound before the body runs: a binding of one of them in the
    // body is a second binding.
    std::set<std::string, std::less<>> bound;
    for (const ast::Param* p : s->Params) bound.insert(p->Name);
    if (ownCaps)
      for (const captureInfo& c : *ownCaps) {
        bound.insert(c.name);
        if (c.boxed) muts.insert(c.name);
      }
    std::vector<const ast::LambdaExpr*> inner;
    auto visit = [&](const ast::Node* n) {
      if (auto* l = ast::dynCast<ast::LambdaExpr>(n)) {
        inner.push_back(l);
        return false;
      }
      if (auto* f = ast::dynCast<ast::ForStmt>(n)) bound.insert(f->Vars.begin(), f->Vars.end());
      if (auto* b = ast::dynCast<ast::BindingStmt>(n); b && (b->Mut || !bound.insert(b->Name).second))
        muts.insert(b->Name);
      return true;
    };
    walkTreeIf(s->Body, visit);
    walkTreeIf(s->ExprBody, visit);
    std::set<std::string, std::less<>> boxed;
    for (const ast::LambdaExpr* l : inner) {
      auto named = pg.lambdaNames.find(l);
      if (named == pg.lambdaNames.end()) continue;
      auto caps = pg.lambdaCaptures.find(named->second);
      if (caps == pg.lambdaCaptures.end()) continue;
      for (captureInfo& c : caps->second)
        if (muts.contains(c.name)) {
          c.boxed = true;
          boxed.insert(c.name);
        }
    }
    if (!boxed.empty()) pg.cellNames[owner] = std::move(boxed);
  };
  auto subs = [&](const ast::SubDecl* s) { decide(s, nullptr); };
  for (const Unit& u : pg.units)
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) subs(s);
      if (auto* c = ast::dynCast<ast::ClassDecl>(d))
        for (const ast::SubDecl* m : c->Subs) subs(m);
      if (auto* e = ast::dynCast<ast::EnumDecl>(d))
        for (const ast::SubDecl* m : e->Subs) subs(m);
    }
  for (const Program::Lifted& l : pg.lifted) {
    auto caps = pg.lambdaCaptures.find(l.name);
    decide(l.sub, caps == pg.lambdaCaptures.end() ? nullptr : &caps->second);
  }
}

// Enters every grammar, the root's first, with its key.
void collectGrammars(Program& pg) {
  for (const Unit& u : pg.units) {
    auto gs = compileGrammars(u.prog, u.alias);
    for (cgGrammar& g : gs) {
      pg.grammars.insert(g.key);
      pg.grammarList.push_back(std::move(g));
    }
  }
}

// Names every lambda to lift, one counter over all units (the root first),
// records what each captures, and makes the sub each is compiled as.
void liftLambdas(Program& pg) {
  int k = 0;
  for (const Unit& u : pg.units) {
    const typecheck::TypeInfo* info = pg.infos.at(u.alias);
    for (const ast::LambdaExpr* l : collectLambdas(u.prog)) {
      std::string name = u.alias.empty() ? "lambda_" + std::to_string(k) : u.alias + "_lambda_" + std::to_string(k);
      ++k;
      pg.lambdaNames[l] = name;
      std::vector<std::string> free = freeVars(l);
      if (!free.empty()) {
        pg.lambdaCaptures[name] = captureInfos(l, free, info);
        pg.lambdaFreeVars[name] = std::move(free);
      }
      ast::SubDecl* s = liftedSub(l, name, info);
      pg.liftedSubs[s] = name;
      pg.noteUnit(s, u.alias);
      pg.liftedSigs[name] = liftedSig(s);
      pg.lifted.push_back({name, u.alias, s});
    }
  }
  boxMutableCaptures(pg);
  // A lambda that yields a lambda: its calls give closures of the inner one.
  for (const Program::Lifted& l : pg.lifted)
    if (const ast::LambdaExpr* inner = returnedLambda(l.sub))
      if (auto it = pg.lambdaNames.find(inner); it != pg.lambdaNames.end()) pg.liftedSigs[l.name].retLambda = it->second;
}

void envStructs(const Program& pg, std::string& out) {
  static const std::vector<captureInfo> none;
  for (const Program::Lifted& l : pg.lifted) {
    auto it = pg.lambdaCaptures.find(l.name);
    out += envStruct(l.name, it == pg.lambdaCaptures.end() ? none : it->second);
  }
}

// The units and tables the specialisation passes read.
std::vector<SpecUnit> specUnits(const Program& pg) {
  std::vector<SpecUnit> units;
  for (const Unit& u : pg.units) units.push_back({u.alias, u.prog});
  return units;
}

SpecTables specTables(Program& pg) {
  SpecTables tabs;
  tabs.subs = &pg.subs;
  tabs.classes = &pg.classes;
  tabs.enums = &pg.enums;
  tabs.infos = &pg.infos;
  tabs.variantTemplates = &pg.variantTemplates;
  tabs.imports = &pg.imports;
  return tabs;
}

// A bare variant name denotes what the interpreter's scopes bind to it: the
// variant of the enum declared last in the unit. Where that is a generic
// enum's, a plain enum's variant of the same name declared before it is no
// longer found by the name.
void resolveVariantScopes(Program& pg) {
  pg.variantTemplates = genericEnumVariantTemplates(specUnits(pg));
  for (const auto& [at, t] : pg.variantTemplates) pg.variants.erase(at);
}

// The specialisations of generic enums that variant constructions name,
// laid out as plain enums in key order, after the declared ones.
void collectEnumSpecs(Program& pg) {
  Table<ast::EnumDecl*> specs = collectGenericEnumSpecs(specUnits(pg), specTables(pg));
  flattenDeclaredInstantiations(specUnits(pg), specTables(pg), specs);
  for (const auto& [key, e] : specs) {
    std::string alias = keyModule(key);
    registerEnumVariants(e, key, alias, pg.classes, pg.enums, pg.variants);
    pg.enumList.emplace_back(key, e);
    pg.enumSpecs.emplace_back(key, e);
    pg.declUnits[e] = alias;
    for (ast::SubDecl* m : e->Subs) {
      pg.subs[key + "." + m->Name] = m;
      pg.noteUnit(m, alias);
    }
  }
}

// The class, sub and method specialisations the program's calls need,
// found before any body is compiled.
void collectSpecs(Program& pg) {
  std::vector<SpecUnit> units = specUnits(pg);
  SpecTables tabs = specTables(pg);
  collectGenericClassSpecs(units, tabs);
  auto specs = collectGenericSubSpecs(units, tabs);
  pg.specList = std::move(specs.list);
  pg.genericCalls = std::move(specs.calls);
  for (const SpecPtr& s : pg.specList) {
    pg.genericSpecs[s->key] = s.get();
    pg.noteUnit(s->sub, s->moduleAlias);
  }
  for (const auto& [key, c] : pg.classes) {
    std::string unit = keyModule(genericOwnerTemplateKey(key));
    pg.declUnits.try_emplace(c, unit);
    for (const ast::SubDecl* m : c->Subs) pg.noteUnit(m, unit);
  }
}

// ---- assembly sections ------------------------------------------------------

// Class specialisations made from generic classes, in key order.
std::vector<std::pair<std::string, ast::ClassDecl*>> classClones(const Program& pg) {
  std::set<std::string, std::less<>> declared;
  for (const auto& [key, c] : pg.classList) declared.insert(key);
  std::vector<std::pair<std::string, ast::ClassDecl*>> out;
  for (const auto& [key, c] : pg.classes)
    if (!declared.contains(key) && c->TypeParams.empty()) out.emplace_back(key, c);
  return out;
}

void classStructs(const Program& pg, std::string& out) {
  auto all = pg.classList;
  for (auto& clone : classClones(pg)) all.push_back(clone);
  for (const auto& [key, c] : all) {
    if (!c->TypeParams.empty()) continue;
    out += "typedef struct {\n";
    for (const ast::Field* f : c->Fields) {
      NativeField k = classFieldNativeType(f->TypeAnn);
      if (!k.found)
        refuse(f, Rule::classField,
               "codegen supports class field " + f->Name + " as Int, Bool, Str, Float, or List[scalar] only");
      out += '\t';
      out += scalarCType(k.kind);
      out += ' ';
      out += cFieldName(f->Name);
      out += ";\n";
    }
    out += "} ";
    out += cTypeName(key);
    out += ";\n\n";
  }
}

// Every enum struct is named ahead, so a boxed payload can point to its own
// enum; the bodies follow in declaration order, each after the enums it
// holds by value.
void enumStructs(const Program& pg, std::string& out) {
  for (const auto& [key, e] : pg.enumList) {
    std::string n = cTypeName(key);
    out += "typedef struct " + n + " " + n + ";\n";
  }
  if (!pg.enumList.empty()) out += "\n";
  for (const auto& [key, e] : pg.enumList) {
    auto slots = layoutOf(e, key, pg.variants);
    out += enumStructText(key, slots);
  }
  // The nesting functions of the deep enums and of every enum they hold by
  // value, each after those it calls.
  std::set<std::string> nested;
  for (auto it = pg.enumList.rbegin(); it != pg.enumList.rend(); ++it) {
    const auto& [key, e] = *it;
    if (!e->TypeParams.empty() || (!nested.contains(key) && !deepEnum(key, pg.enums, pg.variants))) continue;
    nested.insert(key);
    for (const ast::VariantDecl* v : e->Variants)
      if (auto vi = pg.variants.find(key + "." + v->Name); vi != pg.variants.end())
        for (const enumPayload& p : vi->second.payloads)
          if (p.ct == kEnum) nested.insert(p.enumName);
  }
  for (const auto& [key, e] : pg.enumList)
    if (e->TypeParams.empty() && nested.contains(key)) out += enumNestText(key, e, pg.variants);
}

void addCarrier(Table<carrierInfo>& table, const ast::TypeExpr* t, const declNames& names) {
  if (auto c = carrierFromType(t, &names); c && *c) table[(*c)->cName] = **c;
}

// Option/Result structs named by signatures: declared returns, parameter
// annotations and returns the checker inferred.
void carrierStructs(const Program& pg, std::string& out) {
  Table<carrierInfo> table;
  std::vector<const ast::SubDecl*> subs;
  // The module a sub's payload names are looked up from: the module part of
  // its key.
  std::vector<std::string> aliases;
  for (const auto& [key, s] : pg.subs) {
    subs.push_back(s);
    aliases.push_back(keyModule(key));
  }
  for (const SpecPtr& spec : pg.specList) {
    subs.push_back(spec->sub);
    aliases.push_back(spec->moduleAlias);
  }
  for (std::size_t i = 0; i < subs.size(); ++i) {
    const ast::SubDecl* s = subs[i];
    if (!s->TypeParams.empty()) continue;
    declNames names{&pg.classes, &pg.enums, aliases[i]};
    auto c = carrierFromType(s->RetType, &names);
    if (!c) refuse(Rule::carrierPayload, pos(s) + ": sub " + s->Name + ": " + c.error());
    if (*c) table[(*c)->cName] = **c;
    for (const ast::Param* p : s->Params) addCarrier(table, p->TypeAnn, names);
  }
  for (const Unit& u : pg.units) {
    declNames names{&pg.classes, &pg.enums, u.alias};
    collectCarriersFromAST(u.prog, table, pg.infos.at(u.alias), &names);
  }
  for (const Unit& u : pg.units) {
    const typecheck::TypeInfo* info = pg.infos.at(u.alias);
    declNames names{&pg.classes, &pg.enums, u.alias};
    auto inferred = [&](const ast::SubDecl* s) {
      if (s->RetType || !info) return;
      if (const typecheck::Func* sig = info->SubSig(s))
        if (auto c = typeToCarrierInfo(sig->Ret, &names)) table[c->cName] = *c;
    };
    for (const ast::Node* d : u.prog->Decls) {
      if (auto* s = ast::dynCast<ast::SubDecl>(d)) inferred(s);
      if (auto* c = ast::dynCast<ast::ClassDecl>(d))
        for (const ast::SubDecl* m : c->Subs) inferred(m);
      if (auto* e = ast::dynCast<ast::EnumDecl>(d))
        for (const ast::SubDecl* m : e->Subs) inferred(m);
    }
  }
  for (const auto& [cname, c] : pg.carriersMade) table.try_emplace(cname, c);
  for (const auto& [cname, c] : table) {
    if (c.kind == "Option") {
      out += "typedef struct {\n\tint64_t tag;\n\t" + carrierSlotCType(c.ok, c.okKey) + " val;\n} " + cname + ";\n\n";
    } else {
      out += "typedef struct {\n\tint64_t tag;\n\t" + carrierSlotCType(c.ok, c.okKey) + " ok;\n\t" +
             carrierSlotCType(c.err, c.errKey) + " err;\n} " + cname + ";\n\n";
    }
  }
}

// One function to compile: the sub with the context of its C name.
struct Job {
  ast::SubDecl* sub;
  std::string alias, classKey, enumKey;
  const genericSubSpec* spec = nullptr;
  const typecheck::Bindings* bindings = nullptr;  // of a generic class's clone
};

// Only the sub that its key names is compiled: of two subs with one name
// the later one, as in the table of subs, so no C function is defined twice.
std::vector<Job> unitJobs(const Program& pg) {
  std::vector<Job> jobs;
  auto current = [&](const std::string& key, const ast::SubDecl* s) {
    auto it = pg.subs.find(key);
    return it != pg.subs.end() && it->second == s;
  };
  for (std::size_t i = 0; i < pg.units.size(); ++i) {
    const Unit& u = pg.units[i];
    for (ast::Node* d : u.prog->Decls) {
      auto* s = ast::dynCast<ast::SubDecl>(d);
      if (!s || !s->TypeParams.empty() || openFuncSub(s) || (i == 0 && s->Name == "main")) continue;
      if (current(qualifyModuleName(u.alias, s->Name), s)) jobs.push_back({s, u.alias, "", "", nullptr});
    }
    for (ast::Node* d : u.prog->Decls) {
      auto* c = ast::dynCast<ast::ClassDecl>(d);
      if (!c || !c->TypeParams.empty()) continue;
      std::string key = qualifyModuleName(u.alias, c->Name);
      for (ast::SubDecl* m : c->Subs)
        if (m->TypeParams.empty() && current(key + "." + m->Name, m)) jobs.push_back({m, u.alias, key, "", nullptr});
    }
    for (ast::Node* d : u.prog->Decls) {
      auto* e = ast::dynCast<ast::EnumDecl>(d);
      if (!e || !e->TypeParams.empty()) continue;
      std::string key = qualifyModuleName(u.alias, e->Name);
      for (ast::SubDecl* m : e->Subs)
        if (m->TypeParams.empty() && current(key + "." + m->Name, m)) jobs.push_back({m, u.alias, "", key, nullptr});
    }
  }
  for (const auto& [key, e] : pg.enumSpecs)
    for (ast::SubDecl* m : e->Subs)
      if (m->TypeParams.empty() && current(key + "." + m->Name, m))
        jobs.push_back({m, keyModule(key), "", key, nullptr});
  return jobs;
}

// Escaping keeps "_", so distinct keys can meet in one C name (the root's
// a_b and module a's b); that is refused here rather than left to cc. Two
// fields of a class that would be one C member were decided by the
// acceptance pass and are refused with the class.
void checkCNames(const Program& pg, const std::vector<Job>& jobs, const ast::SubDecl* mainDecl,
                 const std::unordered_map<const ast::Node*, Refused>& decided) {
  Table<std::string> funcs;
  auto claim = [&](const ast::SubDecl* s, const std::string& cname, const std::string& key) {
    auto [it, fresh] = funcs.emplace(cname, key);
    if (!fresh)
      refuse(s, Rule::nameClash,
             "codegen cannot name sub " + key + ": its C name " + cname + " is also that of " + it->second);
  };
  for (const Job& j : jobs) {
    std::string owner = j.classKey.empty() ? j.enumKey : j.classKey;
    std::string key = owner.empty() ? qualifyModuleName(j.alias, j.sub->Name) : owner + "." + j.sub->Name;
    claim(j.sub, subCName(j.alias, j.classKey, j.enumKey, j.sub->Name), key);
  }
  for (const Program::Lifted& l : pg.lifted)
    claim(l.sub, subCName(l.alias, "", "", l.name), qualifyModuleName(l.alias, l.name));
  claim(mainDecl, "vf_main", "main");
  Table<std::string> types;
  auto claimType = [&](const ast::Node* n, std::string_view what, const std::string& key) {
    std::string cname = cTypeName(key);
    auto [it, fresh] = types.emplace(cname, key);
    if (!fresh)
      refuse(n, Rule::nameClash,
             "codegen cannot name " + std::string(what) + " " + key + ": its C name " + cname + " is also that of " +
                 it->second);
  };
  for (const auto& [key, c] : pg.classList) {
    claimType(c, "class", key);
    refuseDecided(&decided, c);
  }
  for (const auto& [key, c] : classClones(pg))
    claimType(c, "class", key);
  for (const auto& [key, e] : pg.enumList)
    claimType(e, "enum", key);
}

// The file in its fixed section order, once every body is compiled.
std::string assemble(const Program& pg, const std::vector<Job>& jobs,
                     const std::string& lambdas, const std::string& units,
                     const std::string& mainBody, long long frameBytes) {
  // jobs: units, methods of class specialisations, sub specialisations;
  // `units` holds their bodies in that order.
  std::string out = runtimeOpening(units.size() + mainBody.size() + 4096);
  out += pg.strs.decls();
  classStructs(pg, out);
  enumStructs(pg, out);
  carrierStructs(pg, out);
  // After the class structs: an environment may hold a class value.
  envStructs(pg, out);
  for (const cgGrammar& g : pg.grammarList) {
    std::string text = emitGrammarC(g);
    out += text;
    out += "\n";
  }
  // Every lifted lambda compiled has a prototype: one nested in another is
  // numbered after it, and the outer body names it before its definition.
  for (const Program::Lifted& l : pg.lifted) {
    if (!pg.liftedCompiled.contains(l.name)) continue;
    std::string sig = subSignature(l.sub, l.alias, "", "", pg.enums, pg.classes, pg.infos.at(l.alias), true);
    out += sig;
    out += ";\n";
  }
  for (const Job& j : jobs) {
    std::string sig = subSignature(j.sub, j.alias, j.classKey, j.enumKey, pg.enums, pg.classes, pg.infos.at(j.alias));
    out += sig;
    out += ";\n";
  }
  out += "\n";
  out += lambdas;
  out += units;
  out += mainBody;
  out += cMain(frameBytes);
  return out;
}

}  // namespace

std::string generate(ast::Program* root, const typecheck::TypeInfo* rootInfo, const std::vector<Module>& modules) {
  checkConcurrency(root, modules);
  // What the acceptance pass decided is refused where the build met it
  // before: the program-wide refusals before any table is built, those of
  // local names once the C names of subs and types are claimed, those in
  // bodies where the lowering reaches them. The lowering below decides
  // none of these itself.
  lower::Verdict verdict = lower::Accept(root, rootInfo, modules);
  if (verdict.first) throw std::move(*verdict.first);
  const ast::SubDecl* mainDecl = findMain(root);
  Program pg;
  pg.units.push_back({"", root});
  pg.infos[""] = rootInfo;
  for (const Module& m : modules) {
    pg.units.push_back({m.Alias, m.Prog});
    pg.infos[m.Alias] = m.Info;
  }
  // An import is named by its last segment where it is written; of two
  // imports with one last segment the later wins, as in the interpreter.
  for (const Unit& u : pg.units) {
    Table<std::string>& names = pg.imports[u.alias];
    for (const ast::ImportDecl* imp : u.prog->Imports)
      if (!imp->Path.empty()) names.insert_or_assign(imp->Path.back(), moduleKeyOf(imp->Path));
  }
  collectDecls(pg);
  TypeKeysScope typeKeys(&pg.typeKeys);
  resolveVariantScopes(pg);
  collectGrammars(pg);
  collectEnumSpecs(pg);
  liftLambdas(pg);
  collectSpecs(pg);
  std::vector<Job> jobs = unitJobs(pg);
  checkCNames(pg, jobs, mainDecl, verdict.atNode);
  if (verdict.localNames) throw std::move(*verdict.localNames);
  // Every body before any section: bodies intern the literals declared
  // ahead of them.
  cgShared shared = pg.shared();
  long long frameBytes = 0;
  shared.frameBytes = &frameBytes;
  shared.mainDecl = mainDecl;
  shared.decided = &verdict.atNode;
  std::string units;
  units.reserve(1 << 16);
  auto compile = [&](const Job& j) {
    cgShared sh = shared;
    if (j.spec) {
      sh.specCalls = &j.spec->calls;
      sh.funcParams = &j.spec->funcParams;
      sh.specBindings = &j.spec->bindings;
      sh.specOrigin = j.spec->origin;
    }
    if (j.bindings) sh.specBindings = j.bindings;
    std::string f = compileSub(j.sub, j.alias, j.classKey, j.enumKey, pg.subs, sh);
    units += f;
    units += "\n\n";
  };
  for (const Job& j : jobs)
    compile(j);
  // Methods of class specialisations; compiling one may meet a construction
  // that makes another specialisation, so until none is new.
  // A specialisation may first be made by a generic sub's copy, by main or
  // by a lambda, so this runs again after each of them.
  std::set<std::string, std::less<>> done;
  std::vector<std::unique_ptr<typecheck::Bindings>> cloneBindings;
  auto cloneMethods = [&] {
    for (bool more = true; more;) {
      more = false;
      for (const auto& [key, c] : classClones(pg)) {
        if (!done.insert(key).second) continue;
        more = true;
        cloneBindings.push_back(std::make_unique<typecheck::Bindings>(
            ownerSpecBindings(genericOwnerTemplateKey(key), key, specTables(pg))));
        for (ast::SubDecl* m : c->Subs) {
          if (!m->TypeParams.empty()) continue;
          Job j{m, keyModule(key), key, "", nullptr, cloneBindings.back().get()};
          compile(j);
          jobs.push_back(j);
        }
      }
    }
  };
  cloneMethods();
  for (const SpecPtr& s : pg.specList) {
    Job j{s->sub, s->moduleAlias, s->className, s->enumName, s.get()};
    compile(j);
    jobs.push_back(j);
  }
  cloneMethods();
  std::string mainBody = compileSub(mainDecl, "", "", "", pg.subs, shared);
  cloneMethods();
  // Again with the specialisations that bodies made, and their methods.
  checkCNames(pg, jobs, mainDecl, verdict.atNode);
  // Lifted lambdas last: a closure that cannot be built is refused where it
  // is made, before the lambda's own body is looked at. Only the lambdas
  // closures were made of are compiled, with the copies they asked for; a
  // lambda's body may ask for more.
  std::string lambdas;
  for (bool more = true; more;) {
    more = false;
    for (const auto& [name, v] : pg.uses.variants) {
      if (pg.liftedSigs.contains(name)) continue;
      auto base = std::ranges::find(pg.lifted, v.base, &Program::Lifted::name);
      auto* copy = ast::make<ast::SubDecl>(*base->sub);
      copy->Name = name;
      pg.liftedSigs[name] = pg.liftedSigs.at(v.base);
      if (v.sig) {
        // Its parameters and result as the closure's function takes them.
        copy->Params.clear();
        for (std::size_t i = 0; i < base->sub->Params.size() && i < v.sig->params.size(); ++i) {
          auto* p = ast::make<ast::Param>(*base->sub->Params[i]);
          p->TypeAnn = bareTypeExpr(std::string(codegen::name(v.sig->params[i])));
          copy->Params.push_back(p);
        }
        copy->RetType = bareTypeExpr(std::string(codegen::name(v.sig->ret)));
        pg.liftedSigs[name] = *v.sig;
      }
      pg.lambdaCaptures[name] = v.caps;
      pg.liftedSubs[copy] = name;
      pg.lifted.push_back({name, v.alias, copy});
    }
    for (std::size_t i = 0; i < pg.lifted.size(); ++i) {
      const Program::Lifted l = pg.lifted[i];
      if (!pg.uses.used.contains(l.name) || !pg.liftedCompiled.insert(l.name).second) continue;
      more = true;
      std::string f = compileSub(l.sub, l.alias, "", "", pg.subs, shared);
      lambdas += f;
      lambdas += "\n\n";
    }
    std::size_t before = jobs.size();
    cloneMethods();
    more = more || jobs.size() != before;
  }
  return assemble(pg, jobs, lambdas, units, mainBody, frameBytes);
}

}  // namespace vorn::codegen
