// A stand-in for the import wizard library: its answers come from
// QUELL_STANDIN ("TYPE|NAME|FOLDER", or "cancel"), and each call is written
// to the file QUELL_STANDIN_LOG.
#include "quellps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Appends, so the begin and end of one import, and of repeated imports, stay in order in one file.
void Log(const std::string& line) {
    if (const char* file = std::getenv("QUELL_STANDIN_LOG")) std::ofstream(file, std::ios::app) << line << "\n";
}

// Allocated with malloc, as the item texts have to be; the receiver releases them with free.
char* Copy(const char* text) {
    char* p = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(p, text);
    return p;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int CreateWizardBegin(plat::win::HWND, int32_t* type, char* name,
                                                                        char* folder, quellps::PtrObjArray* items) {
    const char* answer = std::getenv("QUELL_STANDIN");
    Log("begin");
    // Returns before an output is touched: on cancel the caller's type, name, folder and items
    // stay as they were.
    if (!answer || std::strcmp(answer, "cancel") == 0) return 0;
    std::stringstream in(answer);
    std::string t, n, f;
    // "1|gates|/tmp/src" splits into "1", "gates" and "/tmp/src". A missing field stays empty, and
    // an empty type reads as 0, a design.
    std::getline(in, t, '|');
    std::getline(in, n, '|');
    std::getline(in, f, '|');
    *type = std::atoi(t.c_str());
    // 260 is the size of the caller's buffer with its ending zero, so longer names are cut to 259
    // characters.
    std::snprintf(name, 260, "%s", n.c_str());
    std::snprintf(folder, 260, "%s", f.c_str());
    items->count = 2;
    items->items = static_cast<quellps::WizardItem**>(std::malloc(2 * sizeof(quellps::WizardItem*)));
    for (int i = 0; i < 2; ++i) {
        auto* item = static_cast<quellps::WizardItem*>(std::malloc(sizeof(quellps::WizardItem)));
        item->texts[0] = Copy("a");
        // The second item has a null text, so the caller's clean-up meets that case too.
        item->texts[1] = i == 0 ? Copy("b") : nullptr;
        item->texts[2] = Copy("c");
        // Any non-null value would do: it lets CreateWizardEnd see whether the caller cleared the
        // word.
        item->reserved = item;
        items->items[i] = item;
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int CreateWizardEnd(plat::win::HWND, int32_t type, const char* name,
                                                                      const char* projects, const char* library,
                                                                      const char* folder, quellps::PtrObjArray* items) {
    bool cleared = true;
    // A single record left uncleared changes the log line to "not cleared"; an empty list counts
    // as cleared.
    for (int32_t i = 0; i < items->count; ++i) cleared = cleared && items->items[i]->reserved == nullptr;
    Log("end " + std::to_string(type) + " " + name + " " + projects + " " + library + " " + folder +
        (cleared ? " cleared" : " not cleared"));
    return 1;
}
