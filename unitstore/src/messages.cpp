/*
 * Turns a message number and up to two arguments into text and passes it to the parsecore
 * reporting function that fits the severity. Message looks the text up in a fixed table, formats
 * it, cuts it to length and then reports it. Fatal severities do not return to the caller: they
 * raise C_FatalError once the text has been reported. A shared flag records whether the latest
 * message was fatal, so code that has caught the exception can still ask.
 */
#include "messages.h"

#include <fmt/printf.h>
#include <parsecore/model.h>
#include <platform/strtable.h>

#include <cstring>

namespace ust {
namespace {

// The texts stand exactly as the compiler's users have always read them,
// misspellings included.
const plat::StringTable& Table() {
    // Built on the first call and kept for the life of the program. Callers pass these numbers as
    // literals, as WriteHeader does with 113, so an entry cannot be renumbered alone. No text may
    // hold more than two "%s", because Message supplies two arguments at most.
    static const plat::StringTable t{
        {1, "Unit \"%s\" has incompatible library format."},
        {4, "Unknown GPF detected in UNITSTORE module."},
        {5, "Cannot open the library.cfg file."},
        {6, "Directory \"%s\" not found."},
        {8, "%s"},
        {9, "Removing directory: %s."},
        {10, "Storing entity \"%s\"."},
        {11, "Loading entity \"%s\"."},
        {12, "Loading package \"%s\"."},
        {13, "Storing package \"%s\"."},
        {14, "Cannot create directory: %s."},
        {15, "Cannot write data to a file (possibly no space on disk)."},
        {16, "Initialized with path: %s."},
        {17, "Library \"%s\" not found."},
        {18, "Architecture \"%s\" stored in old format."},
        {19, "Library cannot contain two primary units with the same names \"%s\"."},
        {20, "Library \"%s\" cannot be modyfied, because it is used by other process."},
        {21, "DAO 3.5 has not been installed. Install it from Veltrix's install disk."},
        {22, "Library \"%s\" is Read Only."},
        {23, "Can not open/create temporary VLB or MAP file."},
        {24, "In this version, a design unit identifier cannot contain any of the following characters: %s"},
        {25, "Entity \"%s\" has not been stored (Skip Entity option is on)."},
        {26, "Cannot write data to the MGF file - possibly no space on disk or MGF file corrupted. In the second "
             "case, please use Empty command for library \"%s\"."},
        {27, "Entity \"%s\" has been skipped - no difference detected."},
        {28, "Library \"%s\" has been created with an older version of the compiler. Please select the library in "
             "the Design Browser or Library Manager and choose the Clear Library option. Then recompile all source "
             "files again."},
        {29, "Entity \"%s\" not found."},
        {30, "Package \"%s\" must be recompiled because package \"%s\" has changed."},
        {31, "Package \"%s\" has been skipped - no difference detected."},
        {32, "Cannot write data to the library \"%s\" - access is denied."},
        {33, "You have old versions of standard libraries. Run Sabrel Setup to install new versions of the "
             "libraries."},
        {34, "Library \"%s\" cannot be modified because it is being used by another process."},
        {35, "Unit \"%s\" not found in library \"%s\"."},
        {36, "Library \"STD\" not found in Sabrel installation. See the Library Manager for details."},
        {37, "The working library \"%s\" not found in Sabrel installation. See the Library Manager for details."},
        {100, "Library \"%s\" specified in the path to definition is not found."},
        {101, "Unit \"%s\", specified in the path to definition is not found."},
        {102, "Incorrect \"present\" flag detected while reading \"%s\" class."},
        {103, "\"UnitName\" missing in EnableUnit."},
        {104, "\"LibraryName\" missing in EnableLibrary."},
        {105, "Simultaneous occurrence of indexConstraintPtr & rangeConstraintPtr in Constraint"},
        {106, "TypeMarkPtr missing in %s."},
        {107, "Simultaneous occurrence of expressionPtr & aggregatePtr in QualifiedExpression"},
        {108, "PrimaryPtr missing in %s."},
        {109, "FactorListPtr missing in Term."},
        {110, "TermListPtr and primaryPtr missing in SimpleExpression."},
        {111, "ShiftExpressionPtr missing in Relation."},
        {112, "Simultaneous occurrence of primaryPtr and relationListPtr in Expression."},
        {113, "EnableUnit is not the Primary Unit."},
        {114, "Invalid \"LibraryKind\"."},
        {115, "Invalid switch indicator in << operator for the NodeDef class."},
        {116, "Subdirectory VLIB is not created for %s directory."},
        {117, "Definition already loaded to the cache."},
        {118, "Incorrect case in GetDefinition function."},
        {119, "Object not found in a .map file for %s design unit."},
        {120, "Unexpected end of #OBJECTS section found in .map file."},
        {121, "Definition \"%s\" not found."},
        {122, "Invalid RangeImp type found."},
        {123, "Incorrect case detected in \"%s\" function."},
        {124, "Error found while reading definition in a declarative part of architecture."},
        {125, "Error while reading definition in a declarative part of generate statement."},
        {126, "Error while reading definition in a declarative part of block statement."},
        {127, "Error while reading definition in components interface."},
        {128, "Configuration's or Package Body's definition pointer found in %s."},
        {129, "Wrong number of items in ArchItemList class."},
        {130, "EnableUnit '%s' not connected to the parent library."},
    };
    return t;
}

// Shared by the whole module: each call of Message overwrites it, so it describes the latest
// message and not the whole run.
bool fatalMark = false;

}  // namespace

// Returns the raw table text, with any "%s" still in place.
std::string MessageText(int32_t number) { return Table().Load(static_cast<uint32_t>(number)); }
// Stays true after a C_FatalError has been caught, as in MapFile::Close, until the next Message
// call clears it.
bool FatalMark() { return fatalMark; }

// Returns 1 for every severity that does not throw. The two unnamed parameters are accepted but
// play no part in the result.
int32_t Message(int32_t severity, int32_t number, int32_t, const char*, const char* first, const char* second,
                int32_t extra) {
    char text[1024];
    Table().Load(static_cast<uint32_t>(number), text, sizeof text);
    std::string shown;
    // Without a first argument the text is shown unformatted, so a "%s" in it would appear
    // literally. A second argument given alone is ignored.
    if (first) {
        // A missing second argument formats as an empty text rather than
        // reading past the arguments given.
        try {
            // Number 35 with "alu" and "work" gives: Unit "alu" not found in library "work". For a
            // text with a single "%s" the second argument goes unused.
            shown = fmt::sprintf(text, first, second ? second : "");
        } catch (const fmt::format_error&) {
            // If the text and its arguments do not fit together, the raw text is shown, so a
            // formatting error does not hide the message itself.
            shown = text;
        }
    } else {
        shown = text;
    }
    // Arguments can be of any length, so the finished text is limited again: 1023 characters plus
    // the terminator fill 1024 bytes.
    if (shown.size() > 1023) shown.resize(1023);
    // Cleared before the severity is examined, so only the fatal branch can leave it set.
    fatalMark = false;
    switch (severity) {
        // Both fatal severities act alike. The report and the mark must come before the throw, as
        // nothing after it runs; callers therefore need no check of the return value for these.
        case kFatal0:
        case kFatal:
            parsecore::printFatalErrorNoRes(kModuleName, number, shown.c_str(), nullptr);
            fatalMark = true;
            throw C_FatalError();
        case kError:
            // Number 21 appears in a message box instead of going through the error printer, and
            // its number and extra value are not passed on.
            if (number == 21)
                parsecore::ShowMessageBox("UNITSTORE Error !!!", shown.c_str());
            else
                parsecore::printErrorNoResNoSource(kModuleName, number, extra, 0, shown.c_str(), nullptr);
            break;
        case kWarning:
            parsecore::printWarningNoResNoSource(kModuleName, number, extra, 0, shown.c_str(), nullptr);
            break;
        // Information messages carry text only; number and extra are dropped.
        case kInfo:
            parsecore::printMessage(kModuleName, shown.c_str());
            break;
        // An unknown severity reports nothing, yet it still clears the fatal mark and returns 1.
        default:
            break;
    }
    return 1;
}

}  // namespace ust
