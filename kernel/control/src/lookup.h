// Lookup of signals, variables and processes by path: region path,
// separator, object name, then selectors ("(3)", "(1,2)", ".field"; for
// variables an access value is followed before further selectors).  Every
// lookup works on a copy of the caller's text.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/control/elaboration.h"
#include "typerecords.h"

namespace kpc {

// Case-blind FNV-1a of a text, continued from `h` (kCaseBlindHashStart for
// a fresh one): the key under which paths and names equal but for case meet.
constexpr uint64_t kCaseBlindHashStart = 0xcbf29ce484222325u;
constexpr uint64_t kCaseBlindHashPrime = 0x100000001b3u;
uint64_t CaseBlindHash(uint64_t h, std::string_view text);

// The hierarchy separator ('/' unless the host's differs).
char Separator();
void SetSeparator(char c);

struct SplitName {
    std::optional<std::string> region;  // none: no region
    std::string name;
};
// Splits at the last separator; an extended identifier (between
// backslashes) that ends the path is kept whole.
SplitName KP_SplitPath(std::string_view path);
// Base and selector text: the scan starts at the last backslash and stops
// at the first "(" or "."; a path ending with a backslash has no selectors.
void KP_SplitSelectors(std::string_view path, std::string& base, std::string& selectors);

int32_t KP_FindSignalIndex(std::string_view path);
int32_t KP_FindVariableIndex(std::string_view path, bool* isFile = nullptr);
int32_t KP_FindProcessVariable(std::string_view path, bool* isFile);
int32_t KP_FindProcessIndex(std::string_view path);
int32_t KP_LookupObjectIndex(std::string_view path, uint32_t flags, bool* isFile = nullptr);

// Full path texts: the region path less one leading separator, the
// separator and the name; just the name without a region.
std::string KP_SignalPath(uint32_t object);
std::string KP_ProcessPath(uint32_t process);

// Signal objects' paths packed into one text.
struct SignalPaths {
    std::string text;        // the paths, each followed by a NUL
    std::vector<size_t> at;  // by object: where its path starts in text; one more entry: the text's end
    std::vector<uint8_t> own;
    std::string_view Path(size_t object) const { return {text.data() + at[object], at[object + 1] - at[object] - 1}; }
};
// Every signal object's path (as KP_SignalPath gives it), in index order,
// and for each (`own`) whether a lookup of that path (KP_LookupSignal)
// answers the object itself, whole: the path has no selectors, splits back
// into the object's own region and name, and no other object's path is the
// same but for case and leading separators.  (Where one is, the lookup
// answers the one it finds first; a path that splits otherwise may name
// another object or none.)
void KP_EverySignalPath(SignalPaths& paths);
// KP_EverySignalPath in two steps.  What the paths are made of is asked of
// the elaboration first (KP_SignalPathSources); making the paths of it
// (KP_MakeSignalPaths) asks nothing more of the elaboration or the kernel,
// so it may run on a thread of its own while they go on, as long as the
// elaboration's names stay as they are (until its model is cleared).
struct SignalPathSources {
    char sep = '/';
    uint32_t count = 0;  // signal objects
    // From `first` on, up to the next run's first, the objects are in one
    // region, the regionSize characters of `regions` from regionAt (as the
    // paths show it), and named names[names], names[names + 1]...
    struct Run {
        uint32_t first, names;
        size_t regionAt, regionSize;
    };
    std::vector<Run> runs;
    std::string regions;
    // Names in the elaboration's own texts or in `asked`; the instances of
    // one unit share one list.
    std::vector<const char*> names;
    std::deque<std::string> asked;  // the names asked of the elaboration one by one
};
void KP_SignalPathSources(SignalPathSources& sources);
void KP_MakeSignalPaths(const SignalPathSources& sources, SignalPaths& paths);
// KP_SignalPathSources in two steps in turn.  The spans of the signal
// objects, each with its region's text (which the elaboration may make on
// first asking), are asked on the constructing thread (KP_SignalPathSpans);
// the sources of the spans (KP_SignalPathSourcesOfSpans) ask the
// elaboration only for the names of each span's objects together, which
// reads what the kernel's start does not change, so it may run on the
// paths' thread too.  Where the spans do not hold every object from the
// first, `whole` is false, and only KP_SignalPathSources makes the sources.
struct SignalPathSpans {
    char sep = '/';
    char between = '/';      // the elaboration's separator in the regions' texts
    uint32_t count = 0;      // signal objects
    bool whole = false;      // the spans hold every object from the first
    size_t regionBytes = 0;  // the regions' texts, all told (their sources hold no more)
    Elaboration* elaboration = nullptr;
    Elaboration::SignalSpanTable spans;
};
void KP_SignalPathSpans(SignalPathSpans& spans);
// KP_SignalPathSources of spans already asked (on the constructing thread).
void KP_SignalPathSources(const SignalPathSpans& spans, SignalPathSources& sources);
// The sources of spans that are `whole`; false, with `sources` not to be
// used, when a span's names are not given together (their objects would
// have to be asked one by one: KP_SignalPathSources does that).
bool KP_SignalPathSourcesOfSpans(const SignalPathSpans& spans, SignalPathSources& sources);

// The result of the last signal lookup.
struct LastLookup {
    int32_t object = -1;
    uint32_t firstScalar = 0;
    TypeRef type;
    uint32_t sizeBytes = 0;
};
// Simulator control's part `lookup`: the path separator, the last lookup,
// and the bounds of the last access value followed (for a designated array
// whose index bounds live in the object: one {length, left, descending}
// triple per dimension).
struct LookupState {
    char separator = '/';
    LastLookup last;
    std::vector<Bounds> accessRanges;
};

const LastLookup& KP_GetLastLookup();
void KP_SetLastLookup(const LastLookup& l);

bool KP_LookupSignal(std::string_view path);

// A variable's selection: the address of its value, its type, its size.
struct VariableSelection {
    uint32_t* address = nullptr;
    TypeRef type;
    uint32_t sizeBytes = 0;
    bool isFile = false;
};
bool KP_LookupVariable(std::string_view path, VariableSelection& out);
// KP_LookupVariable for a writer: the variable's words made its own first
// (VariableStorageToWrite).
bool KP_LookupVariableToWrite(std::string_view path, VariableSelection& out);
// Forgets the bounds of the last array reached through an access value.
void KP_ResetAccessScratch();

// Visits the scalars of a selection in declaration order (records field by
// field, arrays row-major); the callback gets the scalar index and its type
// and answers 1 or 0.  The answer is the AND of the callback's answers, 0
// when the lookup fails, 1 for an array without elements.
using ScalarVisitor = std::function<int(uint32_t scalar, const TypeRef& type)>;
int KP_ForEachScalarOfPath(const ScalarVisitor& f, std::string_view path);
int KP_ForEachScalarOfLastLookup(const ScalarVisitor& f);
// The scalars of a whole signal object, as a lookup of its path visits them.
int KP_ForEachScalarOfObject(const ScalarVisitor& f, uint32_t object);
// The same visit over a type whose first scalar is `scalar` (left past its
// last), for any callable.
template <class Visitor>
int ForEachScalarOfType(const TypeRef& t, uint32_t& scalar, const Visitor& f) {
    switch (t.Kind()) {
    case tkind::Record: {
        int r = 1;
        for (uint32_t i = 0, n = t.Fields(); i < n; ++i) r &= ForEachScalarOfType(t.Field(i), scalar, f);
        return r;
    }
    case tkind::Array: {
        int r = 1;
        TypeRef e = t.Element();
        for (int64_t i = 0, n = t.Elements(); i < n; ++i) r &= ForEachScalarOfType(e, scalar, f);
        return r;
    }
    default: return f(scalar++, t);
    }
}

// Selector text helpers (also used by the stimulator commands).
bool KP_AtIndexStart(std::string_view t);
bool KP_AtOpenParen(std::string_view t);
std::string_view KP_SkipClosingParen(std::string_view t);
std::string_view KP_TakeIndexText(std::string_view t);

// Offsets, in scalars, of element and field selections within a type; -1
// when the selector text does not select anything.  The selected type goes
// to *selected.
int64_t SelectInSignalType(const TypeRef& type, std::string_view selectors, TypeRef* selected);

// Whether `text` begins with `prefix`, compared without regard to case.
bool KP_IsPrefixOf(std::string_view prefix, std::string_view text);
// Every character c of the text becomes the separator.
void KP_ReplaceWithSeparator(std::string& text, char c);

}  // namespace kpc
