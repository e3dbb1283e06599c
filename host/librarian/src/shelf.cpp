// The librarian's storing services (see librarian/shelf.h): library states,
// the catalogue of stored units, temporary files and commits.
#include <fcntl.h>
#include <fmt/format.h>
#include <librarian/librarian.h>
#include <librarian/shelf.h>
#include <platform/files.h>
#include <platform/text.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One row of a library's catalogue. In units.lib the name is one blank-delimited word and the
// source a quoted field with no escapes, so neither may contain its own delimiter.
struct StoredUnit {
    int kind = 0;  // 5 entity, 6 package, 7 configuration
    std::string name;
    // Kept in full in memory but saved without decimals: 1000.7 is written as 1001 and comes back
    // so when the catalogue is read again.
    double time = 0;
    std::string source;
};

// In-memory image of one units.lib; the vectors keep the order of the file's lines. An entry of
// archs pairs an entity with one of its architectures, and bodies names the packages whose ELB
// text was stored.
struct Catalogue {
    // Goes up by one with each unit or architecture stored, and LIBRARIAN_SetModifyID can set it
    // outright.
    int32_t modify = 0;
    std::vector<StoredUnit> units;
    std::vector<std::pair<std::string, std::string>> archs;
    std::vector<std::string> bodies;

    // Linear search ignoring letter case. The result points into units, so adding a unit or
    // erasing the catalogue can leave it dangling.
    StoredUnit* Find(std::string_view n) {
        for (auto& u : units)
            if (plat::EqualNoCase(u.name, n)) return &u;
        return nullptr;
    }
};

// State shared by the whole process. It has no destructor that closes descriptors, so they must be
// closed before an instance is overwritten, as ResetShelf does.
struct Shelf {
    std::map<std::string, librarian::LibraryState> states;
    std::map<std::string, Catalogue> catalogues;  // by library name in lower case
    // Indexed by the enum kVlb to kItf, so the number of slots and of enumerators must stay equal.
    int32_t tmp[5] = {kNoHandle, kNoHandle, kNoHandle, kNoHandle, kNoHandle};
    // The shelf owns these descriptors. Callers see them through KFileInfo, but CloseStored and
    // ResetShelf close them.
    std::map<std::string, int32_t> open;  // stored files kept open, by path
    std::function<void(int32_t*, uint16_t*)> clock;
    bool modified = false;
    int lastError = 0;
    // Backs the pointer that GetIniFileName returns.
    std::string iniName;
};

// Built on first use, so it does not depend on the order in which static objects of other units
// are initialised. No lock guards the members.
Shelf& S() {
    static Shelf s;
    return s;
}

// Folds three cases into one null result: no active librarian, a null name and an unknown library.
// Callers therefore need a single check.
librarian::Library* FindLib(const char* name) {
    librarian::Librarian* l = librarian::Active();
    return (l && name) ? l->Find(name) : nullptr;
}

// Makes "Work" and "WORK" share one entry; every access to states and catalogues must go through
// it.
std::string Key(std::string_view library) { return plat::ToLowerAscii(library); }

fs::path CataloguePath(const librarian::Library& lib) { return lib.folder() / "units.lib"; }

// Reads a quoted field; false on a malformed one.
bool ReadQuoted(std::istream& in, std::string* out) {
    in >> std::ws;
    if (in.get() != '"') return false;
    std::getline(in, *out, '"');
    return static_cast<bool>(in);
}

// Loads the catalogue on first use and then serves it from memory. The entry is made before the
// file is read, so a library without units.lib gets an empty catalogue that stays cached. The
// reference holds until the entry is erased, since adding to a std::map moves nothing.
Catalogue& Cat(librarian::Library& lib) {
    auto it = S().catalogues.find(Key(lib.name()));
    if (it != S().catalogues.end()) return it->second;
    Catalogue& c = S().catalogues[Key(lib.name())];
    std::ifstream in(CataloguePath(lib));
    std::string line;
    unsigned lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Lets a catalogue with CR LF line ends be read; the CR would otherwise stick to the last
        // field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        bool ok = true;
        if (word == "modify") {
            ok = static_cast<bool>(ls >> c.modify);
        } else if (word == "unit") {
            // Filled on the side and added only when all fields were read, so a malformed line
            // leaves no half-filled unit behind.
            StoredUnit u;
            ok = (ls >> u.kind >> u.name >> u.time) && ReadQuoted(ls, &u.source);
            if (ok) c.units.push_back(u);
        } else if (word == "arch") {
            std::string e, a;
            ok = static_cast<bool>(ls >> e >> a);
            if (ok) c.archs.emplace_back(e, a);
        } else if (word == "body") {
            std::string p;
            ok = static_cast<bool>(ls >> p);
            if (ok) c.bodies.push_back(p);
        } else {
            ok = false;
        }
        // A bad line does not stop the load. As saving writes only what is in memory, the next
        // save removes that line from the file.
        if (!ok)
            std::fprintf(stderr, "librarian: %s:%u: malformed catalogue line skipped\n",
                         CataloguePath(lib).c_str(), lineNo);
    }
    return c;
}

// Must stay in step with the words and field order that Cat reads. A unit of kind 5 named top with
// time 1000 and source a.vhd becomes: unit 5 top 1000 "a.vhd".
std::string CatalogueText(const Catalogue& c) {
    std::string t = "# units stored by the library manager\n";
    t += fmt::format("modify {}\n", c.modify);
    for (const auto& u : c.units) t += fmt::format("unit {} {} {:.0f} \"{}\"\n", u.kind, u.name, u.time, u.source);
    for (const auto& a : c.archs) t += fmt::format("arch {} {}\n", a.first, a.second);
    for (const auto& b : c.bodies) t += fmt::format("body {}\n", b);
    return t;
}

// Makes the next OpenStored open the path afresh, so it does not go on reading the replaced file
// through the old descriptor. Handles given out earlier for this path become invalid.
void CloseStored(const fs::path& p) {
    auto it = S().open.find(p.string());
    if (it != S().open.end()) {
        ::close(it->second);
        S().open.erase(it);
    }
}

// Opens a stored file (kept open until it is replaced or the librarian
// closes); false when it does not exist.
bool OpenStored(const fs::path& p, shelf::KFileInfo* info) {
    std::error_code ec;
    // Tested before the cache, so a file deleted in the meantime counts as missing even while its
    // descriptor is still open.
    if (!fs::is_regular_file(p, ec)) return false;
    int32_t fd;
    auto it = S().open.find(p.string());
    if (it != S().open.end()) {
        fd = it->second;
    } else {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        S().open[p.string()] = fd;
    }
    // Callers asking for the same path get the same descriptor and so share one file position.
    info->handle = fd;
    info->offset = 0;
    info->length = static_cast<uint32_t>(fs::file_size(p, ec));
    info->exists = true;
    return true;
}

// Makes the temporary file on first request and returns the same handle until ResetShelf. Binding
// h by reference is what stores the new handle in its slot.
int32_t TempHandle(int which) {
    int32_t& h = S().tmp[which];
    if (h == kNoHandle) {
        std::string error;
        h = plat::OpenUnnamedTempFile({}, "libtmp", {}, &error);
        if (h < 0) {
            std::fprintf(stderr, "librarian: cannot make a temporary file: %s\n", error.c_str());
            // Brings any negative result back to the one value the other checks compare with, so
            // the next request tries again.
            h = kNoHandle;
        }
    }
    return h;
}

enum { kVlb, kMap, kArh, kElb, kItf };

// Copies the first `size` bytes of a temporary file into a member of `set`.
bool CopyTemp(plat::OutputSet& set, int which, uint32_t size, const fs::path& target) {
    // Both values mean that the part has nothing to store. That is a success, and a file stored
    // earlier for the part stays as it is.
    if (size == kNoOffset || size == 0) return true;
    int32_t h = S().tmp[which];
    // Looks at the slot instead of calling TempHandle: a file made only now would be empty and
    // could not supply the bytes.
    if (h == kNoHandle) return false;
    std::string data(size, '\0');
    // Reads from offset 0 without using or moving the position at which the file was last written.
    ssize_t got = ::pread(h, data.data(), size, 0);
    // A size larger than the temporary file fails here: asking for 100 bytes of a 60-byte file
    // gets 60.
    if (got != static_cast<ssize_t>(size)) return false;
    plat::AtomicFile* f = set.Open(target);
    if (!f) return false;
    CloseStored(target);
    return f->Write(data);
}

// Only puts the text into the set; the caller must still commit. Sharing one set lets the
// catalogue go out with the unit files it describes.
bool SaveCatalogue(plat::OutputSet& set, librarian::Library& lib) {
    plat::AtomicFile* f = set.Open(CataloguePath(lib));
    return f && f->Write(CatalogueText(Cat(lib)));
}

fs::path UnitFile(const librarian::Library& lib, const std::string& unit, const std::string& secondary,
                  const std::string& part) {
    return lib.folder() / librarian::UnitFileName(unit, secondary, part);
}

// Returns 0 so that callers can pass the result straight on. The set's error is printed before the
// set is abandoned.
int CommitFailed(plat::OutputSet& set, const librarian::Library& lib) {
    std::fprintf(stderr, "librarian: cannot store into library '%s': %s\n", lib.name().c_str(), set.Error().c_str());
    set.Abandon();
    return 0;
}

}  // namespace

namespace librarian {

// Closes stored and temporary files, then drops states, catalogues and flags. Handles and name
// pointers obtained earlier are invalid afterwards.
void ResetShelf() {
    for (auto& [p, fd] : S().open) ::close(fd);
    for (int32_t& h : S().tmp) {
        if (h != kNoHandle) ::close(h);
        h = kNoHandle;
    }
    // The clock is carried over the reset, so one set by SetClock stays in force.
    auto clock = S().clock;
    S() = Shelf{};
    S().clock = clock;
}

// The library need not be known to the librarian yet; the state waits under its lower-case name.
void SetLibraryState(const std::string& library, const LibraryState& state) { S().states[Key(library)] = state; }
void SetClock(std::function<void(int32_t*, uint16_t*)> clock) { S().clock = std::move(clock); }

std::string LibraryFolder(const std::string& library) {
    Library* l = FindLib(library.c_str());
    return l ? l->folder().string() : std::string();
}

// Builds the file name from encoded names joined by dots: Top, rtl and arh give top.rtl.arh, while
// a-b with part map gives a%2db.map. Dots and slashes inside a name are encoded too, so a dot from
// the name is not taken for a separator and a slash does not open a subfolder.
std::string UnitFileName(const std::string& unit, const std::string& secondary, const std::string& part) {
    auto enc = [](const std::string& n) {
        std::string o;
        for (char c : n) {
            // The character functions of <cctype> are undefined for negative values, which a plain
            // char above 127 can have.
            unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '_')
                o += plat::ToLowerAscii(c);
            else
                o += fmt::format("%{:02x}", u);
        }
        return o;
    };
    std::string n = enc(unit);
    if (!secondary.empty()) n += "." + enc(secondary);
    return n + "." + part;
}

}  // namespace librarian

namespace {
// A null or unregistered name yields a default-constructed state, not an error.
librarian::LibraryState StateOf(const char* name) {
    auto it = S().states.find(Key(name ? name : ""));
    return it == S().states.end() ? librarian::LibraryState{} : it->second;
}
}  // namespace

int LIBRARIAN_Function(int, const char*) { return 1; }

// Reading clears the flag: after an added or removed library, the first call returns 1 and the
// next returns 0.
int LIBRARIAN_LibrariesModified() {
    bool m = S().modified;
    S().modified = false;
    return m ? 1 : 0;
}

int LIBRARIAN_AddLibrary(const char* name, const char* directory) {
    librarian::Librarian* l = librarian::Active();
    if (!l || !name || !directory || !LIBRARIAN_IsLibraryIdentifierAllowed(name)) return 0;
    std::string error;
    if (!l->AddLibrary(name, directory, &error)) return 0;
    S().modified = true;
    return 1;
}

int LIBRARIAN_RemoveLibrary(const char* name) {
    librarian::Librarian* l = librarian::Active();
    if (!l || !name || !l->RemoveLibrary(name)) return 0;
    // Without this, a library added again under the same name, perhaps with another folder, would
    // show the old catalogue.
    S().catalogues.erase(Key(name));
    S().modified = true;
    return 1;
}

// Accepts a letter followed by letters, digits and underscores: work_2 passes, while _x, 2work and
// the empty name fail.
int LIBRARIAN_IsLibraryIdentifierAllowed(const char* name) {
    if (!name || !std::isalpha(static_cast<unsigned char>(*name))) return 0;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return 0;
    return 1;
}

int LIBRARIAN_IsLibraryCompiled(const char* name) { return FindLib(name) ? 1 : 0; }

// The text is overwritten by the next successful call, so callers must copy what they want to
// keep. The file itself may not exist.
const char* GetIniFileName(const char* name) {
    librarian::Library* l = FindLib(name);
    if (!l) return nullptr;
    S().iniName = (l->folder() / "library.cfg").string();
    return S().iniName.c_str();
}

int LIBRARIAN_IsLibraryReadOnly(const char* name) { return FindLib(name) && StateOf(name).readOnly ? 1 : 0; }
int LIBRARIAN_IsLibraryWritable(const char* name) {
    librarian::LibraryState st = StateOf(name);
    // Each call replaces the value that SHELF_GetLastError returns, so that function must be asked
    // before another library is tested.
    S().lastError = st.writable ? 0 : st.lastError;
    return FindLib(name) && st.writable ? 1 : 0;
}
int SHELF_GetLastError() { return S().lastError; }
int LIBRARIAN_IsLibraryUsedByOtherIntance(const char* name) { return StateOf(name).usedByOther ? 1 : 0; }
int LIBRARIAN_IsLibraryInCurrentVersion(const char* name) {
    return FindLib(name) && StateOf(name).currentVersion ? 1 : 0;
}

int LIBRARIAN_GetModifyID(const char* name, int32_t* id) {
    librarian::Library* l = FindLib(name);
    if (!l || !id) return 0;
    *id = Cat(*l).modify;
    return 1;
}

int LIBRARIAN_SetModifyID(const char* name, int32_t id) {
    librarian::Library* l = FindLib(name);
    if (!l) return 0;
    Cat(*l).modify = id;
    plat::OutputSet set;
    if (!SaveCatalogue(set, *l) || !set.Commit()) return CommitFailed(set, *l);
    return 1;
}

// Each unit has files of its own, so both offsets are 0. They are set only when the vlb and the
// map file both exist.
int GetVlbMapPos(const char* library, const char* unit, uint32_t* streamOffset, uint32_t* mapOffset) {
    librarian::Library* l = FindLib(library);
    if (!l || !unit) return 0;
    std::error_code ec;
    if (!fs::is_regular_file(UnitFile(*l, unit, "", "vlb"), ec) || !fs::is_regular_file(UnitFile(*l, unit, "", "map"), ec))
        return 0;
    *streamOffset = 0;
    *mapOffset = 0;
    return 1;
}

int LIBRARIAN_GetRelUnitSourceFile(const char* library, const char* unit, char* area, size_t size) {
    librarian::Library* l = FindLib(library);
    if (!l || !unit || !area || size == 0) return 0;
    StoredUnit* u = Cat(*l).Find(unit);
    // Leaves room for the closing zero: a path of 8 characters needs an area of 9. One that does
    // not fit is refused, not cut.
    if (!u || u->source.size() >= size) return 0;
    std::snprintf(area, size, "%s", u->source.c_str());
    return 1;
}

double LIBRARIAN_GetUnitCompilationTime(const char* library, const char* unit, const char*) {
    librarian::Library* l = FindLib(library);
    if (!l || !unit) return 0;
    StoredUnit* u = Cat(*l).Find(unit);
    return u ? u->time : 0;
}

// With a null area or size 0 this only tells whether a body is stored.
int LIBRARIAN_GetPackageBody(const char* library, const char* unit, char* area, size_t size) {
    librarian::Library* l = FindLib(library);
    if (!l || !unit) return 0;
    for (const auto& b : Cat(*l).bodies)
        if (plat::EqualNoCase(b, unit)) {
            if (area && size) std::snprintf(area, size, "%s", b.c_str());
            return 1;
        }
    return 0;
}

int LIBRARIAN_RelPath2FullPath(const char* base, const char* relative, char* out, size_t size) {
    if (!base || !relative || !out || size == 0) return 0;
    std::string r = relative;
    for (char& c : r)
        if (c == '\\') c = '/';
    // Works on the text alone and does not look at the disk: base /p/lib with ..\src\a.vhd gives
    // /p/src/a.vhd. An absolute path ignores the base.
    fs::path p = fs::path(r).is_absolute() ? fs::path(r) : fs::path(base) / r;
    std::string s = p.lexically_normal().string();
    if (s.size() >= size) return 0;
    std::snprintf(out, size, "%s", s.c_str());
    return 1;
}

void LIBRARIAN_ftime(int32_t* seconds, uint16_t* milliseconds) {
    if (S().clock) {
        S().clock(seconds, milliseconds);
        return;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    *seconds = static_cast<int32_t>(tv.tv_sec);
    *milliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
}

// AddUnitToLibrary and AddArchToLibrary copy from the start of these files as many bytes as their
// size arguments say, so the content must be in place before they are called.
int32_t GetVlbTmpFileHandle() { return TempHandle(kVlb); }
int32_t GetMapTmpFileHandle() { return TempHandle(kMap); }
int32_t GetArhTmpFileHandle() { return TempHandle(kArh); }
int32_t GetElbTmpFileHandle() { return TempHandle(kElb); }
int32_t GetItfTmpFileHandle() { return TempHandle(kItf); }

// Returns 1 when stored, 6 when the library's state is not of the current version, and 0 for other
// refusals and failures. The version is tested first, so 6 wins over read-only.
int AddUnitToLibrary(const char* library, const char* unit, int kind, const char* source, uint32_t streamSize,
                     uint32_t mapSize, uint32_t itfSize, uint32_t elbSize, int32_t, double time) {
    librarian::Library* l = FindLib(library);
    if (!l || !unit || (kind != 5 && kind != 6 && kind != 7)) return 0;
    if (!StateOf(library).currentVersion) return 6;
    if (StateOf(library).readOnly || !StateOf(library).writable) return 0;
    plat::OutputSet set;
    bool ok = CopyTemp(set, kVlb, streamSize, UnitFile(*l, unit, "", "vlb")) &&
              CopyTemp(set, kMap, mapSize, UnitFile(*l, unit, "", "map")) &&
              CopyTemp(set, kItf, itfSize, UnitFile(*l, unit, "", "itf")) &&
              CopyTemp(set, kElb, elbSize, UnitFile(*l, unit, "", "elb"));
    // The cached catalogue is changed before the commit, so every failing path below has to
    // discard it.
    Catalogue& c = Cat(*l);
    StoredUnit* u = c.Find(unit);
    if (!u) {
        c.units.push_back({});
        // Taken after the push_back, which may have moved the vector.
        u = &c.units.back();
    }
    u->kind = kind;
    // A unit stored again takes the new spelling, while its file name stays the same lower-case
    // one.
    u->name = unit;
    u->time = time;
    u->source = source ? source : "";
    // Only a package that brings ELB text gets a body entry. Storing it later without text leaves
    // an existing entry in place.
    if (kind == 6 && elbSize != 0 && elbSize != kNoOffset) {
        bool known = false;
        for (const auto& b : c.bodies) known = known || plat::EqualNoCase(b, unit);
        if (!known) c.bodies.push_back(unit);
        // The package's ELB text is its body's.
        ok = ok && CopyTemp(set, kElb, elbSize, UnitFile(*l, unit, "", "body.elb"));
    }
    ++c.modify;
    if (!ok || !SaveCatalogue(set, *l) || !set.Commit()) {
        // Throws away the uncommitted changes; the next Cat reads units.lib again. The references
        // c and u are dead from here on.
        S().catalogues.erase(Key(l->name()));
        return CommitFailed(set, *l);
    }
    return 1;
}

// Returns 7 unless the entity is already in the catalogue with kind 5, so the entity has to be
// stored first. The other results are those of AddUnitToLibrary.
int AddArchToLibrary(const char* library, const char* entity, const char* architecture, uint32_t elbSize,
                     uint32_t arhSize) {
    librarian::Library* l = FindLib(library);
    if (!l || !entity || !architecture) return 0;
    if (!StateOf(library).currentVersion) return 6;
    Catalogue& c = Cat(*l);
    StoredUnit* e = c.Find(entity);
    if (!e || e->kind != 5) return 7;
    plat::OutputSet set;
    bool ok = CopyTemp(set, kArh, arhSize, UnitFile(*l, entity, architecture, "arh")) &&
              CopyTemp(set, kElb, elbSize, UnitFile(*l, entity, architecture, "elb"));
    bool known = false;
    for (const auto& a : c.archs) known = known || (plat::EqualNoCase(a.first, entity) && plat::EqualNoCase(a.second, architecture));
    // An architecture stored again replaces its files but adds no second pair.
    if (!known) c.archs.emplace_back(entity, architecture);
    ++c.modify;
    if (!ok || !SaveCatalogue(set, *l) || !set.Commit()) {
        S().catalogues.erase(Key(l->name()));
        return CommitFailed(set, *l);
    }
    return 1;
}

int AddSymbolToLibrary(const char* library, const char* entity, const char* architecture, const char* source,
                       uint32_t streamSize, uint32_t mapSize, uint32_t itfSize, uint32_t elbSize, uint32_t arhSize,
                       int32_t unitValue, double time) {
    // The entity keeps no ELB text of its own: the text belongs to the
    // architecture compiled with it.
    int r = AddUnitToLibrary(library, entity, 5, source, streamSize, mapSize, itfSize, 0, unitValue, time);
    // The entity must be in the catalogue before its architecture. These are two commits: if the
    // second fails, the entity stays stored, and a full success raises modify by two.
    if (r != 1) return r;
    return AddArchToLibrary(library, entity, architecture, elbSize, arhSize);
}

int SHELF_AddBinaryFile(const char* library, const char* names, const char* file, int) {
    librarian::Library* l = FindLib(library);
    if (!l || !names || !*names || !file) return 0;
    std::error_code ec;
    fs::path target = l->folder() / librarian::UnitFileName(names, "", "bin");
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
    return ec ? 0 : 1;
}

namespace shelf {

bool KUnit::GetMainFileInfo(KFileInfo* info) const {
    librarian::Library* l = FindLib(library_.c_str());
    return l && OpenStored(UnitFile(*l, name_, "", "map"), info);
}

bool KUnit::GetItfFileInfo(KFileInfo* info) const {
    librarian::Library* l = FindLib(library_.c_str());
    if (!l) return false;
    // A file stored here wins over the one named in a unit list.
    if (OpenStored(UnitFile(*l, name_, "", "itf"), info)) return true;
    // An ELB unit of a unit list names its interface file there.
    std::string error;
    const librarian::UnitEntry* u = librarian::Active()->FindUnit(library_, name_, &error);
    return u && !u->itf.empty() && OpenStored(u->itf, info);
}

bool KLibrary::Exists() const { return FindLib(name_.c_str()) != nullptr; }

// The type passed on is 11 for a stored entity and 12 for a unit found only in a unit list; the
// stored one is looked up first. The object comes from new and is not kept here.
KUnit* KLibrary::GetUnit(const KEntity& entity) const {
    librarian::Library* l = FindLib(name_.c_str());
    if (!l) return nullptr;
    if (StoredUnit* u = Cat(*l).Find(entity.name); u && u->kind == 5) return new KUnit(l->name(), u->name, 11);
    std::string error;
    if (const librarian::UnitEntry* u = librarian::Active()->FindUnit(name_, entity.name, &error))
        return new KUnit(l->name(), u->name, 12);
    return nullptr;
}

// Looks only at stored units; unit lists are not asked for configurations.
KUnit* KLibrary::GetUnit(const KConfiguration& configuration) const {
    librarian::Library* l = FindLib(name_.c_str());
    if (!l) return nullptr;
    StoredUnit* u = Cat(*l).Find(configuration.name);
    return (u && u->kind == 7) ? new KUnit(l->name(), u->name, 2) : nullptr;
}

// Gives an object even for a unit that is not stored, with the name as passed and type 0. Stored
// kinds 5, 6 and 7 become types 11, 3 and 2.
KUnit* KLibrary::GetUnitWithCreation(const char* unit) const {
    librarian::Library* l = FindLib(name_.c_str());
    if (!l || !unit) return nullptr;
    StoredUnit* u = Cat(*l).Find(unit);
    return new KUnit(l->name(), u ? u->name : unit, u ? (u->kind == 6 ? 3 : u->kind == 7 ? 2 : 11) : 0);
}

bool KVlbObject::GetVlbFileInfo(KFileInfo* info) const {
    librarian::Library* l = unit_ ? FindLib(unit_->Library().c_str()) : nullptr;
    return l && OpenStored(UnitFile(*l, unit_->Name(), "", "vlb"), info);
}

bool KElbObject::GetElbFileInfo(KFileInfo* info) const {
    librarian::Library* l = unit_ ? FindLib(unit_->Library().c_str()) : nullptr;
    return l && OpenStored(UnitFile(*l, unit_->Name(), "", "elb"), info);
}

// The architecture is the second part of the file name, matching what AddArchToLibrary writes.
bool KArcObject::GetArcFileInfo(KFileInfo* info) const {
    librarian::Library* l = unit_ ? FindLib(unit_->Library().c_str()) : nullptr;
    return l && OpenStored(UnitFile(*l, unit_->Name(), arch_, "arh"), info);
}

// Copies the entries up front, stored units first and then those of the unit lists, so units
// stored later do not appear. The start position counts over this joined sequence.
KUnitIterator::KUnitIterator(const KLibrary& library, int start, bool) {
    librarian::Library* l = FindLib(library.Name().c_str());
    if (!l) return;
    for (const auto& u : Cat(*l).units)
        entries_.push_back({u.name, u.kind == 5 ? 11 : u.kind == 6 ? 3 : 2, 1});
    std::string error;
    if (const auto* units = librarian::Active()->Units(l->name(), &error))
        for (const auto& u : *units) {
            // A unit both stored and listed appears once, in its stored form.
            if (Cat(*l).Find(u.name)) continue;
            if (l->standard())
                entries_.push_back({u.name, 3, 1});
            else
                entries_.push_back({u.name, 12, u.itf.empty() ? 0 : 2});
        }
    next_ = start > 0 ? static_cast<size_t>(start) : 0;
}

// The name belongs to the iterator and must not outlive it. At the end, type and flags are left
// untouched.
const char* KUnitIterator::NextNameNew(int* type, int* flags) {
    if (End()) return nullptr;
    const Entry& e = entries_[next_++];
    *type = e.type;
    *flags = e.flags;
    return e.name.c_str();
}

KArcObjectIterator::KArcObjectIterator(const KUnit* entity) : unit_(entity) {
    librarian::Library* l = entity ? FindLib(entity->Library().c_str()) : nullptr;
    if (!l) return;
    for (const auto& a : Cat(*l).archs)
        if (plat::EqualNoCase(a.first, entity->Name())) names_.push_back(a.second);
}

std::unique_ptr<KArcObject> KArcObjectIterator::Next() {
    if (End()) return nullptr;
    return std::make_unique<KArcObject>(unit_, names_[next_++].c_str());
}

}  // namespace shelf
