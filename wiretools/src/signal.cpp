// Signal objects: named, typed signals with text properties, a waveform
// store (scalars) or a container of element and field children (composites).
#include <cstdlib>
#include <cstring>
#include <new>

#include <platform/text.h>

#include "eventpipe/eventpipe.h"
#include "signal_impl.h"
#include "wiretools/stimulus.h"

namespace wtools {

using namespace detail;

const IID IID_ISignal = {0xDA43AC40, 0x0985, 0x11D1, {0xA5, 0xBA, 0x00, 0xC0, 0xDF, 0x12, 0x53, 0x3A}};

namespace {

// Writes "(a,b,...)" into the shared text at its position: `each` visits
// the children in order, calling its argument with each (null for a child
// that cannot be had, which adds an empty text), and that argument writes
// the child's text in place, answering whether it had one.  The text, or
// null when it does not fit (nothing is then left).
template <class EachChild, class WriteChild>
const char* WriteCompositeText(ValueTextBuffers& b, EachChild each, WriteChild write, bool* anyText) {
    // The start position is kept so that a text that does not fit can be undone. Children "1" and
    // "0" grow the buffer as "(", "(1," and "(1,0,"; the last comma then gives way to the closer,
    // for "(1,0)".
    const size_t open = b.pos;
    bool ok = open + 2 < sizeof b.text;
    if (ok) {
        b.text[b.pos++] = '(';
        b.text[b.pos] = 0;
    }
    // A null child writes nothing but still gets its comma, so the fields after it keep their
    // places, as in "(1,,0)". Returning false tells `each` to stop visiting.
    each([&](ISignal* child) {
        if (!ok) return false;
        if (child && write(child)) *anyText = true;
        // A nested value text has already moved pos to its own terminator, so strlen adds 0 here.
        // A child without text leaves the terminator that was written before it, which adds 0 too;
        // that is why one follows the opener and every comma.
        b.pos += std::strlen(b.text + b.pos);
        // Room must remain for the comma and its terminator. The closer later takes the comma's
        // place, so it needs no check of its own.
        if (b.pos + 2 >= sizeof b.text) {
            ok = false;
            return false;
        }
        b.text[b.pos++] = ',';
        b.text[b.pos] = 0;
        return true;
    });
    if (!ok) {
        b.pos = open;
        b.text[open] = 0;
        return nullptr;
    }
    // Without children the last character is the opener, which must stay: the text is then "()".
    if (b.text[b.pos - 1] == ',') --b.pos;
    b.text[b.pos++] = ')';
    b.text[b.pos] = 0;
    return b.text + open;
}

// Arrays with more indexes than this in one dimension are not made into
// element children.
constexpr int64_t kMaxDimension = 256;
// A type whose tree would hold more signals than this is refused: a type
// text from a file must not be able to ask for billions of objects.
constexpr int64_t kMaxSignalsPerType = int64_t{1} << 20;

// Number of signals a type's tree makes (itself included), saturating above
// the limit.
int64_t TreeSize(const KTypeInfo& type, int depth) {
    // A record of two fields, each an array of three scalars, counts 1 + (1 + 3) + (1 + 3) = 9.
    // Nesting deeper than 64 is answered as over the limit, which also bounds this recursion.
    if (depth > 64) return kMaxSignalsPerType + 1;
    if (type.GetKind() == KTypeInfo::Array) {
        auto element = type.GetArrayElementKTypeInfo();
        int64_t n = type.GetNbOfElements();
        if (!element || n <= 0) return 1;
        int64_t each = TreeSize(*element, depth + 1);
        // Tested by division so that n * each is only computed once it is known to stay within the
        // limit. The check above has already ruled out n = 0.
        if (n > kMaxSignalsPerType || each > kMaxSignalsPerType / n) return kMaxSignalsPerType + 1;
        return 1 + n * each;
    }
    if (type.GetKind() == KTypeInfo::Record) {
        int64_t total = 1;
        for (int i = 0; i < type.GetNbOfFields() && total <= kMaxSignalsPerType; ++i) {
            auto field = type.GetFieldKTypeInfo(i);
            total += field ? TreeSize(*field, depth + 1) : 1;
        }
        return total;
    }
    return 1;
}

// A scalar keeps its events in wave_, a composite keeps its elements or fields in children_, and
// installing one drops the other. props_ holds the texts that Save writes; type_, logicClass_ and
// handle_ are working forms of some of them and have to be kept in step. The parent pointer holds
// no reference.
class CSignal final : public ComBase<ISignal> {
public:
    explicit CSignal(ISignal* parent) : parent_(parent) {}

    HRESULT QueryInterface(const IID& iid, void** out) override { return Query(iid, IID_ISignal, out); }

    const char* GetName() override { return Prop("Name"); }
    void SetName(const char* name) override { PutProp("Name", name); }

    // The parent writes its full name first and this signal appends its own. Element and field
    // names carry their own punctuation, so "data" and "(1)" join to "data(1)" with no separator.
    // When the name does not fit, the buffer keeps the parent's part.
    HRESULT GetFullName(char* buffer, uint32_t size) override {
        if (!buffer || size == 0) return E_INVALIDARG;
        buffer[0] = 0;
        if (parent_) {
            HRESULT hr = parent_->GetFullName(buffer, size);
            if (FAILED(hr)) return hr;
        }
        const char* name = GetName();
        size_t nameLen = name ? std::strlen(name) : 0;
        size_t have = std::strlen(buffer);
        // The first test keeps the unsigned subtraction in the second from wrapping. Both count
        // the terminator.
        if (size < have + 1 || size - have - 1 < nameLen + 1) return E_OUTOFMEMORY;
        if (name) std::memcpy(buffer + have, name, nameLen + 1);
        return S_OK;
    }

    const char* GetTypeInfo() override { return Prop("Type Info"); }
    HRESULT SetTypeInfo(const char* text) override;
    int GetLogicClass() override { return logicClass_; }

    HRESULT GetTypeIdentifier(char* buffer, uint32_t size) override {
        if (!type_) return E_FAIL;
        std::string id = type_->GetTypeIdentifier();
        if (id.empty()) return E_FAIL;
        // With size 0 the expression size - 1 wraps to the largest value and the length test
        // passes; the separate test for 0 is what refuses that call.
        if (!buffer || id.size() > size - 1 || size == 0) return E_OUTOFMEMORY;
        std::memcpy(buffer, id.c_str(), id.size() + 1);
        return S_OK;
    }

    int GetValueSize() override { return wave_ ? static_cast<int>(wave_->GetValueSize()) : 0; }

    // A signal without a mode of its own takes its parent's, up to the root, so changing a
    // parent's mode also changes what such children report. 6 is the answer when no ancestor has
    // one.
    int GetMode() override {
        if (const char* m = Prop("Mode")) return std::atoi(m);
        if (parent_) return parent_->GetMode();
        return 6;
    }
    void SetMode(int mode) override { PutInt("Mode", mode); }
    int GetHandle() override { return handle_; }

    // -1 stands for no handle and is expressed by removing the property, not by storing the
    // number. Otherwise the property is rewritten only if it differs from the new handle.
    void SetHandle(int h) override {
        handle_ = h;
        if (h == -1) {
            props_.erase("Handle");
            return;
        }
        const char* present = Prop("Handle");
        if (!present || std::atoi(present) != h) PutInt("Handle", h);
    }

    int GetColor() override { return Int("Color"); }
    void SetColor(int c) override { PutInt("Color", c); }
    const char* GetStimulatorString() override { return Prop("Stimulator"); }
    void SetStimulatorString(const char* text) override { PutProp("Stimulator", text); }
    int GetDisplayMode() override { return Int("Display Mode"); }

    HRESULT SetDisplayMode(int mode) override {
        // Mode 0 is kept for types that Classify gave a logic class, so logicClass_ has to be
        // current before this is called.
        if (mode == 0 && logicClass_ == 0) return E_INVALIDARG;
        PutInt("Display Mode", mode);
        return S_OK;
    }

    int GetRadix() override {
        // A missing property reads as 0 and therefore gives radix 1, as does a mode outside 0 to
        // 4.
        switch (static_cast<unsigned>(GetDisplayMode())) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 8;
        case 3: return 10;
        case 4: return 16;
        default: return 1;
        }
    }

    // A given store is shared with whoever else holds it; null asks for a private store again.
    // Composites and signals without a type have no store to replace and are refused.
    HRESULT SetWave(ISignalWave* wave) override {
        if (children_ || !wave_) return E_FAIL;
        if (wave) {
            wave_ = ComPtr<ISignalWave>(wave);
            sharedWave_ = true;
            return S_OK;
        }
        if (!sharedWave_) return S_OK;
        ComPtr<ISignalWave> own;
        // The value size still comes from the shared store, so wave_ may only be replaced after
        // this call. On failure the signal goes on using the shared store.
        HRESULT hr = CreateSignalWave(static_cast<uint32_t>(GetValueSize()), own.put());
        if (FAILED(hr)) return hr;
        wave_ = std::move(own);
        sharedWave_ = false;
        return S_OK;
    }

    bool OwnsWave() override { return !sharedWave_; }
    void Reserved24() override {}

    void SetValueFormatFlag(bool on) override {
        valueFormat_ = on;
        // The flag travels down the whole tree, since each signal formats its text with its own
        // copy. A scalar has nothing to enumerate and stops here.
        ComPtr<ISignalEnum> e;
        if (FAILED(EnumChildren(e.put())) || !e) return;
        ISignal* child = nullptr;
        uint32_t n = 0;
        while (e->Next(1, &child, &n) == S_OK && n == 1) child->SetValueFormatFlag(on);
    }

    const char* GetEventValueText(IWaveEvent* event) override;
    const char* GetValueTextAt(int64_t time, int mode) override;
    int32_t Reserved28(int32_t) override { return 0; }

    const char* GetProperty(const char* key) override { return key ? Prop(key) : nullptr; }
    void SetProperty(const char* key, const char* value) override {
        if (!key) return;
        PutProp(key, value);
        // Other methods read handle_ rather than the property, so the two are kept equal here.
        // Nothing comparable happens for "Type Info": writing it through this method changes the
        // text but not type_, the children or the store, which is SetTypeInfo's work.
        if (std::strcmp(key, "Handle") == 0) handle_ = std::atoi(value ? value : "");
    }

    HRESULT GetStimulus(int* type, int* strength, char* formula, uint32_t size) override {
        // An absent type or strength is reported as -1, which an Int call alone would turn into 0.
        // Each output pointer may be null.
        if (type) *type = Prop("Stimulator Type") ? Int("Stimulator Type") : -1;
        if (strength) *strength = Prop("Stimulator Strength") ? Int("Stimulator Strength") : -1;
        if (formula) {
            const char* f = Prop("Stimulator Formula");
            size_t len = f ? std::strlen(f) : 0;
            // The size must include the terminator. Type and strength have already been delivered
            // when this fails.
            if (len + 1 > size) return E_OUTOFMEMORY;
            std::memcpy(formula, f ? f : "", len + 1);
        }
        return S_OK;
    }

    void SetStimulus(int type, int strength, const char* text) override {
        // The old key goes first whatever the new type is; only type 2 sets one again.
        props_.erase("Hot-Key");
        if (type != -1 && text && *text) {
            switch (type) {
            case 0:
            case 1: WriteFormulaStimulus(type, strength, text); break;
            // The key is the first character of the text, so "A" stores 65. The strength is not
            // used for this type.
            case 2: SetHotKey(static_cast<int>(static_cast<signed char>(text[0]))); break;
            case 3:
                PutProp("Stimulator Clock", text);
                PutInt("Stimulator Type", 3);
                PutInt("Stimulator Strength", strength);
                break;
            default: break;
            }
            return;
        }
        // Type -1 or an empty text removes the stimulus: with these arguments the formula, type
        // and strength properties are erased.
        WriteFormulaStimulus(-1, -1, nullptr);
    }

    int GetHotKey() override { return Int("Hot-Key"); }

    // Sets the key here and then on each child, which does the same with its own. Key 0 removes
    // the "Hot-Key" property but still leaves the type at 2. A scalar stores its properties and
    // then returns the failure code of EnumChildren, as it has no children to visit.
    HRESULT SetHotKey(int key) override {
        if (key != 0)
            PutInt("Hot-Key", key);
        else
            props_.erase("Hot-Key");
        PutInt("Stimulator Type", 2);
        props_.erase("Stimulator Formula");
        props_.erase("Stimulator Clock");
        ComPtr<ISignalEnum> e;
        HRESULT hr = EnumChildren(e.put());
        if (FAILED(hr) || !e) return hr;
        ISignal* child = nullptr;
        uint32_t n = 0;
        while (e->Next(1, &child, &n) == S_OK && n == 1) child->SetHotKey(key);
        // The result is the count that the enumerator's Release returns (0
        // once it is gone, so S_OK), as callers have always seen it.
        return static_cast<HRESULT>(e.detach()->Release());
    }

    bool GetReservedFlag() override { return reserved_; }
    ISignal* GetParent() override { return parent_; }
    ISignalContainer* GetChildren() override { return children_.get(); }
    ISignalWave* GetWave() override { return wave_.get(); }

    HRESULT EnumChildren(ISignalEnum** out) override {
        if (!children_) return E_FAIL;
        return children_->EnumSignals(out);
    }
    HRESULT CreateEventIterator(IWaveEventIterator** out) override {
        if (!wave_) return E_FAIL;
        return wave_->CreateIterator(out);
    }
    HRESULT CreateBusEventIterator(IBusEventIterator** out) override {
        if (!children_) return E_FAIL;
        return wtools::CreateBusEventIterator(this, out);
    }

    HRESULT TextToValue(const char* text, unsigned char* buffer, uint32_t size) override {
        if (!type_ || !type_->IsScalar() || !text) return E_FAIL;
        int n = type_->GetSimpleSize();
        if (n <= 0 || n > 64) return E_FAIL;
        // The value is converted into a local buffer first, so the caller's buffer is written only
        // once conversion and size check have both succeeded.
        unsigned char temp[64] = {};
        if (!type_->GetBytes(text, temp, n, 2, 0)) return E_FAIL;
        if (static_cast<uint32_t>(n) > size || !buffer) return E_INVALIDARG;
        std::memcpy(buffer, temp, static_cast<size_t>(n));
        return S_OK;
    }

    HRESULT Load(IByteStream* stream, ISignalContainer* owner, ISignal* parent) override;
    HRESULT Save(IByteStream* stream) override;
    HRESULT LoadFromReader(eventpipe::IEventsStreamRead* reader, ISignalContainer* owner, ISignal* parent,
                           int childCount) override;
    HRESULT WriteDeclaration(eventpipe::IEventsStreamWrite* writer, int index) override;
    const char* GetFirstValueText() override;
    void SetParent(ISignal* parent) override { parent_ = parent; }
    int64_t GetMaxTime() override {
        const char* t = Prop("MaxTime");
        return t ? std::atoll(t) : 0;
    }
    const tracecore::KTypeInfo* GetKTypeInfo() override { return type_.get(); }

private:
    // The pointer refers to the string inside the map and is good only until that property is
    // written or erased. Null means the property is absent, which differs from an empty text.
    const char* Prop(const char* key) const {
        auto it = props_.find(key);
        return it == props_.end() ? nullptr : it->second.c_str();
    }
    int Int(const char* key) const {
        const char* v = Prop(key);
        return v ? std::atoi(v) : 0;
    }
    // A null value is stored as an empty text, so the property exists afterwards; removing one
    // takes an erase.
    void PutProp(const char* key, const char* value) { props_[key] = value ? value : ""; }
    void PutInt(const char* key, int value) { props_[key] = std::to_string(value); }

    // Stores the formula in the form CStimulus generates, not as typed. A text that it cannot
    // parse returns early and leaves all three properties as they were, while a null text erases
    // the formula. Type or strength -1 erases that property.
    void WriteFormulaStimulus(int type, int strength, const char* text) {
        std::string normalised;
        if (text) {
            CStimulus stimulus(1, 1);
            if (!stimulus.Create(text, 0)) return;
            stimulus.GenerateFormula(normalised);
        }
        if (!normalised.empty())
            PutProp("Stimulator Formula", normalised.c_str());
        else
            props_.erase("Stimulator Formula");
        if (type != -1)
            PutInt("Stimulator Type", type);
        else
            props_.erase("Stimulator Type");
        if (strength != -1)
            PutInt("Stimulator Strength", strength);
        else
            props_.erase("Stimulator Strength");
    }

    void Classify() {
        logicClass_ = 0;
        if (!type_) return;
        std::string id = type_->GetTypeIdentifier();
        if (id.empty() || id.size() >= kValueTextSize) return;
        std::string lower = plat::ToLowerAscii(id);
        // Scalars need an exact match, vectors only a matching start, because an identifier such
        // as "std_logic_vector(7 downto 0)" carries its range; that one gives 7. Anything
        // unmatched stays at 0, the same class as "bit".
        if (lower == "std_logic" || lower == "std_ulogic")
            logicClass_ = 1;
        else if (lower == "bit")
            logicClass_ = 0;
        else if (lower.rfind("std_logic_vector", 0) == 0 || lower.rfind("std_ulogic_vector", 0) == 0)
            logicClass_ = 7;
        else if (lower.rfind("bit_vector", 0) == 0)
            logicClass_ = 6;
    }

    HRESULT BuildArrayChildren(const KTypeInfo& type, ComPtr<ISignalContainer>& out);
    bool WalkDimension(const KTypeInfo& type, int dim, std::string& name, const std::string& elementText,
                       ISignalContainer* c);
    HRESULT BuildFieldChildren(const KTypeInfo& type, ComPtr<ISignalContainer>& out);
    void AdoptChildren(ComPtr<ISignalContainer> c) {
        wave_.reset();
        sharedWave_ = false;
        children_ = std::move(c);
    }
    void FinishLoad(ISignalContainer* owner, ISignal* parent);
    void BindHandle(ISignalContainer* owner);
    // The owner's handle manager (none when it has none).
    static ComPtr<IHandleManager> OwnersManager(ISignalContainer* owner) {
        ComPtr<IHandleManager> manager;
        if (FAILED(owner->GetHandleManager(manager.put()))) manager.reset();
        return manager;
    }
    bool GatherArrayAt(int64_t time, uint32_t mode, size_t* length);
    bool GatherFirst(ISignalContainer* c, size_t elementSize, size_t* length, int depth);
    size_t ElementSize() const;
    const char* WriteScalarText(const unsigned char* bytes, int radix);

    std::unique_ptr<KTypeInfo> type_;
    // True while wave_ is another signal's store, given through SetWave. GetValueSize and the text
    // methods work the same either way; SetWave(nullptr) uses it to know whether a private store
    // must be made.
    bool sharedWave_ = false;
    int logicClass_ = 0;
    // Selects the flags that WriteScalarText passes to GetValueString: 2 when set, otherwise 0.
    bool valueFormat_ = false;
    bool reserved_ = false;
    PropertyMap props_;
    // Working copy of the "Handle" property, -1 for none.
    int handle_ = -1;
    ISignal* parent_ = nullptr;  // lent: the parent owns this signal
    ComPtr<ISignalContainer> children_;
    ComPtr<ISignalWave> wave_;
};

// ---- type binding ----

HRESULT CSignal::SetTypeInfo(const char* text) {
    if (!text || !KTypeInfo::CheckTypeInfo(text)) return E_INVALIDARG;
    // Setting the same type again must not rebuild anything, or the recorded events and the child
    // objects would be lost.
    if (type_ && type_->GetTypeInfoString() == text) return S_OK;
    logicClass_ = 0;
    std::unique_ptr<KTypeInfo> type(new (std::nothrow) KTypeInfo(text));
    if (!type) return E_OUTOFMEMORY;
    // The size is checked before any child is created, since the tree is built recursively: each
    // child made below comes back through this method with its own type.
    if (TreeSize(*type, 0) > kMaxSignalsPerType) return E_FAIL;
    switch (type->GetKind()) {
    case KTypeInfo::None: return E_FAIL;
    case KTypeInfo::Array: {
        ComPtr<ISignalContainer> c;
        // The new children are collected in a separate container and adopted only when all of them
        // exist, so a failed build leaves the present children and store in place.
        if (FAILED(BuildArrayChildren(*type, c))) return E_FAIL;
        AdoptChildren(std::move(c));
        break;
    }
    case KTypeInfo::Record: {
        ComPtr<ISignalContainer> c;
        if (FAILED(BuildFieldChildren(*type, c))) return E_FAIL;
        AdoptChildren(std::move(c));
        break;
    }
    default: {
        const uint32_t size = static_cast<uint32_t>(type->GetScalarSize());
        // A store whose value size already fits is kept along with its events, even if the type
        // changes. Otherwise the new store is created first and the old store or children are
        // dropped after that has succeeded.
        if (children_ || !wave_ || wave_->GetValueSize() != size) {
            ComPtr<ISignalWave> wave;
            if (FAILED(CreateSignalWave(size, wave.put()))) return E_FAIL;
            wave_ = std::move(wave);
            sharedWave_ = false;
            children_.reset();
        }
        break;
    }
    }
    // The order matters from here: Classify reads type_, and SetDisplayMode(0) is refused until
    // Classify has set a logic class.
    type_ = std::move(type);
    PutProp("Type Info", text);
    Classify();
    reserved_ = false;
    // The default display follows the class: mode 0 for logic types, mode 4 (radix 16) for other
    // composites and mode 3 (radix 10) for other scalars.
    if (logicClass_ != 0)
        SetDisplayMode(0);
    else if (children_)
        SetDisplayMode(4);
    else
        SetDisplayMode(3);
    // Handles belong to signals with a store, so one that has just become a composite gives its
    // handle up.
    if (!wave_) SetHandle(-1);
    return S_OK;
}

// Handles one dimension and calls itself for the next, with `name` holding the indexes chosen so
// far. Bounds 1 to 0 and then 0 to 1 make "(1,0)", "(1,1)", "(0,0)" and "(0,1)": the last
// dimension runs fastest. False means the whole array is given up.
bool CSignal::WalkDimension(const KTypeInfo& type, int dim, std::string& name, const std::string& elementText,
                            ISignalContainer* c) {
    int left = 0, right = 0;
    KTypeInfo::EDirection direction = KTypeInfo::To;
    if (!type.GetArrayDimensionRanges(dim, &left, &right, &direction)) return false;
    // Computed on 64 bits, as the difference of two int bounds can exceed an int. Bounds 7 and 0
    // give 7 - 0 + 1 = 8 indexes, walked downwards with step -1.
    int64_t count = (right >= left ? int64_t{right} - left : int64_t{left} - right) + 1;
    if (count > kMaxDimension) return false;
    const int step = right >= left ? 1 : -1;
    const size_t keep = name.size();
    const bool last = dim + 1 >= type.GetNbOfDimensions();
    for (int64_t k = 0; k < count; ++k) {
        int index = static_cast<int>(left + k * step);
        name += std::to_string(index);
        name += ',';
        if (last) {
            // The closer replaces the comma in a copy, because `name` itself goes on as the prefix
            // of the next index.
            std::string childName = name;
            childName.back() = ')';
            ComPtr<ISignal> child;
            if (FAILED(wtools::CreateSignal(elementText.c_str(), this, child.put()))) return false;
            child->SetName(childName.c_str());
            // Listed whatever the manager answers: a new element has no handle yet.
            (void)c->Add(child.get());
        } else if (!WalkDimension(type, dim + 1, name, elementText, c)) {
            return false;
        }
        // Cuts the index off again, so each round starts from the prefix the caller passed in.
        name.resize(keep);
    }
    return true;
}

HRESULT CSignal::BuildArrayChildren(const KTypeInfo& type, ComPtr<ISignalContainer>& out) {
    ComPtr<ISignalContainer> c;
    HRESULT hr = CreateSignalContainer(c.put(), nullptr);
    if (FAILED(hr)) return hr;
    std::string name = "(";
    if (type.GetNbOfDimensions() < 1 || !WalkDimension(type, 0, name, type.GetArrayElementTypeInfo(), c.get()))
        return E_FAIL;
    out = std::move(c);
    return S_OK;
}

HRESULT CSignal::BuildFieldChildren(const KTypeInfo& type, ComPtr<ISignalContainer>& out) {
    ComPtr<ISignalContainer> c;
    HRESULT hr = CreateSignalContainer(c.put(), nullptr);
    if (FAILED(hr)) return hr;
    for (int n = 0; n < type.GetNbOfFields(); ++n) {
        std::string fieldType = type.GetFieldTypeInfo(n);
        ComPtr<ISignal> child;
        // The child gets this signal as parent at once, although children_ does not list it until
        // the caller adopts the container. A field without a type text fails the whole record.
        if (fieldType.empty() || FAILED(wtools::CreateSignal(fieldType.c_str(), this, child.put()))) return E_FAIL;
        // The dot is part of the child's name, so GetFullName gives "rec.a" for field "a" of "rec"
        // without adding anything.
        child->SetName(("." + type.GetFieldName(n)).c_str());
        // Listed whatever the manager answers: a new field has no handle yet.
        (void)c->Add(child.get());
    }
    out = std::move(c);
    return S_OK;
}

// ---- value texts ----

const char* CSignal::WriteScalarText(const unsigned char* bytes, int radix) {
    // Writes at the current position but does not move it; GetValueTextAt and GetFirstValueText do
    // that once the result is known. The returned pointer lies in the thread's shared buffer, so a
    // later value text can overwrite it.
    ValueTextBuffers& b = TextBuffers();
    std::string s = type_->GetValueString(bytes, radix, valueFormat_ ? 2u : 0u, -1);
    if (s.empty()) return nullptr;
    if (b.pos + s.size() + 1 > sizeof b.text) return nullptr;  // no room left: no text
    std::memcpy(b.text + b.pos, s.c_str(), s.size() + 1);
    return b.text + b.pos;
}

const char* CSignal::GetEventValueText(IWaveEvent* event) {
    if (!type_ || !wave_ || !event) return nullptr;
    // The store may hold more bytes than the type's value; the low bytes come first.
    unsigned char bytes[8] = {};
    // The buffer starts as zeros, so bytes that a smaller store does not fill read as 0.
    event->GetValue(bytes, sizeof bytes);
    return WriteScalarText(bytes, 10);
}

// The size of one element's value inside a packed array value: the element
// type's scalar size (a store keeps it in 4 or 8 bytes, low bytes first).
size_t CSignal::ElementSize() const {
    auto element = type_ ? type_->GetArrayElementKTypeInfo() : nullptr;
    return element ? static_cast<size_t>(element->GetScalarSize()) : 0;
}

bool CSignal::GatherArrayAt(int64_t time, uint32_t mode, size_t* length) {
    // Packs the element values one behind the other into the scratch buffer, in the order of the
    // bus event, for formatting as a single array value. An element that yields no bytes fails the
    // whole array.
    ValueTextBuffers& b = TextBuffers();
    ComPtr<IBusEventIterator> it;
    if (FAILED(CreateBusEventIterator(it.put())) || !it) return false;
    bool ok = SUCCEEDED(it->Seek(time, mode));
    IBusEvent* event = it->GetCurrentEvent();
    const size_t elementSize = ElementSize();
    size_t used = 0;
    // Each element passes through an 8-byte buffer, so larger element sizes cannot be packed. A
    // size of 0 means the element type could not be had.
    if (ok && (it->GetTotalSize() > kValueTextSize || elementSize == 0 || elementSize > 8)) ok = false;
    for (uint32_t i = 0; ok && i < event->GetCount(); ++i) {
        unsigned char value[8] = {};
        if (event->GetValue(i, value, sizeof value) == 0) {
            ok = false;
            break;
        }
        if (used + elementSize > kValueTextSize) {
            ok = false;
            break;
        }
        std::memcpy(b.scratch + used, value, elementSize);
        used += elementSize;
    }
    *length = used;
    return ok;
}

const char* CSignal::GetValueTextAt(int64_t time, int mode) {
    if (!type_) return nullptr;
    ValueTextBuffers& b = TextBuffers();
    const bool saved = b.nesting;
    // Only the outermost call resets the buffer; calls made for children find nesting set and
    // write behind the text already there. The initial text is cut to fit and does not move pos,
    // so the value is written over it.
    if (!saved) {
        b.pos = 0;
        size_t n = b.initial.size() < sizeof b.text ? b.initial.size() : sizeof b.text - 1;
        std::memcpy(b.text, b.initial.data(), n);
        b.text[n] = 0;
        b.nesting = true;
    }
    const char* result = nullptr;
    if (type_->IsScalar()) {
        IWaveEvent* event = nullptr;
        if (wave_ && SUCCEEDED(wave_->FindEvent(time, static_cast<uint32_t>(mode), &event)) && event) {
            uint8_t flags = event->GetFlags();
            // An event with bit 0 set and bit 1 clear gives no text: flags 1 is skipped, while 0,
            // 2 and 3 are shown.
            if (!((flags & 1) && !(flags & 2))) result = GetEventValueText(event);
        }
    } else if (type_->IsSimple()) {
        size_t length = 0;
        if (children_ && GatherArrayAt(time, static_cast<uint32_t>(mode), &length))
            result = WriteScalarText(b.scratch, 2);
    } else if (children_) {
        // Records, and arrays that are not simple, are written child by child through this same
        // method, so nested composites yield nested parentheses.
        const size_t open = b.pos;
        bool anyText = false;
        auto each = [this](auto visit) {
            ComPtr<ISignalEnum> e;
            if (FAILED(children_->EnumSignals(e.put())) || !e) return;
            ISignal* child = nullptr;
            uint32_t n = 0;
            while (e->Next(1, &child, &n) == S_OK && n == 1)
                if (!visit(child)) return;
        };
        auto write = [&](ISignal* child) { return child->GetValueTextAt(time, mode) != nullptr; };
        result = WriteCompositeText(b, each, write, &anyText);
        // Mode 0 asks for a value at the time: none when no element has one.
        if (result && mode == 0 && !anyText) {
            // Two children without a value would leave "(,)" behind; the position and terminator
            // are put back so that an enclosing text sees an empty child.
            b.pos = open;
            b.text[open] = 0;
            result = nullptr;
        }
    }
    // Leaves pos on the terminator, where an enclosing composite goes on with its comma.
    if (result) b.pos = static_cast<size_t>(result - b.text) + std::strlen(result);
    // The former state is restored rather than cleared: a child's return must not make the next
    // sibling think it is the outermost call and reset the buffer.
    b.nesting = saved;
    return result;
}

bool CSignal::GatherFirst(ISignalContainer* c, size_t elementSize, size_t* length, int depth) {
    // Walks depth first and appends each store's first value to the scratch buffer, with *length
    // carried through all levels. The caller has to start it at 0. One child without a first
    // value, or without store and children, fails the whole gathering.
    if (depth > 64) return false;
    ValueTextBuffers& b = TextBuffers();
    for (int i = 0; i < c->GetCount(); ++i) {
        ISignal* child = nullptr;
        if (FAILED(c->GetAt(static_cast<uint32_t>(i), &child)) || !child) return false;
        if (ISignalWave* wave = child->GetWave()) {
            unsigned char value[8] = {};
            if (FAILED(wave->GetEventValueAt(0, value, sizeof value))) return false;
            // The bound is checked before each copy, as the number of values is not known in
            // advance when children are nested.
            if (*length + elementSize > kValueTextSize) return false;
            std::memcpy(b.scratch + *length, value, elementSize);
            *length += elementSize;
        } else if (ISignalContainer* sub = child->GetChildren()) {
            if (!GatherFirst(sub, elementSize, length, depth + 1)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Works like GetValueTextAt but takes the event at index 0 of each store instead of searching by
// time, and starts from an empty text. It shares the same buffer and nesting flag, so the same
// rules for the returned pointer apply.
const char* CSignal::GetFirstValueText() {
    if (!type_) return nullptr;
    ValueTextBuffers& b = TextBuffers();
    const bool saved = b.nesting;
    if (!saved) {
        b.pos = 0;
        b.text[0] = 0;
        b.nesting = true;
    }
    const char* result = nullptr;
    if (type_->IsScalar()) {
        unsigned char value[8] = {};
        if (wave_ && type_->IsSimple() && SUCCEEDED(wave_->GetEventValueAt(0, value, sizeof value)))
            result = WriteScalarText(value, 10);
    } else if (type_->IsSimple()) {
        size_t length = 0;
        const size_t elementSize = ElementSize();
        // The element size is limited to the 8 bytes of the buffer that GatherFirst copies from.
        if (children_ && elementSize > 0 && elementSize <= 8 && GatherFirst(children_.get(), elementSize, &length, 0))
            result = WriteScalarText(b.scratch, 2);
    } else if (children_) {
        bool anyText = false;
        auto each = [this](auto visit) {
            for (int i = 0; i < children_->GetCount(); ++i) {
                ISignal* child = nullptr;
                // A child that cannot be fetched is passed on as null, which keeps its place in
                // the text empty instead of shifting the others.
                if (FAILED(children_->GetAt(static_cast<uint32_t>(i), &child))) child = nullptr;
                if (!visit(child)) return;
            }
        };
        auto write = [](ISignal* child) { return child->GetFirstValueText() != nullptr; };
        result = WriteCompositeText(b, each, write, &anyText);
    }
    if (result) b.pos = static_cast<size_t>(result - b.text) + std::strlen(result);
    b.nesting = saved;
    return result;
}

// ---- persistence ----

HRESULT CSignal::Save(IByteStream* stream) {
    if (!stream) return E_INVALIDARG;
    HRESULT hr = WritePropertyBlock(stream, props_);
    if (FAILED(hr)) return E_FAIL;
    if (children_) return children_->Save(stream);
    // A scalar writes a zero where a composite writes its container, so that Load finds something
    // to read behind the properties in both cases.
    return WriteU16(stream, 0);
}

void CSignal::FinishLoad(ISignalContainer* owner, ISignal* parent) {
    // Common end of both ways of loading; the properties and any children must be in place. It
    // derives the type, then makes a store if there are no children, then hands the signal to its
    // owner and last binds the handle, which needs the store.
    parent_ = parent;
    const char* text = Prop("Type Info");
    // A missing or invalid type text does not fail the load: the signal keeps whatever type it
    // had, possibly none.
    if (text && KTypeInfo::CheckTypeInfo(text)) {
        std::unique_ptr<KTypeInfo> type(new (std::nothrow) KTypeInfo(text));
        if (type) type_ = std::move(type);
    }
    Classify();
    reserved_ = false;
    if (!children_ && type_) {
        uint32_t size = static_cast<uint32_t>(type_->GetScalarSize());
        // A store that already has the right value size is kept.
        if (!wave_ || wave_->GetValueSize() != size) {
            ComPtr<ISignalWave> wave;
            if (SUCCEEDED(CreateSignalWave(size, wave.put()))) {
                wave_ = std::move(wave);
                sharedWave_ = false;
            }
        }
    }
    if (children_ && handle_ != -1) SetHandle(-1);
    // The owner takes the signal over: its Add holds a reference, and the
    // creator's reference is dropped here, so a loaded signal belongs to its
    // owner alone.  `self` keeps it alive until the binding below is done.
    const ComPtr<ISignal> self(this);
    (void)owner->Add(this);
    Release();
    if (handle_ != -1) BindHandle(owner);
}

// Binds this scalar to its handle in the owner's manager, sharing the store
// of a signal already bound to it.  This is what the owner's SetHandles does
// for the signal found by its name; binding the signal itself also serves
// names that hold "(" or "." (such as "data(1)") and names that occur twice.
void CSignal::BindHandle(ISignalContainer* owner) {
    ComPtr<IHandleManager> manager;
    if (FAILED(owner->GetHandleManager(manager.put())) || !manager) return;
    const int h = handle_;
    // Removed first so that FirstSignal cannot answer with this very signal, which would then
    // share its own store, and so that the final AddSignal does not list it twice.
    manager->RemoveSignal(this);
    ISignal* first = manager->FirstSignal(h);
    // The first signal on a handle gets null here and thereby keeps or regains a private store;
    // later ones share the store of the first.
    SetWave(first ? first->GetWave() : nullptr);
    manager->AddSignal(this);
}

HRESULT CSignal::Load(IByteStream* stream, ISignalContainer* owner, ISignal* parent) {
    if (!stream || !owner) return E_INVALIDARG;
    PropertyMap props;
    // Read into a separate map, so a broken block changes nothing. The loop then lays the loaded
    // properties over the present ones, and keys that the stream does not mention survive.
    if (FAILED(ReadPropertyBlock(stream, props))) return E_FAIL;
    for (auto& [k, v] : props) props_[k] = v;
    parent_ = parent;  // known before the children load, so that their depth can be told
    ComPtr<ISignalContainer> c;
    HRESULT hr = CreateSignalContainer(c.put(), OwnersManager(owner).get());
    if (FAILED(hr)) return hr;
    bool empty = false;
    // A scalar shows up here as a failure with `empty` set, which is not an error: the new
    // container is dropped and loading goes on. AdoptChildren must not run then, as it would
    // remove the store.
    hr = LoadContainer(c.get(), stream, this, &empty);
    if (SUCCEEDED(hr))
        AdoptChildren(std::move(c));
    else if (!empty)
        return hr;  // the stream broke inside the children
    FinishLoad(owner, parent);
    return S_OK;
}

HRESULT CSignal::LoadFromReader(eventpipe::IEventsStreamRead* reader, ISignalContainer* owner, ISignal* parent,
                                int childCount) {
    if (!reader || !owner) return E_INVALIDARG;
    // The attributes are looked up by handle_, so it must be set before this call. An attribute
    // the reader does not have is stored as an empty text.
    for (const char* key : {"Stimulator", "VBus"}) {
        const char* v = reader->GetSignalAttribute(handle_, key);
        SetProperty(key, v ? v : "");
    }
    if (childCount != 0) {
        parent_ = parent;
        ComPtr<ISignalContainer> c;
        HRESULT hr = CreateSignalContainer(c.put(), OwnersManager(owner).get());
        if (FAILED(hr)) return hr;
        for (int i = 0; i < childCount; ++i) {
            ISignal* child = nullptr;
            // Children are read in index order with this signal as parent. A failure returns
            // before the container is adopted and before the owner takes the signal.
            if (FAILED(c->AddFromReader(reader, this, i, &child))) return E_FAIL;
        }
        AdoptChildren(std::move(c));
    }
    FinishLoad(owner, parent);
    return S_OK;
}

HRESULT CSignal::WriteDeclaration(eventpipe::IEventsStreamWrite* writer, int index) {
    if (!writer) return E_FAIL;
    // The declaration refers to the parent by its handle, with -1 at the root, so handles must
    // have been assigned before the tree is written.
    const int parentHandle = parent_ ? parent_->GetHandle() : -1;
    const int64_t maxTime = GetMaxTime();
    const char* name = GetName();
    bool ok;
    if (children_)
        ok = writer->DeclareBus(handle_, children_->GetCount(), name ? name : "", parentHandle, index, GetMode(),
                                maxTime);
    else
        ok = writer->DeclareSignal(handle_, name ? name : "", parentHandle, index, GetMode(), maxTime);
    if (!ok) return E_FAIL;
    // Only properties that are present are written.
    for (const char* key : {"Stimulator", "VBus"}) {
        const char* v = Prop(key);
        if (v && !writer->SetSignalAttribute(handle_, key, v)) return E_FAIL;
    }
    if (children_) {
        for (int i = 0; i < children_->GetCount(); ++i) {
            ISignal* child = nullptr;
            if (FAILED(children_->GetAt(static_cast<uint32_t>(i), &child)) || !child) return E_FAIL;
            // Children follow their parent's own declaration, each with its position as index, so
            // a reader meets a bus before its members. The first failure ends the walk.
            HRESULT hr = child->WriteDeclaration(writer, i);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

}  // namespace

ValueTextBuffers& detail::TextBuffers() {
    // One buffer set per thread lets the text methods return plain pointers without locking, but
    // every value text made on a thread reuses the same memory. Callers that need two texts at
    // once must copy the first.
    static thread_local ValueTextBuffers buffers;
    return buffers;
}

HRESULT CreateSignal(const char* typeInfo, ISignal* parent, ISignal** out) {
    if (!out) return E_POINTER;
    auto* created = new (std::nothrow) CSignal(parent);
    if (!created) return E_OUTOFMEMORY;
    const ComPtr<CSignal> s(created);
    // A null or empty type text is allowed and gives an untyped signal with neither store nor
    // children; SetTypeInfo or a load can supply the type later.
    if (typeInfo && *typeInfo && FAILED(s->SetTypeInfo(typeInfo))) {
        *out = nullptr;
        return E_FAIL;
    }
    // The caller's reference is the one QueryInterface takes; `s` lets go of its own on return,
    // which also disposes of the object when the type was refused.
    return s->QueryInterface(IID_ISignal, reinterpret_cast<void**>(out));
}

HRESULT CreateStdSignal(uint32_t kind, ISignal* parent, ISignal** out) {
    char buffer[2048];
    unsigned size = sizeof buffer;
    // The kind, 0 to 8, is turned into a type text first, so standard signals are built and
    // checked in the same way as those from any other text.
    if (kind > 8 || FAILED(tracecore::CreateStdTypeInfo(static_cast<int>(kind), buffer, &size))) return E_INVALIDARG;
    return CreateSignal(buffer, parent, out);
}

}  // namespace wtools
