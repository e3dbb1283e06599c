// The files a run writes: the event stream and the list file.  Each is
// written to a temporary beside its target (a FIFO, device or standard
// output directly) and both are put in place together once the run is over,
// so that a run that fails leaves every earlier file as it was.  No output
// may be a file of the libraries the run reads, and the two never share a
// path.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "eventpipe/eventpipe.h"
#include "platform/files.h"

namespace simrun {

class RunOutputs {
public:
    // The files of `folder` (library `name`) are inputs of the run.
    void AddLibrary(const std::string& name, const std::filesystem::path& folder);

    // Why the targets (either may be empty) cannot be written, or nothing.
    std::optional<std::string> Refusal(const std::string& events, const std::string& list) const;

    // Opens the event stream's file; null with `error` naming it.
    eventpipe::IEventsStreamWrite* OpenEvents(const std::string& path, std::string& error);
    // The list file is put in place with the stream.
    void AddList(std::unique_ptr<plat::AtomicFile> file);

    // Puts every output in place, or none; false with `error`.
    bool Commit(std::string& error);
    // Drops the temporaries: the earlier files stay as they were.
    void Abandon() { set_.Abandon(); }

private:
    // The library holding a file, by device and inode.
    std::optional<std::pair<std::string, std::filesystem::path>> LibraryOf(const std::filesystem::path& file) const;

    plat::OutputSet set_;
    struct Input {
        dev_t device;
        ino_t inode;
        std::string library;
        std::filesystem::path folder;
        bool operator<(const Input& o) const { return std::tie(device, inode) < std::tie(o.device, o.inode); }
    };
    std::set<Input> inputs_;
};

}  // namespace simrun
