// Tool records in the registry, the containers and enumerators over them,
// the variable table and the expansion of variables.
#include "customcmds/customcmds.h"

#include "platform/strtable.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using plat::HKEY;
using plat::com::IUnknown;

// Keeps user tools as numbered subkeys of a "Tools" registry key and hands them out as COM-style
// objects. A container loads those subkeys into an ordered list, callers change that list in
// memory, and nothing reaches the registry again until Save rewrites the numbered keys. Text
// enumerators work on a copied list of strings, while the tool enumerator reads the container's
// current list and keeps the container alive. The exported functions create the objects with New
// and pass them on through HandOut. A fixed variable table decides which "$(...)" texts Expand
// replaces with values from a provider.
const plat::GUID IID_IVarContainer{0x72576850, 0x8E75, 0x11D1, {0xB6, 0x0F, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID IID_IUserTool{0xB516ECA2, 0x810C, 0x11D1, {0xB5, 0xFC, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID IID_ICustomcmdsContainer{0xC79607C0, 0x8359, 0x11D1, {0xB6, 0x01, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID IID_IEnumToolKeys{0xB516ECA0, 0x810C, 0x11D1, {0xB5, 0xFC, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID IID_IEnumToolNames{0xB516ECA1, 0x810C, 0x11D1, {0xB5, 0xFC, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};
const plat::GUID IID_IEnumTools{0x6D9E08E0, 0x836A, 0x11D1, {0xB6, 0x01, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};

namespace {

// Used both for the container's own key and for "Tools": creating "Tools" and the numbered keys
// below it needs the subkey right, and listing them needs the read right.
constexpr uint32_t kToolsAccess = plat::KEY_READ | plat::KEY_CREATE_SUB_KEY | plat::KEY_SET_VALUE;

// customcmds's string table (language 1033).
const plat::StringTable& Strings() {
    // Built on the first call and kept for the rest of the run.
    static const plat::StringTable table{
        {1, "Kestro Folder"},  {2, "Designs Folder"},          {3, "Design Name"},
        {4, "Design Folder"},  {5, "Design Description File"}, {6, "Current File"},
        {7, "VHDL Files"},     {8, "Synthesis folder"},        {9, "System libraries folder"},
    };
    return table;
}

struct VariableEntry {
    uint32_t stringId;  // 0: a separator
    const char* name;
};
// The position in this table is the index that VarContainer's methods take, and separators count
// too. Entry 2 is a separator, so "$(DSN)" is index 4. Inserting a row shifts the index of the
// rows after it.
constexpr VariableEntry kVariables[] = {
    {1, "$(VELTRIX)"}, {2, "$(DESIGN)"},   {0, nullptr},    {3, "$(DSNNAME)"}, {4, "$(DSN)"},  {5, "$(DSNPATH)"},
    {6, "$(CURDOC)"},  {7, "$(VHDFILES)"}, {0, nullptr},    {8, "$(QUORRIN)"}, {9, "$(VLIB)"},
};
constexpr uint32_t kVariableCount = sizeof kVariables / sizeof kVariables[0];

// An object of one interface; New gives it its creator's reference.
template <class I>
class Object : public plat::com::ComBase<I> {
public:
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override { return this->Query(iid, Iid(), out); }

protected:
    // Names the one interface that QueryInterface passes to Query, so a class with a fixed
    // interface returns a constant and TextEnum returns the one it was built with.
    virtual const plat::GUID& Iid() const = 0;
};

template <class O, class... Args>
O* New(Args&&... args) {
    // The nothrow form yields null when the allocation of the object fails, which callers turn
    // into E_OUTOFMEMORY.
    O* object = new (std::nothrow) O(std::forward<Args>(args)...);
    if (object) object->AddRef();
    return object;
}

// Hands a new object out through its own QueryInterface and drops the
// creation reference.
template <class I, class O>
HRESULT HandOut(O* object, const plat::GUID& iid, I** out) {
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(out));
    // After a successful query the caller's pointer holds its own reference, so this leaves the
    // caller as the sole owner. After a failed query it gives up the only reference, so callers
    // must not touch the object after HandOut.
    object->Release();
    return hr;
}

// ---- Registry values --------------------------------------------------------

bool ReadText(HKEY key, const char* name, std::string* text, bool checkType = true) {
    uint32_t type = 0, size = 0;
    if (plat::RegQueryValueEx(key, name, &type, nullptr, &size) != plat::ERROR_SUCCESS) return false;
    if (checkType && type != plat::REG_SZ) return false;
    std::string data(size, '\0');
    if (size && plat::RegQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(data.data()), &size) !=
                    plat::ERROR_SUCCESS)
        return false;
    // The text ends at the first zero byte, or at the end of the data if there is none. A stored
    // "abc" with its terminator has size 4, and the zero at position 3 leaves "abc".
    data.resize(std::min<size_t>(size, data.size()));
    *text = data.substr(0, data.find('\0'));
    return true;
}

bool WriteText(HKEY key, const char* name, const std::string& text) {
    // The length includes the terminating zero, so "perl" is written as 5 bytes.
    return plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                               uint32_t(text.size() + 1)) == plat::ERROR_SUCCESS;
}

// ---- Tool records ------------------------------------------------------------

class UserTool final : public Object<IUserTool> {
public:
    // This and the other text getters return a pointer into the object's own string. It holds only
    // until the matching setter runs or the tool is destroyed.
    const char* GetName() override { return name_.c_str(); }
    // A null text is stored as an empty one, because a std::string cannot be assigned from a null
    // pointer.
    void SetName(const char* text) override { name_ = text ? text : ""; }
    const char* GetCommand() override { return command_.c_str(); }
    void SetCommand(const char* text) override { command_ = text ? text : ""; }
    const char* GetArguments() override { return arguments_.c_str(); }
    void SetArguments(const char* text) override { arguments_ = text ? text : ""; }
    const char* GetInitDir() override { return initDir_.c_str(); }
    void SetInitDir(const char* text) override { initDir_ = text ? text : ""; }
    bool GetArgumentPrompt() override { return prompt_; }
    void SetArgumentPrompt(bool prompt) override { prompt_ = prompt; }

    // Writes the values one after another and stops at the first failure, so values written before
    // it stay in the key.
    HRESULT Save(HKEY key) override {
        if (!WriteText(key, "Name", name_) || !WriteText(key, "Command line", command_) ||
            !WriteText(key, "Arguments", arguments_) || !WriteText(key, "Init dir", initDir_))
            return E_FAIL;
        // The bool is widened to four bytes to match REG_DWORD and the size check in Read.
        const uint32_t flag = prompt_ ? 1 : 0;
        if (plat::RegSetValueEx(key, "Argument prompt", plat::REG_DWORD, reinterpret_cast<const uint8_t*>(&flag),
                                sizeof flag) != plat::ERROR_SUCCESS)
            return E_FAIL;
        return S_OK;
    }

    // A tool counts as readable only if all five values are present with the expected types. The
    // fields are filled as the reads go, so a failed read can leave some of them changed; callers
    // here release the tool in that case.
    bool Read(HKEY key) {
        if (!ReadText(key, "Name", &name_) || !ReadText(key, "Command line", &command_) ||
            !ReadText(key, "Arguments", &arguments_) || !ReadText(key, "Init dir", &initDir_))
            return false;
        uint32_t type = 0, flag = 0, size = sizeof flag;
        if (plat::RegQueryValueEx(key, "Argument prompt", &type, reinterpret_cast<uint8_t*>(&flag), &size) !=
                plat::ERROR_SUCCESS ||
            type != plat::REG_DWORD || size != 4)
            return false;
        // Any non-zero number counts as true, though Save writes only 0 or 1.
        prompt_ = flag != 0;
        return true;
    }

private:
    const plat::GUID& Iid() const override { return IID_IUserTool; }
    std::string name_, command_, arguments_, initDir_;
    bool prompt_ = false;
};

// ---- Enumerators -------------------------------------------------------------

// Over a list of texts it holds.
class TextEnum final : public Object<TEnumTemplate<const char*>> {
public:
    // The interface id is kept by reference, so it must outlive the enumerator and its clones. The
    // callers pass the constants defined at namespace scope.
    TextEnum(const plat::GUID& iid, std::vector<std::string> items, bool nullAtEnd)
        : iid_(iid), items_(std::move(items)), nullAtEnd_(nullAtEnd) {}

    // The returned pointers lead into items_, which does not change after construction, so they
    // hold as long as this enumerator lives.
    HRESULT Next(uint32_t count, const char** out, uint32_t* fetched) override {
        uint32_t n = 0;
        while (n < count && pos_ < items_.size()) out[n++] = items_[pos_++].c_str();
        // The closing null is written only if there is room for it and is not counted. With two
        // items left and a count of 3, the caller gets two texts, a null, a fetched count of 2 and
        // S_FALSE. With a count of 2 there is no null and the result is S_OK.
        if (n < count && nullAtEnd_ && out) out[n] = nullptr;
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        // Next and Skip keep pos_ at or below the list size, so this subtraction cannot wrap.
        const size_t left = items_.size() - pos_;
        // Asking for more than is left moves to the end and returns S_FALSE: with 3 left, Skip(5)
        // advances by 3.
        pos_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    // The copy gets its own list and starts at the current position, so the two then advance
    // independently.
    HRESULT Clone(TEnumTemplate<const char*>** out) override {
        if (!out) return E_POINTER;
        auto* copy = New<TextEnum>(iid_, items_, nullAtEnd_);
        if (!copy) return E_OUTOFMEMORY;
        copy->pos_ = pos_;
        return HandOut(copy, iid_, out);
    }

private:
    const plat::GUID& Iid() const override { return iid_; }
    const plat::GUID& iid_;
    std::vector<std::string> items_;
    bool nullAtEnd_;
    size_t pos_ = 0;
};

// Declared early because ToolEnum holds a pointer to it, while Container creates ToolEnum objects.
// The ToolEnum methods that use the container are therefore defined after both classes.
class Container;

// Over a container's live list.
class ToolEnum final : public Object<TEnumTemplate<IUserTool*>> {
public:
    ToolEnum(Container* container, size_t pos);
    ~ToolEnum() override;
    HRESULT Next(uint32_t count, IUserTool** out, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(TEnumTemplate<IUserTool*>** out) override;

private:
    const plat::GUID& Iid() const override { return IID_IEnumTools; }
    // Holds a counted reference, taken in the constructor and dropped in the destructor, so the
    // list being walked cannot disappear first.
    Container* container_;
    size_t pos_;
};

// The tool keys of K's "Tools": number to name; the name enumerated last
// wins for a number.  False when the enumeration ends with an error.
bool ReadToolKeys(HKEY tools, std::map<long, std::string>* keys) {
    for (uint32_t index = 0;; ++index) {
        char name[256];
        uint32_t size = sizeof name;
        const plat::LSTATUS status = plat::RegEnumKeyEx(tools, index, name, &size);
        if (status == plat::ERROR_NO_MORE_ITEMS) return true;
        if (status != plat::ERROR_SUCCESS) return false;
        (*keys)[std::strtol(name, nullptr, 10)] = name;
    }
}

// Declared here because Container uses it before its definition, which needs UT_OpenToolsReg. On
// success the caller must close the returned key.
bool OpenToolKeys(HKEY key, HKEY* tools, std::map<long, std::string>* keys);

// Deletes a key by a relative path ("a/b" or "a\b") with everything below it.
bool DeletePath(HKEY parent, const std::string& path) {
    size_t split = path.find('/');
    if (split == std::string::npos) split = path.find('\\');
    const std::string first = path.substr(0, split);
    if (split != std::string::npos) {
        HKEY child = nullptr;
        if (plat::RegOpenKeyEx(parent, first.c_str(), plat::KEY_ALL_ACCESS, &child) != plat::ERROR_SUCCESS)
            return false;
        const bool ok = DeletePath(child, path.substr(split + 1));
        plat::RegCloseKey(child);
        if (!ok) return false;
    }
    HKEY key = nullptr;
    if (plat::RegOpenKeyEx(parent, first.c_str(), plat::KEY_ALL_ACCESS, &key) != plat::ERROR_SUCCESS) return false;
    // The names are collected before anything is deleted, since deleting a subkey while
    // enumerating would shift the indexes of the rest.
    std::vector<std::string> children;
    for (uint32_t i = 0;; ++i) {
        char name[256];
        uint32_t size = sizeof name;
        if (plat::RegEnumKeyEx(key, i, name, &size) != plat::ERROR_SUCCESS) break;
        children.emplace_back(name);
    }
    // Children go first so that the key is empty when it is deleted. Their results are not looked
    // at; the return value comes from deleting the key itself.
    for (const std::string& c : children) DeletePath(key, c);
    plat::RegCloseKey(key);
    return plat::RegDeleteKey(parent, first.c_str()) == plat::ERROR_SUCCESS;
}

// ---- The container -------------------------------------------------------------

class Container final : public Object<ICustomcmdsContainer> {
public:
    // Takes ownership of the key handle, which the destructor closes. The caller must not close it
    // once the container exists.
    explicit Container(HKEY key) : key_(key) {}
    ~Container() override {
        for (IUserTool* t : tools_) t->Release();
        if (key_) plat::RegCloseKey(key_);
    }

    // Appends to the list in numeric key order without emptying it first. Positions are counted
    // afresh, so keys "2" and "10" become entries 0 and 1 in a new container. A tool whose values
    // cannot be read is left out without making the result a failure.
    HRESULT Load() override {
        HKEY tools = nullptr;
        std::map<long, std::string> keys;
        if (!OpenToolKeys(key_, &tools, &keys)) return E_FAIL;
        bool failed = false;
        for (const auto& [number, name] : keys) {
            HKEY sub = nullptr;
            const plat::LSTATUS status = plat::RegOpenKeyEx(tools, name.c_str(), plat::KEY_READ, &sub);
            if (status != plat::ERROR_SUCCESS) {
                // A key that cannot be opened makes the final result E_FAIL, but the loop goes on
                // and the remaining tools are still loaded.
                if (status != plat::ERROR_NO_MORE_ITEMS) failed = true;
                continue;
            }
            auto* tool = New<UserTool>();
            // The list takes over the creation reference from New, so there is no further AddRef
            // here.
            if (tool && tool->Read(sub)) tools_.push_back(tool);
            else if (tool) tool->Release();
            plat::RegCloseKey(sub);
        }
        plat::RegCloseKey(tools);
        return failed ? E_FAIL : S_OK;
    }

    HRESULT Save() override {
        HKEY tools = nullptr;
        std::map<long, std::string> keys;
        if (!OpenToolKeys(key_, &tools, &keys)) return E_FAIL;
        // The old keys must go first because the tools are renumbered from 0. If keys 0, 1 and 2
        // exist and two tools remain, writing only 0 and 1 would leave the old key 2 behind.
        for (const auto& entry : keys) DeletePath(tools, entry.second);
        bool failed = false;
        for (size_t i = 0; i < tools_.size(); ++i) {
            HKEY sub = nullptr;
            if (plat::RegCreateKeyEx(tools, std::to_string(i).c_str(), plat::KEY_WRITE, &sub) != plat::ERROR_SUCCESS) {
                // One failing tool does not stop the others from being written. Its number is not
                // reused, so the later tools keep the numbers of their list positions.
                failed = true;
                continue;
            }
            if (FAILED(tools_[i]->Save(sub))) failed = true;
            plat::RegCloseKey(sub);
        }
        plat::RegCloseKey(tools);
        return failed ? E_FAIL : S_OK;
    }

    // Gives an empty tool that is not yet in the list; the caller fills it and passes it to Add.
    HRESULT CreateTool(IUserTool** out) override { return UT_CreateUserTool(nullptr, out); }

    // The list holds its own reference, so the caller can release its pointer afterwards. Adding
    // the same tool twice makes two entries with a reference each, and Remove takes out the first
    // one.
    HRESULT Add(IUserTool* tool) override {
        if (!tool) return E_INVALIDARG;
        tool->AddRef();
        tools_.push_back(tool);
        return S_OK;
    }

    HRESULT Remove(IUserTool* tool) override {
        auto it = Find(tool);
        if (it == tools_.end()) return E_INVALIDARG;
        (*it)->Release();
        tools_.erase(it);
        return S_OK;
    }

    HRESULT Move(IUserTool* tool, bool up) override {
        auto it = Find(tool);
        if (it == tools_.end()) return E_INVALIDARG;
        // The ends are tested before a neighbour is formed, as stepping before begin() or swapping
        // with end() would be undefined. For [A, B, C], moving B up gives [B, A, C], while moving
        // A up returns E_FAIL.
        if (up ? it == tools_.begin() : it + 1 == tools_.end()) return E_FAIL;
        std::iter_swap(it, up ? it - 1 : it + 1);
        return S_OK;
    }

    HRESULT EnumTools(TEnumTemplate<IUserTool*>** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* e = New<ToolEnum>(this, 0);
        if (!e) return E_OUTOFMEMORY;
        return HandOut(e, IID_IEnumTools, out);
    }

    const std::vector<IUserTool*>& Tools() const { return tools_; }

private:
    const plat::GUID& Iid() const override { return IID_ICustomcmdsContainer; }
    std::vector<IUserTool*>::iterator Find(IUserTool* tool) {
        // A null tool gives the same answer as an unknown one, which Remove and Move turn into
        // E_INVALIDARG.
        if (!tool) return tools_.end();
        return std::find(tools_.begin(), tools_.end(), tool);
    }
    HKEY key_;
    std::vector<IUserTool*> tools_;
};

ToolEnum::ToolEnum(Container* container, size_t pos) : container_(container), pos_(pos) { container_->AddRef(); }
ToolEnum::~ToolEnum() { container_->Release(); }

// Copies the list's own pointers without adding references. A caller that keeps a tool beyond its
// time in the container must call AddRef on it.
HRESULT ToolEnum::Next(uint32_t count, IUserTool** out, uint32_t* fetched) {
    const auto& tools = container_->Tools();
    uint32_t n = 0;
    while (n < count && pos_ < tools.size()) out[n++] = tools[pos_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT ToolEnum::Skip(uint32_t count) {
    // Tools may have been removed since the last call, so pos_ can lie past the end. The clamp
    // keeps the unsigned subtraction from wrapping: with pos_ 3 and one tool left, it gives 1 - 1
    // = 0.
    const size_t left = container_->Tools().size() - std::min(pos_, container_->Tools().size());
    pos_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT ToolEnum::Clone(TEnumTemplate<IUserTool*>** out) {
    if (!out) return E_POINTER;
    auto* copy = New<ToolEnum>(container_, pos_);
    if (!copy) return E_OUTOFMEMORY;
    return HandOut(copy, IID_IEnumTools, out);
}

// ---- Variables -----------------------------------------------------------------

class VarContainer final : public Object<IVarContainer> {
public:
    // Must succeed before GetDescription returns anything but null. Separators are passed over and
    // keep an empty entry, so descriptions_ and kVariables share their indexes.
    bool LoadTexts() {
        for (uint32_t i = 0; i < kVariableCount; ++i) {
            if (!kVariables[i].stringId) continue;
            const char* text = Strings().Find(kVariables[i].stringId);
            if (!text) return false;
            descriptions_[i] = text;
        }
        loaded_ = true;
        return true;
    }
    // Counts the separators as well: 11 entries for 9 variables. A caller listing them must expect
    // a null name and description at a separator.
    uint32_t GetCount() override { return kVariableCount; }
    const char* GetDescription(uint32_t index) override {
        if (index >= kVariableCount || !kVariables[index].stringId || !loaded_) return nullptr;
        return descriptions_[index].c_str();
    }
    const char* GetName(uint32_t index) override { return index < kVariableCount ? kVariables[index].name : nullptr; }
    // Compares the whole text, including "$(" and ")", without regard to case. "$(dsn)" is a
    // variable, "DSN" is not.
    HRESULT IsVariable(const char* text) override {
        if (!text) return S_FALSE;
        for (const VariableEntry& v : kVariables)
            if (v.name && plat::EqualNoCase(v.name, text)) return S_OK;
        return S_FALSE;
    }

private:
    const plat::GUID& Iid() const override { return IID_IVarContainer; }
    bool loaded_ = false;
    std::string descriptions_[kVariableCount];
};

}  // namespace

// ---- Exported functions -----------------------------------------------------------

namespace {

// K's "Tools" (open, for the caller to close) and its tool keys; false,
// with nothing left open, when either fails.
bool OpenToolKeys(HKEY key, HKEY* tools, std::map<long, std::string>* keys) {
    *tools = UT_OpenToolsReg(key);
    if (!*tools) return false;
    // The open key passes to the caller only here; on a failed enumeration it is closed below.
    if (ReadToolKeys(*tools, keys)) return true;
    plat::RegCloseKey(*tools);
    *tools = nullptr;
    return false;
}

}  // namespace

HKEY UT_OpenToolsReg(HKEY key) {
    HKEY tools = nullptr;
    // Creates "Tools" if it does not exist and opens it otherwise. Even a plain enumeration can
    // thus add the empty key, and it then yields an empty list rather than an error.
    if (!key || plat::RegCreateKeyEx(key, "Tools", kToolsAccess, &tools) != plat::ERROR_SUCCESS) return nullptr;
    return tools;
}

HRESULT UT_EnumCustomcmdsReg(HKEY key, TEnumTemplate<const char*>** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HKEY tools = nullptr;
    std::map<long, std::string> keys;
    if (!OpenToolKeys(key, &tools, &keys)) return E_FAIL;
    // The key can be closed already, since the enumerator works only on the collected names.
    plat::RegCloseKey(tools);
    std::vector<std::string> names;
    for (auto& entry : keys) names.push_back(std::move(entry.second));
    auto* e = New<TextEnum>(IID_IEnumToolKeys, std::move(names), false);
    if (!e) return E_OUTOFMEMORY;
    return HandOut(e, IID_IEnumToolKeys, out);
}

HRESULT UT_EnumToolNamesReg(HKEY key, TEnumTemplate<const char*>** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HKEY tools = nullptr;
    std::map<long, std::string> keys;
    if (!OpenToolKeys(key, &tools, &keys)) return E_FAIL;
    std::vector<std::string> names;
    for (const auto& entry : keys) {
        HKEY sub = nullptr;
        // Tools that cannot be opened, or whose name cannot be read, are left out. A position in
        // this list therefore need not match the tool's number.
        if (plat::RegOpenKeyEx(tools, entry.second.c_str(), plat::KEY_READ, &sub) != plat::ERROR_SUCCESS) continue;
        // A name of 256 bytes or more does not fit the list's buffer.
        char name[256];
        uint32_t type = 0, size = sizeof name;
        if (plat::RegQueryValueEx(sub, "Name", &type, reinterpret_cast<uint8_t*>(name), &size) ==
            plat::ERROR_SUCCESS)
            names.emplace_back(name, strnlen(name, size));
        plat::RegCloseKey(sub);
    }
    plat::RegCloseKey(tools);
    auto* e = New<TextEnum>(IID_IEnumToolNames, std::move(names), true);
    if (!e) return E_OUTOFMEMORY;
    return HandOut(e, IID_IEnumToolNames, out);
}

// Without a key this gives an empty tool. With one, all values must be readable, or the result is
// E_FAIL and the out pointer stays null.
HRESULT UT_CreateUserTool(HKEY toolKey, IUserTool** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* tool = New<UserTool>();
    if (!tool) return E_OUTOFMEMORY;
    if (toolKey && !tool->Read(toolKey)) {
        tool->Release();
        return E_FAIL;
    }
    return HandOut(tool, IID_IUserTool, out);
}

HRESULT UT_CreateCustomcmdsContainer(HKEY key, ICustomcmdsContainer** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!key) return E_INVALIDARG;
    HKEY own = nullptr;
    // Opening with no subkey name gives a second handle to the same key. The container then owns
    // that one, and the caller remains free to close its own.
    if (plat::RegOpenKeyEx(key, nullptr, kToolsAccess, &own) != plat::ERROR_SUCCESS) return E_FAIL;
    auto* c = New<Container>(own);
    if (!c) {
        // No container exists to close the handle in its destructor, so it is closed here.
        plat::RegCloseKey(own);
        return E_OUTOFMEMORY;
    }
    return HandOut(c, IID_ICustomcmdsContainer, out);
}

HRESULT UT_CreateVarContainer(IVarContainer** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* v = New<VarContainer>();
    if (!v) return E_OUTOFMEMORY;
    // The texts are loaded before the object is handed out, so callers never receive a container
    // whose descriptions are missing.
    if (!v->LoadTexts()) {
        v->Release();
        return E_FAIL;
    }
    return HandOut(v, IID_IVarContainer, out);
}

namespace customcmds {

// Makes one pass from left to right. Inserted values are not scanned again, so a value containing
// "$(DSN)" stays as it is. Text that is not a known variable, such as "$(OTHER)", is copied
// unchanged.
std::string Expand(const std::string& text, IVarContainer* variables, hostframe::IDesignVariableSource* provider) {
    std::string result;
    size_t p = 0;
    while (p < text.size()) {
        if (text.compare(p, 2, "$(") == 0) {
            const size_t close = text.find(')', p + 2);
            if (close != std::string::npos) {
                // For "$(DSN)/x", p is 0 and close is 5, so the candidate is the six characters
                // "$(DSN)".
                const std::string candidate = text.substr(p, close - p + 1);
                if (variables && variables->IsVariable(candidate.c_str()) == S_OK) {
                    // A known variable is removed from the text even when there is no provider or
                    // it gives no value.
                    if (provider) {
                        // Drops the leading "$(" and the closing ")": six characters less three
                        // leaves "DSN", the form the provider is asked for.
                        const std::string bare = candidate.substr(2, candidate.size() - 3);
                        plat::com::BSTR value = nullptr;
                        provider->GetVariableValue(bare.c_str(), &value);
                        if (value) result += plat::com::WideToAnsi(value);
                        // The returned string belongs to this function and must be freed;
                        // SysFreeString accepts null.
                        plat::com::SysFreeString(value);
                    }
                    p = close + 1;
                    continue;
                }
            }
        }
        // Only one character is copied before looking again, so a variable inside an unknown one
        // is still found. In "$($(DSN)" the first candidate is the whole text and fails, "$(" is
        // copied, and then "$(DSN)" is replaced.
        result += text[p++];
    }
    return result;
}

}  // namespace customcmds
