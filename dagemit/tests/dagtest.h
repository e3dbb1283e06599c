// Running the back end in the test process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dagemit/dagemit.h"
#include "hdlparse/model.h"

namespace dagtest {

struct Run {
    bool exited = false;                    // an internal error ended it
    std::vector<hdlparse::Message> messages;
};

// Parses `text`, runs the back end as the compile driver does into `dir`
// (binary option as given) and puts the files in place.
inline Run Compile(const std::string& text, const std::filesystem::path& dir, bool binary,
                   const std::string& name = "input.v") {
    dagemit::ResetRun();
    hdlparse::Error::clear();
    auto design = hdlparse::ParseText(text, name);
    std::snprintf(ELBVer, sizeof ELBVer, "%s", dagemit_VERSION());
    ELBlibraryName = "work";
    ExternalLib = nullptr;
    Run r;
    try {
        DAGGenGlobal::outDAGCode(design.get(), dir.string().c_str());
        ELBGenGlobal::outELBHierarchy(design.get(), dir.string().c_str(), "units.mod", binary ? 1 : 0);
        ELBGenGlobal::finishELB();
        std::string error;
        if (!dagemit::CommitOutputs(&error)) r.messages.push_back({"commit", 0, "", 0, 0, error});
    } catch (const hdlparse::ExitException&) {
        r.exited = true;
        dagemit::ResetRun();
    }
    for (const auto& m : hdlparse::Error::messages()) r.messages.push_back(m);
    return r;
}

// The _time record differs from run to run.
inline std::string Masked(std::string text) {
    const size_t t = text.find("\t(_time ");
    if (t != std::string::npos) text.replace(t, text.find('\n', t) - t, "\t(_time ...)");
    return text;
}

}  // namespace dagtest
