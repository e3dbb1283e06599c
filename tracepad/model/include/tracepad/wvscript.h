// The editing commands of wvdoc, one per line, each an undo step of the
// document.  Times take a unit ("10ns"); without one they are in ps.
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
//   items                           the comments and measurements
//   undo | redo
//   save PATH | vcd PATH
#pragma once

#include <iosfwd>
#include <string>

namespace tpad {

class KDoc;

// Runs one line; false with error set when it is not a valid command or it
// fails.  Blank lines and lines starting with '#' do nothing.
bool RunWvCommand(KDoc& doc, const std::string& line, std::ostream& out, std::string& error);

}  // namespace tpad
