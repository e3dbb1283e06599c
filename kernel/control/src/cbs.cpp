// CBS components: regions the design marks for co-simulation.  The kernel
// watches the signals each must see stable ('0' or '1') and connects every
// component through the direct command once none is unstable; one attempt.
#include <fmt/format.h>

#include "kernel/enginecontrol.h"
#include "cosim.h"
#include "journal/journal.h"
#include "kernel/control/elaboration.h"
#include "lookup.h"
#include "platform/text.h"
#include "state.h"

namespace kpc {

namespace {

void Detail(const std::string& text) { Q27log_PrintFormattedString(7, "Kernel", "", text.c_str()); }

// std_logic's '0' and '1'.
bool Strong(uint32_t value) { return value == 2 || value == 3; }

// Walks the type depth first and moves `scalar`, passed by reference, one step per leaf, so array
// elements and record fields must come in the order in which the model numbers its scalars. An
// array of 4 elements with 2 scalar fields each moves it by 8.
void MarkStableInput(uint32_t& scalar, const TypeRef& type) {
    if (type.Kind() == tkind::Array) {
        const int64_t n = type.Elements();
        for (int64_t i = 0; i < n; ++i) MarkStableInput(scalar, type.Element());
        return;
    }
    if (type.Kind() == tkind::Record) {
        for (uint32_t f = 0; f < type.Fields(); ++f) MarkStableInput(scalar, type.Field(f));
        return;
    }
    KP_Info* s = kpe::BoundTables().infos + scalar;
    // The count rises only when the scalar is unmarked, so a signal listed by two components
    // counts once. The test has to come before the next line sets the flag.
    if (!Strong(kpe::BoundTables().curValues[s->valueIndex]) && !(s->flags & kinfo::CosimInput)) ++control.cbs.unstable;
    s->flags |= kinfo::CosimInput;
    ++scalar;
}
}  // namespace

void CBS_ReportComponents(const std::vector<CBSComponent>& components, const std::string& command) {
    control.cbs.components = components;
    control.cbs.command = command;
    Detail(fmt::format("Elbfetch reports {} components to be simulated with CBS", components.size()));
    for (const CBSComponent& c : components) {
        std::string text = "Elbfetch returned component " + c.path + " to be simulated with";
        if (!c.topFile.empty()) text += "(" + c.topFile + ")";
        text += fmt::format("CBS. The following {} signals must be stabilized before CBS initializes:",
                            c.signals.size());
        Detail(text);
        for (const std::string& name : c.signals) {
            Detail(name);
            // A name the lookup doesn't find is logged but not counted, so it can't hold the
            // connection back.
            if (!KP_LookupSignal(c.path + Separator() + name)) continue;
            const LastLookup& l = KP_GetLastLookup();
            uint32_t scalar = l.firstScalar;
            MarkStableInput(scalar, l.type);
        }
    }
    control.cbs.connectPending = true;
}

bool KP_DiscoverCBSComponents(Elaboration* e) {
    std::vector<CBSComponent> list;
    std::string command;
    if (!e || !e->CBSComponents(list, command) || list.empty()) return false;
    CBS_ReportComponents(list, command);
    KP_InstallCosimHooks();
    return true;
}

// Counts crossings between strong and other values: '0' to 'X' adds one, 'X' to '1' takes one
// away, and '0' to '1' leaves the count alone. It relies on lastValues still holding the value
// before the change.
void CBS_TrackStableInputs(KP_Info* s) {
    const uint32_t vi = s->valueIndex;
    const bool was = Strong(kpe::BoundTables().lastValues[vi]), now = Strong(kpe::BoundTables().curValues[vi]);
    if (!was && now && control.cbs.unstable > 0) --control.cbs.unstable;
    if (was && !now) ++control.cbs.unstable;
}

bool CBS_ConnectComponents() {
    // Cleared before the loop, so a failure below isn't tried again at the next cycle step.
    control.cbs.connectPending = false;
    for (const CBSComponent& c : control.cbs.components) {
        // Components earlier in the list stay connected when a later one ends the loop here.
        if (c.topFile.empty()) return false;
        const std::string path = c.path.empty() ? std::string(1, Separator()) : c.path;
        // The interpreter reads "a""b" as a"b: the external command line is
        // the CBS command and the top file name in quotes.
        const std::string text = fmt::format("-f connectExternalSimulator -r {} -s \"{}\"\"{}\"\"\"", path,
                                             control.cbs.command, c.topFile);
        if (!KP_DirectCommand(text)) return false;
    }
    return true;
}

int CBS_IsInsideComponent(const std::string& path) {
    const char sep = Separator();
    // Leading separators are dropped from both paths, so a rooted and an unrooted spelling of the
    // same region compare equal.
    auto unrooted = [sep](const std::string& s) { return !s.empty() && s[0] == sep ? s.substr(1) : s; };
    const std::string p = unrooted(path);
    for (const CBSComponent& c : control.cbs.components) {
        const std::string r = unrooted(c.path);
        // An empty path stands for the root, which holds the whole design.
        if (r.empty()) return 1;
        if (p.size() >= r.size() && plat::EqualNoCase(p.substr(0, r.size()), r)) return 1;
    }
    return 0;
}

uint32_t CBS_UnstableInputCount() { return control.cbs.unstable; }
bool CBS_ConnectPending() { return control.cbs.connectPending; }

void CBS_Release() { control.cbs = CbsState{}; }

}  // namespace kpc
