// The run's files, committed together.
#include "outputs.h"

#include <platform/files.h>

#include <map>
#include <memory>

#include "dagemit/dagemit.h"

namespace dagemit {

namespace {
// Keeps the run's files in one process-wide set. OpenOutput adds a file and maps its stream to it,
// CloseOutput flushes the stream and forgets it, and CommitOutputs or AbandonOutputs then settles
// the whole set at once.
struct Outputs {
    std::unique_ptr<plat::OutputSet> set = std::make_unique<plat::OutputSet>();
    std::map<FILE*, plat::AtomicFile*> open;
};
Outputs& Files() {
    static Outputs o;
    return o;
}
}  // namespace

FILE* OpenOutput(const std::string& path, std::string* error) {
    plat::AtomicFile* f = Files().set->Open(path);
    if (!f) {
        if (error) *error = Files().set->Error();
        return nullptr;
    }
    Files().open[f->Stream()] = f;
    return f->Stream();
}

void CloseOutput(FILE* file) {
    auto it = Files().open.find(file);
    // A stream that is not in the map, for example one already ended, is ignored.
    if (it == Files().open.end()) return;
    std::fflush(file);
    Files().open.erase(it);
}

bool CommitOutputs(std::string* error) {
    Files().open.clear();
    if (Files().set->Commit()) return true;
    if (error) *error = Files().set->Error();
    return false;
}

void AbandonOutputs() {
    Files().open.clear();
    Files().set->Abandon();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

}  // namespace dagemit
