// The ownership part's own bookkeeping: which storage may be released at
// all, and the stacks of a statement's pending temporaries, which consumers
// push to and take references over from. Writing the releases themselves
// needs the emitter and the scopes, so that stays with cgen (own.cpp).
// Tested through the native cases under the sanitizer gate.
#include "codegen/ownership.h"

namespace vorn::codegen {

namespace {

bool plainKind(ctype k) { return k == kInt || k == kBool || k == kStr || k == kFloat || k == kUnit; }

// Takes the newest pending temporary above `mark` that `pred` accepts off
// its stack: newest first, since the consumer of a value is the one that
// made it last.
template <class T, class P>
bool takeNewest(std::vector<T>& stack, std::size_t mark, P pred) {
  for (std::size_t i = stack.size(); i > mark; --i) {
    if (pred(stack[i - 1])) {
      stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i - 1));
      return true;
    }
  }
  return false;
}

}  // namespace

// Heap storage whose elements the runtime knows how to drop: scalars, or
// lists and maps of scalars. Anything else is never registered or owned.
bool listStorageReleaseable(const listRef& l) {
  if (!l.heap) return false;
  if (plainKind(l.valT)) return true;
  if (l.valT == kList) return plainKind(l.elemT);
  if (l.valT == kMap) return plainKind(l.mapValT);
  return false;
}

bool mapStorageReleaseable(const mapRef& m) {
  if (m.borrowed || m.cap != 0 || m.local) return false;
  if (plainKind(m.valT)) return true;
  if (m.valT == kList || m.valT == kMap) return plainKind(m.elemT);
  return false;
}

bool ownership::transferStrTemp(const std::string& text, std::size_t mark) {
  return takeNewest(strTemps, mark, [&](const std::string& t) { return t == text; });
}

void ownership::registerListTempStorage(const listRef& l, const std::string& release) {
  if (listStorageReleaseable(l)) listTemps.push_back({release, l.data, false});
}

void ownership::registerStrElemTemp(const std::string& t) { listTemps.push_back({t, t, true}); }

void ownership::registerMapTemp(const mapRef& m, const std::string& keys, const std::string& vals) {
  if (mapStorageReleaseable(m)) mapTemps.push_back({keys, vals});
}

bool ownership::transferListTemp(const std::string& data, std::size_t mark) {
  return takeNewest(listTemps, mark, [&](const listTempRef& r) { return !r.str && r.match == data; }) ||
         takeNewest(listTemps, mark, [&](const listTempRef& r) { return !r.str && r.data == data; });
}

bool ownership::transferMapTemp(const std::string& keys, std::size_t mark) {
  return takeNewest(mapTemps, mark, [&](const mapTempRef& r) { return r.keys == keys; });
}

std::vector<std::string> ownership::releasableMaps() const {
  std::vector<std::string> out;
  for (const std::string& n : ownedMaps)
    if (!mapNoRelease.contains(n)) out.push_back(n);
  return out;
}

void ownership::registerFnTemp(const std::string& env, const std::string& match) { fnTemps.push_back({env, match}); }

bool ownership::transferFnTemp(const std::string& value, std::size_t mark) {
  return takeNewest(fnTemps, mark, [&](const fnTempRef& r) { return r.match == value; });
}

}  // namespace vorn::codegen
