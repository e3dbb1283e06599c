/*
 * Builds the message text that a CError carries beside its HRESULT. Each constructor fetches its
 * text by id through LoadText from a single shared table, and the longer ones then fill the %s
 * places with their arguments in order.
 */
#include "errors.h"

#include <fmt/printf.h>

#include "platform/strtable.h"

namespace bm {
namespace {

// Built on first use, so a caller running during static initialisation still finds it filled.
const plat::StringTable& Table() {
    static const plat::StringTable table{
        {kIdsModule, "benchmaker"},
        {kIdsOpenFile, "Failed to open file %s."},
        {kIdsOpenTemplate, "Failed to open template file %s."},
        // "testbech" is the text callers have always matched on.
        {kIdsCreateOutput, "Failed to create testbech file %s."},
        {kIdsLoadSignals, "Failed to load signals information from file %s."},
        {kIdsNoInputs, "No input ports were found in file %s."},
        {kIdsUnclosedBlock, "Block tag %s does not have corresponding closing %s tag in file %s."},
        {kIdsOutOfMemory, "Out of memory."},
        {kIdsInternal, "Internal Application Error."},
        {kIdsWrite, "Failed writing to file %s."},
        {kIdsMissingHandler, "Internal Application Error.\nMissing block handler for file %s."},
        {kIdsMissingSelection, "Invalid argument: missing selected signals list"},
        {kIdsNoMatch, "No signals matching specified filters found."},
    };
    return table;
}

}  // namespace

std::string LoadText(unsigned id) { return Table().Load(id); }

// Does no formatting: a %s in the text would stay as it is, so this suits ids without
// placeholders.
CError::CError(HRESULT c, unsigned id) : message(LoadText(id)), code(c) {}

CError::CError(HRESULT c, unsigned id, const std::string& a1) : code(c) {
    const std::string format = LoadText(id);
    // An empty text skips formatting and stays empty.
    message = format.empty() ? format : fmt::sprintf(format, a1);
}

CError::CError(HRESULT c, unsigned id, const std::string& a1, const std::string& a2, const std::string& a3) : code(c) {
    const std::string format = LoadText(id);
    // The order must match the text: kIdsUnclosedBlock takes the opening tag, the closing tag,
    // then the file.
    message = format.empty() ? format : fmt::sprintf(format, a1, a2, a3);
}

}  // namespace bm
