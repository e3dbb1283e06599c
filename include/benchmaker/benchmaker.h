// benchmaker: turns a waveform (a text event stream) into a text file, as a
// rule a VHDL testbench, by expanding a template.
//
//   plat::com::ComPtr<bm::IWaveToVhdl> gen;
//   bm::CreateWaveToVhdl(gen.put());
//   HRESULT hr = gen->ExportWaveform("wave.evs", "tb.vhd", "TEMPLATE.vhd", nullptr, bm::kFilterAll, nullptr);
//   // on failure: ukit::CErrorInfo::GetErrorInfo(gen.get(), bm::IID_IWaveToVhdl) has the description
//
// The output is written through a temporary and put in place only when the
// whole generation succeeded.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/result.h"

namespace bm {

using plat::GUID;

extern const GUID LIBID_BENCHMAKERLib;
extern const GUID CLSID_WaveToVhdl;
extern const GUID IID_IWaveToVhdl;
extern const GUID IID_IWaveToVhdlOptions;
inline constexpr const char* kProgID = "benchmaker1.WaveToVhdl.1";
inline constexpr const char* kVersionIndependentProgID = "benchmaker1.WaveToVhdl";

// Filter kinds of ExportWaveform.
enum ExportFilter : int16_t {
    kFilterAll = 0,
    kFilterSelected = 1,     // the signals named in the selection (one name a line)
    kFilterPorts = 2,        // ports of every mode
    kFilterInputs = 3,       // input ports
    kFilterInputsInouts = 4  // input and bidirectional ports
};

// Error codes the generator reports (with its error information set).
inline constexpr HRESULT kErrOpenFile = static_cast<HRESULT>(0x80040065u);
inline constexpr HRESULT kErrCreateOutput = static_cast<HRESULT>(0x80040067u);
inline constexpr HRESULT kErrLoadSignals = static_cast<HRESULT>(0x80040068u);
inline constexpr HRESULT kErrNoInputs = static_cast<HRESULT>(0x80040069u);
inline constexpr HRESULT kErrUnclosedBlock = static_cast<HRESULT>(0x8004006Au);
inline constexpr HRESULT kErrWrite = static_cast<HRESULT>(0x80040000u);
inline constexpr HRESULT kErrMissingHandler = static_cast<HRESULT>(0x80040001u);
inline constexpr HRESULT kErrNoMatch = static_cast<HRESULT>(0x80040070u);
// Refusals of strict template checking (IWaveToVhdlOptions).
inline constexpr HRESULT kErrTemplateSyntax = static_cast<HRESULT>(0x8004006Bu);

class IWaveToVhdl : public plat::com::IUnknown {
public:
    // settings: the caller's settings key (its subkey "Predefined" holds
    // named stimulators); null for none.
    virtual HRESULT GenerateVhdl(const char* streamPath, const char* vhdlPath, const char* templatePath,
                                 plat::HKEY settings) = 0;
    virtual HRESULT ExportWaveform(const char* waveform, const char* output, const char* templ, plat::HKEY settings,
                                   int16_t filter, const char* signals) = 0;
};

// What a program adds to a generation (asked for through IID_IWaveToVhdlOptions).
class IWaveToVhdlOptions : public plat::com::IUnknown {
public:
    // Strict templates: a line that looks like a block tag or an option but
    // names none, and an end tag that closes no open block, are refused
    // instead of being written as text.
    virtual void SetStrictTemplates(bool on) = 0;
    // Top-level signals named "<scope>/rest" (a leading "/" allowed) are
    // renamed to "rest" after loading; the others are left as they are.
    virtual void SetScope(const char* scope) = 0;
    // The last failure: its text, and for template errors the template's
    // path and the line (0 when no line applies).
    virtual const std::string& LastErrorText() = 0;
    virtual const std::string& LastErrorFile() = 0;
    virtual int LastErrorLine() = 0;
};

// A new generator object (one reference).
[[nodiscard]] HRESULT CreateWaveToVhdl(IWaveToVhdl** out);
// Registers (and revokes) the class object of WaveToVhdl in this process,
// so that CoCreateInstance(CLSID_WaveToVhdl, ...) makes generators.
HRESULT RegisterWaveToVhdl();
HRESULT UnregisterWaveToVhdl();

}  // namespace bm
