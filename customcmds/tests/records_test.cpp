// Tool records: the registry round trip, the order and collisions of tool
// keys, invalid records, the containers and enumerators, the variable table
// and the expansion of variables.
#include "customcmds/customcmds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using plat::HKEY;
using plat::com::ComPtr;

// SetUp calls UseMemory before it creates the key, so key_ comes from the store chosen there. The
// helpers and the functions under test take key_ as their root. The helpers write straight into
// sub-keys of Tools, so a test can lay down records without going through Save.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        plat::RegistryStore::UseMemory();
        ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\Test", plat::KEY_ALL_ACCESS, &key_),
                  plat::ERROR_SUCCESS);
    }
    void TearDown() override { plat::RegCloseKey(key_); }

    // A tool sub-key with the given values ("" value name: skipped).
    void WriteTool(const std::string& sub, const std::map<std::string, std::string>& texts, int prompt = 0,
                   uint32_t promptType = plat::REG_DWORD) {
        HKEY k = nullptr;
        // ASSERT_EQ returns from this helper alone, so after a failed write the test body still
        // goes on. The helper has to return void for the macro to compile.
        ASSERT_EQ(plat::RegCreateKeyEx(key_, ("Tools\\" + sub).c_str(), plat::KEY_ALL_ACCESS, &k), 0);
        // The size counts the terminating zero, so "good" goes in as 5 bytes.
        for (const auto& [name, value] : texts)
            ASSERT_EQ(plat::RegSetValueEx(k, name.c_str(), plat::REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                                          uint32_t(value.size() + 1)),
                      0);
        // A negative prompt leaves the value out altogether. Otherwise the four bytes of the int
        // are written under promptType, which lets a test store a flag of the right size but the
        // wrong type.
        if (prompt >= 0) {
            ASSERT_EQ(plat::RegSetValueEx(k, "Argument prompt", promptType, reinterpret_cast<const uint8_t*>(&prompt), 4),
                      0);
        }
        plat::RegCloseKey(k);
    }
    // Writes a complete record, in which the empty texts are still present as values. A braced
    // list as second argument picks the map overload instead, for records that lack a value.
    void WriteTool(const std::string& sub, const std::string& name) {
        WriteTool(sub, {{"Name", name}, {"Command line", "cmd"}, {"Arguments", ""}, {"Init dir", ""}});
    }
    // Keeps the order of enumeration, which the tests compare as it stands. The loop ends at the
    // first result other than ERROR_SUCCESS, be it the end of the list or a failure.
    std::vector<std::string> SubKeys() {
        HKEY tools = UT_OpenToolsReg(key_);
        std::vector<std::string> names;
        for (uint32_t i = 0;; ++i) {
            char name[256];
            // The size is passed by address and comes back as the length of the name, so it has to
            // be set to the full capacity again for every index.
            uint32_t size = sizeof name;
            if (plat::RegEnumKeyEx(tools, i, name, &size) != plat::ERROR_SUCCESS) break;
            names.emplace_back(name);
        }
        plat::RegCloseKey(tools);
        return names;
    }
    // Copies each text into a string of its own, so the result outlives the enumerator. Reading
    // starts at the enumerator's current position and leaves it at the end.
    static std::vector<std::string> Drain(TEnumTemplate<const char*>* e) {
        std::vector<std::string> items;
        const char* item = nullptr;
        while (e->Next(1, &item, nullptr) == S_OK) items.emplace_back(item);
        return items;
    }

    HKEY key_ = nullptr;
};

// One container writes and a second one on the same key reads, so the values compared at the end
// have passed through the registry.
TEST_F(Registry, ToolsRoundTripThroughSaveAndLoad) {
    ComPtr<ICustomcmdsContainer> out;
    ASSERT_EQ(UT_CreateCustomcmdsContainer(key_, out.put()), S_OK);
    struct Tool {
        const char* name;
        const char* command;
        const char* arguments;
        const char* dir;
        bool prompt;
    } tools[] = {
        {"Editor", "/usr/bin/editor", "\"$(CURDOC)\"", "$(DSN)", false},
        {"Report", "report.pl", "-v 'a b' \"c\\\"d\"", "", true},
        {"", "", "", "", false},
    };
    // The array index doubles as the sub-key name after Save, so tools[1] is looked up as Tools\1
    // below. The third tool has nothing but empty texts and must still come back as a tool.
    for (const Tool& t : tools) {
        ComPtr<IUserTool> tool;
        ASSERT_EQ(out->CreateTool(tool.put()), S_OK);
        tool->SetName(t.name);
        tool->SetCommand(t.command);
        tool->SetArguments(t.arguments);
        tool->SetInitDir(t.dir);
        tool->SetArgumentPrompt(t.prompt);
        ASSERT_EQ(out->Add(tool.get()), S_OK);
    }
    // Keys of an earlier list go; the new ones are 0, 1, 2.
    WriteTool("7", "old");
    ASSERT_EQ(out->Save(), S_OK);
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{"0", "1", "2"}));

    // Texts are stored with their terminating zero, the flag as 4 bytes.
    HKEY k = nullptr;
    ASSERT_EQ(plat::RegOpenKeyEx(key_, "Tools\\1", plat::KEY_READ, &k), 0);
    uint32_t type = 0, size = 0;
    // A null data pointer asks for the type and the size without copying the value.
    ASSERT_EQ(plat::RegQueryValueEx(k, "Arguments", &type, nullptr, &size), 0);
    EXPECT_EQ(type, plat::REG_SZ);
    // The text has 15 characters once the C escapes are resolved, so 16 bytes are stored.
    EXPECT_EQ(size, std::string(tools[1].arguments).size() + 1);
    ASSERT_EQ(plat::RegQueryValueEx(k, "Argument prompt", &type, nullptr, &size), 0);
    EXPECT_EQ(type, plat::REG_DWORD);
    EXPECT_EQ(size, 4u);
    plat::RegCloseKey(k);

    ComPtr<ICustomcmdsContainer> in;
    ASSERT_EQ(UT_CreateCustomcmdsContainer(key_, in.put()), S_OK);
    ASSERT_EQ(in->Load(), S_OK);
    ComPtr<TEnumTemplate<IUserTool*>> e;
    ASSERT_EQ(in->EnumTools(e.put()), S_OK);
    IUserTool* read[4] = {};
    uint32_t fetched = 0;
    // Asking for four with three present gives S_FALSE and still fills three slots, so the count
    // and not the result tells how much of the array may be used.
    EXPECT_EQ(e->Next(4, read, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(read[i]->GetName(), tools[i].name);
        EXPECT_STREQ(read[i]->GetCommand(), tools[i].command);
        EXPECT_STREQ(read[i]->GetArguments(), tools[i].arguments);
        EXPECT_STREQ(read[i]->GetInitDir(), tools[i].dir);
        EXPECT_EQ(read[i]->GetArgumentPrompt(), tools[i].prompt);
    }
    // A second Load appends the tools again.
    ASSERT_EQ(in->Load(), S_OK);
    // The enumerator was made before the second Load and still sees the added tools: 3 + 3 gives
    // 6, so Skip(6) lands exactly on the end and one more step gives S_FALSE.
    ASSERT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(6), S_OK);
    EXPECT_EQ(e->Skip(1), S_FALSE);
}

// Here "0" and "abc" both count as number 0, "1" and "01" both as 1. Six sub-keys therefore leave
// four tools, with the numbers 0, 1, 2 and 10.
TEST_F(Registry, ToolKeysGoInNumberOrderAndCollidingNamesCountOnce) {
    for (const char* sub : {"0", "2", "10", "1", "01", "abc"}) WriteTool(sub, std::string("tool ") + sub);
    ComPtr<TEnumTemplate<const char*>> keys;
    ASSERT_EQ(UT_EnumCustomcmdsReg(key_, keys.put()), S_OK);
    // Names enumerate in name order: "01" before "1", "0" before "abc"; the
    // one enumerated last counts for its number.
    EXPECT_EQ(Drain(keys.get()), (std::vector<std::string>{"abc", "1", "2", "10"}));
    // The name list must make the same choice among colliding keys, in the same order, as the key
    // list.
    ComPtr<TEnumTemplate<const char*>> names;
    ASSERT_EQ(UT_EnumToolNamesReg(key_, names.put()), S_OK);
    EXPECT_EQ(Drain(names.get()), (std::vector<std::string>{"tool abc", "tool 1", "tool 2", "tool 10"}));

    // Saving three tools replaces the counted keys; the colliding ones stay.
    ComPtr<ICustomcmdsContainer> c;
    ASSERT_EQ(UT_CreateCustomcmdsContainer(key_, c.put()), S_OK);
    // Load takes the four counted tools. One is removed below, so Save has three to write.
    ASSERT_EQ(c->Load(), S_OK);
    ComPtr<IUserTool> first;
    ComPtr<TEnumTemplate<IUserTool*>> tools;
    ASSERT_EQ(c->EnumTools(tools.put()), S_OK);
    ASSERT_EQ(tools->Next(1, first.put(), nullptr), S_OK);
    // The ComPtr releases its pointer when it goes, so a borrowed pointer needs a reference of its
    // own. That reference also keeps the tool alive after the first Remove, for the second call.
    first->AddRef();  // the enumerator hands out the list's pointer
    tools.reset();
    ASSERT_EQ(c->Remove(first.get()), S_OK);
    EXPECT_EQ(c->Remove(first.get()), E_INVALIDARG);
    ASSERT_EQ(c->Save(), S_OK);
    // Save drops the counted keys abc, 1, 2 and 10 and writes 0, 1 and 2. The uncounted "01" stays
    // beside them, while the uncounted "0" shares its name with a new key.
    EXPECT_EQ(SubKeys(), (std::vector<std::string>{"0", "01", "1", "2"}));
}

// Of the five records, Load takes 0 and 4. Record 1 lacks "Init dir", record 2 has its flag stored
// as REG_SZ, and record 3 has no flag at all.
TEST_F(Registry, InvalidRecordsAreSkippedByLoadButNamed) {
    WriteTool("0", "good");
    WriteTool("1", {{"Name", "no folder"}, {"Command line", "c"}, {"Arguments", ""}});
    WriteTool("2", {{"Name", "wide flag"}, {"Command line", "c"}, {"Arguments", ""}, {"Init dir", ""}}, 1,
              plat::REG_SZ);
    WriteTool("3", {{"Name", "no flag"}, {"Command line", "c"}, {"Arguments", ""}, {"Init dir", ""}}, -1);
    // A name of 300 characters is loaded in full but is too long for the name list, so the two
    // readers differ on this record.
    WriteTool("4", std::string(300, 'n'));
    ComPtr<ICustomcmdsContainer> c;
    ASSERT_EQ(UT_CreateCustomcmdsContainer(key_, c.put()), S_OK);
    ASSERT_EQ(c->Load(), S_OK);
    ComPtr<TEnumTemplate<IUserTool*>> tools;
    ASSERT_EQ(c->EnumTools(tools.put()), S_OK);
    IUserTool* t[3] = {};
    uint32_t fetched = 0;
    tools->Next(3, t, &fetched);
    ASSERT_EQ(fetched, 2u);
    EXPECT_STREQ(t[0]->GetName(), "good");
    EXPECT_EQ(std::string(t[1]->GetName()).size(), 300u);
    // The name list reads every "Name" that fits its buffer.
    ComPtr<TEnumTemplate<const char*>> names;
    ASSERT_EQ(UT_EnumToolNamesReg(key_, names.put()), S_OK);
    // The slots start as "x", so a null found in n[4] must have been written by Next.
    const char* n[6] = {"x", "x", "x", "x", "x", "x"};
    EXPECT_EQ(names->Next(6, n, &fetched), S_FALSE);
    // Records 0 to 3 each give a name, even the ones that Load refuses, and the long name of
    // record 4 drops out.
    EXPECT_EQ(fetched, 4u);
    EXPECT_STREQ(n[1], "no folder");
    EXPECT_EQ(n[4], nullptr);  // the first element it could not fill

    HKEY sub = nullptr;
    ASSERT_EQ(plat::RegOpenKeyEx(key_, "Tools\\1", plat::KEY_READ, &sub), 0);
    ComPtr<IUserTool> bad;
    // A record that Load would skip makes the direct call fail, and no tool is handed out.
    EXPECT_EQ(UT_CreateUserTool(sub, bad.put()), E_FAIL);
    EXPECT_EQ(bad.get(), nullptr);
    plat::RegCloseKey(sub);
    ComPtr<ICustomcmdsContainer> none;
    EXPECT_EQ(UT_CreateCustomcmdsContainer(nullptr, none.put()), E_INVALIDARG);
}

// True moves a tool towards the front, false towards the end. A tool outside the list gives
// E_INVALIDARG, one already at that edge gives E_FAIL.
TEST_F(Registry, MovingAndEnumeratingTools) {
    ComPtr<ICustomcmdsContainer> c;
    ASSERT_EQ(UT_CreateCustomcmdsContainer(key_, c.put()), S_OK);
    ComPtr<IUserTool> a, b;
    c->CreateTool(a.put());
    c->CreateTool(b.put());
    a->SetName("a");
    b->SetName("b");
    EXPECT_EQ(c->Move(a.get(), true), E_INVALIDARG);  // not in the list
    c->Add(a.get());
    c->Add(b.get());
    EXPECT_EQ(c->Add(nullptr), E_INVALIDARG);
    EXPECT_EQ(c->Move(a.get(), true), E_FAIL);
    EXPECT_EQ(c->Move(b.get(), false), E_FAIL);
    EXPECT_EQ(c->Move(b.get(), true), S_OK);
    ComPtr<TEnumTemplate<IUserTool*>> e;
    ASSERT_EQ(c->EnumTools(e.put()), S_OK);
    EXPECT_EQ(e->Skip(0), S_OK);
    IUserTool* t = nullptr;
    ASSERT_EQ(e->Next(1, &t, nullptr), S_OK);
    EXPECT_STREQ(t->GetName(), "b");
    ComPtr<TEnumTemplate<IUserTool*>> clone;
    // The clone takes over the position, not just the list: one tool has been read from e, so the
    // clone goes on with "a".
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    c.reset();  // the enumerators keep the container
    ASSERT_EQ(clone->Next(1, &t, nullptr), S_OK);
    EXPECT_STREQ(t->GetName(), "a");
    EXPECT_EQ(clone->Next(1, &t, nullptr), S_FALSE);
    // Reading from the clone did not move e. One tool is still ahead of it, so a skip of five runs
    // out.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    ComPtr<plat::com::IUnknown> other;
    EXPECT_EQ(e->QueryInterface(IID_IUserTool, reinterpret_cast<void**>(other.put())), E_NOINTERFACE);
}

TEST(Variables, TableOfNamesAndDescriptions) {
    ComPtr<IVarContainer> v;
    ASSERT_EQ(UT_CreateVarContainer(v.put()), S_OK);
    // The count covers the unused indices 2 and 8 as well: nine named variables and two gaps make
    // 11.
    EXPECT_EQ(v->GetCount(), 11u);
    const struct {
        uint32_t index;
        const char* name;
        const char* description;
    } rows[] = {
        {0, "$(VELTRIX)", "Kestro Folder"},      {1, "$(DESIGN)", "Designs Folder"},
        {2, nullptr, nullptr},                   {3, "$(DSNNAME)", "Design Name"},
        {4, "$(DSN)", "Design Folder"},          {5, "$(DSNPATH)", "Design Description File"},
        {6, "$(CURDOC)", "Current File"},        {7, "$(VHDFILES)", "VHDL Files"},
        {8, nullptr, nullptr},                   {9, "$(QUORRIN)", "Synthesis folder"},
        {10, "$(VLIB)", "System libraries folder"}, {11, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        const char* name = v->GetName(r.index);
        const char* description = v->GetDescription(r.index);
        // A std::string cannot be built from a null pointer, so both sides turn null into a
        // visible text before they are compared.
        EXPECT_EQ(name ? std::string(name) : "<null>", r.name ? r.name : "<null>");
        EXPECT_EQ(description ? std::string(description) : "<null>", r.description ? r.description : "<null>");
    }
    // Letter case does not matter, but the text must be the whole variable with its brackets. A
    // trailing blank is enough to fail.
    for (const char* yes : {"$(VLIB)", "$(vlib)", "$(Dsn)"}) EXPECT_EQ(v->IsVariable(yes), S_OK) << yes;
    for (const char* no : {"VLIB", "$(VLIB", "$(VLIB) ", "$(OTHER)", ""}) EXPECT_EQ(v->IsVariable(no), S_FALSE) << no;
}

// A design-variable provider that answers from a table and notes the names
// it was asked for.
class Provider final : public plat::com::ComBase<hostframe::IDesignVariableSource> {
public:
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;
    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IDesignVariableSource, out);
    }
    // The remaining methods refuse, so an expansion that came to rely on one of them would get an
    // error instead of a value.
    HRESULT GetCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetName(uint32_t, plat::com::BSTR*) override { return E_NOTIMPL; }
    HRESULT SetValue(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT Remove(const char*) override { return E_NOTIMPL; }
    HRESULT Exists(const char*, hostframe::BOOL*) override { return E_NOTIMPL; }
    HRESULT Expand(const char*, plat::com::BSTR*) override { return E_NOTIMPL; }
    HRESULT GetVariableValue(const char* name, plat::com::BSTR* out) override {
        // The name is noted before the lookup, so a name without a value is on record too.
        asked.emplace_back(name);
        *out = nullptr;
        // The map tells upper from lower case, so "DSN" and "dsn" are separate entries. This shows
        // whether the name arrives as it was written.
        auto it = values.find(name);
        if (it == values.end()) return E_FAIL;
        const std::u16string w = plat::com::AnsiToWide(it->second);
        *out = plat::com::SysAllocStringLen(w.data(), uint32_t(w.size()));
        return S_OK;
    }
};

TEST(Variables, ExpansionReplacesKnownVariablesOnly) {
    ComPtr<IVarContainer> v;
    ASSERT_EQ(UT_CreateVarContainer(v.put()), S_OK);
    ComPtr<Provider> provider(new Provider);
    provider->values = {{"DSN", "/d/ctr"}, {"DSNNAME", "ctr"}, {"dsn", "/lower"}, {"CURDOC", "caf\xE9.vhd"}};
    const struct {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"x $(DSN)\\$(DSNNAME).sbw y", "x /d/ctr\\ctr.sbw y"},
        {"$(dsn)", "/lower"},
        {"$(VLIB)/ieee", "/ieee"},  // no value: nothing
        {"$($(DSN))", "$(/d/ctr)"},
        {"$(OTHER) $(DSN", "$(OTHER) $(DSN"},
        {"$ $( ) $$(DSN)", "$ $( ) $/d/ctr"},
        {"\"$(CURDOC)\"", "\"caf\xE9.vhd\""},
        {"", ""},
    };
    // The text is expanded in one pass: in "$($(DSN))" the inner variable is replaced and the
    // result is not looked at again. An unknown or unclosed variable stays as written.
    for (const auto& c : cases) EXPECT_EQ(customcmds::Expand(c.text, v.get(), provider.get()), c.expanded) << c.text;
    // Without a provider a known variable becomes nothing, as it does when the provider has no
    // value for it.
    EXPECT_EQ(customcmds::Expand("$(DSN)", v.get(), nullptr), "");
    // The table of cases above has already filled the list, so it is emptied before the names are
    // checked.
    provider->asked.clear();
    customcmds::Expand("$(Dsn)$(OTHER)", v.get(), provider.get());
    // "Dsn" passes as a variable despite its case and is asked for in that spelling. "OTHER" is no
    // variable, so the provider is not asked.
    EXPECT_EQ(provider->asked, (std::vector<std::string>{"Dsn"}));
}

}  // namespace
