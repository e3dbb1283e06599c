// The files of a run: written to temporaries and put in place together.
#pragma once

#include <cstdio>
#include <string>

namespace dagemit {

// Opens a new output; null when it cannot be created (the reason in `error`).
FILE* OpenOutput(const std::string& path, std::string* error);
// Ends an output; it goes into place with the others at CommitOutputs.
void CloseOutput(FILE* file);
// Drops every output not yet committed.
void AbandonOutputs();
// Joins a folder and a file name: a '/' between them unless the folder is
// empty or already ends with a separator.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace dagemit
