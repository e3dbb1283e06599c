// wvdoc: the waveform document from a terminal.
//
//   wvdoc IN.sbw -t 10ns -t 25ns               values of all signals at times
//   wvdoc IN.evs -c "set top/a 10ns 20ns 1" -o OUT.sbw
//   wvdoc IN.sbw -s edits.txt --vcd OUT.vcd
#include <fmt/format.h>
#include <platform/cli.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <filesystem>

#include <platform/files.h>

#include "tracepad/doc.h"
#include "tracepad/shell/comparison.h"
#include "tracepad/shell/wfv.h"
#include "tracepad/vcd.h"
#include "tracepad/wvscript.h"

#include "pictures.h"

namespace {

// Whether two output paths end in one file (links and ".." resolved).
bool SameOutput(const std::string& a, const std::string& b) {
    // Output files often do not exist yet, so the path is made canonical as far as it exists and
    // the rest is kept. For example dir/../x.sbw and x.sbw become equal. If that fails, the path
    // is compared as it was typed.
    auto where = [](const std::string& p) {
        auto t = plat::ResolveOutput(p);
        std::error_code ec;
        auto c = std::filesystem::weakly_canonical(std::filesystem::absolute(t ? t->path : std::filesystem::path(p), ec), ec);
        return ec ? std::filesystem::path(p) : c;
    };
    return where(a) == where(b);
}

// The comparison's report on standard output; a terminal cannot follow a
// link, so a link line is printed as its text.
class StdoutConsole : public tpad::IComparisonConsole {
public:
    void Message(const std::string& text) override { std::cout << text << '\n'; }
    void Link(const std::string& text, const std::string&, const std::string&) override { std::cout << text << '\n'; }
};

}  // namespace

// Works in a fixed order: parse, refuse clashing paths, load, run scripts, commands and
// comparison, print values, prepare the output files, flush standard output, commit. Everything
// that can fail comes before the commit, so the files named by options change only at the very
// end.
int main(int argc, char** argv) {
    plat::CliApp app{
        "Loads a waveform document (.sbw) or event stream, applies edits, prints values, saves and "
        "exports VCD.",
        "wvdoc"};
    std::string input, save, vcd, compare;
    std::vector<std::string> commands, scripts, times;
    app.add_option("input", input, "waveform document (.sbw), event stream or old waveform file (.wfv) to load")
        ->required();
    app.add_option("-c,--command", commands, "a command to run (repeatable; see below)");
    app.add_option("-s,--script", scripts, "a file of commands, one per line");
    app.add_option("-t,--time", times, "print the values of all signals at this time (e.g. 10ns)");
    app.add_option("-o,--save", save, "save the document to this file at the end");
    app.add_option("--vcd", vcd, "export the document as a VCD file at the end");
    app.add_option("--compare", compare,
                   "compare the document with this waveform file after the commands; the status is then 0 "
                   "without differences, 1 with differences, 2 when a file cannot be compared or anything else "
                   "fails");
    PictureRequest pictures;
    AddPictureOptions(app, pictures);
    app.footer(
        "Commands: list | value NAME TIME | values TIME | set NAME FROM TO VALUE | insert NAME FROM TO [VALUE] |\n"
        "cut NAME FROM TO | add NAME [TYPE] | remove NAME | rename OLD NEW | comment NAME TIME TEXT |\n"
        "measure NAME1 TIME1 NAME2 TIME2 | items | undo | redo | save PATH | vcd PATH | compare PATH\n"
        "Words with blanks go in double quotes (\\\" and \\\\ inside them); a time is 10ns, 10 ns or \"10 ns\",\n"
        "in ps without a unit.  Scripts run first, then -c commands, in the order given.");
    // A status here means that the run is over already, for instance after help or a wrong option.
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;

    // With a comparison asked for, 1 says "differences": every failure is 2.
    bool comparing = !compare.empty();
    // The commands are looked through before anything runs, so that a document that cannot be
    // loaded already gives 2 when a later command would compare. Words that do not split are
    // passed over here and reported when the command runs.
    for (const std::string& c : commands) {
        std::vector<std::string> words;
        std::string why;
        if (tpad::SplitWvWords(c, words, why) && !words.empty() && words[0] == "compare") comparing = true;
    }
    // Reads the flag at the time of the call, so a compare met later in a script changes the
    // status of the failures after it.
    auto failed = [&] { return comparing ? 2 : 1; };

    // An output that is one of the inputs would be written over what is read;
    // two outputs on one file would lose one of them.
    std::vector<std::string> inputs{input};
    if (!compare.empty()) inputs.push_back(compare);
    inputs.insert(inputs.end(), scripts.begin(), scripts.end());
    std::vector<std::pair<std::string, std::string>> outputs_given;  // option, path
    if (!save.empty()) outputs_given.emplace_back("-o", save);
    if (!vcd.empty()) outputs_given.emplace_back("--vcd", vcd);
    for (const std::string& p : pictures.Outputs()) outputs_given.emplace_back("picture", p);
    for (size_t i = 0; i < outputs_given.size(); ++i) {
        const auto& [option, out] = outputs_given[i];
        for (const std::string& in : inputs) {
            if (auto refusal = plat::InputRefusal(out, in)) {
                std::cerr << "wvdoc: " << *refusal << '\n';
                return failed();
            }
        }
        // Each output is compared only with those before it, so a pair is checked once and the
        // message names them in the order they were collected.
        for (size_t j = 0; j < i; ++j) {
            if (SameOutput(outputs_given[j].second, out)) {
                std::cerr << "wvdoc: " << outputs_given[j].first << ' ' << outputs_given[j].second << " and " << option
                          << ' ' << out << " name the same file\n";
                return failed();
            }
        }
    }
    // On POSIX systems a folder can often be opened like a file and fails only on reading, so it
    // is told apart here to give a clear message.
    for (const std::string& s : scripts) {
        std::error_code ec;
        if (std::filesystem::is_directory(s, ec)) {
            std::cerr << "wvdoc: " << s << ": is a folder, not a script\n";
            return failed();
        }
    }

    // The document is given the host's address, so the host is declared first and is destroyed
    // after it.
    tpad::KWvHost host;
    tpad::KDoc doc(&host);
    host.Attach(&doc);
    std::string error;
    // An old .wfv file opens through a converted copy.
    if (!(tpad::IsWfvPath(input) ? tpad::OpenWfvDocument(doc, input, &error) : doc.OnOpenDocument(input, &error))) {
        std::cerr << "wvdoc: " << (error.empty() ? input + ": cannot be read" : error) << '\n';
        return failed();
    }
    doc.ShowTopLevelRows();
    StdoutConsole console;
    tpad::KWaveformComparison comparison(doc, console);
    // 0 no comparison or no difference, 1 differences, 2 not compared.
    int compared = 0;
    auto runCompare = [&](const std::string& path) {
        tpad::KComparisonResult r = comparison.Compare(path);
        int status = r.status != tpad::KComparisonResult::kCompared ? 2 : r.differences > 0 ? 1 : 0;
        // The worst result of several comparisons counts: differences in the first and none in the
        // second still give 1.
        compared = std::max(compared, status);
        return status != 2;
    };
    // Runs one line from a script or -c. "compare" is handled here because it needs the console
    // and the exit status; the rest goes to the document's command runner, including lines whose
    // words do not split, so that it reports them. Differences are no failure and the run goes on,
    // while a file that cannot be compared stops it. The text in where tells the user which line
    // or command was at fault.
    auto run = [&](const std::string& line, const std::string& where) {
        std::string why;
        std::vector<std::string> words;
        if (tpad::SplitWvWords(line, words, why) && !words.empty() && words[0] == "compare") {
            comparing = true;
            if (words.size() != 2) {
                std::cerr << "wvdoc: " << where << ": compare takes one file\n";
                return false;
            }
            if (!runCompare(words[1])) {
                std::cerr << "wvdoc: " << where << ": " << words[1] << " cannot be compared\n";
                return false;
            }
            return true;
        }
        if (!tpad::RunWvCommand(doc, line, std::cout, why)) {
            std::cerr << "wvdoc: " << where << ": " << why << '\n';
            return false;
        }
        return true;
    };
    for (const std::string& s : scripts) {
        std::ifstream in(s);
        if (!in) {
            std::cerr << "wvdoc: " << s << ": cannot be read\n";
            return failed();
        }
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            // Scripts with Windows line ends leave a carriage return at the end of each line,
            // which would otherwise stick to the last word.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!run(line, fmt::format("{}:{}", s, n))) return failed();
        }
        // The loop ends in the same way at the end of the file and on a read error. Without this
        // check a script read only in part would count as run.
        if (in.bad()) {
            std::cerr << "wvdoc: " << s << ": cannot be read\n";
            return failed();
        }
    }
    for (size_t i = 0; i < commands.size(); ++i)
        if (!run(commands[i], fmt::format("command {}", i + 1))) return failed();
    if (!compare.empty() && !runCompare(compare)) {
        std::cerr << "wvdoc: " << compare << ": cannot be compared\n";
        return 2;
    }
    for (const std::string& t : times) {
        std::cout << "@ " << t << '\n';
        // The time is quoted to stay one word: 7 ns becomes "7 ns". The heading above prints it as
        // it was typed.
        if (!run("values " + tpad::QuoteWvWord(t), "--time")) return failed();
    }
    // The document and the VCD go into place together, once both were
    // written: a run that fails changes neither.
    plat::OutputSet outputs;
    // Given the output set, saving only prepares the file; nothing is in place before the commit
    // below.
    if (!save.empty() && !doc.OnSaveDocument(save, &error, &outputs)) {
        std::cerr << "wvdoc: " << error << '\n';
        return failed();
    }
    if (!vcd.empty()) {
        plat::AtomicFile* out = outputs.Open(vcd);
        if (!out || !tpad::WriteVcd(doc, *out, &error) || !out->Finish()) {
            // The reason lies in one of three places: the set when no file could be opened, the
            // export's own text, or the file when writing or finishing it failed.
            std::cerr << "wvdoc: " << (!out ? outputs.Error() : !error.empty() ? error : out->Error()) << '\n';
            return failed();
        }
    }
    if (!WritePictures(doc, pictures, outputs, error)) {
        std::cerr << "wvdoc: " << error << '\n';
        return failed();
    }
    // Standard output may be a full disk or a closed pipe.
    if (std::string why; !std::cout.flush() || !plat::CloseStandardOutput(&why)) {
        std::cerr << "wvdoc: cannot write to standard output" << (why.empty() ? "" : ": ") << why << '\n';
        return failed();
    }
    if (!outputs.Commit()) {
        std::cerr << "wvdoc: " << outputs.Error() << "; nothing written\n";
        return failed();
    }
    // Only 0 or 1 gets here, because a comparison that could not be made has ended the run
    // already. With differences the outputs are still committed.
    return compared;
}
