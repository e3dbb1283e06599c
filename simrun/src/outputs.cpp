/*
 * Checks a run's output targets against the library files it reads, then gathers the outputs in
 * one set to be committed together. AddLibrary records regular files by device and inode, and
 * Refusal looks targets up there, so libraries must be added before targets are checked.
 * OpenEvents and AddList both feed set_, which Commit finishes.
 */
#include "outputs.h"

#include <sys/stat.h>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace simrun {

namespace fs = std::filesystem;

void RunOutputs::AddLibrary(const std::string& name, const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // stat follows symbolic links, so a linked file is recorded under its target's inode; an
        // inode already recorded keeps its first library.
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            inputs_.insert(Input{st.st_dev, st.st_ino, name, folder});
    }
}

std::optional<std::pair<std::string, fs::path>> RunOutputs::LibraryOf(const fs::path& file) const {
    struct stat st {};
    // A target that does not exist yet fails here and counts as no library's file.
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // Library and folder stay empty because Input's ordering compares device and inode only.
    auto it = inputs_.find(Input{st.st_dev, st.st_ino, {}, {}});
    if (it == inputs_.end()) return std::nullopt;
    return std::make_pair(it->library, it->folder);
}

std::optional<std::string> RunOutputs::Refusal(const std::string& events, const std::string& list) const {
    for (const std::string* out : {&events, &list}) {
        if (out->empty()) continue;
        if (auto lib = LibraryOf(*out))
            return fmt::format("cannot write {}: it is a file of library '{}' ({}), which the run reads", *out,
                               lib->first, lib->second.string());
    }
    if (events.empty() || list.empty()) return std::nullopt;
    const bool same = plat::SameOutput(events, list);
    if (same) return fmt::format("--events {} and --list {} name the same file", events, list);
    return std::nullopt;
}

eventpipe::IEventsStreamWrite* RunOutputs::OpenEvents(const std::string& path, std::string& error) {
    plat::AtomicFile* file = set_.Open(path);
    if (!file) {
        error = set_.Error();
        return nullptr;
    }
    eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(fileno(file->Stream()), path.c_str());
    if (!w) {
        error = eventpipe::LastStreamError();
        // Without a writer the file must leave the set, or a later Commit would still include it.
        set_.Drop(file);
    }
    return w;
}

void RunOutputs::AddList(std::unique_ptr<plat::AtomicFile> file) { set_.Adopt(std::move(file)); }

bool RunOutputs::Commit(std::string& error) {
    if (set_.Commit()) return true;
    error = set_.Error();
    return false;
}

}  // namespace simrun
