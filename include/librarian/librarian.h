// The librarian: libraries as folders of ELB units, their interface files,
// binary code files and unit lists, named by a library list file.
//
// A library list file holds one library a line, "name = folder" (the folder
// relative to the list file's own folder; '#' and ';' start comments).  Every
// "*.mod" file of a library folder is a unit list: one unit a line, its name
// and its ELB, interface and (optional) binary code file names, each between
// double quotes, as netxlate and the ELB writer produce them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace librarian {

struct UnitEntry {
    std::string name;
    std::filesystem::path elb, itf, bin;  // bin empty when the unit has no code
    std::filesystem::path listFile;       // the unit list that named it
    uint32_t line = 0;                    // its line there
};

class Library {
public:
    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }
    // True when the library came from the standard library list.
    bool standard() const { return standard_; }
    // The unit of that name (letter case ignored), or null.
    const UnitEntry* Find(std::string_view unit) const;
    const std::vector<UnitEntry>& units() const { return units_; }

private:
    friend class Librarian;
    std::string name_;
    std::filesystem::path folder_;
    bool standard_ = false;
    bool scanned_ = false;
    std::string scanError_;
    std::vector<UnitEntry> units_;
    // Positions in units_ by name in lower case: lists of many thousand
    // units are checked and searched by it.
    std::unordered_map<std::string, size_t> index_;
};

class Librarian {
public:
    Librarian();
    ~Librarian();
    Librarian(const Librarian&) = delete;
    Librarian& operator=(const Librarian&) = delete;

    // Adds the libraries of a list file.  False with `error` ("file:line:
    // text") on a file that cannot be read, a malformed line or a library
    // named twice; nothing is added then.
    bool LoadListFile(const std::filesystem::path& list, std::string* error, bool standard = false);
    // Adds the standard libraries (std, ieee, simprim) from the list found
    // by StandardListFile().  False with `error` when there is none.
    bool LoadStandardLibraries(std::string* error);
    // Adds one library; false when the name is taken.
    bool AddLibrary(const std::string& name, const std::filesystem::path& folder, std::string* error);

    // The library of that name (letter case ignored), or null.
    Library* Find(std::string_view name);
    const std::vector<std::unique_ptr<Library>>& libraries() const { return libraries_; }
    // The first library whose folder is `folder`, or null.
    Library* FindByFolder(const std::filesystem::path& folder);

    // The unit `unit` of library `library`: null with `error` set when the
    // library is unknown, its unit lists cannot be read or name no such unit.
    const UnitEntry* FindUnit(std::string_view library, std::string_view unit, std::string* error);
    // Every unit of a library's unit lists; null with `error` set when the
    // library is unknown or its lists cannot be read.
    const std::vector<UnitEntry>* Units(std::string_view library, std::string* error);
    // Takes a library out of the list; false when there is none of that name.
    bool RemoveLibrary(std::string_view name);

    // Where a unit's binary code lies: its file and the offset of the code
    // in it; false when the library, the unit or its binary file is missing.
    bool GetBinaryFile(std::string_view key, std::string_view unit, std::string_view second,
                       std::filesystem::path* file, uint32_t* offset);

private:
    bool Scan(Library& lib, std::string* error);
    std::vector<std::unique_ptr<Library>> libraries_;
};

// The standard library list: $HDL_LIBRARY_LIST when set, else
// share/hdlworks/lib/libraries.lst beside the running program's folder (an
// installed tree), else the build tree's lib/libraries.lst.
std::filesystem::path StandardListFile();

// Reads the code of a binary code file at `offset`: `blockCount` block
// sizes (words), then, when `instructions` is given, the sum of the sizes in
// 12-byte instructions (three words each), in pieces of at most 65536
// bytes.  False with `error` naming the file on a short or failed read.
bool ReadCode(const std::filesystem::path& file, uint32_t offset, uint32_t blockCount, std::vector<uint32_t>* sizes,
              std::vector<uint32_t>* instructions, std::string* error);

// Largest piece ReadCode asks the system for at once.
constexpr size_t kCodePiece = 65536;

// The process-wide librarian behind the services below.
Librarian& Default();
// The librarian that InitLIBRARIAN started, or null before it and after
// CloseLIBRARIAN.
Librarian* Active();
// Starts the process-wide librarian as InitLIBRARIAN does, with the
// standard libraries and `libraries` (name, folder) in that order instead of
// a list file.  False with `error` set when one cannot be added; the librarian
// running before is then kept.
bool StartLibrarian(const std::vector<std::pair<std::string, std::filesystem::path>>& libraries,
                    std::string* error);

}  // namespace librarian

// Services in the form the system calls them.
// Starts the librarian with a library list file (null: the standard list
// only); 0 on failure.
int InitLIBRARIAN(const char* listFile);
void CloseLIBRARIAN();
// Libraries in list order: position 0 starts; answers the next position, or
// -1 when there is none.  The texts stay valid until CloseLIBRARIAN.
int GetNextLibrary(int position, const char** name, const char** directory);
// The path buffer holds the unit name and the secondary name as two
// consecutive zero-terminated texts; on success it receives the binary code
// file's path and the answer is non-zero.  A path that does not fit the
// buffer's size answers 0.
int ADB_GetBinaryFile(const char* key, char* pathBuffer, size_t bufferSize, uint32_t* offset);
// "1" for a standard library; 0 when the library is unknown.
int LIBRARIAN_GetAttribute(const char* library, const char* attribute, char* area, size_t size);
