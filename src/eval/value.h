// The interpreter's values: a 16-byte `Value` (kind tag plus an inline Int,
// Float or Bool, or one pointer to a heap object) and the heap objects of the
// 22 kinds. Heap objects carry an intrusive, non-atomic reference count: the
// interpreter is single-threaded, and a count of one tells an operation that
// the value it is about to replace is the only holder, so it may update the
// object in place instead of copying it (string building by `~`, `set` on a
// map held by one binding). Every other operation treats values as immutable.
//
// `Kind::Stop` is no value of the language: an evaluation step returns it
// when it failed or a `return`/`?` signal is travelling; the reason sits in
// the evaluator (eval.h). Tested by tests/unit/eval_value_test.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"

namespace vorn::regex {
class Regexp;
}

namespace vorn::eval {

class Env;
class Evaluator;

// The 22 kinds in the order of their table, then the internal stop marker.
enum class Kind : std::uint8_t {
  Int,
  Float,
  Str,
  Bool,
  Unit,
  List,
  Map,
  Range,
  Option,  // None: no object; Some: OptionObj
  Result,
  Func,
  Builtin,
  Module,
  Class,
  Instance,
  Enum,
  EnumVariant,
  Regex,
  Match,
  RegexType,
  Grammar,
  Bush,
  Stop,  // evaluation stopped: see Evaluator::fault()
};

// Base of every heap object: the reference count and a virtual destructor,
// so that each Part's objects free their own fields.
struct Obj {
  std::uint32_t rc = 0;
  // How deeply values nest beneath this one (0: no value inside); bounded by
  // the evaluator, so that printing, comparing and freeing, which recurse,
  // stay within the stack.
  std::uint32_t nest = 0;
  virtual ~Obj() = default;
  // Objects are small and made and dropped by the million (an Option per
  // lookup, a node per production matched): they come from free lists by
  // size, refilled in chunks, which costs less than malloc and free, and
  // far less when a whole tree is freed at once. The deleting destructor
  // passes the object's own size.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);
};

// The free lists behind Obj's allocation, for storage that objects own
// (blocks of at most kPooledMax bytes; larger ones go to the allocator).
void* poolAlloc(std::size_t size);
void poolFree(void* p, std::size_t size);

inline void retain(Obj* o) { ++o->rc; }
inline void release(Obj* o) {
  if (--o->rc == 0) delete o;
}

// An owning pointer to a counted object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) {  // NOLINT: implicit from a fresh object
    if (p_) retain(p_);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) retain(p_);
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) release(p_);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct StrObj;
struct ListObj;
struct MapObj;
struct RangeObj;
struct OptionObj;
struct ResultObj;
struct FuncObj;
struct BuiltinObj;
struct ModuleObj;
struct ClassObj;
struct InstanceObj;
struct EnumObj;
struct EnumVariantObj;
struct RegexObj;
struct MatchObj;
struct GrammarObj;
struct BushObj;

class Value {
 public:
  Value() : kind_(Kind::Unit), heap_(false) { u_.i = 0; }
  Value(const Value& o) : kind_(o.kind_), heap_(o.heap_), u_(o.u_) {
    if (heap_) retain(u_.p);
  }
  Value(Value&& o) noexcept : kind_(o.kind_), heap_(o.heap_), u_(o.u_) { o.heap_ = false; }
  // `o` is read before the old value is dropped: it may live inside the
  // object dropped (x = x.as<OptionObj>().V).
  Value& operator=(const Value& o) {
    const Kind k = o.kind_;
    const bool h = o.heap_;
    const auto u = o.u_;
    if (h) retain(u.p);
    drop();
    kind_ = k, heap_ = h, u_ = u;
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      const Kind k = o.kind_;
      const bool h = o.heap_;
      const auto u = o.u_;
      o.heap_ = false;
      drop();
      kind_ = k, heap_ = h, u_ = u;
    }
    return *this;
  }
  ~Value() { drop(); }

  // ---- making values
  static Value integer(std::int64_t v) { return Value(Kind::Int, v); }
  static Value flt(double v) {
    Value r(Kind::Float, 0);
    r.u_.f = v;
    return r;
  }
  static Value boolean(bool v) { return Value(Kind::Bool, v ? 1 : 0); }
  static Value unit() { return Value(); }
  static Value none() { return Value(Kind::Option, 0); }
  static Value regexType() { return Value(Kind::RegexType, 0); }
  static Value stop() { return Value(Kind::Stop, 0); }
  static Value str(std::string s);
  // A one-code-point text: shared per ASCII character, since splitting a
  // text into code points makes one per character. Sharing is safe because
  // a text is only extended in place by its sole holder.
  static Value codePoint(std::string_view s);
  // The shared one-character texts of codePoint, indexed by ASCII code
  // (0x00-0x7f), for loops that make many.
  static const Value* asciiTexts();
  static Value list(std::vector<Value> v);
  static Value some(Value v);
  static Value ok(Value v);
  static Value err(Value v);
  static Value range(std::int64_t from, std::int64_t to, bool open);
  // A heap object of the given kind; takes ownership of a fresh object.
  static Value object(Kind k, Obj* o) {
    Value r(k, 0);
    r.heap_ = true;
    r.u_.p = o;
    retain(o);
    return r;
  }

  // ---- reading
  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  bool stopped() const { return kind_ == Kind::Stop; }
  std::int64_t asInt() const { return u_.i; }
  double asFloat() const { return u_.f; }
  bool asBool() const { return u_.i != 0; }
  bool isSome() const { return kind_ == Kind::Option && heap_; }
  Obj* obj() const { return heap_ ? u_.p : nullptr; }
  // The object of a heap kind, cast to its record (the kind must match).
  template <class T>
  T& as() const {
    return *static_cast<T*>(u_.p);
  }
  const std::string& strRef() const;  // Kind::Str
  // True when this value holds the only reference to its object.
  bool unique() const { return heap_ && u_.p->rc == 1; }
  std::uint32_t nest() const { return heap_ ? u_.p->nest : 0; }

  // ---- the three operations of every value
  bool Equal(const Value& other) const;
  std::string String() const;
  void appendString(std::string& out) const;  // String() appended to out
  std::string TypeName() const;

 private:
  Value(Kind k, std::int64_t i) : kind_(k), heap_(false) { u_.i = i; }
  void drop() {
    if (heap_) release(u_.p);
  }

  Kind kind_;
  bool heap_;
  union {
    std::int64_t i;
    double f;
    Obj* p;
  } u_;
};
static_assert(sizeof(Value) == 16);

using Args = std::span<const Value>;

// A scope held by a value that can run code in it later: a function's
// closure, a class or an enum, and their instances and variants. The values
// holding a local scope (one below a module's: a call's, a block's) are
// counted for the process, so that a binding may lend its value to a call
// when no such value exists that could look at the binding meanwhile
// (Evaluator::evalInPlaceCall).
class HeldEnv {
 public:
  HeldEnv() = default;
  HeldEnv(Env* e);  // NOLINT: implicit, as the Ref it wraps
  HeldEnv(const HeldEnv& o);
  HeldEnv& operator=(const HeldEnv& o);
  ~HeldEnv();
  Env* get() const { return ref_.get(); }
  Env* operator->() const { return ref_.get(); }
  explicit operator bool() const { return static_cast<bool>(ref_); }
  // How many values hold a local scope now.
  static std::uint64_t liveLocal() { return live_; }

 private:
  Ref<Env> ref_;
  bool local_ = false;
  static inline std::uint64_t live_ = 0;
};

// ---- heap objects (fields as the kind table names them) --------------------

using Fields = std::map<std::string, Value, std::less<>>;

struct StrObj : Obj {
  std::string V;
};

inline const std::string& Value::strRef() const { return as<StrObj>().V; }

struct ListObj : Obj {
  std::vector<Value> V;
};

// Byte order of texts (bytes as unsigned, a prefix first), as std::string
// compares. Keys of maps are mostly short words, where comparing in line
// beats a call of memcmp per step of a tree search or a sort.
struct BytesLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n > 16) {
      const int c = a.compare(0, n, b.substr(0, n));
      if (c != 0) return c < 0;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
      }
    }
    return a.size() < b.size();
  }
};

// A map's entries in byte order of keys, the order maps iterate, print and
// compare in, with a hash index beside the tree once the map has grown past
// a few entries: a lookup then costs one hash of the key and about one
// comparison of texts, where the tree alone compares at every level. The
// index points at tree nodes, which never move while they live; it is
// built on the first lookup that needs it and kept up by every change
// after that, and a copy leaves it behind (the copy builds its own when
// looked up in).
class KeyedTree {
 public:
  using Tree = std::map<std::string, Value, BytesLess>;
  using iterator = Tree::iterator;
  using const_iterator = Tree::const_iterator;

  KeyedTree() = default;
  KeyedTree(const KeyedTree& o) : tree_(o.tree_) {}
  KeyedTree& operator=(const KeyedTree& o) {
    if (this != &o) {
      tree_ = o.tree_;
      slots_.clear();
      used_ = 0;
    }
    return *this;
  }

  std::size_t size() const { return tree_.size(); }
  bool empty() const { return tree_.empty(); }
  const_iterator begin() const { return tree_.begin(); }
  const_iterator end() const { return tree_.end(); }
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  // Sets key to v, adding the entry when the key is new.
  void insert_or_assign(std::string_view key, Value v);
  // Removes the key's entry; the count of entries removed (0 or 1).
  std::size_t erase(std::string_view key);

 private:
  struct Slot {
    std::size_t hash = 0;  // 0: empty (hashes are made odd)
    const_iterator it{};
  };
  // Below this many entries the tree alone is searched.
  static constexpr std::size_t kIndexFrom = 8;
  static std::size_t hashOf(std::string_view key);
  // The slot holding key's entry, or the empty slot where it would go.
  std::size_t probe(std::string_view key, std::size_t hash) const;
  void rebuild(std::size_t capacity) const;
  void addToIndex(const_iterator it, std::size_t hash) const;
  void removeFromIndex(std::size_t slot);

  Tree tree_;
  // Open addressing with linear probing, at most half full; empty until
  // the first lookup in a map of kIndexFrom entries or more.
  mutable std::vector<Slot> slots_;
  mutable std::size_t used_ = 0;
};

struct MapObj : Obj {
  KeyedTree V;  // byte order of keys
};

struct RangeObj : Obj {
  std::int64_t From = 0, To = 0;
  bool Open = false;  // ..< : end excluded
};

struct OptionObj : Obj {  // Some
  Value V;
};

struct ResultObj : Obj {
  bool IsOk = true;
  Value V;
};

struct FuncObj : Obj {
  std::string Name;  // empty for a lambda
  bool Topic = false;
  std::span<ast::Param* const> Params;
  ast::Block* Body = nullptr;
  ast::Expr* ExprBody = nullptr;
  ast::TypeExpr* RetType = nullptr;
  HeldEnv Closure;
  // Facts of the declaration a call would otherwise work out each time:
  // the body when it is one expression (an `= expr` body or a block of one
  // expression statement), run without the statement loop; and the symbols
  // of the first few parameters (0 past kParamSyms), bound without
  // interning or a search of the fresh call scope.
  ast::Expr* OneExpr = nullptr;
  static constexpr std::size_t kParamSyms = 4;
  std::uint32_t ParamSyms[kParamSyms] = {};
};

// A built-in's native operation: the evaluated arguments in call order; a
// failure is reported through the evaluator (errAt/panicAt without a node, or
// a plain error) and answered with Value::stop().
using BuiltinFn = Value (*)(Evaluator& ev, const BuiltinObj& self, Args args);

struct BuiltinObj : Obj {
  std::string Name;
  BuiltinFn Fn = nullptr;
  // The built-in may update its first argument in place when that argument
  // holds the only reference (`set`); a binding rebound to the result of
  // such a call hands its value over (Evaluator::evalInPlaceCall).
  bool InPlace = false;
  // Data of built-ins made at run time (enum variant constructors, a
  // grammar's parse, the members of Regex); unused by the prelude's rows.
  Value Data;
  const ast::Node* Decl = nullptr;
};

struct ModuleObj : Obj {
  std::string Name;  // import path segments joined with "::"
  Ref<Env> Env_;
};

struct FieldLayout;
struct ClassObj : Obj {
  const ast::ClassDecl* Decl = nullptr;
  HeldEnv Env_;
  // Its instances' layout, and the slot of each declared field in
  // declaration order (set when the declaration is evaluated).
  const FieldLayout* Layout = nullptr;
  std::vector<int> Slots;
};

// The fields of a class's instances by slot: the distinct bare field names
// in byte order, the order instances print and compare in. One per set of
// names, kept for the process.
struct FieldLayout {
  std::vector<std::string> Names;
  std::vector<std::uint32_t> Syms;  // the interned names, slot by slot
  // The slot of a bare name, or -1: a search of the sorted names, so that
  // laying out and building a class of thousands of fields stays linear.
  int slot(std::string_view name) const {
    auto it = std::lower_bound(Names.begin(), Names.end(), name,
                               [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    return it != Names.end() && *it == name ? static_cast<int>(it - Names.begin()) : -1;
  }
  int slot(std::uint32_t sym) const {
    for (std::size_t i = 0; i < Syms.size(); ++i) {
      if (Syms[i] == sym) return static_cast<int>(i);
    }
    return -1;
  }
  // The layout of these names (in any order, repeats counted once).
  static const FieldLayout* of(std::vector<std::string> names);
};

// An instance keeps its field values in a flat array indexed by the slots
// of its layout; a field not set (only possible for an instance made
// outside a class's construction) holds the stop marker.
struct InstanceObj : Obj {
  std::string ClassName;
  const FieldLayout* Layout = nullptr;
  const ast::ClassDecl* Decl = nullptr;
  HeldEnv Env_;

  // Sets the layout, every field unset.
  void setLayout(const FieldLayout* layout) {
    Layout = layout;
    if (layout->Names.size() > kFew) more_.resize(layout->Names.size());
    for (std::size_t i = 0; i < layout->Names.size(); ++i) slots()[i] = Value::stop();
  }
  Value* slots() { return more_.empty() ? few_ : more_.data(); }
  const Value* slots() const { return more_.empty() ? few_ : more_.data(); }
  std::size_t slotCount() const { return Layout ? Layout->Names.size() : 0; }
  // The value of a field by bare name, or null when it is not set.
  const Value* field(std::string_view name) const {
    const int i = Layout ? Layout->slot(name) : -1;
    return i < 0 || slots()[i].stopped() ? nullptr : &slots()[i];
  }
  // An instance of the named class with these fields set, outside any
  // construction (tests).
  static Value withFields(std::string className, const std::vector<std::pair<std::string, Value>>& fields);

 private:
  static constexpr std::size_t kFew = 4;
  Value few_[kFew];
  std::vector<Value> more_;
};

struct EnumObj : Obj {
  const ast::EnumDecl* Decl = nullptr;
  HeldEnv Env_;
};

struct EnumVariantObj : Obj {
  std::string EnumName;
  std::string Variant;
  Fields FieldVals;                // payload parameter name (with sigil) to value
  std::vector<std::string> Order;  // parameter names in declaration order
  // The enum's declaration and scope, as an instance carries its class's, so
  // that a method call finds the enum wherever the value travelled; unset
  // (Decl null) the enum is looked up by name.
  const ast::EnumDecl* Decl = nullptr;
  HeldEnv Env_;
};

struct RegexObj : Obj {
  std::string Pattern;
  std::shared_ptr<const regex::Regexp> Re;
};

struct MatchObj : Obj {
  std::string Text;
  std::vector<std::string> Groups;  // group 0 first; "" for a group that did not take part
  std::map<std::string, std::string, std::less<>> Named;
};

// The grammar matcher's own tables (productions, compiled regex atoms) live
// in grammar.cpp, which defines GrammarData and this object's destructor.
struct GrammarData;
struct GrammarObj : Obj {
  const ast::GrammarDecl* Decl = nullptr;
  std::unique_ptr<GrammarData> Data;
  GrammarObj();
  ~GrammarObj() override;
};

// The text a parse-tree node matched. The nodes of one parse share the
// parsed text (the Str value parsed, without a copy) and each keeps only its
// slice: a copy per node would cost depth x length, and lists in grammars
// nest as deep as they are long.
class BushText {
 public:
  BushText() = default;
  BushText(std::string own);  // NOLINT: implicit, reads as the text
  BushText(const char* own) : BushText(std::string(own)) {}  // NOLINT
  BushText(Ref<StrObj> src, std::size_t from, std::size_t len) : src_(std::move(src)), from_(from), len_(len) {}
  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT: reads as the text
  operator std::string() const { return std::string(view()); }  // NOLINT
  bool operator==(const BushText& o) const { return view() == o.view(); }

 private:
  Ref<StrObj> src_;
  std::size_t from_ = 0, len_ = 0;
};

// The nodes held by a parse-tree node, in match order, in one block from
// the object pools: a parse makes a node per production matched, and a
// vector per node would cost a malloc and a free each.
class BushKids {
 public:
  BushKids() = default;
  BushKids(const BushKids&) = delete;
  BushKids& operator=(const BushKids&) = delete;
  ~BushKids() { clear(); }
  // Takes the n values at `from` over (they are left empty).
  void adopt(Value* from, std::size_t n);
  void assign(std::vector<Value> kids) { adopt(kids.data(), kids.size()); }
  void clear();
  const Value* begin() const { return v_; }
  const Value* end() const { return v_ + n_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const Value& operator[](std::size_t i) const { return v_[i]; }

 private:
  Value* v_ = nullptr;
  std::uint32_t n_ = 0;
};

struct BushObj : Obj {
  // The production's name as an interned symbol (env.h), so that looking a
  // capture up compares numbers; 0 is the empty name of an unnamed node.
  std::uint32_t NameSym = 0;
  BushText Text;
  // The nodes matched inside this one, in match order. The language's
  // table of captures groups them by production name (each node's own
  // name): `b<item>` is the first kid named item.
  BushKids Kids;
  const std::string& name() const;
  void setName(std::string_view name);
  // The captures as that table: name to the nodes of that name in order.
  std::map<std::string, std::vector<Value>, std::less<>> captureTable() const;
  // The first node captured under the production whose symbol is `sym`, or null.
  const Value* firstCapture(std::uint32_t sym) const {
    for (const Value& k : Kids) {
      if (k.as<BushObj>().NameSym == sym) return &k;
    }
    return nullptr;
  }
};

// ---- makers for the object kinds ------------------------------------------

template <class T>
Value makeObject(Kind k, T* o) {
  return Value::object(k, o);
}

}  // namespace vorn::eval
