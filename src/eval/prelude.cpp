// The prelude: the built-in functions bound in the global scope, in the
// order of the prelude's rows (prelude/builtins.h, which name each body
// defined here and in prelude_text.cpp), then `Regex`; the argument checks every built-in
// shares; the ordering of min, max, sort and sort_by; and the collection
// built-ins. The text, output, Option/Result and regex built-ins live in
// prelude_text.cpp. Built-ins never change the collections they receive,
// except a map that only the call itself holds (set and remove update it
// in place, since nobody else can see the change).
// Tested by tests/programs/prelude/ (interactive-loop tables and checked
// programs) and tests/unit/eval_prelude_test.cpp.
#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "eval/builtins.h"

namespace vorn::eval {

bool wrongKind(Evaluator& ev, std::string_view name, const Value& v, std::string_view what) {
  std::string msg(name);
  msg += " expects ";
  msg += what;
  msg += ", got ";
  msg += v.TypeName();
  ev.errAt(nullptr, std::move(msg));
  return false;
}

bool wrongArgCount(Evaluator& ev, std::string_view name, std::size_t want, Args args) {
  ev.errAt(nullptr, std::string(name) + " expects " + std::to_string(want) + " argument(s), got " +
                        std::to_string(args.size()));
  return false;
}

int callPredicate(Evaluator& ev, std::string_view name, const Value& fn, const Value& arg) {
  Value r = ev.callFunction(fn, Args(&arg, 1), nullptr);
  if (r.stopped()) return -1;
  if (!r.is(Kind::Bool)) {
    ev.errAt(nullptr, std::string(name) + " predicate must return Bool, got " + r.TypeName());
    return -1;
  }
  return r.asBool() ? 1 : 0;
}

namespace {

int sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int compareOrdered(const Value& l, const Value& r) {
  switch (l.kind()) {
    case Kind::Int:
      if (r.is(Kind::Int)) return l.asInt() < r.asInt() ? -1 : (l.asInt() > r.asInt() ? 1 : 0);
      if (r.is(Kind::Float)) return sign(static_cast<double>(l.asInt()), r.asFloat());
      break;
    case Kind::Float:
      if (r.is(Kind::Float)) return sign(l.asFloat(), r.asFloat());
      if (r.is(Kind::Int)) return sign(l.asFloat(), static_cast<double>(r.asInt()));
      break;
    case Kind::Str:
      if (r.is(Kind::Str)) {
        const int c = l.strRef().compare(r.strRef());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
      break;
    default: break;
  }
  return kUnordered;
}

Value cannotOrder(Evaluator& ev, const Value& l, const Value& r) {
  return ev.errAt(nullptr, "cannot order " + l.TypeName() + " and " + r.TypeName());
}

namespace {

// Merges the sorted runs v[0, mid) and v[mid, n) in place: the left run
// moves to buf, and the merge writes from the front, never past the right
// run's next unread element. Ties take the left element first.
template <class T, class Before>
void mergeRuns(std::span<T> v, std::size_t mid, Before before, std::vector<T>& buf) {
  if (buf.size() < mid) buf.resize(mid);
  std::move(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), buf.begin());
  std::size_t a = 0, b = mid, k = 0;
  while (a < mid && b < v.size()) v[k++] = before(v[b], buf[a]) ? std::move(v[b++]) : std::move(buf[a++]);
  while (a < mid) v[k++] = std::move(buf[a++]);
}

// A stable merge sort of `v` by `before(a, b)`: true when a must go before
// b. Written out rather than std::stable_sort because the ordering is not a
// strict weak order (NaN ties with everything, and a failed comparison
// answers false from then on), which the standard algorithms do not allow.
// buf is scratch space, grown as needed.
template <class T, class Before>
void mergeSort(std::span<T> v, Before before, std::vector<T>& buf) {
  constexpr std::size_t kRun = 16;
  const std::size_t n = v.size();
  // A strictly descending list (a sorted one reversed) is turned round
  // outright: without equal neighbours that keeps the sort stable.
  std::size_t down = 1;
  while (down < n && before(v[down], v[down - 1])) ++down;
  if (n > 1 && down == n) {
    std::reverse(v.begin(), v.end());
    return;
  }
  // Runs by insertion: an element moves left only past elements it must
  // go before, so equal ones keep their order.
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    const std::size_t hi = std::min(n, lo + kRun);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      std::size_t j = i;
      if (!before(v[j], v[j - 1])) continue;
      T x = std::move(v[j]);
      do {
        v[j] = std::move(v[j - 1]);
        --j;
      } while (j > lo && before(x, v[j - 1]));
      v[j] = std::move(x);
    }
  }
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo + width < n; lo += 2 * width) {
      const std::size_t mid = lo + width, hi = std::min(n, lo + 2 * width);
      if (!before(v[mid], v[mid - 1])) continue;  // already in order
      mergeRuns(v.subspan(lo, hi - lo), width, before, buf);
    }
  }
}

template <class T, class Before>
void mergeSort(std::vector<T>& v, Before before) {
  std::vector<T> buf;
  buf.reserve(v.size());  // a left run may take nearly all of v
  mergeSort(std::span<T>(v), before, buf);
}

// `compareOrdered(a, b) == -1`, remembering the first pair that cannot be
// ordered; once one has failed, nothing goes before anything.
struct OrderedBefore {
  std::optional<std::pair<Value, Value>> failed;
  bool operator()(const Value& a, const Value& b) {
    if (failed) return false;
    const int c = compareOrdered(a, b);
    if (c == kUnordered) {
      failed.emplace(a, b);
      return false;
    }
    return c < 0;
  }
};

// Sort items of plain keys: the key beside the position it came from, so
// that comparisons read the item array in order rather than the elements,
// each of which is a cache miss on a large list.
struct IntItem {
  std::int64_t key = 0;
  std::uint32_t at = 0;
  IntItem() = default;
  IntItem(const Value& v, std::uint32_t i) : key(v.asInt()), at(i) {}
  bool operator<(const IntItem& o) const { return key < o.key; }
};

// A text's item: its first eight bytes as a big-endian number (zero bytes
// past the end) beside the text, kept as a pointer and a 32-bit length so
// that the item takes 24 bytes. Most comparisons of a sort are settled by
// the numbers without reading the texts themselves; only equal numbers
// (texts equal up to eight bytes, or a shorter one padded with zeros) fall
// back to comparing bytes, which gives byte order.
struct TextItem {
  std::uint64_t head = 0;
  const char* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t at = 0;
  TextItem() = default;
  TextItem(const Value& v, std::uint32_t i) : at(i) {
    const std::string& t = v.strRef();
    data = t.data();
    size = static_cast<std::uint32_t>(t.size());
    const std::size_t n = t.size() < 8 ? t.size() : 8;
    for (std::size_t k = 0; k < n; ++k) head |= std::uint64_t{static_cast<unsigned char>(t[k])} << (56 - 8 * k);
  }
  bool operator<(const TextItem& o) const {
    if (head != o.head) return head < o.head;
    // Equal heads where one text is under eight bytes: all of its bytes
    // are in its head, so it is a prefix of the other (zero bytes pad
    // a head just as the other's own zero bytes would), and the shorter
    // goes first. Duplicate short words settle here without their bytes.
    if (size < 8 || o.size < 8) return size < o.size;
    // Equal heads of two texts of eight bytes or more are equal first
    // bytes: only what follows them is left to compare.
    return BytesLess{}(std::string_view(data + 8, size - 8), std::string_view(o.data + 8, o.size - 8));
  }
};

// Sorts positions by plain keys taken from the values once: a list of Ints
// or of Strs alone needs no kind test per comparison. These orders are
// strict weak ones (no NaN, no failure), where every stable sort gives the
// same result: the halves are sorted alone and then merged, so that the
// scratch space holds half the items, where one sort of the whole would
// fill it at its last merge.
template <class Item>
void sortByPlainKey(const std::vector<Value>& keys, std::vector<std::uint32_t>& order) {
  std::vector<Item> items;
  items.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) items.emplace_back(keys[i], static_cast<std::uint32_t>(i));
  auto before = [](const Item& a, const Item& b) { return a < b; };
  const std::span<Item> all(items);
  const std::size_t half = items.size() / 2;
  {
    std::vector<Item> buf;
    buf.reserve(items.size() - half);
    mergeSort(all.first(half), before, buf);
    mergeSort(all.subspan(half), before, buf);
    if (half > 0 && before(items[half], items[half - 1])) mergeRuns(all, half, before, buf);
  }
  order.resize(items.size());  // after the scratch space is given back
  for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].at;
}

// The positions 0 .. n-1 of keys, stably sorted by compareOrdered; false
// after setting the fault ("cannot order %s and %s") for the first pair
// that cannot be ordered.
bool sortedPositions(Evaluator& ev, const std::vector<Value>& keys, std::vector<std::uint32_t>& order) {
  bool allInt = true, allStr = true;
  for (const Value& k : keys) {
    allInt = allInt && k.is(Kind::Int);
    // A text of 4 GiB or more does not fit a TextItem; such lists take the
    // general path.
    allStr = allStr && k.is(Kind::Str) && k.strRef().size() <= UINT32_MAX;
  }
  if (keys.size() > 1 && allInt) {
    sortByPlainKey<IntItem>(keys, order);
    return true;
  }
  if (keys.size() > 1 && allStr) {  // bytes compared as unsigned, as compareOrdered does
    sortByPlainKey<TextItem>(keys, order);
    return true;
  }
  order.resize(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  OrderedBefore before;
  mergeSort(order, [&](std::uint32_t a, std::uint32_t b) { return before(keys[a], keys[b]); });
  if (!before.failed) return true;
  cannotOrder(ev, before.failed->first, before.failed->second);
  return false;
}

// A list of the elements of `from` in another order, as deep as `from`:
// its depth is taken over rather than counted again, which would read
// every element once more, and out of order.
Value reordered(const ListObj& from, std::vector<Value> v) {
  auto* o = new ListObj;
  o->nest = from.nest;
  o->V = std::move(v);
  return Value::object(Kind::List, o);
}

// The elements of l in the given order; a list the call alone holds
// (`own`, see takeableArg) is reordered where it is, its elements moved
// rather than copied.
Value inOrder(const ListObj& l, const std::vector<std::uint32_t>& order, Value* own) {
  std::vector<Value> out;
  out.reserve(order.size());
  if (own) {
    auto& v = own->as<ListObj>().V;
    for (std::uint32_t i : order) out.push_back(std::move(v[i]));
    v.swap(out);
    return std::move(*own);
  }
  for (std::uint32_t i : order) out.push_back(l.V[i]);
  return reordered(l, std::move(out));
}

// ---- the built-ins of the collection group --------------------------------

Value callOne(Evaluator& ev, const Value& fn, const Value& arg) { return ev.callFunction(fn, Args(&arg, 1), nullptr); }

}  // namespace

Value biMap(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  const Value& fn = args[1];
  switch (args[0].kind()) {
    case Kind::List: {
      const auto& in = args[0].as<ListObj>().V;
      std::vector<Value> out;
      out.reserve(in.size());
      for (const Value& e : in) {
        Value r = callOne(ev, fn, e);
        if (r.stopped()) return r;
        out.push_back(std::move(r));
      }
      return ev.checkNest(nullptr, Value::list(std::move(out)));
    }
    case Kind::Option: {
      if (!args[0].isSome()) return args[0];
      Value r = callOne(ev, fn, args[0].as<OptionObj>().V);
      if (r.stopped()) return r;
      return ev.checkNest(nullptr, Value::some(std::move(r)));
    }
    case Kind::Result: {
      const ResultObj& res = args[0].as<ResultObj>();
      if (!res.IsOk) return args[0];
      Value r = callOne(ev, fn, res.V);
      if (r.stopped()) return r;
      return ev.checkNest(nullptr, Value::ok(std::move(r)));
    }
    default: return ev.errAt(nullptr, "map expects a List, Option, or Result, got " + args[0].TypeName());
  }
}

Value biFilter(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  const Value& fn = args[1];
  if (args[0].is(Kind::List)) {
    std::vector<Value> out;
    for (const Value& e : args[0].as<ListObj>().V) {
      const int keep = callPredicate(ev, "filter", fn, e);
      if (keep < 0) return Value::stop();
      if (keep) out.push_back(e);
    }
    // Grown by doubling, the list may have nearly twice the room it uses,
    // for as long as it lives; moving 16-byte values once costs less.
    if (out.capacity() - out.size() > out.size() / 4) out.shrink_to_fit();
    return Value::list(std::move(out));
  }
  if (args[0].is(Kind::Option)) {
    if (!args[0].isSome()) return args[0];
    const int keep = callPredicate(ev, "filter", fn, args[0].as<OptionObj>().V);
    if (keep < 0) return Value::stop();
    return keep ? args[0] : Value::none();
  }
  return ev.errAt(nullptr, "filter expects a List or Option, got " + args[0].TypeName());
}

Value biReduce(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(3);
  BUILTIN_WANT(l, wantList, args[0]);
  Value acc = args[1];
  for (const Value& e : l->V) {
    const Value pair[2] = {std::move(acc), e};
    acc = ev.callFunction(args[2], Args(pair, 2), nullptr);
    if (acc.stopped()) return acc;
  }
  return acc;
}

Value biEach(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  for (const Value& e : l->V) {
    if (callOne(ev, args[1], e).stopped()) return Value::stop();
  }
  return Value();
}

Value biFind(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  for (const Value& e : l->V) {
    const int hit = callPredicate(ev, "find", args[1], e);
    if (hit < 0) return Value::stop();
    if (hit) return Value::some(e);
  }
  return Value::none();
}

Value biCount(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(l, wantList, args[0]);
  return Value::integer(static_cast<std::int64_t>(l->V.size()));
}

Value biIsEmpty(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(l, wantList, args[0]);
  return Value::boolean(l->V.empty());
}

namespace {

Value badSumElement(Evaluator& ev, std::string_view want, const Value& e) {
  return ev.errAt(nullptr, "sum expects a " + std::string(want) + ", got a " + e.TypeName() + " element");
}

}  // namespace

Value biSum(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(l, wantList, args[0]);
  if (l->V.empty()) return ev.emptySum();
  const Value& first = l->V.front();
  if (first.is(Kind::Int)) {
    std::int64_t total = 0;
    for (const Value& e : l->V) {
      if (!e.is(Kind::Int)) return badSumElement(ev, "List of Int", e);
      if (__builtin_add_overflow(total, e.asInt(), &total)) return ev.panicAt(nullptr, "integer overflow in sum");
    }
    return Value::integer(total);
  }
  if (first.is(Kind::Float)) {
    double total = 0.0;
    for (const Value& e : l->V) {
      if (!e.is(Kind::Float)) return badSumElement(ev, "List of Float", e);
      total += e.asFloat();
    }
    return Value::flt(total);
  }
  return badSumElement(ev, "numeric List", first);
}

namespace {

Value minMax(Evaluator& ev, std::string_view name, Args args, bool smallest) {
  if (!wantArgs(ev, name, 1, args)) return Value::stop();
  const ListObj* l = wantList(ev, name, args[0]);
  if (!l) return Value::stop();
  if (l->V.empty()) return ev.panicAt(nullptr, std::string(name) + " of an empty list");
  const int wanted = smallest ? -1 : 1;
  const Value* best = &l->V.front();
  for (std::size_t i = 1; i < l->V.size(); ++i) {
    const int c = compareOrdered(l->V[i], *best);
    if (c == kUnordered) return cannotOrder(ev, l->V[i], *best);
    if (c == wanted) best = &l->V[i];
  }
  return *best;
}

}  // namespace

Value biMin(Evaluator& ev, const BuiltinObj&, Args args) { return minMax(ev, "min", args, true); }

Value biMax(Evaluator& ev, const BuiltinObj&, Args args) { return minMax(ev, "max", args, false); }

Value biSort(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(l, wantList, args[0]);
  Value* own = ev.takeableArg(args, 0);
  std::vector<std::uint32_t> order;
  if (!sortedPositions(ev, l->V, order)) return Value::stop();
  return inOrder(*l, order, own);
}

Value biSortBy(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  // Taken before the key function runs; a list only this call holds stays
  // out of the program's reach while it does.
  Value* own = ev.takeableArg(args, 0);
  std::vector<Value> keys;
  keys.reserve(l->V.size());
  for (const Value& e : l->V) {
    Value k = callOne(ev, args[1], e);
    if (k.stopped()) return k;
    keys.push_back(std::move(k));
  }
  std::vector<std::uint32_t> order;
  if (!sortedPositions(ev, keys, order)) return Value::stop();
  return inOrder(*l, order, own);
}

Value biReverse(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(l, wantList, args[0]);
  if (Value* own = ev.takeableArg(args, 0)) {
    auto& v = own->as<ListObj>().V;
    std::reverse(v.begin(), v.end());
    return std::move(*own);
  }
  return reordered(*l, std::vector<Value>(l->V.rbegin(), l->V.rend()));
}

namespace {

// A list taken over by take or drop, cut to [from, to); its depth is
// counted again, as the elements that nested deepest may have gone.
Value cutOwnedList(Value& own, std::size_t from, std::size_t to) {
  ListObj& l = own.as<ListObj>();
  l.V.erase(l.V.begin() + static_cast<std::ptrdiff_t>(to), l.V.end());
  l.V.erase(l.V.begin(), l.V.begin() + static_cast<std::ptrdiff_t>(from));
  if (l.nest > 1) {
    l.nest = 0;
    for (const Value& e : l.V) l.nest = std::max(l.nest, e.nest() + 1);
  } else if (l.V.empty()) {
    l.nest = 0;
  }
  return std::move(own);
}

// The count of take and drop, clamped to 0 .. length.
std::size_t clampedCount(const Value& n, std::size_t len) {
  return n.asInt() < 0 ? 0 : std::min(len, static_cast<std::size_t>(n.asInt()));
}

}  // namespace

Value biTake(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  BUILTIN_WANT(n, wantInt, args[1]);
  const std::size_t k = clampedCount(*n, l->V.size());
  if (Value* own = ev.takeableArg(args, 0)) return cutOwnedList(*own, 0, k);
  return Value::list(std::vector<Value>(l->V.begin(), l->V.begin() + static_cast<std::ptrdiff_t>(k)));
}

Value biDrop(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  BUILTIN_WANT(n, wantInt, args[1]);
  const std::size_t k = clampedCount(*n, l->V.size());
  if (Value* own = ev.takeableArg(args, 0)) return cutOwnedList(*own, k, l->V.size());
  return Value::list(std::vector<Value>(l->V.begin() + static_cast<std::ptrdiff_t>(k), l->V.end()));
}

Value biContains(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  for (const Value& e : l->V) {
    if (e.Equal(args[1])) return Value::boolean(true);
  }
  return Value::boolean(false);
}

Value biJoin(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(l, wantList, args[0]);
  BUILTIN_WANT(sep, wantStr, args[1]);
  std::size_t size = 0;
  for (const Value& e : l->V) {
    if (!e.is(Kind::Str)) return ev.errAt(nullptr, "join expects a List of Str, got a " + e.TypeName() + " element");
    size += e.strRef().size() + sep->size();
  }
  if (!ev.chargeBytes(size, nullptr)) return Value::stop();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < l->V.size(); ++i) {
    if (i > 0) out += *sep;
    out += l->V[i].strRef();
  }
  return Value::str(std::move(out));
}

Value biGet(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  if (args[0].is(Kind::List)) {
    BUILTIN_WANT(n, wantInt, args[1]);
    const auto& v = args[0].as<ListObj>().V;
    const std::int64_t i = n->asInt();
    if (i < 0 || static_cast<std::uint64_t>(i) >= v.size()) return Value::none();
    return Value::some(v[static_cast<std::size_t>(i)]);
  }
  if (args[0].is(Kind::Map)) {
    BUILTIN_WANT(key, wantStr, args[1]);
    const auto& m = args[0].as<MapObj>().V;
    auto it = m.find(*key);
    return it == m.end() ? Value::none() : Value::some(it->second);
  }
  return ev.errAt(nullptr, "get expects a List or Map, got " + args[0].TypeName());
}

namespace {

// The map set and remove work on: the given one itself when the call holds
// its only reference (`mut %m = set(%m, ...)` hands it over), else a copy.
Value ownMap(const Value& m) {
  if (m.unique()) return m;
  auto* o = new MapObj;
  o->V = m.as<MapObj>().V;
  o->nest = m.as<MapObj>().nest;
  return Value::object(Kind::Map, o);
}

}  // namespace

Value biSet(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(3);
  BUILTIN_WANT(m, wantMap, args[0]);
  BUILTIN_WANT(key, wantStr, args[1]);
  // The nesting check comes before any change: a map handed over by its
  // binding goes back to it unchanged when the call fails.
  if (args[2].nest() + 1 > m->nest && ev.checkNest(nullptr, Value::some(args[2])).stopped()) return Value::stop();
  Value out = ownMap(args[0]);
  MapObj& o = out.as<MapObj>();
  o.V.insert_or_assign(*key, args[2]);
  o.nest = std::max(o.nest, args[2].nest() + 1);
  return out;
}

Value biRemove(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(m, wantMap, args[0]);
  BUILTIN_WANT(key, wantStr, args[1]);
  auto it = m->V.find(*key);
  if (it == m->V.end()) return args[0];  // unchanged: no copy needed
  Value out = ownMap(args[0]);
  out.as<MapObj>().V.erase(*key);
  return out;
}

Value biKeys(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(m, wantMap, args[0]);
  std::vector<Value> out;
  out.reserve(m->V.size());
  for (const auto& kv : m->V) out.push_back(Value::str(kv.first));
  return strList(std::move(out));
}

Value biValues(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(1);
  BUILTIN_WANT(m, wantMap, args[0]);
  std::vector<Value> out;
  out.reserve(m->V.size());
  for (const auto& kv : m->V) out.push_back(kv.second);
  return Value::list(std::move(out));
}

Value biHasKey(Evaluator& ev, const BuiltinObj& self, Args args) {
  BUILTIN_ARGS(2);
  BUILTIN_WANT(m, wantMap, args[0]);
  BUILTIN_WANT(key, wantStr, args[1]);
  return Value::boolean(m->V.find(*key) != m->V.end());
}

BuiltinObj& Evaluator::defineBuiltin(std::string_view name, BuiltinFn fn) {
  auto* b = new BuiltinObj;
  b->Name = name;
  b->Fn = fn;
  global_->Define(name, Value::object(Kind::Builtin, b));
  return *b;
}

// Every row of the prelude in its order, then the value `Regex`.
void Evaluator::installPrelude() {
  struct Body {
    std::string_view name;
    BuiltinFn fn;
    bool inPlace;
  };
  using enum prelude::builtinFlag;
  static constexpr Body kBodies[] = {
#define VORN_BUILTIN_BODY(id, name, sig, recv, body, lowering, flags) {name, body, ((flags) & prelude::kInPlace) != 0},
      VORN_BUILTINS(VORN_BUILTIN_BODY)
#undef VORN_BUILTIN_BODY
  };
  for (const Body& b : kBodies) defineBuiltin(b.name, b.fn).InPlace = b.inPlace;
  global_->Define("Regex", Value::regexType());
}

}  // namespace vorn::eval
