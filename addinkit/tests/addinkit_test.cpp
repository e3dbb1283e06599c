// Addinkit's rules: command records from string resources, installing a
// list of commands, the command sink's dispatch, document events with the
// S_FALSE stop, the menu lookup and the VHDL slice finder.
#include "addinkit/addinkit.h"

#include "platform/classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Addinkit;
using namespace hostframe;
using plat::com::ComBase;
using plat::com::ComPtr;

// Owner class for the creator tests. FakeCommandServer compares any non-null owner it is given
// with this value.
const GUID kClsid{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// Gives null its own spelling, so that a comparison can tell a null text from an empty one.
std::string Text(const char* s) { return s ? s : "<null>"; }

// ---- Command records ----------------------------------------------------

struct SplitCase {
    // Shown by SCOPED_TRACE when a check fails, since the cases share one loop.
    const char* name;
    std::optional<std::string> resource;  // none: no string resource
    uint32_t stringId;                    // 0: the command identifier
    std::string caption, description, toolTip;
};

// The missing resource must give three empty texts, not null ones: the constructor allocates and
// terminates its block before it tries to load the string.
TEST(CommandInfo, SplitsTheStringResourceAtNewlines) {
    // Longer than the block and without a newline. The constructor keeps 255 characters and a
    // terminator, and description and tip both point at that terminator.
    const std::string longText(300, 'x');
    const SplitCase cases[] = {
        {"three parts", "&Contents\nDisplays help contents\nHelp contents", 0, "&Contents", "Displays help contents",
         "Help contents"},
        {"no newline", "Caption", 0, "Caption", "", ""},
        {"two parts", "Caption\nPrompt", 0, "Caption", "Prompt", ""},
        {"four parts keep the last newline in the tip", "C\nD\nT1\nT2", 0, "C", "D", "T1\nT2"},
        {"empty parts", "\n\n", 0, "", "", ""},
        {"missing resource", std::nullopt, 0, "", "", ""},
        {"own string identifier", "Other\nfrom 900", 900, "Other", "from 900", ""},
        {"cut to the block", longText, 0, std::string(255, 'x'), "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        plat::win::Module module("plugin");
        // The text is stored under one identifier only. In the 900 case nothing lies under 42, so
        // a constructor that used the command identifier would yield empty texts.
        if (c.resource) module.AddString(c.stringId ? c.stringId : 42, *c.resource);
        // The numbers differ from one another so that swapped arguments show up, and the negative
        // option shows that its sign is kept.
        CCommandInfo info(&module, 42, 1, -5, c.stringId, 7, 3);
        EXPECT_EQ(info.nID, 42u);
        EXPECT_EQ(info.nKind, 1u);
        EXPECT_EQ(info.nBitmapID, 7u);
        EXPECT_EQ(info.nBitmapIndex, 3u);
        EXPECT_EQ(info.nOption, -5);
        EXPECT_EQ(Text(info.pszCaption), c.caption);
        EXPECT_EQ(Text(info.pszDescription), c.description);
        EXPECT_EQ(Text(info.pszToolTip), c.toolTip);
        // All three texts lie in the one block the caption owns.
        ASSERT_NE(info.pszCaption, nullptr);
        // A pointer before the caption would turn into a huge size_t, so this one comparison
        // checks both ends of the block.
        EXPECT_LT(size_t(info.pszToolTip - info.pszCaption), kCommandTextBlock);
        EXPECT_LT(size_t(info.pszDescription - info.pszCaption), kCommandTextBlock);
        // Freeing the caption frees the description and tip too. They are offsets into the same
        // block and must not be freed themselves.
        plat::com::CoTaskMemFree(info.pszCaption);
    }
}

TEST(CommandInfo, AssignmentCopiesTheBlockKeepingOffsets) {
    plat::win::Module module("plugin");
    // The texts start at offsets 0, 4 and 9. With the last terminator the assignment copies 13
    // bytes.
    module.AddString(5, "Cap\nDesc\nTip");
    CCommandInfo source(&module, 5, 0, 9, 0, 0, 0);
    // Declared first and assigned on its own line: initialising it from the source would call the
    // copy constructor, not the operator= under test.
    CCommandInfo copy;
    copy = source;
    EXPECT_EQ(copy.nOption, 9);
    EXPECT_NE(copy.pszCaption, source.pszCaption);
    EXPECT_EQ(copy.pszDescription - copy.pszCaption, source.pszDescription - source.pszCaption);
    EXPECT_EQ(copy.pszToolTip - copy.pszCaption, source.pszToolTip - source.pszCaption);
    EXPECT_EQ(Text(copy.pszToolTip), "Tip");
    plat::com::CoTaskMemFree(source.pszCaption);
    EXPECT_EQ(Text(copy.pszDescription), "Desc");  // no longer shares the source's block
    plat::com::CoTaskMemFree(copy.pszCaption);

    // Without newlines description and tip share the caption's terminator.
    module.AddString(6, "Alone");
    CCommandInfo alone(&module, 6, 0, 0, 0, 0, 0);
    CCommandInfo copy2;
    copy2 = alone;
    // "Alone" has five characters, so its terminator is at offset 5. The copied span is 6 bytes,
    // and the two empty texts still land inside it.
    EXPECT_EQ(copy2.pszDescription, copy2.pszCaption + 5);
    EXPECT_EQ(copy2.pszToolTip, copy2.pszCaption + 5);
    plat::com::CoTaskMemFree(alone.pszCaption);
    plat::com::CoTaskMemFree(copy2.pszCaption);

    // A record without a caption takes the early way out of operator=: the numbers are copied, the
    // texts become null and no block is allocated, so there is nothing to free here.
    COMMAND_INFO empty;
    empty.nID = 3;
    CCommandInfo copy3;
    copy3 = empty;
    EXPECT_EQ(copy3.nID, 3u);
    EXPECT_EQ(copy3.pszCaption, nullptr);
    EXPECT_EQ(copy3.pszToolTip, nullptr);
}

// ---- Creating and installing commands ----------------------------------

struct Recorded {
    // No test sets kind 99, so a call to SetKind that never came would be noticed.
    uint32_t kind = 99;
    // An empty progId at the end means that SetImage was not called.
    std::string description, toolTip, progId;
    int32_t option = 0;
    uint32_t bitmap = 0, index = 0;
};

class FakeCommand final : public ComBase<IFrameCommand> {
public:
    // The record belongs to the server, not to the command, so a test can read it after the
    // command has been released.
    explicit FakeCommand(Recorded* r) : r_(r) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IFrameCommand, out); }
    // The comma expression stores the value and then returns S_OK; the other setters written this
    // way work alike.
    HRESULT SetKind(uint32_t k) override { return r_->kind = k, S_OK; }
    HRESULT GetKind(uint32_t*) override { return E_NOTIMPL; }
    // A std::string cannot be assigned from null. This works for records without texts because
    // CreateInstance passes an empty string in their place.
    HRESULT SetDescription(const char* t) override { return r_->description = t, S_OK; }
    HRESULT GetDescription(char*, int32_t) override { return E_NOTIMPL; }
    HRESULT SetToolTip(const char* t) override { return r_->toolTip = t, S_OK; }
    HRESULT GetToolTip(char*, int32_t) override { return E_NOTIMPL; }
    HRESULT SetImage(const char* p, uint32_t b, uint32_t i) override {
        r_->progId = p;
        r_->bitmap = b;
        r_->index = i;
        return S_OK;
    }
    HRESULT GetImage(char*, int32_t, uint32_t*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetScriptFile(const char*) override { return E_FAIL; }  // ignored by the creator
    HRESULT GetScriptFile(char*, int32_t) override { return E_NOTIMPL; }
    HRESULT SetOption(int32_t o) override { return r_->option = o, E_FAIL; }  // results are not checked
    HRESULT GetOption(int32_t*) override { return E_NOTIMPL; }
    HRESULT SetCategory(const char*) override { return S_OK; }
    HRESULT GetCategory(char*, int32_t) override { return E_NOTIMPL; }

private:
    Recorded* r_;
};

class FakeCommandServer final : public ComBase<IFrameCommandServer> {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IFrameCommandServer, out); }
    HRESULT CreateCommand(IFrameCommand** out) override {
        // The counter also advances on failed calls and starts at 0, so failCreateAt = 1 refuses
        // the second command. The default of -1 matches no call.
        if (created++ == failCreateAt) return E_OUTOFMEMORY;
        records.emplace_back();
        // The command keeps a pointer to the record just added, so the elements of records must
        // not move afterwards. The caller's reference comes from this QueryInterface.
        return (new FakeCommand(&records.back()))->QueryInterface(IID_IFrameCommand, reinterpret_cast<void**>(out));
    }
    HRESULT RegisterCommand(const CLSID* owner, uint32_t id, IFrameCommand*) override {
        if (owner) {
            EXPECT_EQ(*owner, kClsid);
        }
        // A refused identifier is not noted, which makes the registered list a record of successes
        // in call order.
        if (id == failRegisterId) return E_INVALIDARG;
        registered.push_back(id);
        return registerResult;
    }
    HRESULT UnregisterCommand(const CLSID*, uint32_t) override { return E_NOTIMPL; }
    HRESULT FindCommand(const CLSID*, uint32_t, IFrameCommand**) override { return E_NOTIMPL; }
    HRESULT AssignShortcut(const CLSID*, uint32_t, const uint32_t*) override { return E_NOTIMPL; }

    int created = 0;
    int failCreateAt = -1;
    uint32_t failRegisterId = 0xFFFFFFFF;
    HRESULT registerResult = S_OK;
    std::vector<uint32_t> registered;
    std::vector<Recorded> records = std::vector<Recorded>();

    // Space is reserved up front because commands point into the vector. A seventeenth command on
    // one server would reallocate it and leave the earlier pointers dangling.
    FakeCommandServer() { records.reserve(16); }
};

// The specific error is not passed on: the server answers E_OUTOFMEMORY or E_INVALIDARG, and
// Install reports E_FAIL for both. Success codes do come through, as the S_FALSE case shows.
TEST(CommandCreator, InstallStopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        int failCreateAt;
        uint32_t failRegisterId;
        HRESULT registerResult;
        uint32_t count;
        HRESULT expected;
        std::vector<uint32_t> registered;
    };
    const Case cases[] = {
        {"all three", -1, 0xFFFFFFFF, S_OK, 3, S_OK, {10, 20, 30}},
        {"second not registered", -1, 20, S_OK, 3, E_FAIL, {10}},
        {"second not created", 1, 0xFFFFFFFF, S_OK, 3, E_FAIL, {10}},
        {"first not created", 0, 0xFFFFFFFF, S_OK, 3, E_FAIL, {}},
        {"none", -1, 0xFFFFFFFF, S_OK, 0, S_OK, {}},
        {"result of the last registration", -1, 0xFFFFFFFF, S_FALSE, 2, S_FALSE, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There are three records in every case, and count says how many Install may use. With
        // count 2 the identifier 30 must not appear.
        COMMAND_INFO infos[3];
        infos[0].nID = 10;
        infos[1].nID = 20;
        infos[2].nID = 30;
        CCommandCreator creator;
        // The plain pointer is for looking into the fake later. The creator's ComPtr owns the
        // server, so it may be read only while creator is in scope.
        auto* server = new FakeCommandServer;
        server->failCreateAt = c.failCreateAt;
        server->failRegisterId = c.failRegisterId;
        server->registerResult = c.registerResult;
        creator.m_pCommandServer = ComPtr<IFrameCommandServer>(server);
        creator.m_pClsid = &kClsid;
        EXPECT_EQ(creator.Install(infos, c.count), c.expected);
        EXPECT_EQ(server->registered, c.registered);
    }
}

TEST(CommandCreator, WithoutAServerEverythingFails) {
    CCommandCreator creator;
    COMMAND_INFO info;
    IFrameCommand* command = nullptr;
    // Both arguments are valid, so the missing server is the only reason left to fail.
    EXPECT_EQ(creator.CreateInstance(&info, &command), E_FAIL);
    EXPECT_EQ(creator.RegisterCommand(1, nullptr), E_FAIL);
    // Even an empty list fails, because the server is checked before the loop starts.
    EXPECT_EQ(creator.Install(&info, 0), E_FAIL);
}

TEST(CommandCreator, CreateSetsTextsAndTheImageByProgId) {
    // Gives ProgIDFromCLSID an answer for kClsid. Without this entry the first case would end up
    // without an image, just like the third.
    plat::com::ClassEntry entry;
    entry.clsid = kClsid;
    entry.progId = "TestPlugIn.Commands.1";
    entry.typeName = "Test";
    ASSERT_EQ(plat::com::RegisterClassEntry(entry), S_OK);

    plat::win::Module module("plugin");
    module.AddString(77, "&Run\nRuns it\nRun");
    struct Case {
        const char* name;
        uint32_t bitmap;
        const GUID* clsid;
        std::string progId;
    };
    // No class entry is made for this identifier, so the ProgID lookup fails and CreateInstance
    // skips the image.
    const GUID unregistered{0x99, 0, 0, {}};
    const Case cases[] = {
        {"with an image", 300, &kClsid, "TestPlugIn.Commands.1"},
        {"without a bitmap", 0, &kClsid, ""},
        {"class without a ProgID", 300, &unregistered, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCommandInfo info(&module, 77, 1, 12, 0, c.bitmap, 4);
        auto* server = new FakeCommandServer;
        CCommandCreator creator;
        creator.m_pCommandServer = ComPtr<IFrameCommandServer>(server);
        creator.m_pClsid = c.clsid;
        ComPtr<IFrameCommand> command;
        // FakeCommand answers SetOption with E_FAIL, so S_OK here also shows that a failing setter
        // does not undo the creation.
        EXPECT_EQ(creator.CreateInstance(&info, command.put()), S_OK);
        // An assertion, since the next line would read past the end of an empty vector.
        ASSERT_EQ(server->records.size(), 1u);
        const Recorded& r = server->records[0];
        EXPECT_EQ(r.kind, 1u);
        EXPECT_EQ(r.description, "Runs it");
        EXPECT_EQ(r.toolTip, "Run");
        EXPECT_EQ(r.option, 12);
        EXPECT_EQ(r.progId, c.progId);
        // Without an image the two numbers keep their starting value of 0, and the empty progId
        // already proves that SetImage was left out.
        if (!c.progId.empty()) {
            EXPECT_EQ(r.bitmap, 300u);
            EXPECT_EQ(r.index, 4u);
        }
        plat::com::CoTaskMemFree(info.pszCaption);
    }
}

// ---- The command sink ----------------------------------------------------

class Sink final : public CStdPlugInCommandSink {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override { return InternalQueryInterface(iid, out); }
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override { return InternalRelease(); }
};

// Handler that logs each call before it answers, so the log lists who was asked and not just who
// accepted.
struct Entry : ICommandSinkEntry {
    Entry(std::vector<std::string>* log, std::string name, std::vector<uint32_t> ids)
        : log_(log), name_(std::move(name)), ids_(std::move(ids)) {}
    bool Handles(uint32_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
    bool OnCommand(uint32_t id) override {
        log_->push_back(name_ + " command " + std::to_string(id));
        return Handles(id);
    }
    bool OnUpdateCommandUI(uint32_t id, IFrameUpdateCommandUI*) override {
        log_->push_back(name_ + " update " + std::to_string(id));
        return Handles(id);
    }
    // Shared by the entries of a test, which keeps the order of calls across them.
    std::vector<std::string>* log_;
    std::string name_;
    std::vector<uint32_t> ids_;
};

TEST(CommandSink, FirstAdvisedEntryThatHandlesWins) {
    std::vector<std::string> log;
    // Both entries take 7, only b takes 8 and neither takes 9. They are declared before the sink,
    // so they outlive the plain pointers it holds.
    Entry a(&log, "a", {7}), b(&log, "b", {7, 8});
    ComPtr<Sink> sink(new Sink);
    EXPECT_TRUE(sink->Advise(&a));
    EXPECT_FALSE(sink->Advise(&a));  // one copy only
    EXPECT_TRUE(sink->Advise(&b));

    struct Case {
        uint32_t id;
        HRESULT expected;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {7, S_OK, {"a command 7"}},
        {8, S_OK, {"a command 8", "b command 8"}},
        {9, E_FAIL, {"a command 9", "b command 9"}},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(sink->OnCommand(c.id), c.expected) << c.id;
        EXPECT_EQ(log, c.calls) << c.id;
    }
    log.clear();
    // The sink hands the null pointer on without using it, and Entry ignores it. The order of
    // asking is the same as for OnCommand.
    EXPECT_EQ(sink->OnUpdateCommandUI(8, nullptr), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"a update 8", "b update 8"}));

    // Knows no identifiers and is not advised, so removing it must fail and leave the list as it
    // was.
    Entry never(&log, "never", {});
    EXPECT_FALSE(sink->Unadvise(&never));
    EXPECT_TRUE(sink->Unadvise(&a));
    // The second removal fails because the repeated Advise above added no second copy.
    EXPECT_FALSE(sink->Unadvise(&a));
    log.clear();
    // With a gone, 7 now falls to b, which a had kept from seeing it.
    EXPECT_EQ(sink->OnCommand(7), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"b command 7"}));

    void* asked = nullptr;
    EXPECT_EQ(sink->QueryInterface(IID_IPlugInCommandSink, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<IPlugInCommandSink*>(sink.get()));
    // Gives back the reference that QueryInterface added. The ComPtr still holds its own, so the
    // sink lives on.
    sink->Release();
    EXPECT_EQ(sink->QueryInterface(IID_IPlugInDocument, &asked), E_NOINTERFACE);
    EXPECT_EQ(sink->GetUnknown(), static_cast<IUnknown*>(sink.get()));
}

// ---- Document events -----------------------------------------------------

class EventSink final : public ComBase<IPlugInDocumentEventSink> {
public:
    EventSink(std::vector<std::string>* log, std::string name, HRESULT openResult)
        : log_(log), name_(std::move(name)), openResult_(openResult) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        return Query(iid, IID_IPlugInDocumentEventSink, out);
    }
    HRESULT New(uint32_t t) override { return Note("New " + std::to_string(t)); }
    HRESULT Open(uint32_t t, const char* p, const char* e) override {
        Note("Open " + std::to_string(t) + " " + Text(p) + " " + Text(e));
        return openResult_;
    }
    HRESULT Saved(const char* p, const char* e) override { return Note("Saved " + Text(p) + " " + Text(e)); }
    HRESULT Reloaded(const char* p, const char* e) override { return Note("Reloaded " + Text(p) + " " + Text(e)); }
    // The extended identifier is left out of the log, so these tests do not check it for Modified.
    HRESULT Modified(int32_t m, const char* p, const char*) override {
        return Note("Modified " + std::to_string(m) + " " + Text(p));
    }

private:
    // Returns S_OK so that a handler can log and answer in one expression.
    HRESULT Note(std::string s) {
        log_->push_back(name_ + ": " + s);
        return S_OK;
    }
    std::vector<std::string>* log_;
    std::string name_;
    HRESULT openResult_;
};

// The least a dispatcher needs: a container that answers for one connection point.
class Document final : public ComBase<plat::com::IConnectionPointContainer> {
public:
    Document() : point_(plat::com::ConnectionPoint::Make(IID_IPlugInDocumentEventSink, this)) {}
    ~Document() { point_->Clear(); }
    HRESULT QueryInterface(const GUID& iid, void** out) override {
        return Query(iid, plat::com::IID_IConnectionPointContainer, out);
    }
    HRESULT EnumConnectionPoints(void**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(const GUID& iid, plat::com::IConnectionPoint** out) override {
        if (iid != IID_IPlugInDocumentEventSink) return plat::com::CONNECT_E_NOCONNECTION;
        *out = point_.get();
        // The caller gets a reference of its own, which the dispatcher's ComPtr later releases.
        point_->AddRef();
        return S_OK;
    }
    // Hands out the concrete point, so tests can advise sinks without going through
    // FindConnectionPoint.
    plat::com::ConnectionPoint& Point() { return *point_.get(); }

private:
    ComPtr<plat::com::ConnectionPoint> point_;
};

// In the first case E_FAIL from the middle sink changes nothing, and s2 is still called. In the
// third, S_FALSE from s1 hides the event from s2.
TEST(DocEvents, SinkAnsweringSFalseStopsThatEventOnly) {
    struct Case {
        const char* name;
        std::vector<HRESULT> openResults;  // one sink each, advised in order
        std::vector<std::string> openSeen;
    };
    const Case cases[] = {
        {"all see it", {S_OK, E_FAIL, S_OK}, {"s0", "s1", "s2"}},
        {"first stops", {S_FALSE, S_OK}, {"s0"}},
        {"middle stops", {S_OK, S_FALSE, S_OK}, {"s0", "s1"}},
        {"last stops", {S_OK, S_FALSE}, {"s0", "s1"}},
        {"no sinks", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        ComPtr<Document> doc(new Document);
        std::vector<ComPtr<EventSink>> sinks;
        for (size_t i = 0; i < c.openResults.size(); ++i) {
            // The names follow the order of advising, s0, s1 and so on, and the expected lists
            // rely on sinks being called in that order.
            sinks.emplace_back(new EventSink(&log, "s" + std::to_string(i), c.openResults[i]));
            uint32_t cookie = 0;
            ASSERT_EQ(doc->Point().Advise(sinks.back().get(), &cookie), S_OK);
        }
        CDocEventDispatcher dispatcher(doc.get());
        dispatcher.DispatchOpenDocEvent(2, "a.sbw", "x");
        std::vector<std::string> expected;
        for (const auto& s : c.openSeen) expected.push_back(s + ": Open 2 a.sbw x");
        EXPECT_EQ(log, expected);
        // The next event reaches every sink again.
        log.clear();
        dispatcher.DispatchModifiedDocEvent(1, "a.sbw", nullptr);
        // Modified gets S_OK from each sink, so the log has one line per sink, and none where
        // there are no sinks.
        EXPECT_EQ(log.size(), c.openResults.size());
    }
}

// One sink sees four events in a row from the same dispatcher. The "<null>" in the Reloaded line
// shows that a missing extended identifier arrives as null and not as an empty string.
TEST(DocEvents, EveryEventPassesItsArguments) {
    std::vector<std::string> log;
    ComPtr<Document> doc(new Document);
    ComPtr<EventSink> sink(new EventSink(&log, "s", S_OK));
    uint32_t cookie = 0;
    ASSERT_EQ(doc->Point().Advise(sink.get(), &cookie), S_OK);
    CDocEventDispatcher dispatcher(doc.get());
    dispatcher.DispatchNewDocEvent(4);
    dispatcher.DispatchSavedDocEvent("b.sbw", "e");
    dispatcher.DispatchReloadedDocEvent("c.sbw", nullptr);
    dispatcher.DispatchModifiedDocEvent(0, "d.sbw", nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"s: New 4", "s: Saved b.sbw e", "s: Reloaded c.sbw <null>",
                                             "s: Modified 0 d.sbw"}));
    // A dispatcher on an object without connection points delivers nothing.
    CDocEventDispatcher none(sink.get());
    // An EventSink does not answer for the container interface, so the constructor finds no point
    // and Dispatch returns at once.
    none.DispatchNewDocEvent(1);
    CDocEventDispatcher null(nullptr);
    null.DispatchNewDocEvent(1);
    // Still the four lines from before: neither of the last two calls reached the sink.
    EXPECT_EQ(log.size(), 4u);
}

// ---- Menu lookup and slices ----------------------------------------------

class FakeMenu final : public ComBase<IFrameMenu> {
public:
    // By default the count succeeds and each item can be read; an unreadable position of -1
    // matches no item.
    FakeMenu(std::vector<std::string> items, bool countFails = false, int unreadable = -1)
        : items_(std::move(items)), countFails_(countFails), unreadable_(unreadable) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override { return Query(iid, IID_IFrameMenu, out); }
    HRESULT GetItemCount(uint32_t* n) override {
        if (countFails_) return E_FAIL;
        *n = static_cast<uint32_t>(items_.size());
        return S_OK;
    }
    HRESULT GetItemCommand(uint32_t, CLSID*, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetItemCaption(uint32_t pos, char* buffer, uint32_t size) override {
        // Pins the size of the buffer FindMenuPos offers, so changing it there means changing it
        // here.
        EXPECT_EQ(size, 256u);
        // The cast lets the position be compared with -1 as a signed number.
        if (int(pos) == unreadable_ || pos >= items_.size()) return E_FAIL;
        std::snprintf(buffer, size, "%s", items_[pos].c_str());
        return S_OK;
    }
    HRESULT SetItemCaption(uint32_t, const char*) override { return E_NOTIMPL; }
    HRESULT GetItemKind(uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT EnableItem(uint32_t, BOOL) override { return E_NOTIMPL; }
    HRESULT GetPopup(uint32_t, IFrameMenu**) override { return E_NOTIMPL; }
    HRESULT InsertCommand(uint32_t, const char*, const CLSID*, uint32_t) override { return E_NOTIMPL; }
    HRESULT InsertPopup(uint32_t, const char*, IFrameMenu*) override { return E_NOTIMPL; }
    HRESULT InsertSeparator(uint32_t) override { return E_NOTIMPL; }
    HRESULT RemoveItem(uint32_t) override { return E_NOTIMPL; }

private:
    std::vector<std::string> items_;
    bool countFails_;
    int unreadable_;
};

TEST(FindMenuPos, FoundMissingAndFailed) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        bool countFails;
        int unreadable;
        const char* wanted;
        int expected;
    };
    // Only the menu's captions are stripped, not the wanted text. So "A&&B" becomes "A&B" and
    // matches "A&B", while "Save\tCtrl+S" becomes "Save" and no longer matches its own full text.
    const Case cases[] = {
        {"ampersand at the start", {"&File", "&Help"}, false, -1, "help", 1},
        {"ampersand inside, accelerator text", {"&File", "He&lp\tF1"}, false, -1, "HELP", 1},
        {"only the first ampersand goes", {"A&&B"}, false, -1, "A&B", 0},
        {"accelerator text is not compared", {"Save\tCtrl+S"}, false, -1, "Save\tCtrl+S", -1},
        {"first of two", {"Help", "&Help"}, false, -1, "help", 0},
        {"unreadable item skipped", {"Help", "Help"}, false, 0, "help", 1},
        {"missing", {"&File", "&Edit"}, false, -1, "View", -1},
        {"empty menu", {}, false, -1, "help", -1},
        {"count fails", {"Help"}, true, -1, "help", static_cast<int>(E_FAIL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<FakeMenu> menu(new FakeMenu(c.items, c.countFails, c.unreadable));
        // A skipped item keeps its place in the count: with item 0 unreadable, the second "Help"
        // is found at 1.
        EXPECT_EQ(FindMenuPos(menu.get(), c.wanted), c.expected);
    }
}

// In C++ escapes each pair of backslashes is one character. For \x(1)\.f the search starts at the
// second backslash, passes over the (1) inside the name and finds ".f".
TEST(FindSliceInVHDLIdent, SliceAfterTheLastBackslash) {
    struct Case {
        const char* ident;
        const char* slice;  // null: none
    };
    // The first mark after the start decides, whichever kind it is: "a(1).b" gives "(1).b", and
    // "r.s(2)" gives ".s(2)".
    const Case cases[] = {
        {"bus(3)", "(3)"},        {"rec.field", ".field"}, {"\\a.b\\(2)", "(2)"}, {"\\a.b\\", nullptr},
        {"plain", nullptr},       {"", nullptr},           {"a(1).b", "(1).b"},   {"r.s(2)", ".s(2)"},
        {"\\x(1)\\.f", ".f"},
    };
    for (const Case& c : cases) {
        const char* got = FindSliceInVHDLIdent(c.ident);
        if (!c.slice) {
            EXPECT_EQ(got, nullptr) << c.ident;
        } else {
            // An assertion, because the pointer comparison below means nothing for a null result.
            ASSERT_NE(got, nullptr) << c.ident;
            EXPECT_STREQ(got, c.slice) << c.ident;
            EXPECT_GE(got, c.ident);  // a pointer into the text
        }
    }
    // Null is answered like an empty text, before its length is taken.
    EXPECT_EQ(FindSliceInVHDLIdent(nullptr), nullptr);
}

}  // namespace
