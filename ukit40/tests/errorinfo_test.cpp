/*
 * Tests how error details travel through the thread's error object: one CErrorInfo publishes them
 * with SetErrorInfo, and another takes them with GetErrorInfo, given the failing object and an
 * interface id. Thing plays the failing object. The error object outlives the CErrorInfo that set
 * it, so a test must use it up or clear it, or a later test could find it. The last two tests
 * cover the error code of CExtErrorInfo and the string ownership of CSysString.
 */
#include <ukit40/errorinfo.h>

#include <gtest/gtest.h>

#include <thread>

using namespace ukit;
using namespace ukit::com;

namespace {

const GUID kIID_IThing = *plat::GUID::Parse("{0B7C2E5A-1111-4A2B-9C3D-4E5F60718293}");

// An object that reports errors through the error object for IThing only.
class Thing final : public ISupportErrorInfo {
public:
    explicit Thing(bool supports) : supports_(supports) {}
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        // With supports_ false the object denies ISupportErrorInfo, like a COM object that offers
        // no error details.
        if (iid == IID_IUnknown || (iid == IID_ISupportErrorInfo && supports_)) {
            *object = static_cast<ISupportErrorInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    // Does not delete at zero, because the tests keep Thing on the stack. The count starts at 1
    // and must be back at 1 once each query has been released.
    uint32_t Release() override { return --refs; }
    HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override { return iid == kIID_IThing ? S_OK : S_FALSE; }
    uint32_t refs = 1;

private:
    bool supports_;
};

}  // namespace

TEST(CErrorInfo, RoundTripThroughThreadErrorObject) {
    CErrorInfo out;
    // The bytes above 0x7F must come back unchanged. The literal is split because 'f' is a hex
    // digit and would otherwise become part of the \x93 escape.
    out.SetDescription(
        "Cannot open \x93"
        "file\x94 \xe9");
    out.SetHelpFile("help.chm");
    out.SetSource("benchmaker");
    out.SetGUID(kIID_IThing);
    out.SetHelpContext(1234);
    ASSERT_TRUE(out.SetErrorInfo());

    Thing thing(true);
    CErrorInfo in;
    ASSERT_TRUE(in.GetErrorInfo(&thing, kIID_IThing));
    EXPECT_STREQ(in.GetDescription(),
                 "Cannot open \x93"
                 "file\x94 \xe9");
    EXPECT_STREQ(in.GetHelpFile(), "help.chm");
    EXPECT_STREQ(in.GetSource(), "benchmaker");
    EXPECT_EQ(in.GetGUID(), kIID_IThing);
    EXPECT_EQ(in.GetHelpContext(), 1234u);
    EXPECT_EQ(thing.refs, 1u);  // the query's reference was given back

    // The error object was taken: a second read finds none.
    CErrorInfo again;
    // Set beforehand to show that a failed read also clears what the object held.
    again.SetDescription("stale");
    EXPECT_FALSE(again.GetErrorInfo(&thing, kIID_IThing));
    EXPECT_STREQ(again.GetDescription(), "");
}

TEST(CErrorInfo, UnsupportedObjectsLeaveItCleared) {
    CErrorInfo set;
    set.SetDescription("x");
    ASSERT_TRUE(set.SetErrorInfo());

    // Refuses the query for ISupportErrorInfo. The cases further down are an object that has the
    // interface but answers S_FALSE for this id, and no object at all.
    Thing none(false);
    CErrorInfo e;
    e.SetDescription("old");
    e.SetHelpContext(5);
    EXPECT_FALSE(e.GetErrorInfo(&none, kIID_IThing));
    EXPECT_STREQ(e.GetDescription(), "");
    EXPECT_STREQ(e.GetHelpFile(), "");
    EXPECT_STREQ(e.GetSource(), "");
    EXPECT_TRUE(e.GetGUID().IsNull());
    EXPECT_EQ(e.GetHelpContext(), 0u);

    Thing other(true);
    const GUID otherIid = *plat::GUID::Parse("{00000000-0000-0000-0000-000000000001}");
    EXPECT_FALSE(e.GetErrorInfo(&other, otherIid));
    EXPECT_FALSE(e.GetErrorInfo(nullptr, kIID_IThing));
    // Empties the thread's error object so that the one set above cannot reach another test.
    SetErrorInfo(0, nullptr);
}

TEST(CErrorInfo, ErrorObjectIsPerThread) {
    CErrorInfo e;
    e.SetDescription("main");
    ASSERT_TRUE(e.SetErrorInfo());
    // Starts as true, so the check fails unless the thread really stores false. Reading it is free
    // of a race because join comes first.
    bool seen = true;
    std::thread t([&] {
        Thing thing(true);
        CErrorInfo r;
        seen = r.GetErrorInfo(&thing, kIID_IThing);
    });
    t.join();
    EXPECT_FALSE(seen);
    // The other thread's read must not have used up the object that belongs to this thread.
    Thing thing(true);
    CErrorInfo r;
    EXPECT_TRUE(r.GetErrorInfo(&thing, kIID_IThing));
    EXPECT_STREQ(r.GetDescription(), "main");
}

TEST(CExtErrorInfo, CodeSurvivesCopyNotClear) {
    CExtErrorInfo a;
    a.SetErrorCode(-7);
    a.SetSource("s");
    CExtErrorInfo b(a);
    EXPECT_EQ(b.GetErrorCode(), -7);
    EXPECT_STREQ(b.GetSource(), "s");
    // Clear empties the texts but leaves the error code, which a caller has to reset separately.
    b.Clear();
    EXPECT_EQ(b.GetErrorCode(), -7);
    EXPECT_STREQ(b.GetSource(), "");
    CExtErrorInfo c;
    c = a;
    EXPECT_EQ(c.GetErrorCode(), -7);
}

TEST(CSysString, OwnsItsString) {
    // An unsigned argument is a length and gives that many blanks; without an argument the length
    // is 1024.
    CSysString five(5u);
    ASSERT_NE(static_cast<BSTR>(five), nullptr);
    EXPECT_EQ(SysStringLen(five), 5u);
    EXPECT_EQ(std::u16string(static_cast<BSTR>(five)), u"     ");
    CSysString dflt;
    EXPECT_EQ(SysStringLen(dflt), 1024u);
    CSysString held(SysAllocString(u"abc"));
    EXPECT_EQ(WideToAnsi(held), "abc");
    held.Attach(SysAllocString(u"xy"));
    EXPECT_EQ(WideToAnsi(held), "xy");
    // Detach hands the string to the caller, who must free it, and leaves the holder null.
    BSTR raw = held.Detach();
    EXPECT_EQ(static_cast<BSTR>(held), nullptr);
    SysFreeString(raw);
    CSysString out(static_cast<BSTR>(nullptr));
    *&out = SysAllocString(u"filled");
    EXPECT_EQ(WideToAnsi(out), "filled");
}
