// VHDL file objects: XF_FileObject, opening (at once with a status, or
// deferred to the first use), the search list of directories, reading and
// writing through a 16 KB buffer, ENDFILE, the two TEXTIO console files, and
// the line read and write that READLINE and WRITELINE use.
//
// Failures of process code are run-time errors of the kernel's table raised
// through kpe::KP_RaiseRuntimeError (48 to 56, and 43 to 45 for values out
// of range); the call does not return.  Regular files are written through a
// temporary beside them, put in place when the file is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace builtins::files {

enum Mode : uint32_t { kReadMode = 0, kWriteMode = 1, kAppendMode = 2 };
// FILE_OPEN_STATUS values.
enum Status : uint32_t { kOpenOk = 0, kStatusError = 1, kNameError = 2, kModeError = 3 };

struct FileBuffer;

// One VHDL file object.  It lives in the model arena: compiled code keeps
// its 32-bit address in a data slot.
struct XF_FileObject {
    enum class Handle { None, Console, File };
    Handle handle = Handle::None;
    uint32_t mode = kReadMode;
    uint32_t elementSize = 1;
    std::string name;                    // the full path it was opened under, or the console name
    std::optional<std::string> pending;  // the external name while the opening is deferred
    std::unique_ptr<FileBuffer> buffer;  // the open disk file
    XF_FileObject* next = nullptr;       // older objects
    XF_FileObject* previous = nullptr;   // newer objects

    XF_FileObject();
    ~XF_FileObject();
};

// Where names are looked up: the simulator's search list ("PATH=" of its
// path block, directories separated by ';', none when absent) and the
// expansion of names beginning with '$' (elaboration's path variables).
class FileNaming {
public:
    virtual ~FileNaming() = default;
    virtual std::optional<std::string> SearchList() { return std::nullopt; }
    // E2_ConvertToExpandedPath: a name beginning with '$' with its variable
    // replaced, or unchanged.
    virtual std::string ExpandPath(const std::string& name) { return name; }
};
// Installs the naming (null: no search list, no expansion).  Returns the
// previous one.
FileNaming* SetFileNaming(FileNaming* naming);

// The answer to a request for one line of standard input.
struct StdInputAnswer {
    bool ok = false;   // confirmed; false: cancelled
    std::string text;  // the line, without a line end
};
// Asks the user for one line of standard input: the command-line simulator
// asks on its terminal, tests answer from a script.
class StdInputProvider {
public:
    virtual ~StdInputProvider() = default;
    virtual StdInputAnswer RequestLine() = 0;
};
// Installs the provider (null: every request is answered as cancelled).
StdInputProvider* SetStdInputProvider(StdInputProvider* provider);
// The longest line a request takes.
inline constexpr uint32_t kStdInputLimit = 1025;

// xfReadStdInputLine: asks the provider and stores the line, one character
// per word, at most `maximum` characters; confirmed text gives its count
// (an empty one 0, which a reader takes for the end of the file), a cancel a
// single LF with count 1.
void xfReadStdInputLine(uint32_t* chars, uint32_t maximum, uint32_t* count);

// Objects.
XF_FileObject* xfOpenSTDInput();
XF_FileObject* xfOpenSTDOutput();
// Stores a new unopened object's address (or 0) in the 32-bit slot.
void xfCreateFileObject(uint32_t* slot, uint32_t elementSize);
void xfDestroyFileObject(XF_FileObject* f);
void xfCloseAllFiles();
bool xfIsOpen(const XF_FileObject* f);
const char* xfGetFileName(const XF_FileObject* f);
const char* xfGetModeName(const XF_FileObject* f);
// The object at a 32-bit address of compiled code, or null.
XF_FileObject* FileAt(uint32_t address);

// Opening.  `chars` are 32-bit characters (the low byte used).  With a
// status the file is opened now and the status set; without, the name is
// kept and the opening happens at the first use.
bool xfOpen(const uint32_t* chars, uint32_t count, uint32_t mode, XF_FileObject* f, uint32_t* status);
void xfFileOpen(XF_FileObject* f, const uint32_t* chars, uint32_t count, uint32_t mode);
void xfFileOpenStatus(XF_FileObject* f, const uint32_t* chars, uint32_t count, uint32_t mode, uint32_t* status);
void xfFileClose(XF_FileObject* f);
// The path a name opens in the given mode, as the search rules find it;
// none when no candidate opens.  For tests and the debugger.
std::optional<std::string> ResolveForMode(const std::string& name, uint32_t mode);

// Reading and writing of binary files.
uint32_t xfEndFile(XF_FileObject* f);
void xfReadInteger(XF_FileObject* f, int32_t* value, int32_t low, int32_t high);
void xfReadScalar(XF_FileObject* f, uint32_t* value, uint32_t size, uint32_t low, uint32_t high);
void xfReadReal(XF_FileObject* f, double* value, double low, double high);
void xfReadInteger64(XF_FileObject* f, int64_t* value, int64_t low, int64_t high);
// READ(F, VALUE, LENGTH) of an unconstrained array: the stored count to
// *length, min(count, capacity) elements (one byte each) to `elements`.
void xfReadArray(XF_FileObject* f, uint32_t* elements, uint32_t capacity, uint32_t* length);
void xfWriteInteger(XF_FileObject* f, uint32_t value);
void xfWrite64(XF_FileObject* f, uint64_t value);
void xfWriteBytes(XF_FileObject* f, const void* data, uint32_t size);
// The first `size` bytes of value; on the console a line of up to 200
// characters, printed when full or when size is -1.
void xfWriteCharacter(XF_FileObject* f, int32_t size, uint32_t value);
void xfSkip(XF_FileObject* f, int32_t n);

// TEXT lines for READLINE and WRITELINE: a line read is at most `maximum`
// characters stored, its full length (line end included) counted; a line
// written is its characters as bytes and CR LF (on the console one log line).
void xfReadLine(XF_FileObject* f, uint32_t* chars, uint32_t maximum, uint32_t* count);
void xfWriteLine(XF_FileObject* f, const uint32_t* chars, uint32_t n);

// Raises the run-time error `number` naming the file after its last '\' or '/'.
[[noreturn]] void xfFileError(uint32_t number, const std::string& name);

// Forgets every object and the console line (the engine's reset, installed
// by InstallTextio; tests).
void ResetFiles();

}  // namespace builtins::files
