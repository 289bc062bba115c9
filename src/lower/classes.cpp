// The lowering of classes: class values (a C struct held by value, one
// member per field), their construction with named fields, field reads
// (`$p.x`, and `$!x` inside a method), method calls through the checker's
// record, and classes as parameters, results and bindings. The methods and
// associated functions of every class are lowered as functions, called or
// not, as the compile order compiles them, so what is refused in their
// bodies is met here too.
//
// Taken: classes that are not generic (the checker records no type
// arguments of a class, so one Ty per instantiation cannot be made), with
// fields of Int, Float, Bool and Str, and methods whose further parameters
// are Int or Float (calls of other methods are refused: methodParam).
// Declined, as the acceptance pass refuses them: a construction with
// positional arguments (runtimeFault), a call of an associated function
// (methodCall), == on class values (equality), a field of any other type
// (classField).
// Tested by tests/unit/lower_classes_test.cpp and the native programs.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "codegen/gentags.h"
#include "codegen/naming.h"
#include "lower/accept.h"
#include "lower/lowerer.h"

namespace vorn::lower {

namespace {

// A method takes its receiver as its first parameter, named `$self`.
bool isMethod(const ast::SubDecl* s) { return !s->Params.empty() && s->Params[0]->Name == "$self"; }

// A field annotation that names a specialisation of a generic class: a
// type parameter or a type without arguments, or a list of a type
// parameter or of Int, Float, Bool or Str.
bool genericFieldAnnotation(const ast::TypeExpr* ann, const std::vector<std::string>& params) {
  if (!ann) return false;
  if (ann->Params.empty()) return true;
  if (ann->Name != "List" || ann->Params.size() != 1 || !ann->Params[0]->Params.empty()) return false;
  const std::string& elem = ann->Params[0]->Name;
  return std::ranges::find(params, elem) != params.end() || elem == "Int" || elem == "Float" || elem == "Bool" ||
         elem == "Str";
}

}  // namespace

// A class the lowering can lay out: every field a sigil name, marked
// public or private. Its names are written in C by `cTypeName`,
// `cFieldName` and `subCName`; where two meet, the back end refuses
// (fields: the acceptance pass; types and subs: `enumCNames` declines).
bool Lowerer::checkClass(const ast::ClassDecl* c, const Unit& u) {
  // A generic class's specialisations are named "C__Int": a declared name
  // of that form may be one.
  if (c->Name.find("__") != std::string::npos) return decline(c, "the class name " + c->Name), false;
  if (!c->TypeParams.empty()) generics_ = true;
  if (c->Fields.empty()) return decline(c, "class " + c->Name + " without fields"), false;
  for (const ast::Field* f : c->Fields) {
    const bool sigil = f->Name[0] == '$' || f->Name[0] == '@' || f->Name[0] == '%';
    const bool marked = f->Name.size() >= 3 && sigil && (f->Name[1] == '.' || f->Name[1] == '!');
    if (!marked) return decline(f, "the field " + f->Name), false;
  }
  for (const ast::SubDecl* s : c->Subs) {
    classOfSub_[s] = c;
    unitOf_[s] = &u;
    if (!c->TypeParams.empty() || !s->TypeParams.empty()) genericOwner_[s] = c;
  }
  return true;
}

// Every class is laid out, used or not, as the struct of each is written
// to the file; every sub of it is declared up front, as the subs of the
// module are.
bool Lowerer::declareClass(const ast::ClassDecl* c, const Unit& u) {
  // A generic class is laid out per instantiation, where it is first used.
  if (!c->TypeParams.empty()) return true;
  auto t = tys_.FromChecked(u.info->DeclType(c));
  if (!t) return decline(c, t.error()), false;
  if ((*t)->kind != TyKind::Class || !useClass(c, *t)) return decline(c, "class " + c->Name), false;
  for (const ast::SubDecl* s : c->Subs) {
    if (!s->TypeParams.empty()) continue;  // one function per call's arguments
    const int index = declareFunction(s, u, {}, {});
    if (index < 0) return false;
    plain_[s] = index;
  }
  return true;
}

const Ty* Lowerer::memberOf(const ast::SubDecl* s, Function& f) {
  auto it = classOfSub_.find(s);
  if (it == classOfSub_.end()) return nullptr;
  const ast::ClassDecl* c = it->second;
  const Unit& u = *unitOf_.at(s);
  f.classKey = codegen::qualifyModuleName(u.key, c->Name);
  // A sub of a generic class, of one instantiation: its class's key is the
  // instantiation's ("Box__Int").
  const Ty* inst = c->TypeParams.empty() ? nullptr
                   : tys_.Nominal(TyKind::Class, c, u.key,
                                  {f.typeArgs.begin(), f.typeArgs.begin() + static_cast<std::ptrdiff_t>(c->TypeParams.size())});
  if (inst) f.classKey = NominalKey(inst);
  if (!isMethod(s)) return nullptr;
  if (s->Params[0]->TypeAnn) return decline(s->Params[0], "an annotated $self"), nullptr;
  if (inst) return useClass(s, inst) ? inst : nullptr;
  auto t = tys_.FromChecked(u.info->DeclType(c));
  if (!t) return decline(c, t.error()), nullptr;
  if ((*t)->kind != TyKind::Class || !useClass(s, *t)) return decline(s, "the class of $self"), nullptr;
  return *t;
}

bool Lowerer::useClass(const ast::Node* at, const Ty* t) {
  if (classLayouts_.contains(t)) return true;
  // A generic class is specialised over arguments whose tags name them:
  // Int, Float, Bool and Str, and flat lists of those ("List_Int").
  for (const Ty* a : t->args)
    if (!FieldTy(a)) return decline(at, "an instantiation " + t->String()), false;
  auto* decl = ast::dynCast<ast::ClassDecl>(t->decl);
  if (!decl) return decline(at, "a class without its declaration"), false;
  // A class the sections refuse for a field of a type no Ty stands for (a
  // generic class's instantiation, a Func) holds it as Unit: the class is
  // never built, and its other fields are read where a body reads them.
  auto layout = tys_.LayoutOf(t, refusedBySections(decl));
  if (!layout) return decline(at, layout.error()), false;
  if ((*layout)->parts.size() != 1 || (*layout)->parts[0].slots.size() != decl->Fields.size())
    return decline(at, "the layout of " + t->String()), false;
  // A class whose field the sections refuse is lowered for the refusals
  // met first and never built: its fields are read from its layout.
  if (refusedBySections(decl)) return classLayouts_.emplace(t, *layout), true;
  for (const LayoutSlot& s : (*layout)->parts[0].slots)
    if (!FieldTy(s.ty))
      return decline(at, "field " + s.name + " of " + t->String() + " of type " + s.ty->String()), false;
  // A generic class's field annotations name the specialisation: each a
  // type parameter or a type without arguments.
  // A list field's element is such a name too, a type parameter or a
  // scalar: other list fields of a generic class are refused (classField).
  if (!t->args.empty())
    for (const ast::Field* f : decl->Fields)
      if (!genericFieldAnnotation(f->TypeAnn, decl->TypeParams))
        return decline(f, "the field " + f->Name + " of generic class " + decl->Name), false;
  classLayouts_.emplace(t, *layout);
  out_.classes.emplace_back(t, *layout);
  // Every sub of an instantiation is compiled, as every sub of a class is.
  if (!t->args.empty() && lateInstance() && !collectedBeforeBodies(at, decl)) lateClasses_.insert(NominalKey(t));
  // A sub of an instantiation without a result type is refused (the
  // acceptance pass says so at the sub): such a function is
  // declared, for its callers, and refused where its body would be lowered.
  if (!t->args.empty())
    for (const ast::SubDecl* s : decl->Subs) {
      if (!s->RetType && !resultRefusedHere(s))
        return decline(s, "the sub " + s->Name + " of generic class " + decl->Name + " without a result type"), false;
      if (s->TypeParams.empty() && memberFunction(at, s, t) < 0) return false;
    }
  return true;
}

// In the compile order the subs of the specialisations come once the plain
// subs are compiled: those the scan before any body finds (annotations,
// constructions outside generic bodies and pieces) and those the plain
// subs' bodies make; then, after the generic subs' instantiations, those
// the instantiations made. Both come among the instantiations here, in an
// order of the lowering's own (two of them meeting different refusals
// decline).
bool Lowerer::resultRefusedHere(const ast::SubDecl* s) const {
  return s->TypeParams.empty() && verdict_->atNode.contains(s);
}

// A specialisation first made in a lambda or a piece has its subs compiled
// after the plain subs, at the earliest, in an order not told here: what
// they refuse is reported only after a refusal met in a plain sub.
bool Lowerer::lateInstance() const { return fs_ && (fs_->fn->lambda || inPiece_); }

// The scan before any body makes the instantiation a construction names,
// lambdas' bodies included (not a piece's), where the checker types every
// field's value as a scalar: its subs are compiled with those of the
// instantiations the subs make, before main and the lambdas' functions.
bool Lowerer::collectedBeforeBodies(const ast::Node* at, const ast::ClassDecl* decl) const {
  auto* c = ast::dynCast<ast::CallExpr>(at);
  if (!c || inPiece_ || !fs_->subst.empty() || !ast::isa<ast::PascalExpr>(c->Callee) || !c->Args.empty() ||
      c->Named.size() != decl->Fields.size())
    return false;
  return std::ranges::all_of(c->Named, [&](const ast::NamedArg& a) {
    auto* prim = tc::as<tc::Prim>(tc::TypeOf(fs_->info, a.Value));
    return prim && (prim->Kind == tc::kInt || prim->Kind == tc::kFloat || prim->Kind == tc::kBool ||
                    prim->Kind == tc::kStr);
  });
}

// C(f: v, ...): the values run in the order the fields are declared, as the
// interpreter evaluates them, whatever order they are written in.
Operand Lowerer::construct(const ast::CallExpr* e) {
  const Ty* ty = tyOf(e);
  if (failed()) return {};
  if (ty->kind != TyKind::Class) return decline(e, "a construction of " + ty->String());
  // Positional arguments are refused (runtimeFault); the checker refuses a
  // name no field has, which the interpreter fails on when it runs.
  if (!e->Args.empty()) return decline(e, "a construction with positional arguments");
  auto layout = classLayouts_.find(ty);
  if (layout == classLayouts_.end()) return decline(e, "a construction of an unknown class");
  if (refusedBySections(ty->decl)) return decline(e, "a construction the verdict does not refuse of a class it does");
  const std::vector<LayoutSlot>& slots = layout->second->parts[0].slots;
  // Both sides by name, so that thousands of fields cost no scan per field.
  std::unordered_map<std::string_view, const ast::Node*> named;
  named.reserve(e->Named.size());
  for (const ast::NamedArg& a : e->Named) {
    if (!layout->second->fieldIndex.contains(a.Name)) return decline(e, "a construction naming no field " + a.Name);
    named.emplace(a.Name, a.Value);
  }
  std::vector<const ast::Node*> values;
  for (const LayoutSlot& s : slots) {
    auto given = named.find(s.name);
    const ast::Node* v = given == named.end() ? nullptr : given->second;
    if (!v) return decline(e, "a construction without field " + s.name);
    // An empty list in a generic class's field has the element type Int,
    // whatever the field's, and is refused where that is not the field's
    // type.
    if (auto* l = ast::dynCast<ast::ListLiteral>(v); l && l->Elems.empty() && !ty->args.empty())
      return decline(v, "an empty list as a field of a generic class");
    expectEmpty(v, s.ty);
    values.push_back(v);
  }
  std::vector<Operand> fields = lowerArgs(values, e);
  if (failed()) return {};
  for (std::size_t i = 0; i < values.size(); ++i)
    if (fields[i].ty != slots[i].ty) return decline(values[i], "a field value of type " + fields[i].ty->String());
  int d = newSlot(SlotKind::Temp, ty);
  emit(Op::Construct, e, d).args = std::move(fields);
  return made(slotOperand(d));
}

// x.m(a...): the receiver, then the arguments, left to right, to the method
// the checker found.
Operand Lowerer::methodCall(const ast::CallExpr* e, const ast::SubDecl* m) {
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if (m && genericOwner_.contains(m) && f && isMethod(m)) return genericMethodCall(e, m);
  auto fn = m ? plain_.find(m) : plain_.end();
  if (!f || fn == plain_.end() || !classOfSub_.contains(m) || !isMethod(m))
    return decline(e, "a call of a method this lowering did not declare");
  if (!e->Named.empty()) return decline(e, "a method call with named arguments");
  const Job& job = jobs_[fn->second];
  if (job.params.size() != e->Args.size() + 1) return decline(e, "a method call with another number of arguments");
  if (job.ret->kind == TyKind::List || job.ret->kind == TyKind::Map)
    return decline(e, "a method giving " + job.ret->String());
  // A call of a method taking other than Int and Float arguments is refused
  // (methodParam).
  for (std::size_t i = 1; i < job.params.size(); ++i)
    if (job.params[i]->kind != TyKind::Int && job.params[i]->kind != TyKind::Float)
      return decline(e, "a method taking a parameter of type " + job.params[i]->String());
  const std::vector<const ast::Node*> nodes = CallArgs(e, true);
  std::vector<Operand> args = lowerArgs(nodes, e);
  if (failed()) return {};
  return callFunction(e, fn->second, nodes, std::move(args));
}

Operand Lowerer::callFunction(const ast::Node* at, int index, const std::vector<const ast::Node*>& nodes,
                              std::vector<Operand> args) {
  const Job& job = jobs_[index];
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (args[i].ty != job.params[i]) return decline(nodes[i], "an argument of another type");
  const int d = newSlot(SlotKind::Temp, job.ret);
  Inst& in = emit(Op::Call, at, d);
  in.callee = index;
  in.args = std::move(args);
  return made(slotOperand(d));
}

// Read in code that is not generic: an instantiation's body is typed by
// its copy's own scan.
bool Lowerer::annotatedInstanceCall(const ast::Node* recv) const {
  auto* c = ast::dynCast<ast::CallExpr>(recv);
  if (!c || inPiece_ || !fs_->subst.empty() || !ast::isa<ast::IdentExpr>(c->Callee)) return false;
  const tc::Callee* callee = tc::CalleeOf(fs_->info, c);
  auto* s = callee && callee->Kind == tc::CalleeKind::Sub && callee->Module.empty()
                ? ast::dynCast<ast::SubDecl>(callee->Decl)
                : nullptr;
  return s && s->TypeParams.empty() && !codegen::openFuncSub(s) && s->RetType && !s->RetType->Params.empty() &&
         tc::as<tc::ClassType>(fs_->info->InstTypeOf(s->RetType));
}

// A construction outside a piece, whose instantiation is the receiver's Ty
// as lowered.
bool Lowerer::constructionReceiver(const ast::Node* recv) const {
  auto* c = ast::dynCast<ast::CallExpr>(recv);
  if (!c || inPiece_) return false;
  const tc::Callee* callee = tc::CalleeOf(fs_->info, c);
  return callee && callee->Kind == tc::CalleeKind::Construction;
}

// x.m(a...) of a generic class's method: the function of the receiver's
// instantiation, found once the receiver is lowered.
Operand Lowerer::genericMethodCall(const ast::CallExpr* e, const ast::SubDecl* m) {
  auto* f = ast::cast<ast::FieldExpr>(e->Callee);
  if (!e->Named.empty()) return decline(e, "a method call with named arguments");
  if (m->Params.size() != e->Args.size() + 1) return decline(e, "a method call with another number of arguments");
  // A method with type parameters of its own is specialised on a receiver
  // that can be read again, a name, or one whose instantiation the scan
  // before any body types (a plain sub's call by its annotated
  // result, a construction), or, of a class that is not generic, on any
  // receiver the checker types.
  if (!m->TypeParams.empty() && !ast::isa<ast::IdentExpr>(f->Object) && !classOfSub_.at(m)->TypeParams.empty() &&
      !annotatedInstanceCall(f->Object) && !constructionReceiver(f->Object))
    return decline(e, "a generic method called on a receiver of this form");
  const std::vector<const ast::Node*> nodes = CallArgs(e, true);
  std::vector<Operand> args = lowerArgs(nodes, e);
  if (failed()) return {};
  // A method of a refused construction's stand-in: the program is refused.
  if (standIn(args[0]) && args[0].ty->kind == TyKind::Unit) return standInOf(e);
  const int index = memberFunction(e, m, args[0].ty, &args);
  if (index < 0) return {};
  const Job& job = jobs_[index];
  // The checker may leave the call of a sub without a result type unknown;
  // one refused at its header gives the result its signature records, which
  // no built program reads.
  if (!m->RetType && verdict_->atNode.contains(m)) {
    contextTyped_.insert(e);
    refusedResults_.insert(e);
  }
  // A call of a method taking other than Int and Float arguments is refused
  // (methodParam), unless the method has type parameters of its own: such a
  // call is specialised apart.
  for (std::size_t i = 1; i < job.params.size() && m->TypeParams.empty(); ++i)
    if (job.params[i]->kind != TyKind::Int && job.params[i]->kind != TyKind::Float)
      return decline(e, "a method taking a parameter of type " + job.params[i]->String());
  return callFunction(e, index, nodes, std::move(args));
}

// A piece's calls have no record: a construction is told by the checker's
// type of the call, and a method by the receiver's class (the interpreter
// calls the receiver's own method first).
std::optional<Operand> Lowerer::pieceMethodCall(const ast::CallExpr* e) {
  // A construction: a type's name called with named arguments, of a class
  // by the checker's type of the call.
  if (!e->Named.empty() && (ast::isa<ast::PascalExpr>(e->Callee) || ast::isa<ast::QualifiedExpr>(e->Callee))) {
    auto t = tys_.FromChecked(recordOf(e), fs_->subst);
    if (t && (*t)->kind == TyKind::Class) return construct(e);
    return std::nullopt;
  }
  auto* f = ast::dynCast<ast::FieldExpr>(e->Callee);
  if (!f) return std::nullopt;
  // A method on a generic class's construction is found only where that
  // instantiation is already made, in the compile order.
  if (auto* recv = ast::dynCast<ast::CallExpr>(f->Object);
      recv && !recv->Named.empty() && !verdict_->madeReceivers.contains(recv))
    if (auto t = tys_.FromChecked(recordOf(recv), fs_->subst); t && (*t)->kind == TyKind::Class && !(*t)->args.empty())
      return decline(e, "a method of a generic class's construction in a piece");
  return methodOfReceiver(e, fs_->info->PieceTypeOf(f->Object));
}

// The Ty a receiver the checker types by a type parameter is lowered at: a
// name's, as its binding was lowered; a plain sub's call's, its result.
const Ty* Lowerer::heldReceiver(const ast::Node* recv) {
  if (auto* id = ast::dynCast<ast::IdentExpr>(recv)) {
    const Binding* b = lookup(id->Name);
    return b ? fs_->fn->slots[b->slot].ty : nullptr;
  }
  auto* call = ast::dynCast<ast::CallExpr>(recv);
  const tc::Callee* c = call ? calleeRecord(call) : nullptr;
  auto* s = c && c->Kind == tc::CalleeKind::Sub && !c->MethodForm ? ast::dynCast<ast::SubDecl>(c->Decl) : nullptr;
  auto job = s ? plain_.find(s) : plain_.end();
  return job == plain_.end() ? nullptr : jobs_[job->second].ret;
}

// x.m(a...) found by the receiver's record `recv`, or, where that is a type
// parameter, by the Ty its name was bound at.
std::optional<Operand> Lowerer::methodOfReceiver(const ast::CallExpr* e, const tc::Type* recv) {
  auto* f = ast::cast<ast::FieldExpr>(e->Callee);
  // A generic class's record names the class alone: its declaration tells
  // the method, and the receiver's Ty as lowered the instantiation.
  const ast::Node* owner = tc::as<tc::EnumType>(recv) || tc::as<tc::ClassType>(recv) ? tys_.DeclOf(recv) : nullptr;
  // A receiver the record types by a type parameter (in a piece, a payload
  // bound by a match arm of a generic enum; a value of a type only an import
  // declares) has the Ty it is lowered at, by which the method is found too.
  if (const Ty* held = tc::as<tc::TypeParam>(recv) ? heldReceiver(f->Object) : nullptr;
      held && (held->kind == TyKind::Enum || held->kind == TyKind::Class)) {
    owner = held->decl;
    // The checker leaves such a call unknown: its method's result types it.
    contextTyped_.insert(e);
  }
  if (auto* en = ast::dynCast<ast::EnumDecl>(owner)) {
    for (const ast::SubDecl* s : en->Subs)
      if (s->Name == f->Name && isMethod(s)) {
        tc::Callee callee;
        callee.Kind = tc::CalleeKind::Method;
        callee.Name = s->Name;
        callee.Decl = s;
        return enumSubCall(e, callee);
      }
    return std::nullopt;
  }
  auto* c = ast::dynCast<ast::ClassDecl>(owner);
  if (!c) return std::nullopt;
  for (const ast::SubDecl* s : c->Subs)
    if (s->Name == f->Name && isMethod(s)) return methodCall(e, s);
  return std::nullopt;
}

Operand Lowerer::fieldRead(const ast::FieldExpr* e) {
  Operand obj = expr(e->Object);
  if (failed()) return {};
  if (obj.ty->kind == TyKind::Bush) return bushText(e, obj);
  // A field of a refused construction's stand-in: the program is refused,
  // and the read stands for nothing, as its object does.
  if (standIn(obj) && obj.ty->kind == TyKind::Unit) return standInOf(e);
  if (obj.ty->kind != TyKind::Class) return decline(e, "a field of " + obj.ty->String());
  // A field of a value the checker left open, or typed by a type parameter
  // outside generic code (a class only an import declares), is the field of
  // what it was lowered as.
  if ((contextTyped_.contains(e->Object) ||
       (fs_->subst.empty() && tc::as<tc::TypeParam>(typeRecord(e->Object)))) &&
      !tys_.FromChecked(typeRecord(e), fs_->subst))
    contextTyped_.insert(e);
  return getField(e, obj, e->Name, '.');
}

// `$!x` reads the field x of the method's own receiver.
Operand Lowerer::privateField(const ast::IdentExpr* e) {
  const Function& f = *fs_->fn;
  const Binding* self = lookup("$self");
  if (!classOfSub_.contains(f.decl) || !isMethod(f.decl) || f.params.empty() || !self || self->slot != f.params[0])
    return decline(e, "the private field " + e->Name + " outside a method");
  return getField(e, slotOperand(self->slot), std::string_view(e->Name).substr(2), '!');
}

// A field is reached with `.` when public, and as `$!x` when private: the
// interpreter fails on any other reach when it runs it.
Operand Lowerer::getField(const ast::Node* at, Operand obj, std::string_view name, char mark) {
  auto layout = classLayouts_.find(obj.ty);
  if (layout == classLayouts_.end()) return decline(at, "a field of an unknown class");
  const std::vector<LayoutSlot>& slots = layout->second->parts[0].slots;
  auto index = layout->second->fieldIndex.find(name);
  auto slot = index == layout->second->fieldIndex.end() ? slots.end() : slots.begin() + index->second;
  if (slot == slots.end() || !declaredField(ast::cast<ast::ClassDecl>(obj.ty->decl), name, mark))
    return decline(at, "the field " + std::string(name) + " of " + obj.ty->String());
  // A field the class cannot hold that the verdict does not refuse here.
  if (!FieldTy(slot->ty)) return decline(at, "the field " + std::string(name) + " of " + obj.ty->String());
  int d = newSlot(SlotKind::Temp, slot->ty);
  emit(Op::GetField, at, d, obj).field = static_cast<int>(slot - slots.begin());
  return made(slotOperand(d));
}

const ast::Field* Lowerer::declaredField(const ast::ClassDecl* c, std::string_view bare, char mark) {
  auto [fields, added] = declaredFields_.try_emplace(c);
  if (added)
    for (const ast::Field* f : c->Fields)
      if (f->Name.size() >= 3) fields->second.try_emplace(f->Name.substr(1), f);  // the mark and the bare name
  std::string key(1, mark);
  key += bare;
  auto it = fields->second.find(key);
  return it == fields->second.end() ? nullptr : it->second;
}

bool Lowerer::distinctCNames() {
  std::unordered_map<std::string, const Function*> seen;
  for (const Function& f : out_.funcs) {
    std::string name = f.isMain ? std::string("vf_main") : codegen::subCName(f.module, f.classKey, "", f.name);
    if (!seen.emplace(std::move(name), &f).second) return decline(f.decl, "two functions of one C name"), false;
  }
  return true;
}

}  // namespace vorn::lower
