// Mapping file ($GENERAL$, $INCLUDE$, $LIBMAP$, $EXPORT$, port maps) and the
// timing map file.
#include <platform/profile.h>

#include <filesystem>

#include "nx.h"

namespace nx {

namespace {

constexpr uint32_t kValueRoom = 1024;     // 1,023 characters and the terminator
constexpr size_t kIncludeRoom = 10000;    // bytes of the include text
constexpr uint32_t kKeyListRoom = 32000;  // key names of a timing section
constexpr size_t kMaxTimingItems = 500;

// A value as the profile reader gives it: empty counts as absent.
[[nodiscard]] bool ReadValue(const std::string& file, const char* section, std::string_view key, std::string* out) {
    char buf[kValueRoom];
    const std::string k(key);
    // The default is an empty string, so a missing key and a key without a value both give 0. The
    // caller's text is then left as it was, which lets settings keep their defaults.
    uint32_t n = plat::GetPrivateProfileString(section, k.c_str(), "", buf, kValueRoom, file.c_str());
    if (n == 0) return false;
    out->assign(buf, n);
    return true;
}

// Resolves a file named in the mapping file.  A relative name is taken from
// the mapping file's folder and may not leave it; an absolute name is used as
// the user wrote it.
std::string ResolveBesideMap(Run& r, const char* key, const std::string& value) {
    std::string v = value;
    // Backslashes become slashes first, so that the path splits into the same parts on systems
    // where a backslash is an ordinary character.
    for (char& c : v)
        if (c == '\\') c = '/';
    std::filesystem::path p(v);
    if (p.is_absolute()) return v;
    // Normalising works on the text alone: "a/../b" becomes "b", while "../b" keeps its "..". In a
    // relative path any ".." that is left stands at the front, so testing the first part is
    // enough. A name with a root but no absolute path, such as "C:x" on Windows, is refused as
    // well.
    std::filesystem::path norm = p.lexically_normal();
    if (norm.empty() || *norm.begin() == ".." || norm.has_root_path()) {
        r.FatalAtText(false, fmt::format("{}: {} '{}' leaves the folder of the mapping file", r.s.mapFile, key, value));
    }
    return FolderPart(r.s.mapFile) + norm.generic_string();
}

}  // namespace

// Both separators count on every platform. A path without one has an empty folder part, so the
// folder part followed by the file name part gives the whole path again.
std::string FolderPart(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string FileNamePart(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Sets the defaults first and then lets the keys of the mapping file replace them. Without a
// mapping file only the defaults and the default log name apply.
void ReadGeneralSettings(Run& r) {
    Settings& s = r.s;
    s.arch = "STRUCTURE";
    s.worklib = ".";
    s.elbVersion = "V23";
    s.haveInit = s.havePrefix = s.haveTimingMap = false;
    s.include.clear();
    s.outFolder = (s.args.size() > 4 && !s.args[4].empty()) ? s.args[4] : s.edifFolder;
    // Replaces the extension of the EDIF argument with ".log". The dot is looked for in the file
    // name only, so one in a folder name is not taken: for "a.b/top.edn" the name has 7 characters
    // with the dot at 3, 11 - (7 - 3) = 7 characters are kept, and the log is "a.b/top.log".
    auto defaultLog = [&] {
        std::string name = FileNamePart(s.edifArg);
        size_t dot = name.find_last_of('.');
        std::string stem =
            dot == std::string::npos ? s.edifArg : s.edifArg.substr(0, s.edifArg.size() - (name.size() - dot));
        s.logName = stem + ".log";
    };
    if (!s.haveMap) {
        defaultLog();
        return;
    }
    const std::string& map = s.mapFile;
    std::string inc;
    // Keys run from line1 to line99 and the first missing or empty one ends the text, so a gap
    // hides the lines after it.
    for (int i = 1; i <= 99; ++i) {
        std::string v;
        if (!ReadValue(map, "$INCLUDE$", "line" + std::to_string(i), &v)) break;
        // Each line costs its length plus the newline, and the total may reach 9,999 bytes.
        if (inc.size() + v.size() + 1 > kIncludeRoom - 1) {
            r.FatalAtText(false, fmt::format("{}: include text of section $INCLUDE$ exceeds {} bytes at key 'line{}'",
                                             map, kIncludeRoom - 1, i));
        }
        inc += v;
        inc += '\n';
    }
    s.include = inc;
    std::string v;
    if (ReadValue(map, "$GENERAL$", "INIT", &v)) {
        s.haveInit = true;
        s.init = v;
    }
    if (ReadValue(map, "$GENERAL$", "PREFIX", &v)) {
        s.havePrefix = true;
        s.prefix = v;
    }
    if (ReadValue(map, "$GENERAL$", "STRUCTURE", &v)) s.arch = v;
    if (ReadValue(map, "$GENERAL$", "worklib", &v)) s.worklib = v;
    if (ReadValue(map, "$GENERAL$", "elbversion", &v)) s.elbVersion = v;
    if (ReadValue(map, "$GENERAL$", "edif2sdf_mapfile", &v)) {
        s.haveTimingMap = true;
        s.timingMap = ResolveBesideMap(r, "edif2sdf_mapfile", v);
    }
    // Any value but "no", in either letter case, turns this on; without the key the setting stays
    // as it was.
    if (ReadValue(map, "$GENERAL$", "user_names", &v)) s.userNames = !plat::EqualNoCase(v, "no");
    if (ReadValue(map, "$GENERAL$", "LOGFILE", &v)) {
        s.logName = ResolveBesideMap(r, "LOGFILE", v);
    } else {
        defaultLog();
    }
}

// Must run after the netlist has been read. Only display names change; ids stay, so the tables
// keyed by id remain valid.
void ApplyMaps(Run& r) {
    if (!r.s.haveMap || !r.edif) return;
    const std::string& map = r.s.mapFile;
    for (Node* lib : InOrder(r.edif->libraries())) {
        std::string v;
        if (ReadValue(map, "$LIBMAP$", lib->Name(), &v)) {
            lib->SetDisplay(r.Intern(v));
            lib->vstate = 0;
            if (r.s.mode == kModeVhdl) lib->vstate = IsLegalVhdlName(v) ? 0 : 1;
            r.LogMessage("Library:'%s' mapped -> '%s'", lib->id, v.c_str());
        }
        for (Node* cell : InOrder(lib->cells())) {
            const std::string cellName(cell->Name());
            // A cell that is not exported keeps its port names, as its port map is skipped.
            if (ReadValue(map, "$EXPORT$", cellName, &v) && plat::EqualNoCase(v, "NO")) {
                cell->flags |= kNotExported;
                continue;
            }
            Node* view = cell->X().firstView;
            // Port maps apply only to cells whose first view holds neither instances nor nets.
            if (!view || !view->instances().empty() || !view->nets().empty()) continue;
            // One listing of the section's keys spares a lookup per port for cells that have no
            // port map.
            std::vector<std::string> keys = plat::GetProfileKeys(map, cellName);
            if (keys.empty()) continue;
            for (Node* port : InOrder(view->ports())) {
                if (port->kind != kPort) continue;
                if (ReadValue(map, cellName.c_str(), port->Name(), &v)) {
                    // Taken before SetDisplay, because Name() gives the new name afterwards.
                    std::string former(port->Name());
                    port->SetDisplay(r.Intern(v));
                    if (r.s.mode == kModeVhdl) port->vstate = IsLegalVhdlName(v) ? 0 : 1;
                    // A renamed element of a bus built from names is a port
                    // of its own from now on.
                    if (port->bus && port->arrayWidth == 0 && !port->bus->X().arrayOwner) {
                        --port->bus->X().elementCount;
                        port->bus = nullptr;
                    }
                    r.LogMessage("PM:'%s.%s'  mapped ->  '%s.%s'", cellName, former, cellName, v);
                }
            }
        }
    }
}

TimingRecord* ReadTimingRecord(Run& r, Node* cell) {
    if (!r.s.haveTimingMap) return nullptr;
    const std::string& file = r.s.timingMap;
    std::vector<char> keys(kKeyListRoom);
    const std::string cellName(cell->Name());
    // A null key asks for the names of all keys in the cell's section, each ended by a null
    // character. No names means no record for this cell.
    uint32_t n = plat::GetPrivateProfileString(cellName.c_str(), nullptr, "", keys.data(),
                                               static_cast<uint32_t>(keys.size()), file.c_str());
    if (n == 0) return nullptr;
    TimingRecord* rec = r.NewTiming();
    for (size_t i = 0; i < n && keys[i];) {
        std::string key(&keys[i]);
        i += key.size() + 1;
        if (!rec->generics.emplace(key, TimingGeneric{}).second)
            r.LogMessage("Cell '%s' - double defined generic '%s'", cellName, key);
        // Counts the keys as listed, repeats included, so it can exceed the size of the map.
        ++rec->genericCount;
    }
    // Numbers names from 1 in order of first use, letter case ignored, which leaves 0 to mean no
    // name. The value "A+B,C" in a fresh record gives A=1, B=2, C=3 and the items (1,2) and (3,0).
    auto number = [&](const std::string& name) {
        auto [it, added] = rec->names.emplace(name, 0);
        if (added) it->second = ++rec->nameCount;
        return it->second;
    };
    // Keeps the first word only: leading blanks go, and the text ends at the next blank or tab.
    auto trim = [](std::string t) {
        size_t a = t.find_first_not_of(" \t");
        if (a == std::string::npos) return std::string();
        t = t.substr(a);
        size_t b = t.find_first_of(" \t");
        return b == std::string::npos ? t : t.substr(0, b);
    };
    for (auto& [key, gen] : rec->generics) {
        std::string v;
        if (!ReadValue(file, cellName.c_str(), key, &v)) continue;
        size_t start = 0;
        // The test allows start to equal the size, so a trailing comma yields a last empty item
        // (0,0) and items keep their positions. Items past the limit are dropped silently.
        while (start <= v.size() && gen.items.size() < kMaxTimingItems) {
            size_t comma = v.find(',', start);
            std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            size_t plus = item.find('+');
            std::string a = trim(item.substr(0, plus));
            TimingItem ti;
            if (!a.empty()) ti.first = number(a);
            if (plus != std::string::npos) {
                std::string b = trim(item.substr(plus + 1));
                if (!b.empty()) ti.second = number(b);
            }
            gen.items.push_back(ti);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return rec;
}

}  // namespace nx
