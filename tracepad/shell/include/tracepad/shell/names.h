// The one rule for what names a signal, and the options of a command
// string ("-diffSignal=top/a -other=\"x y\"").
#pragma once

#include <map>
#include <string>

namespace tpad {

// Splits a signal's name as the user types it: an optional hierarchy path
// (every component followed by "/"), the name (a basic identifier of
// letters, digits and underscores, or an extended identifier between
// backslashes) and whatever follows, unparsed (an index or a range).
class KSignalNameParser {
public:
    virtual ~KSignalNameParser() = default;
    // True when the text names a signal (its name is not empty).
    bool Parse(const std::string& text);

    std::string path;
    std::string name;
    std::string rest;
};

// Reads the -name=value and -name="value" options of a command string; a
// later option of a name replaces an earlier one, and text in front of or
// between options is skipped.
void ParseCommandOptions(const std::string& text, std::map<std::string, std::string>& options);

}  // namespace tpad
