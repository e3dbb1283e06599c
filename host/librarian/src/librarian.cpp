// Libraries as folders, a library list file naming them, and the unit lists
// inside each folder.
#include <librarian/librarian.h>
#include <platform/text.h>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace librarian {

namespace {

// Longest line of a list file; longer lines are refused rather than cut.
constexpr size_t kMaxLine = 4096;

// Also drops '\r', so a list with CRLF line ends parses like one with plain newlines.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool ValidLibraryName(std::string_view n) {
    if (n.empty() || n.size() > 255) return false;
    for (char c : n) {
        unsigned char u = static_cast<unsigned char>(c);
        // Leaves printable ASCII without the space. '=' would end the name early in a list file.
        if (u <= 0x20 || u >= 0x7f || c == '=' || c == '"' || c == '/' || c == '\\') return false;
    }
    return true;
}

// Reads a text file line by line; false with `error` when it cannot be read
// or holds an over-long line.
bool ReadLines(const fs::path& file, std::vector<std::string>* lines, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = fmt::format("{}: cannot be read: {}", file.string(), std::strerror(errno));
        return false;
    }
    std::string line;
    uint32_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.size() > kMaxLine) {
            *error = fmt::format("{}:{}: line longer than {} characters", file.string(), n, kMaxLine);
            return false;
        }
        lines->push_back(line);
    }
    // getline stops at the end of the file and on a read error alike; bad() tells the two apart.
    if (in.bad()) {
        *error = fmt::format("{}: read error", file.string());
        return false;
    }
    return true;
}

// One quoted field of a unit list line; false when the line has none.
bool QuotedField(std::string_view& rest, std::string* out) {
    // On success `rest` moves past the closing quote, ready for the next field. On failure it is
    // only trimmed, so the caller still sees whatever text was there. A pair of quotes with
    // nothing between them succeeds with an empty string.
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '"') return false;
    size_t end = rest.find('"', 1);
    if (end == std::string_view::npos) return false;
    *out = std::string(rest.substr(1, end - 1));
    rest.remove_prefix(end + 1);
    return true;
}

// A file named in a unit list stays inside the library folder.
bool SafeFileName(const std::string& n) {
    if (n.empty() || n.find('/') != std::string::npos || n.find('\\') != std::string::npos) return false;
    return n != "." && n != "..";
}

}  // namespace

const UnitEntry* Library::Find(std::string_view unit) const {
    // Index keys are stored in lower case, so the lookup ignores case. Before a successful Scan
    // the index is empty and every name gives null.
    auto it = index_.find(plat::ToLowerAscii(unit));
    return it == index_.end() ? nullptr : &units_[it->second];
}

Librarian::Librarian() = default;
Librarian::~Librarian() = default;

// At most one library can match, because AddLibrary and LoadListFile both refuse a name that
// differs only in case. The pointer stays valid while libraries are added, since the vector holds
// owning pointers, and ends with RemoveLibrary.
Library* Librarian::Find(std::string_view name) {
    for (auto& l : libraries_)
        if (plat::EqualNoCase(l->name_, name)) return l.get();
    return nullptr;
}

Library* Librarian::FindByFolder(const fs::path& folder) {
    std::error_code ec;
    // Both sides are resolved before comparing, so a folder reached through a symbolic link or a
    // ".." still matches.
    fs::path want = fs::weakly_canonical(folder, ec);
    for (auto& l : libraries_) {
        std::error_code ec2;
        if (fs::weakly_canonical(l->folder_, ec2) == want) return l.get();
    }
    return nullptr;
}

// Only records the name and folder. The disk is not touched here, so a missing folder is reported
// by the first Scan.
bool Librarian::AddLibrary(const std::string& name, const fs::path& folder, std::string* error) {
    if (!ValidLibraryName(name)) {
        *error = fmt::format("'{}' is not a library name", name);
        return false;
    }
    if (Find(name)) {
        *error = fmt::format("library '{}' is named twice", name);
        return false;
    }
    auto lib = std::make_unique<Library>();
    lib->name_ = name;
    lib->folder_ = folder;
    libraries_.push_back(std::move(lib));
    return true;
}

// Works in two passes: lines are checked and gathered in `found`, and libraries_ changes only once
// the whole list has passed. A bad last line therefore adds nothing from the lines before it.
bool Librarian::LoadListFile(const fs::path& list, std::string* error, bool standard) {
    std::vector<std::string> lines;
    if (!ReadLines(list, &lines, error)) return false;
    std::vector<std::pair<std::string, fs::path>> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view l = Trim(lines[i]);
        if (l.empty() || l.front() == '#' || l.front() == ';') continue;
        // The first '=' splits the line, so a folder may contain more of them: "work = w=1" gives
        // the name work and the folder w=1.
        size_t eq = l.find('=');
        std::string where = fmt::format("{}:{}", list.string(), i + 1);
        if (eq == std::string_view::npos) {
            *error = where + ": expected \"name = folder\"";
            return false;
        }
        std::string name(Trim(l.substr(0, eq)));
        std::string folder(Trim(l.substr(eq + 1)));
        if (!ValidLibraryName(name)) {
            *error = fmt::format("{}: '{}' is not a library name", where, name);
            return false;
        }
        if (folder.empty()) {
            *error = fmt::format("{}: library '{}' names no folder", where, name);
            return false;
        }
        // Catches repeats within this list, which Find cannot see yet because nothing has been
        // added.
        for (auto& [n, f] : found) {
            if (plat::EqualNoCase(n, name)) {
                *error = fmt::format("{}: library '{}' is named twice", where, name);
                return false;
            }
        }
        if (Find(name)) {
            *error = fmt::format("{}: library '{}' is already known", where, name);
            return false;
        }
        fs::path p(folder);
        // Relative folders count from the list file, not the working directory: "ieee = ieee" in
        // /opt/lib/libraries.lst means /opt/lib/ieee.
        if (p.is_relative()) p = list.parent_path() / p;
        found.emplace_back(name, p.lexically_normal());
    }
    for (auto& [n, f] : found) {
        auto lib = std::make_unique<Library>();
        lib->name_ = n;
        lib->folder_ = f;
        lib->standard_ = standard;
        libraries_.push_back(std::move(lib));
    }
    return true;
}

bool Librarian::LoadStandardLibraries(std::string* error) {
    fs::path list = StandardListFile();
    if (list.empty()) {
        *error = "no standard library list found (set HDL_LIBRARY_LIST)";
        return false;
    }
    return LoadListFile(list, error, true);
}

// Reads every .mod list in the library's folder on first use and answers from memory afterwards. A
// failure is remembered too: later calls return the same error without looking at the disk again,
// so files added or corrected after the first scan go unseen by this Library object.
bool Librarian::Scan(Library& lib, std::string* error) {
    if (lib.scanned_) {
        if (!lib.scanError_.empty()) *error = lib.scanError_;
        return lib.scanError_.empty();
    }
    lib.scanned_ = true;
    std::error_code ec;
    if (!fs::is_directory(lib.folder_, ec)) {
        lib.scanError_ = fmt::format("library '{}': folder {} does not exist", lib.name_, lib.folder_.string());
        *error = lib.scanError_;
        return false;
    }
    std::vector<fs::path> lists;
    // The error_code overloads keep a directory error from throwing. Such an error ends the loop
    // just as the last entry does, which is why ec is tested afterwards.
    for (auto it = fs::directory_iterator(lib.folder_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".mod") lists.push_back(it->path());
    }
    if (ec) {
        lib.scanError_ =
            fmt::format("library '{}': folder {} cannot be read: {}", lib.name_, lib.folder_.string(), ec.message());
        *error = lib.scanError_;
        return false;
    }
    // Directory order is unspecified. Sorting makes the order of units, and which duplicate is
    // called the first, repeatable.
    std::sort(lists.begin(), lists.end());
    std::vector<UnitEntry> units;
    std::unordered_map<std::string, size_t> index;
    for (const fs::path& list : lists) {
        std::vector<std::string> lines;
        if (!ReadLines(list, &lines, &lib.scanError_)) {
            *error = lib.scanError_;
            return false;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view rest = Trim(lines[i]);
            if (rest.empty()) continue;
            std::string where = fmt::format("{}:{}", list.string(), i + 1);
            // A line looks like: top "top.elb" "top.itf" "top.bin". The unit name is unquoted and
            // ends at the first blank; the last field is optional. With no blank at all `rest`
            // becomes empty and the field check below fails.
            size_t sp = rest.find_first_of(" \t");
            UnitEntry u;
            u.name = std::string(rest.substr(0, sp));
            rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp);
            std::string elb, itf, bin;
            if (!QuotedField(rest, &elb) || !QuotedField(rest, &itf)) {
                lib.scanError_ = where + ": expected a unit name and its quoted ELB and interface file names";
                *error = lib.scanError_;
                return false;
            }
            // An unterminated third quote leaves its text in `rest`, so the next check reports it
            // instead of taking the unit as having no binary.
            bool hasBin = QuotedField(rest, &bin);
            if (!Trim(rest).empty()) {
                lib.scanError_ = where + ": unexpected text after the file names";
                *error = lib.scanError_;
                return false;
            }
            // The interface name may be an empty pair of quotes, meaning none. The ELB name may
            // not be empty, and neither may a binary name that is given.
            if (!SafeFileName(elb) || (!itf.empty() && !SafeFileName(itf)) || (hasBin && !SafeFileName(bin))) {
                lib.scanError_ = where + ": a file name leads out of the library folder";
                *error = lib.scanError_;
                return false;
            }
            std::string key = plat::ToLowerAscii(u.name);
            if (auto seen = index.find(key); seen != index.end()) {
                const UnitEntry& o = units[seen->second];
                lib.scanError_ = fmt::format("{}: unit '{}' is listed again (first in {}:{})", where, u.name,
                                             o.listFile.string(), o.line);
                *error = lib.scanError_;
                return false;
            }
            // The index stores the position the unit is about to take, so this must come before
            // the push_back.
            index.emplace(std::move(key), units.size());
            u.elb = lib.folder_ / elb;
            if (!itf.empty()) u.itf = lib.folder_ / itf;
            if (hasBin) u.bin = lib.folder_ / bin;
            u.listFile = list;
            u.line = static_cast<uint32_t>(i + 1);
            units.push_back(std::move(u));
        }
    }
    // Stored only after all lists have passed, so a failed scan leaves the library without units,
    // not with some of them.
    lib.units_ = std::move(units);
    lib.index_ = std::move(index);
    return true;
}

// Scans the library if that has not happened yet. Null comes with a reason in `error`; on success
// `error` is left alone. The entry belongs to the library and is lost when the library is removed.
const UnitEntry* Librarian::FindUnit(std::string_view library, std::string_view unit, std::string* error) {
    Library* lib = Find(library);
    if (!lib) {
        *error = fmt::format("library '{}' is unknown", library);
        return nullptr;
    }
    if (!Scan(*lib, error)) return nullptr;
    const UnitEntry* u = lib->Find(unit);
    if (!u) *error = fmt::format("library '{}' ({}) has no unit '{}'", lib->name_, lib->folder_.string(), unit);
    return u;
}

const std::vector<UnitEntry>* Librarian::Units(std::string_view library, std::string* error) {
    Library* lib = Find(library);
    if (!lib) {
        *error = fmt::format("no library '{}'", library);
        return nullptr;
    }
    if (!Scan(*lib, error)) return nullptr;
    return &lib->units_;
}

// Destroys the Library, so pointers to it, to its units and to the vector returned by Units become
// invalid.
bool Librarian::RemoveLibrary(std::string_view name) {
    for (auto it = libraries_.begin(); it != libraries_.end(); ++it)
        if (plat::EqualNoCase((*it)->name_, name)) {
            libraries_.erase(it);
            return true;
        }
    return false;
}

// An unknown library or unit, a failed scan and a unit without a binary all return false, with the
// outputs unchanged and the reason dropped.
bool Librarian::GetBinaryFile(std::string_view key, std::string_view unit, std::string_view /*second*/, fs::path* file,
                              uint32_t* offset) {
    std::string error;
    const UnitEntry* u = FindUnit(key, unit, &error);
    if (!u || u->bin.empty()) return false;
    *file = u->bin;
    *offset = 0;
    return true;
}

// Tries the environment variable, then a path beside the installed program, then the build-time
// path if one was compiled in. The variable wins even if its file is missing, so a wrong setting
// shows up as a read error instead of being passed over. An empty path means no list was found.
fs::path StandardListFile() {
    if (const char* env = std::getenv("HDL_LIBRARY_LIST"); env && *env) return fs::path(env);
    char exe[4096];
    // readlink adds no terminator; the byte held back makes room for the one written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::error_code ec;
    if (n > 0) {
        exe[n] = 0;
        // Two steps up from the program: /opt/x/bin/tool looks under /opt/x/share.
        fs::path installed = fs::path(exe).parent_path().parent_path() / "share/hdlworks/lib/libraries.lst";
        if (fs::exists(installed, ec)) return installed;
    }
#ifdef HDL_BUILD_LIBRARY_LIST
    fs::path built(HDL_BUILD_LIBRARY_LIST);
    if (fs::exists(built, ec)) return built;
#endif
    return {};
}

// At `offset` the file holds blockCount 32-bit sizes, then the instructions of all blocks, three
// words each. Sizes 5 and 7 take 8 bytes and are followed by 12 instructions in 144 bytes. Words
// are used in the byte order they are stored in. Either output may be null; without `instructions`
// that part is neither read nor checked. `sizes` is assigned only on success, while `instructions`
// may already be resized when a read fails.
bool ReadCode(const fs::path& file, uint32_t offset, uint32_t blockCount, std::vector<uint32_t>* sizes,
              std::vector<uint32_t>* instructions, std::string* error) {
    std::FILE* fp = std::fopen(file.c_str(), "rb");
    if (!fp) {
        *error = fmt::format("{}: cannot be opened: {}", file.string(), std::strerror(errno));
        return false;
    }
    // Closes the file as well, so error returns after the open must go through here.
    auto fail = [&](const std::string& why) {
        std::fclose(fp);
        *error = fmt::format("{}: {}", file.string(), why);
        return false;
    };
    if (fseeko(fp, static_cast<off_t>(offset), SEEK_SET) != 0) return fail("seek failed");
    // Reads `bytes` into `into` in pieces of at most kCodePiece bytes.
    auto readWords = [&](std::vector<uint32_t>& into, uint64_t words) {
        uint64_t bytes = words * 4;
        into.resize(static_cast<size_t>(words));
        auto* p = reinterpret_cast<unsigned char*>(into.data());
        while (bytes > 0) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes, kCodePiece));
            if (std::fread(p, 1, piece, fp) != piece) return false;
            p += piece;
            bytes -= piece;
        }
        return true;
    };
    std::vector<uint32_t> sz;
    if (!readWords(sz, blockCount)) return fail(fmt::format("shorter than its {} block sizes", blockCount));
    // Summed in 64 bits, because the 32-bit sizes together can exceed 32 bits.
    uint64_t total = 0;
    for (uint32_t s : sz) total += s;
    if (instructions) {
        // Refuse sizes the file cannot hold before allocating for them.
        off_t here = ftello(fp);
        // Goes to the end to learn the file's length, then back to where the instructions start.
        if (fseeko(fp, 0, SEEK_END) != 0) return fail("seek failed");
        off_t end = ftello(fp);
        if (here < 0 || end < 0 || fseeko(fp, here, SEEK_SET) != 0) return fail("seek failed");
        if (total * 12 > static_cast<uint64_t>(end - here))
            return fail(fmt::format("holds fewer than the {} instructions its block sizes count", total));
        if (!readWords(*instructions, total * 3)) return fail("read failed");
    }
    std::fclose(fp);
    if (sizes) *sizes = std::move(sz);
    return true;
}

// Built on first use and separate from the instance that Active returns.
Librarian& Default() {
    static Librarian lib;
    return lib;
}

}  // namespace librarian

namespace {
std::unique_ptr<librarian::Librarian>& Current() {
    static std::unique_ptr<librarian::Librarian> cur;
    return cur;
}
}  // namespace

namespace librarian {
// Null until StartLibrarian or InitLIBRARIAN succeeds, and again after CloseLIBRARIAN. A later
// successful start replaces the object, so the pointer should not be kept across one.
Librarian* Active() { return Current().get(); }
void ResetShelf();
}  // namespace librarian

namespace librarian {
// Builds the new Librarian on the side and installs it only when everything has loaded; on failure
// the current one stays in use. The given libraries come after the standard ones and may not reuse
// their names.
bool StartLibrarian(const std::vector<std::pair<std::string, std::filesystem::path>>& libraries,
                    std::string* error) {
    auto lib = std::make_unique<Librarian>();
    if (!lib->LoadStandardLibraries(error)) return false;
    for (const auto& [name, folder] : libraries)
        if (!lib->AddLibrary(name, folder, error)) return false;
    // Must stay ahead of the assignment, which destroys the previous Librarian.
    ResetShelf();
    Current() = std::move(lib);
    return true;
}
}  // namespace librarian

// Returns 1 on success. On failure it prints the error, returns 0 and keeps the current Librarian.
// A null or empty listFile loads the standard libraries alone.
int InitLIBRARIAN(const char* listFile) {
    auto lib = std::make_unique<librarian::Librarian>();
    std::string error;
    bool ok = lib->LoadStandardLibraries(&error);
    if (listFile && *listFile) ok = lib->LoadListFile(listFile, &error) && ok;
    if (!ok) {
        std::fprintf(stderr, "librarian: %s\n", error.c_str());
        return 0;
    }
    librarian::ResetShelf();
    Current() = std::move(lib);
    return 1;
}

void CloseLIBRARIAN() {
    librarian::ResetShelf();
    Current().reset();
}

// Start with position 0 and pass each result back in until -1 comes. With two libraries the
// results are 1, 2 and -1.
int GetNextLibrary(int position, const char** name, const char** directory) {
    auto& cur = Current();
    if (!cur || position < 0 || static_cast<size_t>(position) >= cur->libraries().size()) return -1;
    // folder() is turned into a temporary string, so its text is kept here. The directory pointer
    // lasts until the next successful call on the same thread.
    static thread_local std::string folder;
    const auto& lib = cur->libraries()[static_cast<size_t>(position)];
    *name = lib->name().c_str();
    folder = lib->folder().string();
    *directory = folder.c_str();
    return position + 1;
}

// pathBuffer works both ways: it arrives with two strings, one after the other and each ended by a
// zero, and leaves with the path. For "top", zero, "rtl" the unit length is 3 and the second
// string starts at index 4.
int ADB_GetBinaryFile(const char* key, char* pathBuffer, size_t bufferSize, uint32_t* offset) {
    auto& cur = Current();
    if (!cur || !key || !pathBuffer || bufferSize < 2) return 0;
    size_t unitLen = strnlen(pathBuffer, bufferSize);
    // Makes sure the unit is terminated and that at least one byte follows for the second string.
    if (unitLen + 1 >= bufferSize) return 0;
    std::string unit(pathBuffer, unitLen);
    std::string second(pathBuffer + unitLen + 1, strnlen(pathBuffer + unitLen + 1, bufferSize - unitLen - 1));
    std::filesystem::path file;
    if (!cur->GetBinaryFile(key, unit, second, &file, offset)) return 0;
    std::string p = file.string();
    // A path that does not fit with its terminator is refused, not cut, and the buffer keeps its
    // input.
    if (p.size() + 1 > bufferSize) return 0;
    std::memcpy(pathBuffer, p.c_str(), p.size() + 1);
    return 1;
}

// Knows one attribute, "standard" in any case, and writes it as "1" or "0"; the two bytes demanded
// are the digit and its terminator. Other attributes and unknown libraries return 0 with the area
// untouched.
int LIBRARIAN_GetAttribute(const char* library, const char* attribute, char* area, size_t size) {
    auto& cur = Current();
    if (!cur || !library || !attribute || !area || size < 2) return 0;
    librarian::Library* lib = cur->Find(library);
    if (!lib) return 0;
    if (plat::EqualNoCase(attribute, "standard")) {
        std::snprintf(area, size, "%s", lib->standard() ? "1" : "0");
        return 1;
    }
    return 0;
}
