// benchmaker: a waveform to a VHDL testbench through a template.
//
//   benchmaker wave.sbw -o tb.vhd                       the default template for .vhd
//   benchmaker run.evs --scope top --filter selected -s clk -s rst -t my.tpl -o tb.vhd
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "benchmaker/benchmaker.h"
#include "eventpipe/eventpipe.h"
#include "platform/cli.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// The default template for an output: "TEMPLATE." and the output's
// extension, from the installed data folder, else from the source tree.
fs::path DefaultTemplate(const fs::path& output) {
    // The extension comes with its dot, which is cut off: tb.vhd leads to TEMPLATE.vhd. An output
    // without an extension gets the VHDL template too.
    std::string ext = output.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    const std::string name = "TEMPLATE." + (ext.empty() ? std::string("vhd") : ext);
    std::error_code ec;
    // The link gives the path of the running program. The data folder is looked up beside the
    // program's own folder, so <prefix>/bin goes with <prefix>/share and an installation can be
    // moved as a whole.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = self.parent_path().parent_path() / "share" / "hdlworks" / "benchmaker" / name;
        if (fs::exists(installed, ec)) return installed;
    }
    // Returned without checking that it exists; a missing template shows up as an error further
    // on.
    return fs::path(BENCHMAKER_SOURCE_TEMPLATES) / name;
}

}  // namespace

// Returns 0 when the file was written and 1 when the run fails; the command line has its own
// status. Complaints go to the error stream.
int main(int argc, char** argv) {
    plat::CliApp app{
        "Writes a VHDL testbench (or any text) from a waveform document (.sbw) or event stream (.evs) "
        "by expanding a template.",
        "benchmaker"};
    std::string input, output, templ, filter = "all", scope;
    std::vector<std::string> signals;
    app.add_option("waveform", input, "waveform document (.sbw) or event stream (.evs)")->required();
    app.add_option("-o,--output", output, "the file to write")->required();
    app.add_option("-t,--template", templ,
                   "template file (default: TEMPLATE.<output extension> of the installed templates)");
    // The names must match the list given to OneOf below: that check is what lets filters.at()
    // further down find its entry without throwing.
    const std::map<std::string, int16_t> filters{{"all", bm::kFilterAll},
                                                 {"selected", bm::kFilterSelected},
                                                 {"ports", bm::kFilterPorts},
                                                 {"inputs", bm::kFilterInputs},
                                                 {"inouts", bm::kFilterInputsInouts}};
    app.add_option("-f,--filter", filter,
                   "signals to keep: all, selected (those named by --signal), ports, inputs, inouts (inputs and "
                   "bidirectional ports)")
        ->check(plat::OneOf({"all", "selected", "ports", "inputs", "inouts"}));
    app.add_option("-s,--signal", signals, "a signal kept by --filter selected (repeatable)");
    app.add_option("--scope", scope, "name signals 'SCOPE/x' of the waveform as 'x' (e.g. the design's top)");
    app.footer(
        "The template's block tags, options and <variables> are described in benchmaker/README.md. A template\n"
        "line that looks like a tag or an option but names none, or an end tag without its block, is an error.\n"
        "Nothing is written when the generation fails.");
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    // The two options need each other. Either one alone is refused here, before any file is
    // touched.
    if (filter == "selected" && signals.empty())
        return plat::UsageError(app, "--filter selected needs at least one --signal");
    if (filter != "selected" && !signals.empty())
        return plat::UsageError(app, "--signal is only used with --filter selected");
    if (templ.empty()) templ = DefaultTemplate(output).string();
    // Runs after the default template has been filled in, so that path is checked against the
    // output as well. A refusal ends the run before the generator exists.
    for (const std::string& in : {input, templ}) {
        if (auto refusal = plat::InputRefusal(output, in)) {
            std::cerr << "benchmaker: " << *refusal << '\n';
            return 1;
        }
    }

    plat::com::ComPtr<bm::IWaveToVhdl> generator;
    plat::com::ComPtr<bm::IWaveToVhdlOptions> options;
    // The options are a second interface of the same object, so the settings made through them
    // apply to the export below.
    if (FAILED(bm::CreateWaveToVhdl(generator.put())) ||
        FAILED(generator->QueryInterface(bm::IID_IWaveToVhdlOptions, reinterpret_cast<void**>(options.put())))) {
        std::cerr << "benchmaker: out of memory\n";
        return 1;
    }
    // Set before the export, so that a mistyped tag is reported with its line instead of being
    // copied into the testbench.
    options->SetStrictTemplates(true);
    options->SetScope(scope.c_str());
    std::string names;
    // The generator takes the selected names as one text with a line for each: "-s clk -s rst"
    // becomes "clk\nrst\n". Without --signal it is empty.
    for (const std::string& s : signals) names += s + "\n";
    const HRESULT hr = generator->ExportWaveform(input.c_str(), output.c_str(), templ.c_str(), nullptr,
                                                 filters.at(filter), names.c_str());
    if (FAILED(hr)) {
        // A failure without a text still gets a message, with the code as eight hexadecimal
        // digits.
        std::string text = options->LastErrorText();
        if (text.empty()) text = fmt::format("generation failed (0x{:08X})", static_cast<uint32_t>(hr));
        // Template errors name the template's line; say it in front unless the text does.
        const std::string& file = options->LastErrorFile();
        // Gives the form compilers use, such as "my.tpl:3: unknown directive ...". A line number
        // of 0 means the error has no place in the template, so nothing is put in front.
        if (options->LastErrorLine() > 0 && text.rfind(file + ":", 0) != 0)
            text = fmt::format("{}:{}: {}", file, options->LastErrorLine(), text);
        // Why an unreadable waveform could not be read.
        if (hr == bm::kErrOpenFile && file.empty() && !eventpipe::LastStreamError().empty())
            text += " (" + eventpipe::LastStreamError() + ")";
        std::cerr << "benchmaker: " << text << '\n';
        return 1;
    }
    return 0;
}
