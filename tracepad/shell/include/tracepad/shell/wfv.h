// Old waveform files (.wfv): a wave stream ("wavestr001") followed by the
// signal tree and the comment and measurement markers.  They are read by
// converting them into a temporary event stream that the document opens;
// nothing is written in the old form.
#pragma once

#include <string>

namespace tpad {

class KDoc;

// Converts source into the event stream target; false with error set (the
// target is then removed).  error is "Invalid file format." when the file
// ends inside its signal tree or markers.
bool ConvertWfvFile(const std::string& source, const std::string& target, std::string* error);

// Opens a .wfv file in the document through a temporary event stream (the
// document's path name is then that temporary's).
bool OpenWfvDocument(KDoc& doc, const std::string& path, std::string* error);

// Whether a path names an old waveform file (".wfv", any case).
bool IsWfvPath(const std::string& path);

}  // namespace tpad
