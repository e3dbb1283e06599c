// Signal data nodes and the scalar value cache: a light description of
// signal trees read from an event stream (names, types, modes, maximal
// times, attributes, the ids of all scalar leaves), kept in key order, and
// one value item per simulator handle that records which nodes refer to it.
//
// These are plain abstract classes: AddRef and Release are the first two
// operations, a new object starts with one reference owned by its creator.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace eventpipe {
class IEventsStreamRead;
}
namespace tracecore {
class KTypeInfo;
}

namespace wtools {

// Largest value an item of the scalar value cache holds.
inline constexpr uint32_t kScalarDataSize = 10;

class IScalarData {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual HRESULT AddKey(int key) = 0;
    virtual HRESULT RemoveKey(int key) = 0;
    virtual HRESULT SetHandle(int handle) = 0;
    virtual HRESULT SetValue(const void* bytes, uint32_t n) = 0;
    virtual HRESULT SetSize(uint32_t n) = 0;
    virtual int GetHandle() = 0;
    virtual uint32_t GetSize() = 0;
    virtual HRESULT GetValue(void* buffer, uint32_t size) = 0;
    virtual const unsigned char* GetValuePointer() = 0;
    virtual int GetKeyCount() = 0;
    virtual int GetKey(uint32_t index) = 0;

protected:
    virtual ~IScalarData() = default;
};

class ISignalData {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual HRESULT SetName(const char* name) = 0;
    virtual HRESULT SetTypeInfo(const char* text) = 0;
    virtual void SetKey(int key) = 0;
    virtual void SetMode(int mode) = 0;
    virtual void SetMaxTime(int64_t time) = 0;
    virtual HRESULT SetProperty(const char* key, const char* value) = 0;
    virtual HRESULT AddHandle(int handle) = 0;
    // Loads the tree declared under `id`, this node being its root.
    virtual HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader, int id) = 0;
    virtual HRESULT Reserved10(int32_t) = 0;  // E_NOTIMPL
    virtual ISignalData* FindByName(const char* name) = 0;
    virtual const tracecore::KTypeInfo* GetKTypeInfo() = 0;
    virtual ISignalData* GetChild(uint32_t index) = 0;
    virtual int GetHandle(uint32_t index) = 0;
    virtual void ClearHandles() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetShortName() = 0;
    virtual bool GetPath(char* buffer, uint32_t size) = 0;
    virtual const char* GetTypeInfo() = 0;
    virtual int GetKey() = 0;
    virtual int GetMode() = 0;
    virtual int64_t GetMaxTime() = 0;
    virtual int GetChildCount() = 0;
    virtual int GetHandleCount() = 0;
    virtual int Reserved25() = 0;  // 0
    virtual const char* GetProperty(const char* key) = 0;

protected:
    virtual ~ISignalData() = default;
};

class IScalarDataContainer {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual HRESULT AddSignalData(ISignalData* node) = 0;
    virtual HRESULT RemoveSignalData(ISignalData* node) = 0;
    virtual HRESULT Link(int handle, int key) = 0;
    virtual HRESULT Unlink(int handle, int key) = 0;
    virtual HRESULT SetSizes(ISignalData* node) = 0;
    virtual IScalarData* GetAt(uint32_t index) = 0;
    virtual IScalarData* Find(int handle) = 0;
    virtual void Clear() = 0;
    virtual int GetCount() = 0;

protected:
    virtual ~IScalarDataContainer() = default;
};

class ISignalDataContainer {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual HRESULT Add(ISignalData* node) = 0;
    virtual HRESULT Remove(ISignalData* node) = 0;
    virtual ISignalData* GetAt(uint32_t index) = 0;
    virtual ISignalData* Find(int key) = 0;
    virtual ISignalData* FindByName(const char* name) = 0;
    virtual int GetCount() = 0;

protected:
    virtual ~ISignalDataContainer() = default;
};

[[nodiscard]] HRESULT CreateSignalData(ISignalData** out);
[[nodiscard]] HRESULT CreateSignalDataContainer(ISignalDataContainer** out);
[[nodiscard]] HRESULT CreateScalarDataContainer(IScalarDataContainer** out);

// The hierarchy separator used for short names; a host program may choose
// it before signal data are named (it is otherwise taken from hostcore).
void SetHierarchySeparator(char separator);

}  // namespace wtools
