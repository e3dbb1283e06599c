// The simulator plug-in of the desktop and the interfaces around it: the
// simulator's outgoing notifications (IRuncoreEventSink, advised on its
// connection point), what a waveform window asks of a running simulation
// (IFrameSimulator, this host's own), the waveform plug-in's structure
// explorer, the stimulus manager's client and the host's extension events.
// Texts are 8-bit strings unless declared BSTR; "position n" counts from
// IUnknown's three, as in plugin.h.
#pragma once

#include "hostframe/plugin.h"

namespace hostframe {

// The simulator plug-in (reach it with IFrameConnector::ConnectPlugIn).
inline constexpr GUID CLSID_SimulatorPlugIn{0xD3DF4C93, 0x3B32, 0x11D2, {0xA4, 0xA6, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IRuncoreEventSink{0xD3DF4C83, 0x3B32, 0x11D2, {0xA4, 0xA6, 0x00, 0x40, 0x05, 0x59, 0x63, 0x32}};
inline constexpr GUID IID_IFrameSimulator{0x6A0C1E41, 0x5B7D, 0x4C3A, {0x9E, 0x41, 0x2D, 0x71, 0x0B, 0x83, 0x5F, 0x10}};
// The waveform plug-in and its interfaces.
inline constexpr GUID CLSID_WaveformPlugIn{0x1BA31C1E, 0x4C7C, 0x11D2, {0x8A, 0x46, 0x00, 0x40, 0x05, 0x5B, 0x6D, 0xCA}};
inline constexpr GUID IID_IStructureExplorer{0x20D56630, 0x4CBF, 0x11D2, {0x86, 0xD4, 0x00, 0x10, 0x4B, 0x9F, 0x1B, 0xE5}};
inline constexpr GUID IID_IStimManClient{0x579CA890, 0x487E, 0x11D2, {0xA2, 0xF8, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};
inline constexpr GUID IID_IKestroExtEventSink{0x73FA0F70, 0x3E52, 0x11D2, {0xA2, 0xEC, 0x00, 0xC0, 0xDF, 0xE2, 0xCA, 0x31}};

// The simulator's notifications.  Every method answers S_OK.
//  1 results grew (the stream holds every event up to the simulator's time)
//  4 a simulation was loaded: its results stream can be opened
//  7 the simulation ended; 8 it was reset (both: let go of the stream)
//  9 the fourth argument names a signal whose value changed
// 10 the stimulator of the named signal changed
// 12 the named signal's stream ids (whitespace-separated numbers)
// 2, 3, 5, 6, 11 and 13 are fired by no simulator here.
class IRuncoreEventSink : public IUnknown {
public:
    virtual HRESULT SimEvent1() = 0;                                                     // 3
    virtual HRESULT SimEvent2() = 0;                                                     // 4
    virtual HRESULT SimEvent3() = 0;                                                     // 5
    virtual HRESULT SimEvent4() = 0;                                                     // 6
    virtual HRESULT SimEvent5() = 0;                                                     // 7
    virtual HRESULT SimEvent6() = 0;                                                     // 8
    virtual HRESULT SimEvent7() = 0;                                                     // 9
    virtual HRESULT SimEvent8() = 0;                                                     // 10
    virtual HRESULT SimEvent9(int32_t a1, int32_t a2, int32_t a3, const char* pszSignal, int32_t a5) = 0;  // 11
    virtual HRESULT SimEvent10(const char* pszSignal) = 0;                               // 12
    virtual HRESULT SimEvent11(int32_t a1) = 0;                                          // 13
    virtual HRESULT SimEvent12(const char* pszSignal, const char* pszText) = 0;          // 14
    virtual HRESULT SimEvent13(int32_t a1, int32_t a2) = 0;                              // 15
protected:
    ~IRuncoreEventSink() = default;
};

// Simulation states (GetState).
inline constexpr uint32_t kSimNone = 0;     // no simulation loaded
inline constexpr uint32_t kSimReady = 1;    // loaded, waiting for a command
inline constexpr uint32_t kSimRunning = 2;  // a run command goes on

// What windows ask of the simulator plug-in, and its commands.  Strings
// handed out as BSTR are the caller's to free.
class IFrameSimulator : public IUnknown {
public:
    virtual HRESULT GetState(uint32_t* pState) = 0;                                    // 3
    // The time (ps) and delta up to which the results stream is complete.
    virtual HRESULT GetTime(int64_t* pTime, int32_t* pDelta) = 0;                      // 4
    virtual HRESULT GetResultsPath(BSTR* out) = 0;                                     // 5
    // A traced signal's type-information text; S_FALSE (and an empty
    // string) for a name the simulation does not trace.
    virtual HRESULT GetTypeInfo(const char* pszSignal, BSTR* out) = 0;                 // 6
    // A signal's present value as the kernel writes it; S_FALSE when unknown.
    virtual HRESULT GetValue(const char* pszSignal, BSTR* out) = 0;                    // 7
    // Loads a design: pszLibraries "DIR" or "NAME=DIR", several separated by
    // ';'; pszTop "[LIB.]UNIT"; pszStimulators one "PATH=FORMULA" a line.
    // A failure's reason goes to the console.
    virtual HRESULT Simulate(const char* pszLibraries, const char* pszTop, const char* pszStimulators) = 0;  // 8
    // Runs for a time text ("1 us", "100ns"); null or empty: the run
    // panel's RunFor value.
    virtual HRESULT Run(const char* pszTime) = 0;                                      // 9
    virtual HRESULT Step() = 0;                                                        // 10
    virtual HRESULT Break() = 0;                                                       // 11
    virtual HRESULT Restart() = 0;                                                     // 12
    virtual HRESULT EndSimulation() = 0;                                               // 13
    // Runs until an absolute time text ("2 us"); null or empty: the run
    // panel's RunTo value.
    virtual HRESULT RunTo(const char* pszTime) = 0;                                    // 14
    // A signal breakpoint: a run stops at the end of the time step in which
    // the signal has an event (pszValue null or empty) or takes the value
    // (a value text of its type).  *pNumber: its number, for ClearBreakpoint.
    virtual HRESULT SetBreakpoint(const char* pszSignal, const char* pszValue, int32_t* pNumber) = 0;  // 15
    virtual HRESULT ClearBreakpoint(int32_t nNumber) = 0;                              // 16
    // A traced signal's port mode (1 in, 2 out, 3 inout, 4 buffer, 5
    // linkage; 0 for a signal that is no port); S_FALSE for a name the
    // simulation does not trace.
    virtual HRESULT GetMode(const char* pszSignal, int32_t* pMode) = 0;                // 17
protected:
    ~IFrameSimulator() = default;
};

// The waveform plug-in's structure explorer: the design structure's browser
// adds signals to the document and removes them, each bracket one undo step.
class IStructureExplorer : public IUnknown {
public:
    virtual HRESULT BeginSignalAdding() = 0;                                           // 3
    virtual HRESULT EndSignalAdding() = 0;                                             // 4
    virtual HRESULT AddSignal(BSTR pszSignalName, int32_t format, int32_t radix, int32_t height, int32_t rgb) = 0;  // 5
    virtual HRESULT DeleteSignal(BSTR pszSignalName) = 0;                              // 6
    virtual HRESULT BeginSignalRemoving() = 0;                                         // 7
    virtual HRESULT EndSignalRemoving() = 0;                                           // 8
    // The full names of the top-level signals, each followed by "\n".
    virtual HRESULT GetSignalsList(BSTR* ppSignalList) = 0;                            // 9
protected:
    ~IStructureExplorer() = default;
};

// The stimulus manager's questions to a waveform window.
class IStimManClient : public IUnknown {
public:
    virtual HRESULT StimEvent1(int32_t a1, int32_t a2) = 0;                            // 3
    // S_OK when the window holds the signal, else E_FAIL.
    virtual HRESULT StimEvent2(const char* pszSignal) = 0;                             // 4
    // The signal's events written into a new temporary stream file; its
    // name in a CoTaskMemAlloc'ed string (empty when there is none).
    virtual HRESULT StimEvent3(const char* pszSignal, char** ppszFile) = 0;            // 5
    virtual HRESULT StimEvent4() = 0;                                                  // 6
    virtual HRESULT StimEvent5(int32_t a1) = 0;                                        // 7
    virtual HRESULT StimEvent6(const char* pszSignal) = 0;                             // 8
    virtual HRESULT StimEvent7(const char* pszSignal) = 0;                             // 9
protected:
    ~IStimManClient() = default;
};

// The host's extension events: 6 settings changed, 10 window layout changed.
class IKestroExtEventSink : public IUnknown {
public:
    virtual HRESULT OnEvent(int32_t nCode) = 0;  // 3
protected:
    ~IKestroExtEventSink() = default;
};

}  // namespace hostframe
