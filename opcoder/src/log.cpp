// The conversion log: "convert.log" beside the path given to InitLog.
#include <platform/files.h>

#include <memory>
#include <mutex>
#include <string>

#include "opmessages.h"
#include "opcoder/opcoder.h"

namespace {

struct LogState {
    std::mutex lock;
    bool enabled = false;
    std::string path;                        // quoted in every error line
    std::unique_ptr<plat::AtomicFile> file;  // renamed into place by EndLog
    std::string failure;                     // why the last log could not be created or written

    bool Close() {
        enabled = false;
        bool ok = true;
        if (file) {
            ok = file->Commit();
            if (!ok) failure = file->Error();
            file.reset();
        }
        return ok;
    }
    ~LogState() { (void)Close(); }  // at unload nobody is left to tell
};

LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

bool InitLog(const char* path) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    (void)s.Close();  // the earlier log: its caller did not end it
    s.path = path ? path : "";
    s.failure.clear();
    const std::filesystem::path logPath = opcoder::LogFileFor(s.path);
    // An input named like the log is not written over.
    if (auto refusal = plat::InputRefusal(logPath, s.path)) {
        s.failure = *refusal;
        return false;
    }
    auto file = std::make_unique<plat::AtomicFile>(logPath);
    if (!file->Open()) {
        s.failure = file->Error();
        return false;
    }
    s.file = std::move(file);
    s.enabled = true;
    return true;
}

void LogMsg(const std::string& text) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.enabled || !s.file) return;
    // A failed write is remembered by the file and reported by EndLog.
    if (s.file->Write(text) && s.file->Write("\n")) (void)s.file->Flush();
}

bool EndLog() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.Close();
}

namespace opcoder {

std::filesystem::path LogFileFor(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    for (char& c : folder)
        if (c == '\\') c = '/';
    const std::string name = MessageText(msg::kLogFileName);
    return folder.empty() ? std::filesystem::path(name) : std::filesystem::path(folder) / name;
}

bool EndLogInto(plat::OutputSet& stage) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.enabled = false;
    if (!s.file) return true;
    std::unique_ptr<plat::AtomicFile> file = std::move(s.file);
    if (!file->Finish()) {
        s.failure = file->Error();
        return false;
    }
    stage.Adopt(std::move(file));
    return true;
}

std::string LogFailure() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.failure;
}

std::string FormatLogLine(const Diagnostic& d, const std::string& logPath) {
    return d.Message() + " \"" + logPath + "\" " + std::to_string(d.line);
}

void LogConversion(const Assembly& result) {
    std::string path;
    {
        LogState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.enabled) return;
        path = s.path;
    }
    LogMsg(MessageText(msg::kConverting));
    for (const Diagnostic& d : result.errors) LogMsg(FormatLogLine(d, path));
    LogMsg(MessageText(result.ok() ? msg::kConversionCompleted : msg::kConversionFailed));
}

}  // namespace opcoder
