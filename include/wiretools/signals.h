// Signal objects, signal containers, handle managers, waveform stores and
// the bus event iterator: wiretools' reference-counted signal model.
//
// Interfaces keep the operation order of their slots.  Factories and
// creating operations hand out one reference that the caller releases;
// lookups (GetParent, GetChildren, GetWave, FindByPath, GetAt, ...) lend a
// pointer without a reference.  Results are HRESULT-style codes.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/com.h"
#include "tracecore/typebuilders.h"
#include "tracecore/typetext.h"

namespace eventpipe {
class IEventsStreamRead;
class IEventsStreamWrite;
}  // namespace eventpipe

namespace tracecore {
class KTypeInfo;
}

namespace wtools {

using IID = plat::GUID;

using plat::com::IID_IUnknown;
extern const IID IID_ISignal;
extern const IID IID_ISignalContainer;
extern const IID IID_ISignalEnum;
extern const IID IID_IHandleManager;
extern const IID IID_ISignalWave;
extern const IID IID_IWaveEventIterator;
extern const IID IID_IBusEventIterator;

class ISignal;
class ISignalContainer;
class ISignalEnum;
class IHandleManager;
class ISignalWave;
class IWaveEventIterator;
class IBusEventIterator;

// The base of the reference-counted interfaces.
using plat::com::IUnknown;

// The caller's byte stream through which the binary form of signals travels.
class IByteStream : public IUnknown {
public:
    // Each moves exactly `count` bytes; a negative result is a failure.
    virtual int32_t Read(void* buffer, uint32_t count) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count) = 0;
};

// ---- waveform store ----

// One event of a store: time, value bytes and flags.  Flags: 0 from
// AddEvent, 1 from AddMarkedEvent, 3 for an AddEvent value that
// AddMarkedEvent replaced.
class IWaveEvent {
public:
    virtual int64_t GetTime() const = 0;
    virtual uint32_t GetSize() const = 0;
    // From a buffer whose stated size equals the value size.
    virtual bool SetValue(const void* value, uint32_t size) = 0;
    // Into a buffer of at least the value size: bytes copied, else 0.
    virtual uint32_t GetValue(void* buffer, uint32_t size) const = 0;
    virtual const unsigned char* GetValueAddress() const = 0;
    virtual uint8_t GetFlags() const = 0;
    virtual void SetFlags(uint8_t flags) = 0;

protected:
    virtual ~IWaveEvent() = default;
};

// Search modes of FindEvent and Seek.
enum FindMode : uint32_t {
    kFindExact = 0,      // first event exactly at the time
    kFindBefore = 1,     // last event before the time
    kFindAfter = 2,      // first event after the time
    kFindNotAfter = 3,   // last event not after the time
    kFindNotBefore = 4,  // first event not before the time
};

class ISignalWave : public IUnknown {
public:
    virtual HRESULT AddEvent(int64_t time, uint32_t delta, const void* value, uint32_t size) = 0;
    virtual HRESULT AddMarkedEvent(int64_t time, uint32_t delta, const void* value, uint32_t size) = 0;
    virtual HRESULT Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;  // E_NOTIMPL
    virtual HRESULT AddEarlierEvent(int64_t time, const void* value, uint32_t size) = 0;
    virtual HRESULT CommitEarlierEvents() = 0;
    virtual HRESULT DiscardEarlierEvents() = 0;
    virtual HRESULT ClearEvents() = 0;
    virtual HRESULT CreateIterator(IWaveEventIterator** out) = 0;
    // The record stays valid until the store changes.
    virtual HRESULT FindEvent(int64_t time, uint32_t mode, IWaveEvent** out) = 0;
    virtual HRESULT RemoveEvent(int64_t time) = 0;
    virtual HRESULT RemoveEvents(int64_t from, int64_t to) = 0;
    virtual int GetEventsCount() = 0;
    virtual uint32_t GetValueSize() = 0;
    virtual int64_t GetFirstTime() = 0;
    virtual int64_t GetLastTime() = 0;
    virtual HRESULT GetEventValueAt(uint32_t index, void* buffer, uint32_t size) = 0;
};

class IWaveEventIterator : public IUnknown {
public:
    virtual HRESULT Current(IWaveEvent** out) = 0;
    virtual HRESULT Next(uint32_t count, IWaveEvent** events, uint32_t* fetched) = 0;
    virtual void Reset() = 0;
    virtual bool NotFirst() = 0;
    virtual bool NotLast() = 0;
    virtual bool HasEvents() = 0;
    virtual int64_t GetCurrentTime() = 0;
    virtual HRESULT Seek(int64_t time, uint32_t mode) = 0;
};

// Values 1, 2 or 4 bytes make a store of 4-byte values, 8 one of 8-byte
// values; any other size gives E_OUTOFMEMORY.
[[nodiscard]] HRESULT CreateSignalWave(uint32_t valueSize, ISignalWave** out);

// ---- bus event iterator ----

// The events of all leaves of a bus at the iterator's time (a view that lives
// as long as its iterator; no reference counting).
class IBusEvent {
public:
    virtual int64_t GetTime() = 0;
    virtual uint32_t GetCount() = 0;
    virtual uint32_t GetValueSize(uint32_t index) = 0;
    virtual uint32_t GetValue(uint32_t index, void* buffer, uint32_t size) = 0;
    virtual const unsigned char* GetValueAddress(uint32_t index) = 0;
    virtual uint32_t GetState() = 0;
    virtual uint32_t GetLeafCount() = 0;

protected:
    virtual ~IBusEvent() = default;
};

class IBusEventIterator : public IUnknown {
public:
    virtual IBusEvent* GetCurrentEvent() = 0;
    virtual HRESULT Next() = 0;
    virtual void Reset() = 0;
    virtual HRESULT Seek(int64_t time, uint32_t mode) = 0;
    virtual uint32_t GetTotalSize() = 0;
};

[[nodiscard]] HRESULT CreateBusEventIterator(ISignal* bus, IBusEventIterator** out);

// ---- signals ----

class ISignal : public IUnknown {
public:
    virtual const char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
    [[nodiscard]] virtual HRESULT GetFullName(char* buffer, uint32_t size) = 0;
    virtual const char* GetTypeInfo() = 0;
    [[nodiscard]] virtual HRESULT SetTypeInfo(const char* text) = 0;
    // 0 other types and bit, 1 std_logic/std_ulogic, 6 bit_vector,
    // 7 std_logic_vector/std_ulogic_vector.
    virtual int GetLogicClass() = 0;
    virtual HRESULT GetTypeIdentifier(char* buffer, uint32_t size) = 0;
    virtual int GetValueSize() = 0;
    virtual int GetMode() = 0;
    virtual void SetMode(int mode) = 0;
    virtual int GetHandle() = 0;
    virtual void SetHandle(int handle) = 0;
    virtual int GetColor() = 0;
    virtual void SetColor(int color) = 0;
    virtual const char* GetStimulatorString() = 0;
    virtual void SetStimulatorString(const char* text) = 0;
    virtual int GetDisplayMode() = 0;
    virtual HRESULT SetDisplayMode(int mode) = 0;
    virtual int GetRadix() = 0;
    virtual HRESULT SetWave(ISignalWave* wave) = 0;
    virtual bool OwnsWave() = 0;
    virtual void Reserved24() = 0;
    virtual void SetValueFormatFlag(bool on) = 0;
    virtual const char* GetEventValueText(IWaveEvent* event) = 0;
    virtual const char* GetValueTextAt(int64_t time, int mode) = 0;
    virtual int32_t Reserved28(int32_t) = 0;
    virtual const char* GetProperty(const char* key) = 0;
    virtual void SetProperty(const char* key, const char* value) = 0;
    virtual HRESULT GetStimulus(int* type, int* strength, char* formula, uint32_t size) = 0;
    virtual void SetStimulus(int type, int strength, const char* text) = 0;
    virtual int GetHotKey() = 0;
    virtual HRESULT SetHotKey(int key) = 0;
    virtual bool GetReservedFlag() = 0;
    virtual ISignal* GetParent() = 0;
    virtual ISignalContainer* GetChildren() = 0;
    virtual ISignalWave* GetWave() = 0;
    virtual HRESULT EnumChildren(ISignalEnum** out) = 0;
    virtual HRESULT CreateEventIterator(IWaveEventIterator** out) = 0;
    [[nodiscard]] virtual HRESULT CreateBusEventIterator(IBusEventIterator** out) = 0;
    [[nodiscard]] virtual HRESULT TextToValue(const char* text, unsigned char* buffer, uint32_t size) = 0;
    [[nodiscard]] virtual HRESULT Load(IByteStream* stream, ISignalContainer* owner, ISignal* parent) = 0;
    [[nodiscard]] virtual HRESULT Save(IByteStream* stream) = 0;
    [[nodiscard]] virtual HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader, ISignalContainer* owner,
                                                 ISignal* parent, int childCount) = 0;
    [[nodiscard]] virtual HRESULT WriteDeclaration(eventpipe::IEventsStreamWrite* writer, int index) = 0;
    virtual const char* GetFirstValueText() = 0;
    virtual void SetParent(ISignal* parent) = 0;
    virtual int64_t GetMaxTime() = 0;
    // The parsed type (owned by the signal), null while untyped.
    virtual const tracecore::KTypeInfo* GetKTypeInfo() = 0;
};

class ISignalEnum : public IUnknown {
public:
    // Up to count signals (no references); S_OK when at least one was copied.
    virtual HRESULT Next(uint32_t count, ISignal** signals, uint32_t* fetched) = 0;
    virtual void Reset() = 0;
};

class IHandleManager : public IUnknown {
public:
    virtual int FirstHandle() = 0;
    virtual int NextHandle() = 0;
    virtual ISignal* FirstSignal(int handle) = 0;
    virtual ISignal* NextSignal() = 0;
    virtual HRESULT AddSignal(ISignal* signal) = 0;
    virtual HRESULT RemoveSignal(ISignal* signal) = 0;
    virtual HRESULT RemoveHandle(int handle) = 0;
    virtual void Clear() = 0;
};

class ISignalContainer : public IUnknown {
public:
    virtual HRESULT InsertBefore(ISignal* signal, ISignal* before) = 0;
    virtual HRESULT Add(ISignal* signal) = 0;
    virtual HRESULT Remove(ISignal* signal) = 0;
    virtual HRESULT Replace(ISignal* old, ISignal* signal) = 0;
    [[nodiscard]] virtual HRESULT CreateStdSignal(uint32_t kind, ISignal** out) = 0;
    [[nodiscard]] virtual HRESULT CreateSignal(const char* typeInfo, ISignal** out) = 0;
    virtual void Clear() = 0;
    virtual int GetCount() = 0;
    virtual HRESULT SetHandles(const char* path, const int* handles, int count) = 0;
    virtual HRESULT FindByPath(const char* path, ISignal** out) = 0;
    virtual HRESULT EnumSignals(ISignalEnum** out) = 0;
    virtual HRESULT GetAt(uint32_t index, ISignal** out) = 0;
    virtual HRESULT GetHandleManager(IHandleManager** out) = 0;
    virtual HRESULT SetHandleManager(IHandleManager* manager) = 0;
    [[nodiscard]] virtual HRESULT Load(IByteStream* stream, ISignal* parent) = 0;
    [[nodiscard]] virtual HRESULT Save(IByteStream* stream) = 0;
    [[nodiscard]] virtual HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader) = 0;
    [[nodiscard]] virtual HRESULT WriteDeclarations(eventpipe::IEventsStreamWrite* writer) = 0;
    [[nodiscard]] virtual HRESULT AddFromReader(eventpipe::IEventsStreamRead* reader, ISignal* parent, int index,
                                                ISignal** out) = 0;
    virtual int64_t GetMaxTime() = 0;
};

[[nodiscard]] HRESULT CreateSignal(const char* typeInfo, ISignal* parent, ISignal** out);
[[nodiscard]] HRESULT CreateStdSignal(uint32_t kind, ISignal* parent, ISignal** out);
[[nodiscard]] HRESULT CreateSignalContainer(ISignalContainer** out, IHandleManager* manager);
[[nodiscard]] HRESULT CreateHandleManager(IHandleManager** out);

// The type-information builders, exported by this library as well.
using tracecore::CreateArrayTypeInfo;
using tracecore::CreateEnumTypeInfo;
using tracecore::CreateRecordTypeInfo;
using tracecore::CreateStdTypeInfo;
using tracecore::TArrayRange;
using tracecore::TEnumValue;
using tracecore::TRecordField;

// SkipExtendedID(p): behind a leading VHDL extended identifier ("\...\"),
// else p.
using tracecore::SkipExtendedID;

// The VHDL hierarchy separator (asked of the host when the library starts;
// "\" when the host gives none).
char GetHierarchySeparator();

// Longest property key and value that the binary signal form accepts.
inline constexpr uint32_t kMaxPropertyKey = 127;
inline constexpr uint32_t kMaxPropertyValue = 10239;
// Size of the value-text and scratch buffers of the value texts.
inline constexpr uint32_t kValueTextSize = 10240;

}  // namespace wtools
