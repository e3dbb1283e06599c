// The editing commands of wvdoc, one per line, each an undo step of the
// document.
//
//   list                            the signals with their ids and types
//   value NAME TIME                 the value of a signal at a time
//   values TIME                     the values of all rows at a time
//   set NAME FROM TO VALUE          the value over [FROM, TO), the old one after
//   insert NAME FROM TO [VALUE]     inserts time (with VALUE over it)
//   cut NAME FROM TO                removes the interval, later events move earlier
//   add NAME [TYPE]                 a new signal (std_logic, or e.g. std_logic_vector(7 downto 0))
//   remove NAME | rename OLD NEW
//   comment NAME TIME TEXT          | measure NAME1 TIME1 NAME2 TIME2
//   items                           the comments, measurements and difference marks
//   undo | redo
//   save PATH | vcd PATH
//
// Words are separated by blanks.  A word in double quotes may hold blanks
// ("top/v(1 downto 0)"); inside the quotes \" and \\ stand for " and \.
// A time is one word with or without its unit ("10ns", "10"), a number
// word followed by a unit word (10 ns), or a quoted time ("10 ns"); without
// a unit it is in ps.  TYPE and TEXT take the rest of the line; every other
// command refuses words beyond its own.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tracepad/host.h"

namespace tpad {

class KDoc;

// Runs one line; false with error set when it is not a valid command or it
// fails.  Blank lines and lines starting with '#' do nothing.
bool RunWvCommand(KDoc& doc, const std::string& line, std::ostream& out, std::string& error);

// The words of a command line; false with error set for an unclosed quote.
bool SplitWvWords(const std::string& line, std::vector<std::string>& words, std::string& error);
// A word as a command line writes it: quoted when it holds a blank, a quote
// or a backslash, or is empty.
std::string QuoteWvWord(const std::string& word);

// The host of a document driven by commands: the rows follow the document's
// update hints as the signal grid's do.  A top-level signal that comes
// (added, or back by undo and redo) gets a row, in id order among the rows,
// so that one taken back returns to its place; one that becomes an element
// of a bus loses its row.
class KWvHost : public IDocHost {
public:
    void Attach(KDoc* doc) { doc_ = doc; }
    void UpdateAllViews(const KHint& hint) override;

private:
    KDoc* doc_ = nullptr;
};

}  // namespace tpad
