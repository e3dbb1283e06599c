/*
 * Holds the engine's link to the design's queries and to the current instance, and prints numbered
 * messages through the journal. Both links sit in engine.neighbours, so what is installed there
 * decides what later calls answer. One form of FormatPrintMessage prints plain text, the other
 * adds the source position.
 */
#include "kernel/designqueries.h"

#include <fmt/format.h>

#include "context.h"
#include "journal/journal.h"

namespace kpe {

namespace {
DesignQueries g_none;  // answers nothing; it holds no state
}  // namespace

DesignQueries* SetDesignQueries(DesignQueries* q) {
    DesignQueries* old = engine.neighbours.design;
    engine.neighbours.design = q;
    return old;
}

// With nothing installed the caller gets g_none, so the result can be used without a null test.
DesignQueries& Design() { return engine.neighbours.design ? *engine.neighbours.design : g_none; }

void KP_SetSimprep2CurrentInstanceHolderAddress(void** holder) { engine.neighbours.instanceHolder = holder; }

const void* KP_Simprep2CurrentInstance() {
    // The holder is read at each call, so a change of the pointer it holds shows at once.
    void** holder = engine.neighbours.instanceHolder;
    return holder ? *holder : nullptr;
}

std::string FileNamePart(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void FormatPrintMessage(const char* module, uint32_t number, const std::string& text, int32_t level) {
    std::string id = journal::MessageId(module, int(number));
    Q27log_PrintFormattedString(level, module, id.c_str(), text.c_str());
}

void FormatPrintMessage(const char* module, uint32_t number, const std::string& text, int32_t level,
                        const std::string& file, int32_t line) {
    std::string id = journal::MessageId(module, int(number));
    // The text shows only the file's name, as in "alu.vhd (12): ...", while the full path goes to
    // the printer for the link.
    std::string shown = fmt::format("{} ({}): {}", FileNamePart(file), line, text);
    std::string position = fmt::format("-L={} -C=0", line);
    Q27log_PrintFormattedMessage(shown.c_str(), module, id.c_str(), level, "TXED.TXEDPLUGIN.1", file.c_str(), "",
                                 position.c_str(), "", "");
}

}  // namespace kpe
