/*
 * Exercises signals, the containers that hold them, the handle manager that binds handles to
 * signals, and the binary form in which a container is saved. Helpers first build type texts, from
 * which signals are created; a type decides whether a signal has a value store or children.
 * Containers then find signals by path, bind them to handles and write the whole tree as counted,
 * length-prefixed properties. Objects are reference counted: whoever creates one releases it,
 * while signals obtained by lookup are borrowed from their container and are not released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "tracecore/typeinfo.h"
#include "typetexts.h"
#include "wiretools/signals.h"

using namespace wtools;

namespace {

// Calls the library twice: with no buffer to learn the size, then with a buffer of that size. The
// size includes the terminating zero, which is cut off so that the text can be nested as the
// element of another type.
std::string ArrayType(const char* name, std::vector<TArrayRange> ranges, const std::string& element) {
    unsigned size = 0;
    EXPECT_EQ(
        CreateArrayTypeInfo(name, ranges.data(), static_cast<unsigned>(ranges.size()), element.c_str(), nullptr, &size),
        S_OK);
    std::string text(size, '\0');
    EXPECT_EQ(CreateArrayTypeInfo(name, ranges.data(), static_cast<unsigned>(ranges.size()), element.c_str(),
                                  text.data(), &size),
              S_OK);
    text.resize(size - 1);
    return text;
}

std::string RecordType(const char* name, std::vector<std::pair<const char*, std::string>> fields) {
    std::vector<TRecordField> f;
    // Binding by reference matters: t.c_str() must point into the strings of fields, which outlive
    // both calls below, and not into a copy that dies with each turn of the loop.
    for (auto& [n, t] : fields) f.emplace_back(n, t.c_str());
    unsigned size = 0;
    EXPECT_EQ(CreateRecordTypeInfo(name, f.data(), static_cast<unsigned>(f.size()), nullptr, &size), S_OK);
    std::string text(size, '\0');
    EXPECT_EQ(CreateRecordTypeInfo(name, f.data(), static_cast<unsigned>(f.size()), text.data(), &size), S_OK);
    text.resize(size - 1);
    return text;
}

// Owns the reference that CreateSignal hands out and releases it at the end of the scope. Create
// it in place: a copy would release the same reference a second time. If creation fails, s stays
// null and the arrow operator must not be used.
struct Sig {
    ISignal* s = nullptr;
    explicit Sig(const std::string& type, ISignal* parent = nullptr) {
        EXPECT_EQ(CreateSignal(type.c_str(), parent, &s), S_OK) << type;
    }
    ~Sig() {
        if (s) s->Release();
    }
    ISignal* operator->() const { return s; }
};

// A signal without children makes EnumChildren fail, which gives an empty list here. The signals
// come one at a time until Next returns something other than S_OK, and a missing name is recorded
// as an empty text.
std::vector<std::string> ChildNames(ISignal* s) {
    std::vector<std::string> names;
    ISignalEnum* e = nullptr;
    if (FAILED(s->EnumChildren(&e))) return names;
    ISignal* c = nullptr;
    uint32_t n = 0;
    while (e->Next(1, &c, &n) == S_OK) names.push_back(c->GetName() ? c->GetName() : "");
    e->Release();
    return names;
}

TEST(Signal, UntypedAndScalar) {
    // An empty type text is accepted and gives a signal with neither store nor children, so both
    // kinds of iterator are refused.
    Sig u("");
    EXPECT_EQ(u->GetTypeInfo(), nullptr);
    EXPECT_EQ(u->GetWave(), nullptr);
    EXPECT_EQ(u->GetChildren(), nullptr);
    EXPECT_EQ(u->GetHandle(), -1);
    ISignalEnum* e = nullptr;
    EXPECT_EQ(u->EnumChildren(&e), E_FAIL);
    IWaveEventIterator* wi = nullptr;
    EXPECT_EQ(u->CreateEventIterator(&wi), E_FAIL);

    Sig sl(Std(1));
    EXPECT_EQ(sl->GetLogicClass(), 1);
    EXPECT_NE(sl->GetWave(), nullptr);
    EXPECT_EQ(sl->GetDisplayMode(), 0);
    char id[32];
    ASSERT_EQ(sl->GetTypeIdentifier(id, sizeof id), S_OK);
    EXPECT_STREQ(id, "std_logic");
    // "std_logic" has 9 letters, so 9 bytes leave no room for the terminating zero.
    EXPECT_EQ(sl->GetTypeIdentifier(id, 9), E_OUTOFMEMORY);
    // The store's address is kept to show that setting the same type text again does not replace
    // the store, which would lose its values.
    ISignalWave* before = sl->GetWave();
    EXPECT_EQ(sl->SetTypeInfo(Std(1).c_str()), S_OK);  // the same text: nothing changes
    EXPECT_EQ(sl->GetWave(), before);
    EXPECT_EQ(sl->SetTypeInfo("not a type"), E_INVALIDARG);

    Sig in(Std(3));
    EXPECT_EQ(in->GetLogicClass(), 0);
    EXPECT_EQ(in->GetDisplayMode(), 3);
    // Which display modes are allowed depends on the type: mode 0 is refused here but accepted by
    // the std_logic signal. The radix follows from the mode, 1 for mode 9 and 16 for mode 4.
    EXPECT_EQ(in->SetDisplayMode(0), E_INVALIDARG);
    EXPECT_EQ(sl->SetDisplayMode(0), S_OK);
    EXPECT_EQ(in->SetDisplayMode(9), S_OK);
    EXPECT_EQ(in->GetRadix(), 1);
    in->SetDisplayMode(4);
    EXPECT_EQ(in->GetRadix(), 16);

    ISignal* bad = nullptr;
    // A number outside the standard types is a bad argument, whereas a known type that cannot be
    // built, like 6 below, gives E_FAIL.
    EXPECT_EQ(CreateStdSignal(9, nullptr, &bad), E_INVALIDARG);
    // The standard vectors are unconstrained (0 to 2147483647): too many
    // elements to make children of.
    ISignal* bv = nullptr;
    EXPECT_EQ(CreateStdSignal(6, nullptr, &bv), E_FAIL);
    // With a range of four elements the vectors can be built, and a descending range serves as
    // well as an ascending one.
    Sig bits(ArrayType("bit_vector", {{0, 3}}, Std(0)));
    EXPECT_EQ(bits->GetLogicClass(), 6);
    Sig logic(ArrayType("std_logic_vector", {{3, 0}}, Std(1)));
    EXPECT_EQ(logic->GetLogicClass(), 7);
    EXPECT_EQ(logic->GetDisplayMode(), 0);
}

TEST(Signal, ArrayAndRecordChildren) {
    const std::string sl = Std(1);
    // Children are named from the left bound to the right one, so 7 to 5 counts down. With two
    // dimensions the last index moves fastest: (0,0), (0,1), (1,0), (1,1).
    struct {
        std::vector<TArrayRange> ranges;
        std::vector<std::string> names;
    } cases[] = {
        {{{0, 2}}, {"(0)", "(1)", "(2)"}},
        {{{7, 5}}, {"(7)", "(6)", "(5)"}},
        {{{0, 1}, {0, 1}}, {"(0,0)", "(0,1)", "(1,0)", "(1,1)"}},
        {{{3, 3}}, {"(3)"}},
    };
    for (const auto& c : cases) {
        Sig a(ArrayType("arr", c.ranges, sl));
        EXPECT_EQ(ChildNames(a.s), c.names);
        // An array has no store and no handle of its own; its values live in its elements.
        EXPECT_EQ(a->GetWave(), nullptr);
        EXPECT_EQ(a->GetHandle(), -1);
    }
    ISignal* huge = nullptr;
    // The range 0 to 256 has 257 elements, more than one dimension may have. The output pointer
    // must stay null on failure.
    EXPECT_EQ(CreateSignal(ArrayType("big", {{0, 256}}, sl).c_str(), nullptr, &huge), E_FAIL);
    EXPECT_EQ(huge, nullptr);
    // Every dimension within bounds, but billions of signals in all: refused.
    const std::string row = ArrayType("row", {{0, 255}}, sl);
    const std::string plane = ArrayType("plane", {{0, 255}}, row);
    // Three nested dimensions of 256 give 256 x 256 x 256 = 16777216 elements, so the total has to
    // be limited as well as each dimension.
    EXPECT_EQ(CreateSignal(ArrayType("cube", {{0, 255}}, plane).c_str(), nullptr, &huge), E_FAIL);

    Sig s(sl);
    s->SetName("r");
    const std::string rec = RecordType("rec", {{"a", Std(0)}, {"b", Std(3)}});
    // Changing the type rebuilds the signal in place: the scalar's store goes and one child
    // appears for each field. Pointers to the old store must not be kept across this call.
    ASSERT_EQ(s->SetTypeInfo(rec.c_str()), S_OK);
    EXPECT_EQ(s->GetWave(), nullptr);
    EXPECT_EQ(ChildNames(s.s), (std::vector<std::string>{".a", ".b"}));
    EXPECT_EQ(s->GetDisplayMode(), 4);
    ISignal* b = nullptr;
    // Child names carry their separator, here the dot, so a full name is the plain joining of
    // parent and child: "r" and ".b" give "r.b".
    ASSERT_EQ(s->GetChildren()->FindByPath(".b", &b), S_OK);
    EXPECT_EQ(b->GetParent(), s.s);
    char full[8];
    ASSERT_EQ(b->GetFullName(full, sizeof full), S_OK);
    EXPECT_STREQ(full, "r.b");
    EXPECT_EQ(b->GetFullName(full, 4), E_OUTOFMEMORY);  // exactly length + 1 bytes
    // Back to a scalar: the children go, a store comes back.
    ASSERT_EQ(s->SetTypeInfo(sl.c_str()), S_OK);
    EXPECT_EQ(s->GetChildren(), nullptr);
    EXPECT_NE(s->GetWave(), nullptr);
}

TEST(Signal, PropertiesHandlesAndModes) {
    Sig bus(ArrayType("bus", {{0, 1}}, Std(1)));
    bus->SetName("bus");
    ISignal* e1 = nullptr;
    ASSERT_EQ(bus->GetChildren()->GetAt(1, &e1), S_OK);
    // The mode is 6 until one is set. Setting it on the parent passes it down to the elements, but
    // an element can still be given another mode afterwards.
    EXPECT_EQ(e1->GetMode(), 6);
    bus->SetMode(1);
    EXPECT_EQ(e1->GetMode(), 1);
    e1->SetMode(2);
    EXPECT_EQ(e1->GetMode(), 2);

    e1->SetProperty("Handle", "5");
    EXPECT_EQ(e1->GetHandle(), 5);
    // Properties are looked up without regard to case, so this overwrites the text that "HANDLE"
    // reads back as 7. The numeric handle reacts to the exact spelling "Handle" and therefore
    // stays 5.
    e1->SetProperty("handle", "7");
    EXPECT_EQ(e1->GetHandle(), 5);
    EXPECT_STREQ(e1->GetProperty("HANDLE"), "7");
    // Number and property are kept in step: -1 means no handle and removes the entry, and setting
    // 12 writes it back as text.
    e1->SetHandle(-1);
    EXPECT_EQ(e1->GetProperty("Handle"), nullptr);
    e1->SetHandle(12);
    EXPECT_STREQ(e1->GetProperty("Handle"), "12");

    e1->SetColor(255);
    EXPECT_EQ(e1->GetColor(), 255);
    // The value does not fit in 32 bits, so the text has to be converted to a 64-bit time.
    e1->SetProperty("MaxTime", "5000000000");
    EXPECT_EQ(e1->GetMaxTime(), 5000000000LL);
}

TEST(Signal, StimulusProperties) {
    Sig bus(ArrayType("bus", {{0, 1}}, Std(1)));
    // The hot key is taken from the formula text of this stimulus and handed down, so pressing K
    // reaches each element of the bus.
    bus->SetStimulus(2, 16, "K");
    EXPECT_EQ(bus->GetHotKey(), 'K');
    EXPECT_STREQ(bus->GetProperty("Stimulator Type"), "2");
    for (const auto& n : ChildNames(bus.s)) {
        ISignal* c = nullptr;
        ASSERT_EQ(bus->GetChildren()->FindByPath(n.c_str(), &c), S_OK);
        EXPECT_EQ(c->GetHotKey(), 'K');
    }

    Sig s(Std(1));
    // The event times are rewritten as plain numbers, 10ns becoming 10000 and 20ns 20000, while
    // the repeat part after -r is kept as written.
    s->SetStimulus(1, 16, "0 10ns, 1 20ns -r 40ns");
    int type = 0, strength = 0;
    char formula[64];
    ASSERT_EQ(s->GetStimulus(&type, &strength, formula, sizeof formula), S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(strength, 16);
    EXPECT_STREQ(formula, "0 10000, 1 20000 -r 40ns");
    // The type and strength pointers may be null when just the formula is wanted; a buffer too
    // small for the formula is still reported.
    EXPECT_EQ(s->GetStimulus(nullptr, nullptr, formula, 5), E_OUTOFMEMORY);
    // Planted so that the next call has a hot key to clear. That call also passes strength 8, and
    // the 16 read back shows that it was not stored.
    s->SetProperty("Hot-Key", "3");
    s->SetStimulus(1, 8, "0 -5ns");  // refused formula: nothing changes but the hot key
    ASSERT_EQ(s->GetStimulus(&type, &strength, formula, sizeof formula), S_OK);
    EXPECT_EQ(strength, 16);
    EXPECT_EQ(s->GetProperty("Hot-Key"), nullptr);
    // Type 3 keeps its settings in a property of its own, next to the formula.
    s->SetStimulus(3, 8, "10.000000;1;0;0;50;0");
    EXPECT_STREQ(s->GetProperty("Stimulator Clock"), "10.000000;1;0;0;50;0");
    // Clearing the stimulus resets type and strength to -1 and empties the formula, but the clock
    // settings stay stored.
    s->SetStimulus(-1, 0, nullptr);
    ASSERT_EQ(s->GetStimulus(&type, &strength, formula, sizeof formula), S_OK);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(strength, -1);
    EXPECT_STREQ(formula, "");
    EXPECT_STREQ(s->GetProperty("Stimulator Clock"), "10.000000;1;0;0;50;0");
}

TEST(Signal, SharedWaveAndTextToValue) {
    Sig a(Std(1)), b(Std(1));
    EXPECT_TRUE(b->OwnsWave());
    // b now uses the store of a and no longer owns one. Passing null ends the sharing and gives b
    // a store of its own again, different from the one in a.
    ASSERT_EQ(b->SetWave(a->GetWave()), S_OK);
    EXPECT_FALSE(b->OwnsWave());
    EXPECT_EQ(b->GetWave(), a->GetWave());
    ASSERT_EQ(b->SetWave(nullptr), S_OK);
    EXPECT_TRUE(b->OwnsWave());
    EXPECT_NE(b->GetWave(), a->GetWave());
    unsigned char v[4] = {};
    ASSERT_EQ(a->TextToValue("1", v, sizeof v), S_OK);
    EXPECT_EQ(v[0], 3);  // position of '1' in UX01ZWLH-
    EXPECT_EQ(a->TextToValue("1", v, 0), E_INVALIDARG);
}

// ---- containers ----

struct Container {
    ISignalContainer* c = nullptr;
    // With no manager given, the container supplies one itself, which GetHandleManager then
    // returns. Passing one makes two containers share their handles.
    explicit Container(IHandleManager* m = nullptr) { EXPECT_EQ(CreateSignalContainer(&c, m), S_OK); }
    ~Container() {
        if (c) c->Release();
    }
    // The signal is released after being added, so the container holds the remaining reference.
    // The returned pointer is borrowed and is good until the signal is removed or replaced, or the
    // container goes.
    ISignal* Add(const std::string& type, const char* name) {
        ISignal* s = nullptr;
        EXPECT_EQ(CreateSignal(type.c_str(), nullptr, &s), S_OK);
        s->SetName(name);
        c->Add(s);
        s->Release();
        return s;
    }
    ISignalContainer* operator->() const { return c; }
};

TEST(Container, FindByPath) {
    Container k;
    const std::string rec = RecordType("rec", {{"a", ArrayType("av", {{0, 1}}, Std(1))}, {"b", Std(3)}});
    ISignal* bus = k.Add(ArrayType("bus", {{0, 3}}, Std(1)), "bus");
    ISignal* r = k.Add(rec, "rec");
    ISignal* x = k.Add(Std(1), "x");
    // Names between backslashes may contain dots and brackets, which must not be read as path
    // separators. In \a(b\(1) just the bracket after the closing backslash selects an element.
    ISignal* ext = k.Add(Std(1), "\\a.b\\");
    ISignal* extBus = k.Add(ArrayType("eb", {{0, 1}}, Std(1)), "\\a(b\\");
    // The expected signal is given either directly or by its parent. A null there with a name set
    // means that the name alone is checked, as for rec.a(0), whose parent is itself a child of
    // rec.
    struct {
        const char* path;
        ISignal* parentOrSelf;  // expected signal or its parent
        const char* name;       // expected name, nullptr: not found
    } cases[] = {
        {"bus(1)", bus, "(1)"},
        {"BUS(1)", bus, "(1)"},
        {"rec.a(0)", nullptr, "(0)"},
        {"rec.b", r, ".b"},
        {"x.y", x, "x"},
        {"\\a.b\\", ext, "\\a.b\\"},
        {"\\A.B\\", ext, "\\a.b\\"},
        {"\\a(b\\(1)", extBus, "(1)"},
        {"nope", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"bus(9)", nullptr, nullptr},
    };
    // A path that goes on after a scalar ends at that scalar, so x.y finds x. An index that a bus
    // does not have, as in bus(9), finds nothing.
    for (const auto& c : cases) {
        ISignal* found = nullptr;
        HRESULT hr = k->FindByPath(c.path, &found);
        if (!c.name) {
            EXPECT_EQ(hr, E_FAIL) << c.path;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << c.path;
        EXPECT_STREQ(found->GetName(), c.name) << c.path;
        if (c.parentOrSelf) {
            EXPECT_TRUE(found == c.parentOrSelf || found->GetParent() == c.parentOrSelf) << c.path;
        }
    }
}

TEST(Container, ListOperations) {
    Container k;
    ISignal* a = k.Add(Std(1), "a");
    ISignal* b = k.Add(Std(1), "b");
    ISignal* c = k.Add(Std(1), "c");
    ISignal* arr[5] = {};
    // Starts at 9 so that the check shows Next writing the count itself.
    uint32_t n = 9;
    ISignalEnum* e = nullptr;
    ASSERT_EQ(k->EnumSignals(&e), S_OK);
    // Asking for 5 and getting 3 still counts as S_OK; S_FALSE comes when nothing is left. Callers
    // have to go by the count, since COM enumerators usually return S_FALSE as soon as fewer items
    // come than were asked for.
    EXPECT_EQ(e->Next(5, arr, &n), S_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(e->Next(5, arr, &n), S_FALSE);
    EXPECT_EQ(n, 0u);
    e->Reset();
    EXPECT_EQ(e->Next(1, arr, &n), S_OK);
    EXPECT_EQ(arr[0], a);
    e->Release();

    ISignal* lone = nullptr;
    ASSERT_EQ(CreateStdSignal(1, nullptr, &lone), S_OK);
    // A signal cannot be placed before itself, and the refused call must leave the list at three
    // entries.
    EXPECT_EQ(k->InsertBefore(lone, lone), E_INVALIDARG);
    EXPECT_EQ(k->GetCount(), 3);
    ASSERT_EQ(k->InsertBefore(lone, b), S_OK);
    ISignal* at = nullptr;
    ASSERT_EQ(k->GetAt(1, &at), S_OK);
    EXPECT_EQ(at, lone);
    // The test still holds its own reference, so lone remains valid after the container lets go
    // and can be passed to the second, failing Remove.
    EXPECT_EQ(k->Remove(lone), S_OK);
    EXPECT_EQ(k->Remove(lone), E_FAIL);
    lone->Release();

    Sig child(Std(1), a);
    // A signal that has a parent belongs to that parent and cannot become a top-level entry.
    EXPECT_EQ(k->Replace(c, child.s), E_INVALIDARG);
    ISignal* fresh = nullptr;
    ASSERT_EQ(CreateStdSignal(1, nullptr, &fresh), S_OK);
    // The new signal takes over both the place and the name of the old one. c must not be used
    // from here on, because the container held its last reference from Add.
    ASSERT_EQ(k->Replace(c, fresh), S_OK);
    EXPECT_STREQ(fresh->GetName(), "c");
    ASSERT_EQ(k->GetAt(2, &at), S_OK);
    EXPECT_EQ(at, fresh);
    fresh->Release();
    // The list holds a, b and fresh, so index 3 is the first one out of range.
    EXPECT_EQ(k->GetAt(3, &at), E_INVALIDARG);
}

TEST(Container, HandleManagerSharing) {
    Container k;
    ISignal* rec = k.Add(RecordType("rec", {{"a", Std(1)}, {"b", Std(1)}}), "rec");
    ISignal* s = k.Add(Std(1), "s");
    IHandleManager* m = nullptr;
    ASSERT_EQ(k->GetHandleManager(&m), S_OK);
    // The manager takes neither a record, whose values lie in its fields, nor a signal that has no
    // handle yet.
    EXPECT_EQ(m->AddSignal(rec), E_INVALIDARG);
    EXPECT_EQ(m->AddSignal(s), E_INVALIDARG);  // handle -1

    int handles[2] = {40, 41};
    // The handles are dealt out to the fields in order, so rec.a gets 40 and rec.b gets 41. The
    // next call starts at the second entry and binds s to 41 as well.
    ASSERT_EQ(k->SetHandles("rec", handles, 2), S_OK);
    ASSERT_EQ(k->SetHandles("s", handles + 1, 1), S_OK);
    ISignal* b = nullptr;
    ASSERT_EQ(k->FindByPath("rec.b", &b), S_OK);
    EXPECT_EQ(b->GetHandle(), 41);
    EXPECT_EQ(s->GetWave(), b->GetWave());  // bound to one handle: one store
    EXPECT_FALSE(s->OwnsWave());
    EXPECT_EQ(m->FirstHandle(), 40);
    EXPECT_EQ(m->NextHandle(), 41);
    EXPECT_EQ(m->NextHandle(), -1);
    // FirstSignal chooses the handle that NextSignal goes on with; signals on the same handle come
    // in the order they were bound, b before s. The cursor sits in the manager, so another search
    // in between would move it.
    EXPECT_EQ(m->FirstSignal(41), b);
    EXPECT_EQ(m->NextSignal(), s);
    b->SetHandle(-1);
    EXPECT_EQ(m->FirstSignal(41), s);  // skips the signal whose handle went
    EXPECT_EQ(m->FirstSignal(99), nullptr);
    // An empty list of handles is refused and not taken as a request to clear them.
    EXPECT_EQ(k->SetHandles("s", handles, 0), E_INVALIDARG);

    // A second container sharing the manager: releasing it keeps the entries
    // of the first, and drops its own.
    {
        // The inner scope ends this container while the test still holds its reference to the
        // manager, so the manager can be questioned afterwards.
        Container other(m);
        ISignal* o = other.Add(Std(1), "o");
        int h = 77;
        ASSERT_EQ(other->SetHandles("o", &h, 1), S_OK);
        EXPECT_EQ(m->FirstSignal(77), o);
    }
    EXPECT_EQ(m->FirstSignal(77), nullptr);
    EXPECT_EQ(m->FirstSignal(40) != nullptr, true);
    // Removing works once; the second call finds no entry for 40 and says so.
    EXPECT_EQ(m->RemoveHandle(40), S_OK);
    EXPECT_EQ(m->RemoveHandle(40), E_FAIL);
    m->Release();
}

// ---- binary form ----

class MemStream : public IByteStream {
public:
    std::string data;
    size_t pos = 0;
    // Counts the writes that may still succeed: with 3, three go through and the fourth fails. -1
    // turns the failure off.
    int failWriteAfter = -1;
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    // The count is fixed because the stream lives on the stack of a test; releasing it must not
    // destroy it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t Read(void* buffer, uint32_t count) override {
        // A read is all or nothing: too few bytes left gives a failure and leaves the position
        // where it was. pos stays within data, so the subtraction cannot wrap around.
        if (data.size() - pos < count) return E_FAIL;
        std::memcpy(buffer, data.data() + pos, count);
        pos += count;
        return static_cast<int32_t>(count);
    }
    int32_t Write(const void* buffer, uint32_t count) override {
        if (failWriteAfter == 0) return E_FAIL;
        if (failWriteAfter > 0) --failWriteAfter;
        data.append(static_cast<const char*>(buffer), count);
        return static_cast<int32_t>(count);
    }
};

// Low byte first, as the binary form stores its counts and lengths: 10240 becomes the bytes 00 28
// in hex. The value must fit in 16 bits.
std::string U16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Each text follows its length and has no terminating zero, so Entry("Name", "a") takes 2 + 4 + 2
// + 1 = 9 bytes.
std::string Entry(const std::string& k, const std::string& v) { return U16(k.size()) + k + U16(v.size()) + v; }

TEST(Persistence, ByteExactSave) {
    Container k;
    ISignal* s = nullptr;
    // Without a type, the signal keeps exactly the three properties set below, and no entry is
    // added that the expected bytes would have to include.
    ASSERT_EQ(CreateSignal("", nullptr, &s), S_OK);
    s->SetProperty("Name", "a");
    s->SetProperty("Type Info", "T");
    s->SetProperty("Display Mode", "3");
    k->Add(s);
    s->Release();
    MemStream out;
    ASSERT_EQ(k->Save(&out), S_OK);
    // One signal, three properties, then a zero for its empty list of children. The entries are
    // sorted by name, although Name was set first and Display Mode last.
    const std::string expect =
        U16(1) + U16(3) + Entry("Display Mode", "3") + Entry("Name", "a") + Entry("Type Info", "T") + U16(0);
    EXPECT_EQ(out.data, expect);

    // Loading it back: one signal named a, "Type Info" T kept as text, no
    // children, handle -1 even with a "Handle" entry.
    MemStream in;
    in.data = U16(1) + U16(3) + Entry("Handle", "9") + Entry("Name", "a") + Entry("Type Info", "T") + U16(0);
    Container back;
    ASSERT_EQ(back->Load(&in, nullptr), S_OK);
    ASSERT_EQ(back->GetCount(), 1);
    ISignal* got = nullptr;
    back->GetAt(0, &got);
    EXPECT_STREQ(got->GetName(), "a");
    EXPECT_STREQ(got->GetTypeInfo(), "T");
    EXPECT_EQ(got->GetChildren(), nullptr);
    EXPECT_EQ(got->GetHandle(), -1);
    // Loading must stop right behind the last count and consume the whole input.
    EXPECT_EQ(in.pos, in.data.size());

    MemStream empty;
    // A count of zero is normal for the children of a signal, but at the top of a stream it is an
    // error.
    empty.data = U16(0);
    Container none;
    EXPECT_EQ(none->Load(&empty, nullptr), E_FAIL);
}

TEST(Persistence, TreeRoundTripIsByteExact) {
    Container k;
    ISignal* bus = k.Add(ArrayType("bus", {{3, 0}}, Std(1)), "bus");
    // The tree mixes a descending array, a record and a scalar, with different properties on each,
    // so that one pass covers them all.
    bus->SetStimulatorString("FRM:FRM:Drive:0 0:info:1:");
    bus->SetProperty("VBus", "1");
    k.Add(RecordType("rec", {{"a", Std(0)}, {"b", Std(3)}}), "rec")->SetColor(0x123456);
    k.Add(Std(1), "x")->SetProperty("MaxTime", "77");
    MemStream first;
    ASSERT_EQ(k->Save(&first), S_OK);

    Container back;
    MemStream in;
    in.data = first.data;
    ASSERT_EQ(back->Load(&in, nullptr), S_OK);
    // The container's time is worked out from the loaded MaxTime property of x.
    EXPECT_EQ(back->GetMaxTime(), 77);
    ISignal* b2 = nullptr;
    ASSERT_EQ(back->FindByPath("bus(0)", &b2), S_OK);
    EXPECT_STREQ(b2->GetParent()->GetName(), "bus");
    EXPECT_EQ(b2->GetLogicClass(), 1);
    ISignal* ra = nullptr;
    ASSERT_EQ(back->FindByPath("rec.a", &ra), S_OK);
    MemStream second;
    ASSERT_EQ(back->Save(&second), S_OK);
    // Comparing the bytes of a second save checks each stored property and the order of the
    // children, including those not looked at above.
    EXPECT_EQ(second.data, first.data);
}

TEST(Persistence, BrokenStreamsFailCleanly) {
    // This stream is 15 bytes long: 2 for the signal count, 2 for the property count, 9 for the
    // entry and 2 for the child count. The loop cuts it at each length from 0 to 14.
    const std::string good = U16(1) + U16(1) + Entry("Name", "a") + U16(0);
    // Every truncation of a good stream fails without reading past its end.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        MemStream in;
        in.data = good.substr(0, cut);
        Container k;
        EXPECT_TRUE(FAILED(k->Load(&in, nullptr))) << cut;
    }
    // Over-long keys and values are refused rather than read.
    for (const std::string& bad : {U16(1) + U16(1) + Entry(std::string(128, 'k'), "v") + U16(0),
                                   U16(1) + U16(1) + Entry("Name", std::string(10240, 'v')) + U16(0)}) {
        MemStream in;
        in.data = bad;
        Container k;
        EXPECT_EQ(k->Load(&in, nullptr), E_FAIL);
        // A refused stream must not leave half-read signals in the container.
        EXPECT_EQ(k->GetCount(), 0);
    }
    MemStream in;
    // The longest texts that are accepted, one character below the refused lengths of 128 and
    // 10240.
    in.data = U16(1) + U16(1) + Entry(std::string(127, 'k'), std::string(10239, 'v')) + U16(0);
    Container k;
    EXPECT_EQ(k->Load(&in, nullptr), S_OK);
    // A property that could not be read back is not written.
    ISignal* s = nullptr;
    k->GetAt(0, &s);
    s->SetProperty(std::string(128, 'k').c_str(), "v");
    MemStream out;
    EXPECT_EQ(k->Save(&out), E_FAIL);
    // Nesting deeper than any real design is refused, not followed to the
    // end of the stack.
    {
        MemStream deep;
        // Each round adds one signal without properties, and what follows is read as its children,
        // so 400000 bytes describe 100000 nested levels.
        for (int i = 0; i < 100000; ++i) deep.data += U16(1) + U16(0);
        deep.data += U16(0);
        Container d;
        EXPECT_EQ(d->Load(&deep, nullptr), E_FAIL);
    }
    // A failing write is reported.
    Container w;
    w.Add(Std(1), "a");
    MemStream failing;
    // The first three writes succeed, so the failure comes in the middle of the tree and Save has
    // to pass it up.
    failing.failWriteAfter = 3;
    EXPECT_TRUE(FAILED(w->Save(&failing)));
}

}  // namespace

namespace {

// The binary form as an independent reader sees it: python3 decodes the
// bytes with struct (u16 little-endian counts and lengths) and prints the
// tree, one line per signal, properties in stored order.
TEST(Persistence, LayoutReadByPython) {
    HDL_REQUIRE_TOOL("python3");
    Container k;
    ISignal* bus = k.Add(ArrayType("bus", {{1, 0}}, Std(1)), "bus");
    bus->SetColor(7);
    // The extra property sorts behind the built-in names, and the script's output shows that order
    // because it prints properties as stored.
    k.Add(Std(3), "count")->SetProperty("zeta", "last");
    MemStream out;
    ASSERT_EQ(k->Save(&out), S_OK);
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "tree.bin", out.data);
    // The script leaves out the type texts, which would tie the expected output to their format.
    // Its last line makes Python exit with an error if bytes are left over, and the exit code
    // check then fails.
    const std::string script = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def u16():
    global pos
    (v,) = struct.unpack_from('<H', data, pos)
    pos += 2
    return v
def text(n):
    global pos
    t = data[pos:pos + n].decode('latin-1')
    pos += n
    return t
def container(depth):
    for _ in range(u16()):
        props = []
        for _ in range(u16()):
            k = text(u16())
            v = text(u16())
            props.append(k + '=' + v)
        print('  ' * depth + ' | '.join(p for p in props if not p.startswith('Type Info=')))
        container(depth + 1)
container(0)
assert pos == len(data), (pos, len(data))
)PY";
    testsupport::WriteFile(dir / "read.py", script);
    auto r = testsupport::Run({"python3", (dir / "read.py").string(), (dir / "tree.bin").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The indentation shows the depth. The elements come as (1) before (0) because the range runs
    // from 1 down to 0.
    const std::string expect =
        "Color=7 | Display Mode=4 | Name=bus\n"
        "  Display Mode=0 | Name=(1)\n"
        "  Display Mode=0 | Name=(0)\n"
        "Display Mode=3 | Name=count | zeta=last\n";
    EXPECT_EQ(r.out, expect);
}

}  // namespace
