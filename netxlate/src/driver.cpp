// Converter driver: command line, file names, the run from start to exit.
#include <platform/cli.h>
#include <platform/files.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "nx.h"

namespace nx {

namespace {

const char kUsage[] = "Usage: netxlate -{acve} EDIFfile mappingfile output_dir\n";

const char kHelp[] =
    "\n"
    "Converts an EDIF 2 0 0 netlist, steered by an optional INI mapping file.\n"
    "  -v   write one VHDL file beside the EDIF file (its name with .vhd)\n"
    "  -e   write ELB units (.elb), interface files (.itf) and a unit list (.mod)\n"
    "       into output_dir (a prefix of the file names: end it with '/')\n"
    "  -a   write .VTX netlists beside the EDIF file\n"
    "  -c   as -a, with the string properties of every component\n"
    "Messages go to the log file (the EDIF path with .log, or LOGFILE of the\n"
    "mapping file; in -e mode output_dir and the base name with .log).\n"
    "Exit status: 0 done, 1 error (see the log).\n";

std::string Unquote(const std::string& a) {
    std::string s = a;
    if (!s.empty() && s.front() == '"') s.erase(0, 1);
    if (!s.empty() && s.back() == '"') s.pop_back();
    return s;
}

}  // namespace

namespace {

// Characters that no file name stem takes: path separators, control
// characters and the double quote (the unit list quotes file names with it).
bool IsBadFileChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == '"' || u < 0x20 || u == 0x7f;
}

// A name that can be the stem of an output file as it is.
bool IsSafeStem(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), IsBadFileChar);
}

}  // namespace

void FileNamer::Keep(const std::string& name) {
    if (IsSafeStem(name)) taken_.insert(name);
}

std::string FileNamer::Stem(const std::string& name) {
    if (IsSafeStem(name)) return name;
    auto it = mapped_.find(name);
    if (it != mapped_.end()) return it->second;
    std::string base;
    for (char c : name) {
        if (!IsBadFileChar(c)) {
            base += c;
        } else if (base.empty() || base.back() != '_') {
            base += '_';
        }
    }
    if (!IsSafeStem(base)) base = "_";
    std::string stem = base;
    for (int n = 2; taken_.count(stem); ++n) stem = base + "_" + std::to_string(n);
    taken_.insert(stem);
    mapped_.emplace(name, stem);
    r_.LogText(fmt::format("Cell '{}' is written to files named '{}'", name, stem));
    return stem;
}

// The whole EDIF file, mapped where it can be.  A file that cannot be
// opened is named as it was tried (the message's text keeps the name's
// letter case), with the other names tried for it.
EdifInput ReadEdif(Run& r, const std::string& name, const std::string& alsoTried) {
    EdifInput mapped;
    if (mapped.Map(name)) {
        r.fileSize = static_cast<int64_t>(mapped.size());
        return mapped;
    }
    std::string error;
    std::optional<std::string> data = plat::ReadWholeFile(name, &error);
    if (!data) {
        if (::access(name.c_str(), R_OK) != 0)
            throw FatalError(fmt::sprintf(Msg(msg::kCannotOpen), name) + alsoTried + " - " + std::strerror(errno));
        r.FatalText(error);
    }
    r.fileSize = static_cast<int64_t>(data->size());
    return EdifInput(std::move(*data));
}

plat::AtomicFile& OpenOutput(Run& r, const std::string& name) {
    plat::AtomicFile* f = r.outputs.Open(name);
    if (!f) r.Fatal(Msg(msg::kCannotCreate), name.c_str(), r.outputs.Error().c_str());
    return *f;
}

void FinishFile(Run& r, plat::AtomicFile& f) {
    if (!f.Finish()) r.FatalText(fmt::format("\"{}: write error - {}\" ", f.Target().string(), f.Error()));
}

namespace {

// Ends a failed run: the reason goes onto standard error with the log's
// name, and into the log, which is the only file such a run writes.
void FailRun(Run& r, plat::AtomicFile* log, const std::string& reason) {
    r.inputOpen = false;
    r.outputs.Abandon();
    if (!log) {
        std::fprintf(stderr, "netxlate: %s\n", reason.c_str());
        return;
    }
    r.echoToStderr = false;
    r.LogLine(reason);
    r.logging = false;
    bool ok = true;
    std::string error;
    if (log->IsOpen()) {
        ok = log->Write(r.logText) && log->Commit();
        error = log->Error();
    } else {
        // Dropped with the outputs when putting them in place failed.
        ok = plat::WriteFileAtomic(log->Target(), r.logText, &error);
    }
    if (ok) {
        std::fprintf(stderr, "netxlate: %s (log: %s)\n", reason.c_str(), r.s.logName.c_str());
    } else {
        std::fprintf(stderr, "netxlate: %s\n", reason.c_str());
        std::fprintf(stderr, "netxlate: %s: %s\n", r.s.logName.c_str(), error.c_str());
    }
}

}  // namespace

int Main(const std::vector<std::string>& args) {
    // The mode option comes first and ignores letter case; the usage text and
    // the status for too few arguments are the converter's own.
    plat::CliApp app{"", "netxlate"};
    app.set_help_flag("-h,-?,--help");
    app.set_version_flag("--version", plat::VersionText("netxlate"));
    for (const char* mode : {"-v", "-a", "-e", "-c"}) app.add_flag(mode)->ignore_case();
    std::vector<std::string> files;
    app.add_option("files", files);
    std::string parseError;
    const plat::CliApp::Outcome parsed =
        app.parse(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
    switch (parsed.kind) {
    case plat::CliApp::Outcome::kHelp:
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    case plat::CliApp::Outcome::kVersion: std::printf("%s\n", parsed.text.c_str()); return 0;
    case plat::CliApp::Outcome::kError: parseError = parsed.text; break;
    case plat::CliApp::Outcome::kParsed: break;
    }
    if (args.size() < 3) {
        std::fputs(kUsage, stdout);
        return 1;
    }
    const std::string& opt = args[1];
    if (!plat::EqualNoCase(opt, "-v") && !plat::EqualNoCase(opt, "-a") && !plat::EqualNoCase(opt, "-e") &&
        !plat::EqualNoCase(opt, "-c")) {
        std::fprintf(stderr, "Illegal option - '%s'\n%s", opt.c_str(), kUsage);
        return plat::kUsageError;
    }
    if (parseError.empty() && files.size() > 3) parseError = "too many arguments";
    if (parseError.empty() && files.size() + 2 != args.size()) parseError = "one option only, then the files";
    if (!parseError.empty()) {
        std::fprintf(stderr, "netxlate: %s\n%s", parseError.c_str(), kUsage);
        return plat::kUsageError;
    }
    Run r;
    Settings& s = r.s;
    s.args = args;
    s.edifArg = Unquote(args[2]);
    s.edifFolder = FolderPart(s.edifArg);
    if (args.size() > 3 && !Unquote(args[3]).empty()) {
        s.mapFile = Unquote(args[3]);
        s.haveMap = true;
    }
    std::error_code ec;
    const bool mapMissing = s.haveMap && !std::filesystem::exists(s.mapFile, ec);
    plat::AtomicFile* out = nullptr;
    std::unique_ptr<plat::AtomicFile> log;
    try {
        ReadGeneralSettings(r);
        if (args.size() > 4 && !Unquote(args[4]).empty()) s.outFolder = Unquote(args[4]);
        if (plat::EqualNoCase(opt, "-v")) {
            s.mode = kModeVhdl;
        } else if (plat::EqualNoCase(opt, "-a")) {
            s.mode = kModeVtx;
        } else if (plat::EqualNoCase(opt, "-e")) {
            s.mode = kModeElb;
        } else {
            s.mode = kModeVtxProps;
        }
        std::string fname = FileNamePart(s.edifArg);
        s.baseName = fname.substr(0, fname.find('.'));
        std::string ext = s.mode == kModeElb ? ".mod" : ".vhd";
        size_t dot = fname.find_last_of('.');
        s.outName = dot == std::string::npos ? s.edifArg + ext
                                             : s.edifArg.substr(0, s.edifArg.size() - (fname.size() - dot)) + ext;
        if (s.mode == kModeElb) {
            s.outName = s.outFolder + s.baseName + ".mod";
            s.logName = s.outFolder + s.baseName + ".log";
            // The output folder is a prefix of the file names: the part up to
            // its last separator must be a folder that is there.
            std::string folder = FolderPart(s.outFolder);
            if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
                r.Fatal(Msg(msg::kCannotCreate), s.outName.c_str(),
                        fmt::format("the folder '{}' does not exist", folder).c_str());
            }
        }
        // A name without an extension is tried as given, then with ".edf"
        // and ".EDF" (file names here are case-sensitive).
        std::string edifName = s.edifArg;
        std::string alsoTried;
        if (fname.find('.') == std::string::npos) {
            for (const std::string& candidate : {s.edifArg, s.edifArg + ".edf", s.edifArg + ".EDF"}) {
                if (std::filesystem::exists(candidate, ec)) {
                    edifName = candidate;
                    break;
                }
            }
            if (!std::filesystem::exists(edifName, ec))
                alsoTried = fmt::format(" (nor {0}.edf, {0}.EDF)", FileNamePart(s.edifArg));
        }
        // No output of the run, the log included, may be one of its inputs.
        r.outputs.AddInput(edifName);
        if (s.haveMap) r.outputs.AddInput(s.mapFile);
        if (s.haveTimingMap) r.outputs.AddInput(s.timingMap);
        if (s.mode == kModeVhdl || s.mode == kModeElb) out = &OpenOutput(r, s.outName);
        for (const std::string& in : {edifName, s.mapFile, s.timingMap}) {
            if (in.empty()) continue;
            if (auto refusal = plat::InputRefusal(s.logName, in))
                r.Fatal(Msg(msg::kCannotCreate), s.logName.c_str(), refusal->c_str());
        }
        log = std::make_unique<plat::AtomicFile>(s.logName);
        if (!log->Open()) {
            const std::string why = log->ErrorNumber() ? std::strerror(log->ErrorNumber()) : log->Error();
            log.reset();
            r.Fatal(Msg(msg::kCannotCreate), s.logName.c_str(), why.c_str());
        }
        r.logging = true;
        r.LogMessage("\nNETXLATE conversion - version '%s'", kVersion);
        for (size_t i = 0; i < args.size(); ++i) r.LogMessage("argc[%d]='%s'", static_cast<int>(i), args[i].c_str());
        r.LogMessage("\nSettings:\nIni_mapfile='%s'", s.mapFile.c_str());
        r.LogMessage("USER_log_file='%s'", s.logName.c_str());
        r.LogMessage("USER_oryginal_names=%s", s.userNames ? "yes" : "no");
        r.LogMessage("USER_work_lib='%s'", s.worklib.c_str());
        r.LogMessage("USER_init_string='%s'", s.haveInit ? s.init.c_str() : "");
        r.LogMessage("USER_edif2sdf_mapfile=%s", s.haveTimingMap ? s.timingMap.c_str() : "");
        r.LogMessage("USER_library_include=\n%s", s.include.c_str());
        r.LogMessage("*********\n");
        if (mapMissing) {
            r.LogWarning("mapping file '%s' does not exist; converting without it", s.mapFile.c_str());
            std::fprintf(stderr, "netxlate: warning: mapping file '%s' does not exist; converting without it\n",
                         s.mapFile.c_str());
        }

        auto text = ReadEdif(r, edifName, alsoTried);
        r.inputName = edifName;
        r.inputOpen = true;
        r.line = 1;
        r.input = &text;
        ReadNetlist(r, text);
        r.input = nullptr;
        r.inputOpen = false;
        ApplyMaps(r);
        r.LogMessage("Input file reading completed\n");
        switch (s.mode) {
        case kModeVtx:
        case kModeVtxProps: WriteNetlistFiles(r); break;
        case kModeVhdl: WriteVhdl(r, *out); break;
        case kModeElb: WriteElb(r, *out); break;
        default: break;
        }
        r.LogMessage("Generation completed\n");
        if (out) FinishFile(r, *out);
        // Every output was written: they and the log go into place together,
        // or none of them does.
        r.logging = false;
        if (!log->Write(r.logText)) r.FatalText(fmt::format("\"{}: write error - {}\" ", s.logName, log->Error()));
        r.outputs.Attach(*log);
        if (!r.outputs.Commit()) {
            r.logging = true;
            r.FatalText(fmt::format("\"{}\" - no output file was changed", r.outputs.Error()));
        }
    } catch (const FatalError& e) {
        FailRun(r, log.get(), e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // Model memory exhausted: the out-of-memory message with the netlist's name.
        FailRun(r, log.get(), fmt::sprintf(Msg(msg::kOutOfMemory), s.edifArg.c_str()));
        return 1;
    }
    return 0;
}

}  // namespace nx
