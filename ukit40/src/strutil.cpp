/*
 * Supplies the library's text, path, process and message helpers on top of the platform layer.
 * KFileName methods split, complete and shorten paths that may use either slash, and the free path
 * functions are mostly thin wrappers over them. Two pieces of state are shared across threads, the
 * chain of resource tables and the message box handler, and each sits behind its own mutex. File
 * errors pass through three steps: the exception is mapped to a prompt id, the id to a sentence
 * with the file name, and the sentence to the message box. ResetLibraryState puts the shared state
 * back to empty.
 */
#include <ukit40/archive.h>
#include <ukit40/comlite.h>
#include <ukit40/registry.h>
#include <ukit40/strutil.h>

#include <journal/journal.h>
#include <platform/files.h>
#include <platform/process.h>
#include <platform/profile.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace ukit {

namespace fs = std::filesystem;

// ---- Case -----------------------------------------------------------------

char UkitCharUpper(char ch) {
    // Plain char may be signed, so bytes from 0x80 up would be negative and miss the range tests
    // below without this cast.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    // In Windows-1252 the accented letters also lie 32 apart, so 0xE9 becomes 0xC9. 0xF7 is the
    // division sign and has no capital. 0xDF lies below the range and stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 32);
    // These four pairs do not follow the distance of 32 and need their own cases.
    switch (c) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return ch;
    }
}

// Mirror of UkitCharUpper: the same pairs in the other direction, with the multiplication sign
// 0xD7 left out of the range. A change to one function's table needs the same change in the other.
char UkitCharLower(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
    switch (c) {
    case 0x8A: return static_cast<char>(0x9A);
    case 0x8C: return static_cast<char>(0x9C);
    case 0x8E: return static_cast<char>(0x9E);
    case 0x9F: return static_cast<char>(0xFF);
    default: return ch;
    }
}

// ---- Resource strings -------------------------------------------------------

namespace {
// A function-local static is built on first use, so tables can be registered from static
// initialisers in other source files whatever their order.
std::mutex& ResMutex() {
    static std::mutex m;
    return m;
}
// Holds bare pointers and owns nothing. A table must stay alive until it is removed or the chain
// is cleared. Hold ResMutex for as long as the returned reference is in use.
std::vector<const plat::StringTable*>& ResChain() {
    static std::vector<const plat::StringTable*> chain;
    return chain;
}
}  // namespace

void AddResourceTable(const plat::StringTable* table) {
    if (!table) return;
    std::lock_guard<std::mutex> lock(ResMutex());
    // The newest table goes to the front, so its strings override those with the same id in tables
    // added earlier.
    ResChain().insert(ResChain().begin(), table);
}

// Takes out every entry for the table, so one that was added twice is gone after a single call. An
// unknown pointer changes nothing.
void RemoveResourceTable(const plat::StringTable* table) {
    std::lock_guard<std::mutex> lock(ResMutex());
    auto& c = ResChain();
    c.erase(std::remove(c.begin(), c.end(), table), c.end());
}

// The first table in the chain that knows the id wins. The text is copied into the result while
// the lock is still held, so the caller does not depend on the table afterwards. An unknown id
// gives an empty string.
std::string LoadResString(uint32_t id) {
    std::lock_guard<std::mutex> lock(ResMutex());
    for (const plat::StringTable* t : ResChain())
        if (const char* s = t->Find(id)) return s;
    return {};
}

// The arguments must match the placeholders of the stored text, which the compiler cannot check
// here. The lock is already released when formatting starts, as LoadResString returned a copy.
std::string FormatResString(uint32_t id, ...) {
    const std::string format = LoadResString(id);
    if (format.empty()) return {};
    va_list ap;
    va_start(ap, id);
    std::string s = UkitFormatStringV(format.c_str(), ap);
    va_end(ap);
    return s;
}

// ---- Small text helpers --------------------------------------------------------

std::string UkitSlashify(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

// Turns backslash plus n into a line feed, and a backslash before another character into that
// character alone. A single backslash at the very end is dropped.
std::string UkitUnslashify(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) break;
        const char n = text[++i];
        out += n == 'n' ? '\n' : n;
    }
    return out;
}

// Puts a carriage return before each line feed without looking at what precedes it, so the input
// should hold bare line feeds.
std::string UkitAddCR(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string UkitRemoveCR(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

std::string UkitUniqueNumber() {
    // Both terms are cast to 32 bits first, so the sum wraps without undefined behaviour and
    // always fits the eight hex digits.
    const uint32_t v = static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::clock());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// Counts up the number at the end of a label: "item9" gives "item10" and "item" gives "item1".
// Leading zeros are not kept, so "a007" gives "a8".
std::string UkitNextLabel(const std::string& label) {
    if (label.empty()) return "noname";
    size_t p = label.size();
    while (p > 0 && label[p - 1] >= '0' && label[p - 1] <= '9') --p;
    long long n = 0;
    for (size_t i = p; i < label.size(); ++i) {
        n = n * 10 + (label[i] - '0');
        // Stopping here keeps a long run of digits from overflowing n. "x99999999999" is clamped
        // to 2147483647 and yields "x2147483648".
        if (n > INT32_MAX) {
            n = INT32_MAX;
            break;
        }
    }
    return label.substr(0, p) + std::to_string(n + 1);
}

std::string UkitW2AHelper(const char16_t* wide) {
    if (!wide) return {};
    return com::WideToAnsi(wide, std::char_traits<char16_t>::length(wide));
}

// ---- Paths -------------------------------------------------------------------------

std::string SubstitutePathElements(const std::string& input, plat::HKEY key) {
    if (input.find('<') == std::string::npos) return input;
    std::string text = input, out;
    size_t lt;
    while ((lt = text.find('<')) != std::string::npos) {
        out += text.substr(0, lt);
        const size_t gt = text.find('>', lt + 1);
        if (gt == std::string::npos) {
            // Without a closing bracket the '<' is dropped and the text behind it is kept.
            text = text.substr(lt + 1);
            continue;
        }
        const std::string name = text.substr(lt + 1, gt - lt - 1);
        std::string value;
        if (GetRegistryString(key, name.c_str(), value, 0)) {
            out += value.c_str();
            // The text after the bracket normally brings its own separator, so one at the end of
            // the value is cut: "C:\data\" in "<dir>\x" gives "C:\data\x".
            if (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
        }
        text = text.substr(gt + 1);
    }
    return out + text;
}

namespace {
bool IsSep(char c) { return c == '/' || c == '\\'; }

// The colon counts too, so the name in "C:file" starts at index 2. For a path that ends in a
// separator the result equals the length, which makes the name empty.
size_t NameStart(const std::string& p) {
    const size_t i = p.find_last_of("/:\\");
    return i == std::string::npos ? 0 : i + 1;
}

std::string ToSlash(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}
}  // namespace

std::string KFileName::GetNameAndExtension() const { return path_.substr(NameStart(path_)); }

// Cuts at the last dot, so "a.b.c" gives "a.b" and ".profile" gives an empty name.
std::string KFileName::GetName() const {
    const std::string n = GetNameAndExtension();
    const size_t dot = n.rfind('.');
    return dot == std::string::npos ? n : n.substr(0, dot);
}

std::string KFileName::GetExtension() const {
    const std::string n = GetNameAndExtension();
    const size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot + 1 == n.size()) return {};
    return n.substr(dot + 1);
}

// Makes the path absolute against the current directory and resolves "." and ".." by text alone,
// without following links or asking whether the file exists. If that fails or the result reaches
// kMaxPath, the stored path comes back unchanged, so callers have to test for that as GetPath
// does.
std::string KFileName::GetFullPath() const {
    if (path_.empty()) return {};
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(ToSlash(path_)), ec);
    if (ec) return path_;
    std::string s = full.lexically_normal().string();
    // A folder named with a final separator keeps it.
    if (IsSep(path_.back()) && !s.empty() && s.back() != '/') s += '/';
    if (s.size() >= kMaxPath) return path_;
    return s;
}

std::string KFileName::GetPath() const {
    if (path_.empty()) return {};
    const std::string full = GetFullPath();
    // GetFullPath may have handed back the raw path, which can be relative or too long. Either
    // case counts as having no folder.
    if (full.size() >= kMaxPath || full.empty() || full[0] != '/') return {};
    const size_t i = full.find_last_of("/\\");
    return i == std::string::npos ? std::string() : full.substr(0, i + 1);
}

// A doubled separator marks a server path, whose root includes server and share: "//srv/share/a"
// gives "//srv/share/". Otherwise the root ends at the first separator, as in "C:\" or "/". With
// nothing to end it, the whole path is returned.
std::string KFileName::GetRoot() const {
    for (size_t i = 0; i + 1 < path_.size(); ++i) {
        if (IsSep(path_[i]) && IsSep(path_[i + 1])) {
            size_t j = i + 2;
            while (j < path_.size() && !IsSep(path_[j])) ++j;  // server
            if (j >= path_.size()) return path_;
            size_t k = j + 1;
            while (k < path_.size() && !IsSep(path_[k])) ++k;  // share
            if (k >= path_.size()) return path_;
            return path_.substr(0, k + 1);
        }
    }
    const size_t first = path_.find_first_of("/\\");
    return first == std::string::npos ? path_ : path_.substr(0, first + 1);
}

// Moves the name to another folder in the stored text only; no file is touched. A null or empty
// directory leaves the bare name.
std::string KFileName::SetPath(const char* directory) {
    const std::string name = GetNameAndExtension();
    std::string dir = directory ? directory : "";
    // After a colon no separator is added, since "C:" and "C:/" mean different places.
    if (!dir.empty() && !IsSep(dir.back()) && dir.back() != ':') dir += '/';
    path_ = dir + name;
    return path_;
}

// A null or empty extension removes the present one, and the new one may come with or without its
// dot.
std::string KFileName::SetExtension(const char* extension) {
    const size_t ns = NameStart(path_);
    const size_t dot = path_.rfind('.');
    // A dot before the name belongs to a folder. In "a.b/file" the dot is at 1 and the name starts
    // at 4, so the extension is appended instead of cutting the folder name.
    std::string base = (dot != std::string::npos && dot >= ns) ? path_.substr(0, dot) : path_;
    const std::string ext = extension ? extension : "";
    if (!ext.empty()) {
        if (ext[0] != '.') base += '.';
        base += ext;
    }
    path_ = base;
    return path_;
}

// Tells whether the file lies directly in the directory, ignoring ASCII case. For "/a/b",
// "/a/b/c.txt" matches and "/a/b/c/d.txt" does not.
int KFileName::InPath(const char* directory) const {
    std::string d = directory ? directory : "";
    if (d.empty() || !IsSep(d.back())) d += '/';
    // The dummy name lets GetPath treat the directory as a file's folder, so both sides are made
    // absolute and normalised the same way and end in a separator.
    d += "tmp";
    const std::string a = KFileName(d).GetPath();
    const std::string b = GetPath();
    if (a.empty() || b.empty()) return 0;
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Shortens a path for display by replacing middle folders with "...". With maximum 20,
// "C:\one\two\three\file.txt" keeps "C:\one", then drops "\two" and "\three" from the rest, and
// ends as "C:\one\...\file.txt" with 19 characters. atLeastName decides whether a name that is
// itself too long is returned or an empty string.
std::string KFileName::Abbreviate(int maximum, int atLeastName) const {
    const int len = static_cast<int>(path_.size());
    if (len <= maximum) return path_;
    const size_t ns = NameStart(path_);
    const std::string name = path_.substr(ns);
    const int nameLen = static_cast<int>(name.size());
    if (maximum < nameLen - 1) return atLeastName ? name : std::string();
    size_t vol;
    if (path_.size() >= 2 && IsSep(path_[0]) && IsSep(path_[1])) {
        vol = 2;
        while (vol < path_.size() && !IsSep(path_[vol])) ++vol;  // behind the server name
    } else {
        vol = path_.size() >= 2 ? 2 : path_.size();
    }
    // Extends the kept front part by one folder if there is one before the name: in the example
    // vol moves from 2 to 6.
    if (ns > 3 && vol < ns) {
        size_t d = vol + 1;
        while (d < ns && !IsSep(path_[d])) ++d;
        if (d < ns) vol = d;
    }
    if (vol >= ns) return name;
    if (maximum < static_cast<int>(vol) + (nameLen - 1) + 5) return name;
    std::string rest = path_.substr(vol);
    const char sep = IsSep(rest[0]) ? rest[0] : '\\';
    // The 4 stands for the separator and the three dots. Each pass removes one leading folder, so
    // rest keeps starting with a separator.
    while (static_cast<int>(vol) + 4 + static_cast<int>(rest.size()) > maximum) {
        size_t next = 1;
        while (next < rest.size() && !IsSep(rest[next])) ++next;
        if (next >= rest.size()) return {};
        rest = rest.substr(next);
        if (static_cast<int>(rest.size()) < nameLen - 1) return {};
    }
    return path_.substr(0, vol) + sep + "..." + rest;
}

// Returns a pointer into the caller's string, valid only as long as that string. A path ending in
// a separator gives a pointer to its terminating null.
const char* NameWithExtension(const char* path) {
    if (!path) return nullptr;
    const char* p = path;
    for (const char* q = path; *q; ++q)
        if (*q == '/' || *q == '\\' || *q == ':') p = q + 1;
    return p;
}

std::string ForceExtension(const char* path, const char* extension) {
    KFileName f(path);
    return f.SetExtension(extension);
}

int SameDirectory(const char* path, const char* other) {
    return KFileName(path).InPath(KFileName(other).GetPath().c_str());
}

// Gives an empty string when getcwd fails, which includes a directory too long for the buffer.
std::string UkitGetCurrentDirectory() {
    char buf[kMaxPath];
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
}

// Climbs to the nearest existing folder by recursion, then creates the missing levels on the way
// back, because mkdir makes just one level. For "a/b/c" the order is a, a/b, a/b/c.
int CreateDirTree(const char* path) {
    if (!path || !*path) return 0;
    std::string p = ToSlash(path);
    // With the final slash left on, the parent search below would find the same folder again.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (access(p.c_str(), F_OK) == 0) return 1;
    const size_t sep = p.rfind('/');
    if (sep != std::string::npos && sep > 0) {
        if (!CreateDirTree(p.substr(0, sep).c_str())) return 0;
    }
    if (mkdir(p.c_str(), 0777) == 0) return 1;
    struct stat st;
    // Another process may have created the folder after the access test, which is still a success
    // if it is a directory. errno must be read before stat, which can overwrite it.
    return errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The buffer must hold kMaxPath characters. The prefix is cut to three.
int CreateTempPath(char* buffer, const char* prefix) {
    if (!buffer) return 0;
    std::string pre = prefix ? prefix : "";
    if (pre.size() > 3) pre.resize(3);
    auto file = plat::CreateTempFile(plat::TempDirectory(), pre, ".tmp");
    if (!file) return 0;
    const std::string s = file->string();
    if (s.size() >= kMaxPath) {
        std::error_code ec;
        // The caller never learns this name, so the file must be removed here or it would be left
        // behind.
        fs::remove(*file, ec);
        return 0;
    }
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 1;
}

// ---- Profiles, environment, processes ------------------------------------------------

std::string GetPrivateProfileStringA(const char* section, const char* key, const char* def, const char* file) {
    char buf[512];
    buf[0] = '\0';
    plat::GetPrivateProfileString(section, key, def ? def : "", buf, sizeof buf, file);
    return buf;
}

// A null key asks for the names of the section's keys, which arrive as null-terminated strings one
// after another. For "a", "bc" the index runs 0, 2, 5. An empty entry or the reported length ends
// the loop, and names beyond the 20000-byte buffer are not delivered.
void UkitGetProfileKeys(const char* section, std::vector<std::string>& keys, const char* file) {
    keys.clear();
    std::vector<char> buf(20000, '\0');
    const uint32_t n =
        plat::GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<uint32_t>(buf.size()), file);
    size_t i = 0;
    while (i < n && buf[i]) {
        const size_t len = std::strlen(buf.data() + i);
        keys.emplace_back(buf.data() + i, len);
        i += len + 1;
    }
}

// A value longer than 511 characters is refused rather than cut, and looks the same to the caller
// as a missing variable.
std::string GetEnvironmentVariableA(const char* name) {
    if (!name) return {};
    const char* v = std::getenv(name);
    if (!v) return {};
    const size_t len = std::strlen(v);
    if (len > 511) return {};
    return std::string(v, len);
}

int32_t UkitLastModified(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return static_cast<int32_t>(st.st_mtime);
}

// Splits by the Microsoft C runtime's rules for backslashes and quotes. Null or blank input gives
// an empty list; otherwise element 0 is the program name.
std::vector<std::string> SplitCommandLine(const char* cmd) {
    std::vector<std::string> args;
    if (!cmd) return args;
    const char* p = cmd;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return args;
    // The program name: quoted or up to the first blank, no escapes.
    std::string first;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') first += *p++;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') first += *p++;
    }
    args.push_back(first);
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                // Backslashes are special only before a quote. Two become one and leave the quote
                // to open or close quoting on the next pass; three become one backslash and a
                // literal quote. Elsewhere, as in "C:\dir", they are copied unchanged.
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                // A doubled quote inside quotes is one literal quote, and quoting goes on.
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        // Pushed even when empty, so "" on the command line stays an argument of its own.
        args.push_back(arg);
    }
    return args;
}

// Returns 1 once the process is started, otherwise 0. The process id is the caller's to wait for,
// and thread is always set to 0 because there is no separate thread id to report.
int UkitCreateProcess(const char* application, const char* commandLine, const char* environment,
                      const char* currentDirectory, int showWindow, pid_t* process, pid_t* thread) {
    (void)showWindow;
    std::vector<std::string> args = SplitCommandLine(commandLine);
    std::string program;
    plat::SpawnOptions options;
    if (application && *application) {
        // An explicit application is taken as a path, without a search, while the command line
        // still supplies the arguments including the first. Only the program path gets its slashes
        // converted.
        program = ToSlash(application);
        if (args.empty()) args.push_back(program);
    } else {
        if (args.empty()) return 0;
        program = ToSlash(args[0]);
        options.searchPath = true;
    }
    // The block is a run of null-terminated entries closed by an empty one. A null pointer leaves
    // the option unset, which differs from an empty block that sets an empty list.
    if (environment) {
        options.environment.emplace();
        for (const char* e = environment; *e; e += std::strlen(e) + 1) options.environment->emplace_back(e);
    }
    if (currentDirectory && *currentDirectory) options.workingDirectory = currentDirectory;
    const auto pid = plat::Spawn(program, args, options);
    if (!pid) return 0;
    if (process) *process = *pid;
    if (thread) *thread = 0;
    return 1;
}

// ---- Messages ------------------------------------------------------------------------

namespace {
std::mutex& BoxMutex() {
    static std::mutex m;
    return m;
}
MessageBoxHandler& BoxHandler() {
    static MessageBoxHandler h;
    return h;
}
}  // namespace

// Returns the previous handler so that a caller can put it back later. Passing nullptr removes the
// handler and sends messages to the journal.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(BoxMutex());
    MessageBoxHandler old = std::move(BoxHandler());
    BoxHandler() = std::move(handler);
    return old;
}

int UkitMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    MessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(BoxMutex());
        // The handler is copied and called after the lock is released, so it may itself show a
        // message or replace the handler without deadlocking on the mutex.
        h = BoxHandler();
    }
    if (h) return h(text, caption, flags);
    Q27log_PrintFormattedString(journal::kError, "ukit40", "", text.c_str());
    return 1;  // IDOK
}

// Starts from the general read or write error and narrows it where the exception type and cause
// allow. Causes without a case, and other exception types, keep the general id.
FileErrorPrompt UkitFileErrorPrompt(const std::exception& error, int saving) {
    FileErrorPrompt id = saving ? AFX_IDP_FAILED_IO_ERROR_WRITE : AFX_IDP_FAILED_IO_ERROR_READ;
    if (const auto* a = dynamic_cast<const CArchiveException*>(&error)) {
        switch (a->m_cause) {
        case CArchiveException::endOfFile:
        case CArchiveException::badIndex:
        case CArchiveException::badClass:
        case CArchiveException::badSchema: id = AFX_IDP_FAILED_INVALID_FORMAT; break;
        default: break;
        }
    } else if (const auto* f = dynamic_cast<const CFileException*>(&error)) {
        switch (f->m_cause) {
        case CFileException::fileNotFound:
        case CFileException::badPath: id = AFX_IDP_FAILED_INVALID_PATH; break;
        case CFileException::accessDenied:
            id = saving ? AFX_IDP_FAILED_ACCESS_WRITE : AFX_IDP_FAILED_ACCESS_READ;
            break;
        case CFileException::diskFull: id = AFX_IDP_FAILED_DISK_FULL; break;
        default: break;
        }
    }
    return id;
}

std::string UkitFileErrorText(const char* path, const std::exception& error, int saving) {
    // NameWithExtension returns null for a null path, and a std::string must not be built from
    // null, hence the test first.
    const std::string name = path ? NameWithExtension(path) : "";
    switch (UkitFileErrorPrompt(error, saving)) {
    case AFX_IDP_FAILED_INVALID_FORMAT: return name + ": the file's format is not the expected one.";
    case AFX_IDP_FAILED_INVALID_PATH: return name + ": the file cannot be found.\nCheck the path and the file name.";
    case AFX_IDP_FAILED_DISK_FULL: return name + ": the disk is full.";
    case AFX_IDP_FAILED_ACCESS_READ: return name + ": the file cannot be read (access denied).";
    case AFX_IDP_FAILED_ACCESS_WRITE: return name + ": the file cannot be written (read-only or access denied).";
    case AFX_IDP_FAILED_IO_ERROR_WRITE: return name + ": an unexpected error occurred while writing.";
    case AFX_IDP_FAILED_IO_ERROR_READ:
    default: return name + ": an unexpected error occurred while reading.";
    }
}

namespace detail {
// Declared here so that ResetLibraryState can clear it.
extern char* g_pstrtokSaved;
}

// The tables are only forgotten, not deleted, as the chain does not own them. The inner block
// releases ResMutex before SetMessageBoxHandler takes the other mutex, so the two are not held
// together.
void ResetLibraryState() {
    {
        std::lock_guard<std::mutex> lock(ResMutex());
        ResChain().clear();
    }
    SetMessageBoxHandler(nullptr);
    detail::g_pstrtokSaved = nullptr;
    com::SetErrorInfo(0, nullptr);
}

void UkitReportFileException(const char* path, const std::exception& error, int saving) {
    UkitMessageBox(UkitFileErrorText(path, error, saving), {}, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace ukit
