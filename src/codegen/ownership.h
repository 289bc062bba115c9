// Who releases what in the function being compiled. Counted values (Strs,
// list and map storage, closure environments, Matches, cells, carriers and
// enums with counted payloads) are owned either by a binding, released when
// the binding is rebound and at every return, or by the statement that made
// them, held here as a pending temporary and released once the statement is
// done with it. The escape scan (escape.cpp) fills the escape sets before
// the body is lowered; the binding lowerings (own.cpp, storage.cpp,
// lambda.cpp, carriers.cpp) fill the owned lists; every consumer of a fresh
// value registers it as a temporary, transfers it when it takes the
// reference over, and releases what is left from its mark.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/scopes.h"

namespace vorn::codegen {

// Pending releases of a statement. A list entry releases a counted array, or,
// for `str`, one fresh Str a list or map literal holds without owning it.
struct listTempRef {
  std::string data, match;
  bool str = false;
};
struct mapTempRef {
  std::string keys, vals;
};
// A closure environment awaiting release, with the function value it
// belongs to.
struct fnTempRef {
  std::string env;
  std::string match;
};

// Whether a handle's storage is counted heap storage whose elements the
// runtime can drop; only such storage is registered, owned and released.
bool listStorageReleaseable(const listRef& l);
bool mapStorageReleaseable(const mapRef& m);

struct ownership {
  // ---- bindings: the escape sets, by the key escapeKey gives a local
  // "$" and "@" names whose values may be held beyond their binding (stored
  // in a literal, handed to a user sub, a constructor or a function value):
  // their bindings are never released. strEscaped also covers function
  // values' environments.
  std::set<std::string, std::less<>> strEscaped, listEscaped;
  // Names kept from release for other reasons; nothing fills them today, so
  // every test of them reads an empty set.
  std::set<std::string, std::less<>> strNoRelease, listNoRelease, mapNoRelease;

  // ---- bindings: the locals holding a reference of their own (whether a
  // Str, function or Match local was bound once already is its descriptor's
  // strBound, fnBound, matchBound)
  // The locals released at every return, in binding order, per family.
  std::vector<std::string> ownedStrs;
  std::vector<std::string> ownedFns;
  std::vector<std::string> ownedMatches;
  std::vector<std::string> ownedLists, ownedMaps;
  std::vector<std::string> ownedCells;
  // Carrier bindings with a counted payload (a Str, a class value's Lists),
  // each owning a reference to it.
  std::vector<std::string> ownedCarriers;
  // Bush bindings, each owning a reference to its tree.
  std::vector<std::string> ownedBushes;
  // An enum value owns a reference to each Str and List payload its
  // variant holds (nested enums looked into, boxes left alone): bindings
  // retain them, returns hand them to the caller, who holds them for the
  // statement like a construction's.
  std::vector<std::string> ownedEnums;

  // A return inside a loop: the bindings further down the loop's body are
  // not owned yet where the return is lowered, but from the second pass on
  // they hold the previous pass's values. The return writes a marker; when
  // the outermost loop's body is done, the marker becomes the release of
  // every binding owned since the return (a binding not yet made holds its
  // zero value, whose release does nothing).
  struct OwnedSizes {
    std::size_t strs, fns, matches, lists, maps, cells, carriers, bushes, enums;
  };
  OwnedSizes ownedSizes() const {
    return {ownedStrs.size(),  ownedFns.size(),      ownedMatches.size(), ownedLists.size(), ownedMaps.size(),
            ownedCells.size(), ownedCarriers.size(), ownedBushes.size(),  ownedEnums.size()};
  }
  struct LoopReturn {
    std::string marker;  // the comment line written in the body
    OwnedSizes owned;    // what the return released already
  };
  std::vector<LoopReturn> loopReturns;

  // ---- temporaries of the statement being lowered, newest last
  std::vector<std::string> strTemps;  // fresh Strs, released after their operation
  std::vector<listTempRef> listTemps;
  std::vector<mapTempRef> mapTemps;
  std::vector<fnTempRef> fnTemps;
  // `~~` operators whose Match the construct around them frees once it is
  // done with it (matchOp builds it with the runtime's unkept builder), to
  // whether the construct never reads it (a literal's search then builds
  // none).
  std::map<const ast::Node*, bool> tempMatchOps;

  // Where each temporary stack stands, so a construct releases only what it
  // added.
  // (strs is read only by the ways out of an inlined lambda.)
  struct TempMarks {
    std::size_t lists, maps, fns, strs;
  };
  std::size_t strTempMark() const { return strTemps.size(); }
  std::size_t listTempMark() const { return listTemps.size(); }
  std::size_t mapTempMark() const { return mapTemps.size(); }
  std::size_t fnTempMark() const { return fnTemps.size(); }
  TempMarks tempMarks() const { return {listTemps.size(), mapTemps.size(), fnTemps.size(), strTemps.size()}; }
  bool tempsSince(TempMarks m) const {
    return listTemps.size() != m.lists || mapTemps.size() != m.maps || fnTemps.size() != m.fns;
  }
  void registerListTemp(const listRef& l) { registerListTempStorage(l, l.data); }
  void registerListTempStorage(const listRef& l, const std::string& release);
  void registerStrElemTemp(const std::string& t);
  void registerMapTemp(const mapRef& m, const std::string& keys, const std::string& vals);
  void registerFnTemp(const std::string& env, const std::string& match);
  // A consumer taking over the reference of a temporary registered since
  // `mark`: the entry is dropped, so no release is written for it. False
  // when there is none (the value was not fresh).
  bool transferStrTemp(const std::string& text, std::size_t mark);
  bool transferListTemp(const std::string& data, std::size_t mark);
  bool transferMapTemp(const std::string& keys, std::size_t mark);
  bool transferFnTemp(const std::string& value, std::size_t mark);
  std::vector<std::string> releasableMaps() const;
};

}  // namespace vorn::codegen
