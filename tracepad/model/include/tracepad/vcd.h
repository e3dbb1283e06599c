// Export of a document's waveforms to a Value Change Dump (IEEE 1364,
// section 18 of the 2005 edition), so that other viewers can show them.
//
// Scopes follow the signals' paths ("top/u1/" gives scope top, then u1).
// std_logic-like scalars become 1-bit wires and one-dimensional arrays of
// them vectors ('U', 'X', 'W' and '-' are written x, 'L' 0, 'H' 1);
// integers and physical types become integer variables, reals real
// variables, other enumerations integers holding the literal's position;
// the elements of records (and of other composites) are written one by one.
// Times are in ps; deltas collapse to the last value at each time.
#pragma once

#include <iosfwd>
#include <string>

namespace plat {
class AtomicFile;
}

namespace tpad {

class KDoc;

// Writes the VCD of every row of the document (every top-level signal when
// it has no rows) to out.
bool WriteVcd(KDoc& doc, std::ostream& out, std::string* error = nullptr);
// The same through an open atomic file (not finished or committed).  The
// text is written as the events are walked, in time order: memory does not
// grow with the number of events.
bool WriteVcd(KDoc& doc, plat::AtomicFile& file, std::string* error = nullptr);
// The same into a file, through a temporary renamed into place.
bool ExportVcd(KDoc& doc, const std::string& path, std::string* error = nullptr);

}  // namespace tpad
