// Signal data nodes, their container, and the scalar value cache.
#include "wiretools/signaldata.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <platform/text.h>

#include "eventpipe/eventpipe.h"
#include "signal_impl.h"
#include "tracecore/typeinfo.h"
#include "wiretools/signals.h"

namespace wtools {

using namespace detail;

namespace {

// Signal trees deeper than this are not followed.
constexpr int kMaxDepth = 64;

// Keeps the list ascending and free of duplicates, which the binary searches in RemoveKey and here
// depend on. With {2, 5, 9}, adding 5 changes nothing, while adding 6 gives {2, 5, 6, 9}.
void InsertSorted(std::vector<int>& list, int v) {
    auto it = std::lower_bound(list.begin(), list.end(), v);
    if (it == list.end() || *it != v) list.insert(it, v);
}

// The reference counting of the data interfaces: a new object holds one
// reference, its creator's, and goes away at the last Release.
template <class Iface>
class DataObject : public Iface {
public:
    int AddRef() override { return static_cast<int>(++refs_); }
    int Release() override {
        // The result of the decrement is kept in a local because the object may be gone once the
        // count has dropped, so refs_ must not be read again afterwards.
        const int n = static_cast<int>(--refs_);
        if (n == 0) delete this;
        return n;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

// The cached value of one handle, shared by every signal that uses it. The keys tell which signals
// those are, and CScalarDataContainer drops the item when the last key goes. Without a handle set,
// GetHandle gives -1.
class CScalarData final : public DataObject<IScalarData> {
public:
    HRESULT AddKey(int key) override {
        if (key < 0) return E_INVALIDARG;
        InsertSorted(keys_, key);
        return S_OK;
    }
    HRESULT RemoveKey(int key) override {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (it == keys_.end() || *it != key) return E_FAIL;
        keys_.erase(it);
        return S_OK;
    }
    HRESULT SetHandle(int handle) override {
        if (handle < 0) return E_INVALIDARG;
        handle_ = handle;
        return S_OK;
    }
    // Accepts at most kScalarDataSize bytes and makes n the new size. A null pointer is fine when
    // n is 0. Bytes past n keep what was there before, so readers of GetValuePointer must stop at
    // GetSize.
    HRESULT SetValue(const void* bytes, uint32_t n) override {
        if (n > kScalarDataSize || (n && !bytes)) return E_INVALIDARG;
        if (n) std::memcpy(value_, bytes, n);
        size_ = n;
        return S_OK;
    }
    // Wipes the whole buffer, so the size has to be set before the value and not after it. A size
    // that is too large is cut down to kScalarDataSize here, whereas SetValue refuses it.
    HRESULT SetSize(uint32_t n) override {
        std::memset(value_, 0, sizeof value_);
        size_ = n > kScalarDataSize ? kScalarDataSize : n;
        return S_OK;
    }
    int GetHandle() override { return handle_; }
    uint32_t GetSize() override { return size_; }
    HRESULT GetValue(void* buffer, uint32_t size) override {
        // The buffer may be larger than the value, but only size_ bytes are written and the rest
        // is left untouched.
        if (size < size_ || (size_ && !buffer)) return E_INVALIDARG;
        if (size_) std::memcpy(buffer, value_, size_);
        return S_OK;
    }
    // Points into the object itself: it lasts no longer than the object, and its bytes change with
    // the next SetValue or SetSize.
    const unsigned char* GetValuePointer() override { return value_; }
    int GetKeyCount() override { return static_cast<int>(keys_.size()); }
    // An index past the end gives -1, which can't be mistaken for a key because AddKey refuses
    // negative ones.
    int GetKey(uint32_t index) override { return index < keys_.size() ? keys_[index] : -1; }

private:
    // Private, so outside code can't delete an object or put one on the stack and must go through
    // Release. The override shows that the base destructor is virtual, which the delete in Release
    // needs.
    ~CScalarData() override = default;
    int handle_ = -1;
    unsigned char value_[kScalarDataSize] = {};
    uint32_t size_ = 0;
    std::vector<int> keys_;

public:
    CScalarData() = default;
};

// One node of a signal tree, which owns its children. After LoadFromReader the handles of all
// scalars below are gathered in the node that was loaded, while the lists of the nodes under it
// stay empty.
class CSignalData final : public DataObject<ISignalData> {
public:
    HRESULT SetName(const char* name) override {
        if (!name) return E_INVALIDARG;
        name_ = name;
        // Separators inside the prefix that SkipExtendedID passes over don't split the name. With
        // '.' as separator, "top.u1.clk" has its last one at 6, so short_ becomes 7 and the short
        // name is "clk". The split is fixed here; a later change of separator doesn't move it.
        const char* p = SkipExtendedID(name_.c_str());
        const size_t skipped = static_cast<size_t>(p - name_.c_str());
        size_t at = name_.rfind(CurrentSeparator());
        short_ = (at == std::string::npos || at < skipped) ? 0 : at + 1;
        return S_OK;
    }
    HRESULT SetTypeInfo(const char* text) override {
        if (!text || !KTypeInfo::CheckTypeInfo(text)) return E_INVALIDARG;
        // The new type is complete before it replaces the old one, so a failure leaves the node's
        // current type in place.
        std::unique_ptr<KTypeInfo> t(new (std::nothrow) KTypeInfo(text));
        if (!t) return E_OUTOFMEMORY;
        type_ = std::move(t);
        return S_OK;
    }
    void SetKey(int key) override { key_ = key; }
    void SetMode(int mode) override { mode_ = mode; }
    void SetMaxTime(int64_t t) override { maxTime_ = t; }
    HRESULT SetProperty(const char* key, const char* value) override {
        if (!key || !value) return E_FAIL;
        props_[key] = value;
        return S_OK;
    }
    HRESULT AddHandle(int handle) override {
        if (handle < 0) return E_INVALIDARG;
        InsertSorted(handles_, handle);
        return S_OK;
    }
    HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader, int id) override {
        if (!reader) return E_INVALIDARG;
        return Load(reader, id, this, 0);
    }
    HRESULT Reserved10(int32_t) override { return E_NOTIMPL; }
    ISignalData* FindByName(const char* name) override { return name ? Find(name, 0) : nullptr; }
    const tracecore::KTypeInfo* GetKTypeInfo() override { return type_.get(); }
    ISignalData* GetChild(uint32_t index) override {
        return index < children_.size() ? children_[index].get() : nullptr;
    }
    int GetHandle(uint32_t index) override { return index < handles_.size() ? handles_[index] : -1; }
    // Goes through the children too, since a node further down can have handles of its own if
    // AddHandle was called on it.
    void ClearHandles() override {
        handles_.clear();
        for (const auto& c : children_) c->ClearHandles();
    }
    const char* GetName() override { return name_.c_str(); }
    const char* GetShortName() override { return name_.c_str() + short_; }
    bool GetPath(char* buffer, uint32_t size) override {
        if (!buffer) return false;
        if (size > 0) buffer[0] = 0;
        if (short_ == 0) return true;
        // The path keeps its trailing separator: for "top.u1.clk" it is "top.u1.", 7 characters
        // plus the terminator, so 8 bytes are needed. If the buffer is too small it holds an empty
        // string.
        if (short_ + 1 > size) return false;
        std::memcpy(buffer, name_.data(), short_);
        buffer[short_] = 0;
        return true;
    }
    const char* GetTypeInfo() override { return type_ ? type_->GetTypeInfoString().c_str() : nullptr; }
    int GetKey() override { return key_; }
    int GetMode() override { return mode_; }
    int64_t GetMaxTime() override { return maxTime_; }
    int GetChildCount() override { return static_cast<int>(children_.size()); }
    int GetHandleCount() override { return static_cast<int>(handles_.size()); }
    int Reserved25() override { return 0; }
    const char* GetProperty(const char* key) override {
        if (!key) return nullptr;
        auto it = props_.find(key);
        return it == props_.end() ? nullptr : it->second.c_str();
    }

    static char CurrentSeparator();

private:
    ~CSignalData() override = default;

    // Puts the node back to its initial state, key included. SetKey therefore has to follow
    // LoadFromReader, or the key is -1 again and the containers refuse the node.
    void Reset() {
        name_.clear();
        short_ = 0;
        key_ = -1;
        mode_ = 0;
        maxTime_ = -1;
        props_.clear();
        type_.reset();
        children_.clear();
        handles_.clear();
    }

    // Fills this node from the reader, then builds and loads its children depth first. The first
    // failure ends the load and is passed up as E_FAIL, and the nodes filled so far keep their
    // partial content. The depth check also ends the recursion if the reader's child ids form a
    // loop.
    HRESULT Load(eventpipe::IEventsStreamRead* reader, int id, CSignalData* root, int depth) {
        Reset();
        if (id == -1 || depth > kMaxDepth) return E_FAIL;
        bool bus = false;
        int count = 0, mode = 0;
        int64_t maxTime = 0;
        std::string name;
        if (!reader->GetSignalInfo(id, &bus, &count, name, &mode, &maxTime)) return E_FAIL;
        // The child count matters only for a bus; anything else is treated as a scalar.
        if (!bus) count = 0;
        SetName(name.c_str());
        SetMode(mode);
        SetMaxTime(maxTime);
        const char* type = reader->GetSignalTypeString(id);
        if (!type || FAILED(SetTypeInfo(type))) return E_FAIL;
        for (const char* key : {"Stimulator", "VBus"})
            if (const char* v = reader->GetSignalAttribute(id, key)) props_[key] = v;
        // A node without children is a scalar, and its id serves as its handle. It goes into the
        // list of the root, not of this node. AddHandle sorts and drops duplicates, so an id met
        // twice takes one place.
        if (count <= 0) return root->AddHandle(id);
        for (int i = 0; i < count; ++i) {
            auto* child = new (std::nothrow) CSignalData;
            if (!child) return E_OUTOFMEMORY;
            // The parent takes over the reference from new before the child is loaded, so a child
            // whose load fails is still owned and is released with the parent.
            children_.push_back(ComPtr<CSignalData>::Adopt(child));
            if (FAILED(child->Load(reader, reader->GetChildSignal(id, i), root, depth + 1))) return E_FAIL;
        }
        return S_OK;
    }

    // Checks the node before its children, so the first match in depth-first order wins. The full
    // stored name is compared, without regard to case. The pointer returned carries no reference
    // of its own.
    ISignalData* Find(const char* name, int depth) {
        if (plat::EqualNoCase(name_, name)) return this;
        if (depth > kMaxDepth) return nullptr;
        for (const auto& c : children_)
            if (ISignalData* f = c->Find(name, depth + 1)) return f;
        return nullptr;
    }

    std::string name_;
    size_t short_ = 0;
    int key_ = -1;
    int mode_ = 0;
    int64_t maxTime_ = -1;
    PropertyMap props_;
    std::unique_ptr<KTypeInfo> type_;
    std::vector<ComPtr<CSignalData>> children_;
    std::vector<int> handles_;
};

// Zero means that no separator was set, and CurrentSeparator then falls back to
// GetHierarchySeparator.
std::atomic<char> g_separator{0};

char CSignalData::CurrentSeparator() {
    char c = g_separator.load();
    return c ? c : GetHierarchySeparator();
}

// Holds nodes in ascending key order. Find searches by halves, so the key of a node must not
// change while the node is in here.
class CSignalDataContainer final : public DataObject<ISignalDataContainer> {
public:
    HRESULT Add(ISignalData* node) override {
        if (!node || node->GetKey() < 0) return E_INVALIDARG;
        // Stops at the first key that isn't smaller, so a node goes in front of others with the
        // same key. Adding key 3 to 1, 3, 5 puts it at index 1, and Find(3) then returns the newer
        // node.
        auto it =
            std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n->GetKey() >= node->GetKey(); });
        nodes_.insert(it, ComPtr<ISignalData>(node));
        return S_OK;
    }
    HRESULT Remove(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        // Compares the pointer and not the key, because several nodes may share a key.
        auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& n) { return n.get() == node; });
        if (it == nodes_.end()) return E_FAIL;
        nodes_.erase(it);
        return S_OK;
    }
    ISignalData* GetAt(uint32_t index) override { return index < nodes_.size() ? nodes_[index].get() : nullptr; }
    ISignalData* Find(int key) override {
        if (key < 0) return nullptr;
        auto it =
            std::lower_bound(nodes_.begin(), nodes_.end(), key, [](const auto& n, int k) { return n->GetKey() < k; });
        return (it != nodes_.end() && (*it)->GetKey() == key) ? it->get() : nullptr;
    }
    ISignalData* FindByName(const char* name) override {
        if (!name) return nullptr;
        for (const auto& n : nodes_)
            if (ISignalData* f = n->FindByName(name)) return f;
        return nullptr;
    }
    int GetCount() override { return static_cast<int>(nodes_.size()); }

private:
    ~CSignalDataContainer() override = default;
    std::vector<ComPtr<ISignalData>> nodes_;
};

// Holds one value item per handle, in ascending handle order, and counts its users by key. If keys
// 1 and 2 both link handle 4, there is one item with two keys; unlinking key 1 keeps it, and
// unlinking key 2 as well removes it.
class CScalarDataContainer final : public DataObject<IScalarDataContainer> {
public:
    HRESULT AddSignalData(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        for (int i = 0; i < node->GetHandleCount(); ++i) {
            HRESULT hr = Link(node->GetHandle(static_cast<uint32_t>(i)), node->GetKey());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    // Undoes AddSignalData from the node's present handles and key, so it has to run before
    // ClearHandles, SetKey or a reload changes them.
    HRESULT RemoveSignalData(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        for (int i = 0; i < node->GetHandleCount(); ++i) {
            HRESULT hr = Unlink(node->GetHandle(static_cast<uint32_t>(i)), node->GetKey());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT Link(int handle, int key) override {
        if (handle < 0 || key < 0) return E_INVALIDARG;
        auto it = Lower(handle);
        if (it == items_.end() || (*it)->GetHandle() != handle) {
            auto* item = new (std::nothrow) CScalarData;
            if (!item) return E_OUTOFMEMORY;
            // The handle must be set before the item goes into the list, because Lower and Find
            // order and match items by it.
            item->SetHandle(handle);
            it = items_.insert(it, ComPtr<IScalarData>::Adopt(item));
        }
        IScalarData* item = Find(handle);
        if (!item) return E_UNEXPECTED;
        return item->AddKey(key);
    }
    HRESULT Unlink(int handle, int key) override {
        if (handle < 0 || key < 0) return E_INVALIDARG;
        auto it = Lower(handle);
        if (it == items_.end() || (*it)->GetHandle() != handle) return E_INVALIDARG;
        (*it)->RemoveKey(key);
        if ((*it)->GetKeyCount() == 0) items_.erase(it);
        return S_OK;
    }
    // The node must have been linked with AddSignalData first, since Walk only sizes items that
    // exist and fails on a handle without one. SetSize also zeroes the values, so this belongs
    // before they are filled in.
    HRESULT SetSizes(ISignalData* node) override {
        if (!node) return E_INVALIDARG;
        const tracecore::KTypeInfo* type = node->GetKTypeInfo();
        if (!type || node->GetHandleCount() == 0) return E_UNEXPECTED;
        // One counter serves the whole recursion, so each scalar takes the next handle after the
        // last one used. An array of 2 elements with 2 scalars each uses places 0 and 1, then 2
        // and 3. Handles are sorted by number, so they must ascend in the order of the type's
        // scalars for the sizes to match.
        int index = 0;
        return Walk(*type, node, &index, 0);
    }
    IScalarData* GetAt(uint32_t index) override { return index < items_.size() ? items_[index].get() : nullptr; }
    IScalarData* Find(int handle) override {
        auto it = Lower(handle);
        return (it != items_.end() && (*it)->GetHandle() == handle) ? it->get() : nullptr;
    }
    void Clear() override { items_.clear(); }
    int GetCount() override { return static_cast<int>(items_.size()); }

private:
    ~CScalarDataContainer() override { Clear(); }

    std::vector<ComPtr<IScalarData>>::iterator Lower(int handle) {
        return std::lower_bound(items_.begin(), items_.end(), handle,
                                [](const auto& i, int h) { return i->GetHandle() < h; });
    }

    // Gives the value items of the node's leaves, in handle-list order, the
    // sizes of the scalars of the type.  An array repeats its element type
    // once per element; the element count covers all dimensions already.
    HRESULT Walk(const tracecore::KTypeInfo& type, ISignalData* node, int* index, int depth) {
        if (depth > kMaxDepth) return E_UNEXPECTED;
        const int limit = node->GetHandleCount();
        if (type.IsScalar()) {
            if (*index >= limit) return E_INVALIDARG;
            IScalarData* item = Find(node->GetHandle(static_cast<uint32_t>(*index)));
            if (!item) return E_INVALIDARG;
            item->SetSize(static_cast<uint32_t>(type.GetScalarSize()));
            ++*index;
            return S_OK;
        }
        // Tested before the Array kind, so a simple type is handled in one flat loop without
        // fetching an element type.
        if (type.IsSimple()) {
            const int64_t n = type.GetNbOfElements();
            if (n <= 0) return S_OK;  // a null array: sizes are left alone
            // Checked for the whole run up front, so a type with too many elements fails before
            // the size of any of them is changed.
            if (*index + n > limit) return E_UNEXPECTED;
            // Each element gets an equal share of the total: a simple size of 32 with 8 elements
            // gives 4. The test for n <= 0 above also keeps this from dividing by zero.
            const uint32_t each = static_cast<uint32_t>(type.GetSimpleSize() / n);
            for (int64_t k = 0; k < n; ++k) {
                IScalarData* item = Find(node->GetHandle(static_cast<uint32_t>(*index)));
                if (!item) return E_INVALIDARG;
                item->SetSize(each);
                ++*index;
            }
            return S_OK;
        }
        if (type.GetKind() == KTypeInfo::Array) {
            auto element = type.GetArrayElementKTypeInfo();
            if (!element) return E_UNEXPECTED;
            const int64_t n = type.GetNbOfElements();
            for (int64_t k = 0; k < n; ++k) {
                if (*index >= limit) return E_UNEXPECTED;  // more elements than leaves
                HRESULT hr = Walk(*element, node, index, depth + 1);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        }
        if (type.GetKind() == KTypeInfo::Record) {
            HRESULT hr = S_OK;
            for (int i = 0; i < type.GetNbOfFields(); ++i) {
                auto field = type.GetFieldKTypeInfo(i);
                hr = field ? Walk(*field, node, index, depth + 1) : E_UNEXPECTED;
            }
            return hr;
        }
        return E_UNEXPECTED;
    }

    std::vector<ComPtr<IScalarData>> items_;
};

}  // namespace

void SetHierarchySeparator(char separator) {
    // A zero is ignored, so once a separator is set it can be replaced but not unset. Only names
    // set afterwards are split by the new one.
    if (separator) g_separator.store(separator);
}

// The caller receives the new object's single reference and must Release it. When memory runs out,
// *out is null. The two functions below work the same way.
HRESULT CreateSignalData(ISignalData** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CSignalData;
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateSignalDataContainer(ISignalDataContainer** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CSignalDataContainer;
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateScalarDataContainer(IScalarDataContainer** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CScalarDataContainer;
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace wtools
