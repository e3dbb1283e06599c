// Import of list files (one column per signal, one row per time point, as
// simrun --list and the kernel's list writer make them) through the host's
// converter contract: the file is converted into an event stream that the
// document then opens.  The converter guesses each column's type from its
// values: one of "UX01ZWLH-" is a std_logic, a string of them of one
// length a std_logic_vector (N-1 downto 0), whole numbers an integer,
// other numbers a real, TRUE and FALSE a boolean, other identifiers an
// enumeration of the literals in the order they appear.
#pragma once

#include <string>

#include "platform/com.h"

namespace tpad {

extern const plat::GUID CLSID_ListformConverter;
extern const plat::GUID CLSID_OstrelConverter;
extern const plat::GUID IID_IWaveConverter;

// A host converter of a foreign waveform format into a waveform file.
class IWaveConverter : public plat::com::IUnknown {
public:
    // Paths are 8-bit texts; progress may be null.  A failure leaves its
    // description as the thread's error information for this interface.
    virtual HRESULT Convert(const char* source, const char* target, plat::com::IUnknown* progress) = 0;

protected:
    ~IWaveConverter() = default;
};

// Converts a list file into an event stream; false with `error` naming the
// file and, for a bad row or column, the line or the column.
bool ConvertListFile(const std::string& source, const std::string& target, std::string& error);

// Registers the list-file converter's class object in this process
// (CoCreateInstance(CLSID_ListformConverter, ...) then makes converters).
HRESULT RegisterListformConverter();
HRESULT UnregisterListformConverter();

// Converts `source` with the converter of `clsid` into `target`: the
// failure code, and the converter's error description (when it left one)
// in `message`.
HRESULT ConvertWithConverter(const plat::GUID& clsid, const std::string& source, const std::string& target,
                             std::string& message);

}  // namespace tpad
