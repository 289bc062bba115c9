// Printed forms, equality and type names of the 22 value kinds. Printing
// appends into one output text, so a nested list prints in linear time;
// Floats and quoted map keys go through text/format.h like every other
// printed form of the system. Tested by tests/unit/eval_value_test.cpp and
// the printing cases under tests/programs/eval/.
#include "eval/value.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <charconv>
#include <new>

#include "eval/env.h"
#include "text/format.h"

namespace vorn::eval {

namespace {

// Free lists of object memory by size class (16-byte steps up to kPooledMax);
// larger objects use the global allocator. Blocks are never given back: a
// size freed once is soon made again.
constexpr std::size_t kStep = 16, kPooledMax = 256, kChunk = 64 * 1024;

// The link lives inside the freed memory itself, so a free list takes no room of its own; even the
// smallest class, 16 bytes, can hold a pointer.
struct FreeBlock {
  FreeBlock* next;
};

struct Pools {
  // Indexed by size class, 0 to 16, where class c serves blocks of c * 16 bytes. Sizes must be at
  // least 1, because class 0 would make refill divide by zero.
  FreeBlock* free[kPooledMax / kStep + 1] = {};
};

// The lists are allocated once and never destroyed, so values freed by static destructors at exit
// still find them. The pushes and pops on them take no lock.
Pools& pools() {
  static auto* p = new Pools;  // lives for the process
  return *p;
}

// Runs only when the class's list is empty: cuts one chunk into equal blocks, hands out the first
// and links the rest. For class 3 that is 65536 / 48 = 1365 blocks, 1364 of them listed, with 16
// bytes at the end left unused.
[[gnu::noinline]] void* refill(std::size_t cls) {
  const std::size_t size = cls * kStep;
  char* chunk = static_cast<char*>(::operator new(kChunk));
  const std::size_t n = kChunk / size;
  FreeBlock*& head = pools().free[cls];
  for (std::size_t i = 1; i < n; ++i) {
    auto* b = reinterpret_cast<FreeBlock*>(chunk + i * size);
    b->next = head;
    head = b;
  }
  return chunk;
}

}  // namespace

// Takes the most recently freed block of the class if there is one, else cuts a new chunk. The
// memory comes uninitialised and carries no header, so the owner has to remember the size for
// poolFree.
void* poolAlloc(std::size_t size) {
  if (size > kPooledMax) return ::operator new(size);
  // Rounds up to whole steps: 17 to 32 bytes give class 2, and 256 gives class 16, the last one
  // pooled.
  const std::size_t cls = (size + kStep - 1) / kStep;
  FreeBlock*& head = pools().free[cls];
  if (FreeBlock* b = head) {
    head = b->next;
    return b;
  }
  return refill(cls);
}

// The size must be the one given to poolAlloc, since it alone decides between the global allocator
// and a list. A wrong one would put a block on a list whose users expect more room.
void poolFree(void* p, std::size_t size) {
  if (size > kPooledMax) {
    ::operator delete(p);
    return;
  }
  // Whatever lived here must already be destroyed, as the link overwrites its first bytes.
  auto* b = static_cast<FreeBlock*>(p);
  FreeBlock*& head = pools().free[(size + kStep - 1) / kStep];
  b->next = head;
  head = b;
}

void* Obj::operator new(std::size_t size) { return poolAlloc(size); }

void Obj::operator delete(void* p, std::size_t size) { poolFree(p, size); }

// The length is read in the initialiser, before the body moves the string away.
BushText::BushText(std::string own) : len_(own.size()) {
  auto* o = new StrObj;
  o->V = std::move(own);
  src_ = Ref<StrObj>(o);
}

// The view points into the shared string object, so it is valid only while something keeps that
// object alive and its text unchanged. Without a source the text is empty.
std::string_view BushText::view() const {
  return src_ ? std::string_view(src_->V).substr(from_, len_) : std::string_view();
}

// Replaces the current children by n values moved out of the caller's array. The caller still owns
// and destroys the moved-from originals, and they must not lie in this object's own array, which
// is destroyed first.
void BushKids::adopt(Value* from, std::size_t n) {
  clear();
  // No children means a null array, which clear relies on; a zero-sized block is never asked for.
  if (n == 0) return;
  v_ = static_cast<Value*>(poolAlloc(n * sizeof(Value)));
  for (std::size_t i = 0; i < n; ++i) new (&v_[i]) Value(std::move(from[i]));
  n_ = static_cast<std::uint32_t>(n);
}

// Destroys the values by hand, since they were built in raw pool memory. The count has to stay
// intact until poolFree has used it to find the block's size class.
void BushKids::clear() {
  if (!v_) return;
  for (std::uint32_t i = 0; i < n_; ++i) v_[i].~Value();
  poolFree(v_, n_ * sizeof(Value));
  v_ = nullptr;
  n_ = 0;
}

const std::string& BushObj::name() const { return symName(NameSym); }

// An empty name is stored as symbol 0, which the printed form tests to leave the name out.
void BushObj::setName(std::string_view name) { NameSym = name.empty() ? 0 : intern(name); }

// Groups the children by name and keeps their order within each name: children a, b, a give a with
// the first and third, b with the second. The table is built anew on each call, and every child
// must itself be a Bush.
std::map<std::string, std::vector<Value>, std::less<>> BushObj::captureTable() const {
  std::map<std::string, std::vector<Value>, std::less<>> table;
  for (const Value& k : Kids) table[k.as<BushObj>().name()].push_back(k);
  return table;
}

// Gives one shared layout per set of names: sorting and removing duplicates turns {y, x, x} and
// {x, y} into the same key. Equal sets therefore give the same pointer, which equalInstance uses
// as its quick test. Layouts are kept for the life of the process.
const FieldLayout* FieldLayout::of(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  static auto* known = new std::map<std::vector<std::string>, std::unique_ptr<FieldLayout>>;
  auto& layout = (*known)[names];
  if (!layout) {
    layout = std::make_unique<FieldLayout>();
    // The symbols follow the sorted names index by index, and are made before the names are moved
    // into the layout.
    for (const std::string& n : names) layout->Syms.push_back(intern(n));
    layout->Names = std::move(names);
  }
  return layout.get();
}

Value InstanceObj::withFields(std::string className, const std::vector<std::pair<std::string, Value>>& fields) {
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.first);
  auto* o = new InstanceObj;
  Value v = Value::object(Kind::Instance, o);
  o->ClassName = std::move(className);
  // The layout has to be set before slots are written, because it decides how many there are and
  // which name each one holds.
  o->setLayout(FieldLayout::of(std::move(names)));
  for (const auto& [k, x] : fields) {
    // A name given twice has a single slot, so the later value wins.
    o->slots()[o->Layout->slot(k)] = x;
    // An object's nest is one more than the deepest value it holds, and the other builders here
    // keep the same rule.
    o->nest = std::max(o->nest, x.nest() + 1);
  }
  return v;
}

Value Value::str(std::string s) {
  auto* o = new StrObj;
  o->V = std::move(s);
  return object(Kind::Str, o);
}

// One ready-made Str for each of the 128 ASCII characters, built on first use, so that codePoint
// needs no new object for them.
const Value* Value::asciiTexts() {
  static const Value* ascii = [] {
    auto* table = new Value[0x80];  // lives for the process
    for (int c = 0; c < 0x80; ++c) table[c] = str(std::string(1, static_cast<char>(c)));
    return table;
  }();
  return ascii;
}

Value Value::codePoint(std::string_view s) {
  // Empty text, a multi-byte character or a lone byte from 0x80 up gets a string of its own. The
  // cast to unsigned matters where char is signed: such a byte would otherwise be negative and
  // pass the test.
  if (s.size() != 1 || static_cast<unsigned char>(s[0]) >= 0x80) return str(std::string(s));
  return asciiTexts()[static_cast<unsigned char>(s[0])];
}

Value Value::list(std::vector<Value> v) {
  auto* o = new ListObj;
  // Depths are read before the vector is moved into the object; afterwards v would have no
  // elements to ask.
  for (const Value& e : v) o->nest = std::max(o->nest, e.nest() + 1);
  o->V = std::move(v);
  return object(Kind::List, o);
}

Value Value::some(Value v) {
  auto* o = new OptionObj;
  o->nest = v.nest() + 1;
  o->V = std::move(v);
  return object(Kind::Option, o);
}

namespace {

// Ok and Err share one object type and differ only in the flag, so both count one level of nesting
// over their payload.
Value result(bool ok, Value v) {
  auto* o = new ResultObj;
  o->IsOk = ok;
  o->nest = v.nest() + 1;
  o->V = std::move(v);
  return Value::object(Kind::Result, o);
}

}  // namespace

Value Value::ok(Value v) { return result(true, std::move(v)); }

Value Value::err(Value v) { return result(false, std::move(v)); }

Value Value::range(std::int64_t from, std::int64_t to, bool open) {
  auto* o = new RangeObj;
  o->From = from, o->To = to, o->Open = open;
  return object(Kind::Range, o);
}

namespace {

void appendInt(std::string& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room. to_chars writes no terminator, hence the append up to its end pointer.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

// "name(k: v, ...)" over a table already in byte order of its keys.
void appendFields(std::string& out, std::string_view name, const Fields& fields) {
  out += name;
  out += '(';
  bool first = true;
  for (const auto& [k, v] : fields) {
    if (!first) out += ", ";
    first = false;
    out += k;
    out += ": ";
    v.appendString(out);
  }
  out += ')';
}

// Keys are unique, so with equal sizes it is enough to find each key of a in b with an equal
// value.
bool equalFields(const Fields& a, const Fields& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || !v.Equal(it->second)) return false;
  }
  return true;
}

// "name(k: v, ...)" of an instance's fields that are set, in slot order.
void appendInstance(std::string& out, const InstanceObj& inst) {
  out += inst.ClassName;
  out += '(';
  bool first = true;
  for (std::size_t i = 0; i < inst.slotCount(); ++i) {
    const Value& v = inst.slots()[i];
    // A stopped value in a slot marks a field that is not set. The separator hangs on a flag and
    // not on the index, because slot 0 may be one of those skipped.
    if (v.stopped()) continue;
    if (!first) out += ", ";
    first = false;
    out += inst.Layout->Names[i];
    out += ": ";
    v.appendString(out);
  }
  out += ')';
}

// Instances are equal when the class name matches and the same fields are set to equal values; a
// field that exists in the layout but is unset counts as absent.
bool equalInstance(const InstanceObj& a, const InstanceObj& b) {
  if (a.ClassName != b.ClassName) return false;
  // With a shared layout, slot i means the same field on both sides and no lookup by name is
  // needed.
  if (a.Layout == b.Layout) {
    for (std::size_t i = 0; i < a.slotCount(); ++i) {
      const Value& x = a.slots()[i];
      const Value& y = b.slots()[i];
      // Set against unset is a difference. Two unset slots agree, and this must be decided before
      // Equal, which answers false for two stopped values.
      if (x.stopped() != y.stopped() || (!x.stopped() && !x.Equal(y))) return false;
    }
    return true;
  }
  // Layouts of different name sets: the same fields set, with equal values.
  std::size_t set = 0;
  for (std::size_t i = 0; i < a.slotCount(); ++i) {
    const Value& x = a.slots()[i];
    if (x.stopped()) continue;
    ++set;
    const Value* y = b.field(a.Layout->Names[i]);
    if (!y || !x.Equal(*y)) return false;
  }
  // Each set field of a was found in b, so only extra ones in b can remain. With x set in a, and x
  // and y in b, the count goes 1, 0, then wraps round to a non-zero value, which still means
  // unequal.
  for (std::size_t i = 0; i < b.slotCount(); ++i) set -= !b.slots()[i].stopped();
  return set == 0;
}

bool equalBush(const BushObj& a, const BushObj& b) {
  // The cheap comparisons come first, so that the two tables are built only for nodes that may
  // still be equal.
  if (a.NameSym != b.NameSym || a.Text != b.Text || a.Kids.size() != b.Kids.size()) return false;
  const auto ta = a.captureTable();
  const auto tb = b.captureTable();
  if (ta.size() != tb.size()) return false;
  // Children are compared name by name, so order matters only among those of the same name: a, b
  // equals b, a when the nodes themselves are equal.
  for (const auto& [name, nodes] : ta) {
    auto it = tb.find(name);
    if (it == tb.end() || nodes.size() != it->second.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].Equal(it->second[i])) return false;
    }
  }
  return true;
}

bool equalMatch(const MatchObj& a, const MatchObj& b) {
  if (a.Text != b.Text || a.Groups != b.Groups) return false;
  for (const auto& [name, text] : a.Named) {
    auto it = b.Named.find(name);
    // A group named in a that b lacks is read as empty text, so it agrees with an empty capture.
    if (text != (it == b.Named.end() ? std::string_view() : std::string_view(it->second))) return false;
  }
  return true;
}

// Same body node; lambdas and subs compare by the code they run.
bool equalFunc(const FuncObj& a, const FuncObj& b) {
  if (a.Body && b.Body) return a.Body == b.Body;
  if (a.ExprBody && b.ExprBody) return a.ExprBody == b.ExprBody;
  return false;
}

}  // namespace

// Compares by content, going down into nested values. Kinds must match first, with no numeric
// conversion: Int 1 and Float 1.0 are unequal.
bool Value::Equal(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Int:
    case Kind::Bool: return u_.i == o.u_.i;
    // Follows floating-point rules: 0.0 equals -0.0, and NaN differs from itself, so a list
    // holding a NaN is not equal to itself either.
    case Kind::Float: return u_.f == o.u_.f;
    case Kind::Str: return strRef() == o.strRef();
    case Kind::Unit:
    case Kind::RegexType: return true;
    case Kind::List: {
      const auto& a = as<ListObj>().V;
      const auto& b = o.as<ListObj>().V;
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].Equal(b[i])) return false;
      }
      return true;
    }
    case Kind::Map: {
      const auto& a = as<MapObj>().V;
      const auto& b = o.as<MapObj>().V;
      if (a.size() != b.size()) return false;
      for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end() || !v.Equal(it->second)) return false;
      }
      return true;
    }
    case Kind::Range: {
      const auto& a = as<RangeObj>();
      const auto& b = o.as<RangeObj>();
      return a.From == b.From && a.To == b.To && a.Open == b.Open;
    }
    case Kind::Option:
      if (isSome() != o.isSome()) return false;
      // Two empty options are equal; the payload is read only once both sides are known to have
      // one.
      return !isSome() || as<OptionObj>().V.Equal(o.as<OptionObj>().V);
    case Kind::Result:
      return as<ResultObj>().IsOk == o.as<ResultObj>().IsOk && as<ResultObj>().V.Equal(o.as<ResultObj>().V);
    case Kind::Func: return equalFunc(as<FuncObj>(), o.as<FuncObj>());
    case Kind::Builtin: return as<BuiltinObj>().Name == o.as<BuiltinObj>().Name;
    case Kind::Module:
      // The name alone does not suffice for modules: both must also share the very same
      // environment object.
      return as<ModuleObj>().Name == o.as<ModuleObj>().Name && as<ModuleObj>().Env_.get() == o.as<ModuleObj>().Env_.get();
    // Classes, enums and grammars are compared by declared name only, not by the declaration node.
    case Kind::Class: return as<ClassObj>().Decl->Name == o.as<ClassObj>().Decl->Name;
    case Kind::Enum: return as<EnumObj>().Decl->Name == o.as<EnumObj>().Decl->Name;
    case Kind::Grammar: return as<GrammarObj>().Decl->Name == o.as<GrammarObj>().Decl->Name;
    case Kind::Instance:
      return equalInstance(as<InstanceObj>(), o.as<InstanceObj>());
    case Kind::EnumVariant: {
      const auto& a = as<EnumVariantObj>();
      const auto& b = o.as<EnumVariantObj>();
      return a.EnumName == b.EnumName && a.Variant == b.Variant && equalFields(a.FieldVals, b.FieldVals);
    }
    case Kind::Regex: return as<RegexObj>().Pattern == o.as<RegexObj>().Pattern;
    case Kind::Match: return equalMatch(as<MatchObj>(), o.as<MatchObj>());
    case Kind::Bush: return equalBush(as<BushObj>(), o.as<BushObj>());
    // A stop equals nothing, not even another stop, so code that treats two of them as alike has
    // to test stopped() itself.
    case Kind::Stop: return false;
  }
  return false;
}

// Adds the printed form to the end of out and leaves what is already there, which lets containers
// recurse into the same buffer.
void Value::appendString(std::string& out) const {
  switch (kind_) {
    case Kind::Int: appendInt(out, u_.i); return;
    case Kind::Float: out += text::formatFloat(u_.f); return;
    // Text goes in without quotes or escapes, even inside a list: one element "a, b" prints as [a,
    // b], just like two elements a and b. Map keys, by contrast, are quoted.
    case Kind::Str: out += strRef(); return;
    case Kind::Bool: out += u_.i ? "true" : "false"; return;
    case Kind::Unit: out += "()"; return;
    case Kind::List: {
      out += '[';
      bool first = true;
      for (const Value& v : as<ListObj>().V) {
        if (!first) out += ", ";
        first = false;
        v.appendString(out);
      }
      out += ']';
      return;
    }
    case Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : as<MapObj>().V) {
        if (!first) out += ", ";
        first = false;
        out += text::quote(k);
        out += ": ";
        v.appendString(out);
      }
      out += '}';
      return;
    }
    case Kind::Range: {
      const auto& r = as<RangeObj>();
      appendInt(out, r.From);
      // From 1 to 5 prints as 1..5, or as 1..<5 when the range is open.
      out += r.Open ? "..<" : "..";
      appendInt(out, r.To);
      return;
    }
    case Kind::Option:
      if (!isSome()) {
        out += "None";
        return;
      }
      out += "Some(";
      as<OptionObj>().V.appendString(out);
      out += ')';
      return;
    case Kind::Result:
      out += as<ResultObj>().IsOk ? "Ok(" : "Err(";
      as<ResultObj>().V.appendString(out);
      out += ')';
      return;
    case Kind::Func:
      if (as<FuncObj>().Name.empty()) {
        out += "<func>";
      } else {
        out += "<func " + as<FuncObj>().Name + ">";
      }
      return;
    case Kind::Builtin: out += "<builtin " + as<BuiltinObj>().Name + ">"; return;
    case Kind::Module: out += "<module " + as<ModuleObj>().Name + ">"; return;
    case Kind::Class: out += "<class " + as<ClassObj>().Decl->Name + ">"; return;
    case Kind::Instance: appendInstance(out, as<InstanceObj>()); return;
    case Kind::Enum: out += "<enum " + as<EnumObj>().Decl->Name + ">"; return;
    case Kind::EnumVariant: {
      const auto& v = as<EnumVariantObj>();
      // A variant without fields prints as its bare name, with no empty parentheses.
      if (v.FieldVals.empty()) {
        out += v.Variant;
      } else {
        appendFields(out, v.Variant, v.FieldVals);
      }
      return;
    }
    case Kind::Regex: out += "/" + as<RegexObj>().Pattern + "/"; return;
    case Kind::Match: out += "<match " + text::quote(as<MatchObj>().Text) + ">"; return;
    case Kind::RegexType: out += "Regex"; return;
    case Kind::Grammar: out += "<grammar " + as<GrammarObj>().Decl->Name + ">"; return;
    case Kind::Bush: {
      const auto& b = as<BushObj>();
      out += "<bush ";
      if (b.NameSym != 0) out += b.name() + " ";
      out += text::quote(b.Text) + ">";
      return;
    }
    case Kind::Stop: out += "<stop>"; return;
  }
}

std::string Value::String() const {
  // A shortcut that copies the text directly; appendString would give the same result.
  if (kind_ == Kind::Str) return strRef();
  std::string out;
  appendString(out);
  return out;
}

// Instances and enum variants answer with the name of their own class or enum, the other kinds
// with a fixed word. A regex value and the Regex type itself both answer "Regex".
std::string Value::TypeName() const {
  switch (kind_) {
    case Kind::Int: return "Int";
    case Kind::Float: return "Float";
    case Kind::Str: return "Str";
    case Kind::Bool: return "Bool";
    case Kind::Unit: return "Unit";
    case Kind::List: return "List";
    case Kind::Map: return "Map";
    case Kind::Range: return "Range";
    case Kind::Option: return "Option";
    case Kind::Result: return "Result";
    case Kind::Func: return "Func";
    case Kind::Builtin: return "Builtin";
    case Kind::Module: return "Module";
    case Kind::Class: return "Class";
    case Kind::Instance: return as<InstanceObj>().ClassName;
    case Kind::Enum: return "Enum";
    case Kind::EnumVariant: return as<EnumVariantObj>().EnumName;
    case Kind::Regex: return "Regex";
    case Kind::Match: return "Match";
    case Kind::RegexType: return "Regex";
    case Kind::Grammar: return "Grammar";
    case Kind::Bush: return "Bush";
    case Kind::Stop: return "Stop";
  }
  return "";
}

// ---- KeyedTree ---------------------------------------------------------------

std::size_t KeyedTree::hashOf(std::string_view key) { return std::hash<std::string_view>{}(key) | 1; }

// Walks from the key's home slot to the next ones, wrapping at the end, and returns either the
// slot holding the key or the free slot where it would go. The mask needs a power-of-two capacity,
// and the loop ends only because some slot is always free.
std::size_t KeyedTree::probe(std::string_view key, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // Hash 0 marks a free slot, which no key can have since hashOf sets the lowest bit. Keys are
    // compared only when the full hashes agree.
    if (s.hash == 0 || (s.hash == hash && s.it->first == key)) return i;
  }
}

// Fills a fresh index from the tree, which stays the real store. The capacity must be a power of
// two larger than the number of entries. The index keeps tree positions, so it relies on them
// surviving later insertions.
void KeyedTree::rebuild(std::size_t capacity) const {
  slots_.assign(capacity, Slot{});
  used_ = 0;
  for (auto it = tree_.begin(); it != tree_.end(); ++it) addToIndex(it, hashOf(it->first));
}

// Takes the first free slot without comparing keys, so the caller must know that the key is not
// yet indexed.
void KeyedTree::addToIndex(const_iterator it, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].hash != 0) i = (i + 1) & mask;
  slots_[i] = Slot{hash, it};
  ++used_;
}

// Backward-shift deletion: the entries after the freed slot in its probe
// run move up when their home slot allows, so that no search stops early
// at the gap and no tombstones pile up.
void KeyedTree::removeFromIndex(std::size_t slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t gap = slot;
  for (std::size_t j = (gap + 1) & mask; slots_[j].hash != 0; j = (j + 1) & mask) {
    // With 8 slots and the gap at 3, an entry at 4 with home 3 moves into the gap, as a search
    // from 3 would stop there. The gap is then 4, and an entry at 5 with home 5 stays, since its
    // search never passes 4.
    const std::size_t home = slots_[j].hash & mask;
    // The entry at j may fill the gap unless its home lies cyclically in (gap, j].
    const bool stays = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
    if (stays) continue;
    slots_[gap] = slots_[j];
    gap = j;
  }
  // Only the last gap is cleared; the earlier ones were filled by the entries moved up.
  slots_[gap] = Slot{};
  --used_;
}

// A small tree is searched directly. The first lookup after it reaches kIndexFrom entries builds
// the index, even though the method is const, so concurrent lookups on one tree are not plain
// reads.
KeyedTree::const_iterator KeyedTree::find(std::string_view key) const {
  if (slots_.empty()) {
    if (tree_.size() < kIndexFrom) return tree_.find(key);
    // Leaves more than half of the slots free: 100 entries ask for 202 and get 256.
    rebuild(std::bit_ceil(tree_.size() * 2 + 2));
  }
  const Slot& s = slots_[probe(key, hashOf(key))];
  return s.hash == 0 ? tree_.end() : s.it;
}

void KeyedTree::insert_or_assign(std::string_view key, Value v) {
  // While no index exists, insertions touch only the tree, so filling a map costs no hashing
  // before the first lookup that wants it.
  if (slots_.empty()) {
    tree_.insert_or_assign(std::string(key), std::move(v));
    return;
  }
  const std::size_t hash = hashOf(key);
  const std::size_t at = probe(key, hash);
  if (slots_[at].hash != 0) {
    // The entry's value is no const object (only its key is): the index
    // holds read-only positions, and this is the one place that writes.
    const_cast<Value&>(slots_[at].it->second) = std::move(v);
    return;
  }
  // The key is known to be absent, so this always inserts. The slot found above stays right
  // because the tree insertion does not touch the index.
  auto it = tree_.emplace(std::string(key), std::move(v)).first;
  // Keeps the index at most half full: 256 slots take 128 entries, and the 129th doubles them to
  // 512. The rebuild moves every entry, so the slot found earlier is not used after it.
  if ((used_ + 1) * 2 > slots_.size()) {
    rebuild(slots_.size() * 2);  // takes the new entry in with the rest
  } else {
    slots_[at] = Slot{hash, it};
    ++used_;
  }
}

// Returns how many entries were removed, 0 or 1. The index, once there, must lose the entry
// together with the tree, or a later search would follow a dead position.
std::size_t KeyedTree::erase(std::string_view key) {
  if (slots_.empty()) {
    auto it = tree_.find(key);
    if (it == tree_.end()) return 0;
    tree_.erase(it);
    return 1;
  }
  const std::size_t at = probe(key, hashOf(key));
  if (slots_[at].hash == 0) return 0;
  // The position is copied out first, because removeFromIndex clears or overwrites this slot.
  const const_iterator it = slots_[at].it;
  removeFromIndex(at);
  tree_.erase(it);
  return 1;
}

}  // namespace vorn::eval
