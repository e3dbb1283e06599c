/*
 * Exercises scalar items, signal objects and their containers through the interfaces that the
 * Create functions hand out and Release gives back. A scalar container maps handles to items, each
 * holding a set of keys and a small value; a signal container orders signals by key. The last two
 * tests join both sides: a signal gets its type and handles, from an event stream file or by hand,
 * then a key, is added to a scalar container, and SetSizes works out the size of each scalar from
 * the type.
 */
#include <gtest/gtest.h>

#include <string>

#include "eventpipe/eventpipe.h"
#include "testsupport/testsupport.h"
#include "tracecore/typeinfo.h"
#include "wiretools/signaldata.h"
#include "wiretools/signals.h"

using namespace wtools;

namespace {

TEST(ScalarData, LinkUnlinkAndValues) {
    IScalarDataContainer* c = nullptr;
    ASSERT_EQ(CreateScalarDataContainer(&c), S_OK);
    // Link takes a handle and a key. Handle 5 collects keys 1 and 2 in one item, so three links
    // make two items.
    EXPECT_EQ(c->Link(5, 1), S_OK);
    EXPECT_EQ(c->Link(5, 2), S_OK);
    EXPECT_EQ(c->Link(2, 1), S_OK);
    EXPECT_EQ(c->GetCount(), 2);
    EXPECT_EQ(c->GetAt(0)->GetHandle(), 2);  // ascending handles
    IScalarData* item = c->Find(5);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetKeyCount(), 2);
    EXPECT_EQ(item->GetKey(1), 2);
    // Indexes 0 and 1 are filled here; one past the last key gives -1 instead of an error code.
    EXPECT_EQ(item->GetKey(2), -1);
    EXPECT_EQ(c->Unlink(5, 1), S_OK);
    // An item lives as long as it has a key: the same object is still found after the first
    // Unlink, and removing its last key removes the item.
    EXPECT_EQ(c->Find(5), item);
    EXPECT_EQ(c->Unlink(5, 2), S_OK);
    EXPECT_EQ(c->Find(5), nullptr);
    EXPECT_EQ(c->Link(-1, 0), E_INVALIDARG);
    EXPECT_EQ(c->Unlink(3, 0), E_INVALIDARG);

    item = c->Find(2);
    unsigned char bytes[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // An item holds at most 10 bytes. SetValue refuses 11, while SetSize(12) further down is cut
    // to 10 and succeeds.
    EXPECT_EQ(item->SetValue(bytes, 11), E_INVALIDARG);
    EXPECT_EQ(item->SetValue(bytes, 3), S_OK);
    unsigned char back[3] = {};
    // The stored value is 3 bytes long, so a buffer of 2 is refused rather than filled in part.
    EXPECT_EQ(item->GetValue(back, 2), E_INVALIDARG);
    EXPECT_EQ(item->GetValue(back, 3), S_OK);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(item->SetSize(12), S_OK);
    EXPECT_EQ(item->GetSize(), 10u);
    // The first byte was 1 before SetSize, so the 0 shows that resizing does not keep the old
    // value.
    EXPECT_EQ(item->GetValuePointer()[0], 0);
    EXPECT_EQ(item->AddKey(-3), E_INVALIDARG);
    EXPECT_EQ(item->RemoveKey(77), E_FAIL);
    c->Clear();
    EXPECT_EQ(c->GetCount(), 0);
    c->Release();
}

TEST(SignalData, NamesPathsAndOrder) {
    SetHierarchySeparator('\\');
    ISignalData* n = nullptr;
    ASSERT_EQ(CreateSignalData(&n), S_OK);
    EXPECT_EQ(n->GetKey(), -1);
    EXPECT_EQ(n->GetMaxTime(), -1);
    // The name is split at its last separator, and the path keeps that separator. The path has 7
    // characters, so it needs 8 bytes with the closing null and a buffer of 7 fails.
    ASSERT_EQ(n->SetName("top\\u1\\sig"), S_OK);
    EXPECT_STREQ(n->GetShortName(), "sig");
    char path[16];
    ASSERT_TRUE(n->GetPath(path, sizeof path));
    EXPECT_STREQ(path, "top\\u1\\");
    EXPECT_FALSE(n->GetPath(path, 7));
    // A name that begins and ends with a backslash is an extended identifier: its backslashes do
    // not separate, so the path is empty.
    ASSERT_EQ(n->SetName("\\a.b\\"), S_OK);
    EXPECT_STREQ(n->GetShortName(), "\\a.b\\");
    ASSERT_TRUE(n->GetPath(path, sizeof path));
    EXPECT_STREQ(path, "");
    ASSERT_EQ(n->SetName("\\x\\\\y\\"), S_OK);  // a doubled backslash inside the extended identifier
    EXPECT_STREQ(n->GetShortName(), "\\x\\\\y\\");
    EXPECT_EQ(n->SetName(nullptr), E_INVALIDARG);
    EXPECT_EQ(n->SetProperty("k", nullptr), E_FAIL);
    EXPECT_EQ(n->Reserved10(0), E_NOTIMPL);
    EXPECT_EQ(n->SetTypeInfo("nonsense"), E_INVALIDARG);

    ISignalDataContainer* c = nullptr;
    ASSERT_EQ(CreateSignalDataContainer(&c), S_OK);
    EXPECT_EQ(c->Add(n), E_INVALIDARG);  // key -1
    ISignalData* k[3] = {};
    // Two signals share key 3. The one added later goes in front of its equal, which gives the
    // order k[1], k[2], k[0], and Find returns the first match, k[2].
    int keys[3] = {3, 1, 3};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(CreateSignalData(&k[i]), S_OK);
        k[i]->SetKey(keys[i]);
        k[i]->SetName(("n" + std::to_string(i)).c_str());
        ASSERT_EQ(c->Add(k[i]), S_OK);
    }
    EXPECT_EQ(c->GetAt(0), k[1]);
    EXPECT_EQ(c->GetAt(1), k[2]);
    EXPECT_EQ(c->GetAt(2), k[0]);
    EXPECT_EQ(c->Find(3), k[2]);
    EXPECT_EQ(c->Find(-1), nullptr);
    // The signal was named n0, so this lookup ignores case.
    EXPECT_EQ(c->FindByName("N0"), k[0]);
    EXPECT_EQ(c->Remove(k[0]), S_OK);
    // Remove goes by object, not by key: k[2], which has the same key 3, is still in the
    // container, yet this fails.
    EXPECT_EQ(c->Remove(k[0]), E_FAIL);
    for (auto* x : k) x->Release();
    n->Release();
    c->Release();
}

TEST(SignalData, LoadedBusAndValueSizes) {
    SetHierarchySeparator('\\');  // the bus name below is "top\b"; each case runs in a process of its own
    testsupport::ScratchDir dir;
    auto p = dir / "bus.evs";
    const std::string logic = eventpipe::kStdLogicType;
    TArrayRange r{0, 2};
    unsigned size = 0;
    // With a null buffer the call reports the size needed, which counts the closing null. The
    // second call fills the buffer, and the resize then drops that null from the string.
    EXPECT_EQ(CreateArrayTypeInfo("v", &r, 1, logic.c_str(), nullptr, &size), S_OK);
    std::string vec(size, '\0');
    ASSERT_EQ(CreateArrayTypeInfo("v", &r, 1, logic.c_str(), vec.data(), &size), S_OK);
    vec.resize(size - 1);
    {
        eventpipe::IEventsStreamWrite* w = eventpipe::CreateStreamWrite(p.c_str());
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->BeginHeader());
        ASSERT_TRUE(w->DeclareBus(7, 3, "top\\b", -1, 0, 2, 100));
        // The elements get ids 20, 19 and 18, the reverse of child order, so the ascending
        // GetHandle results below show that handles are sorted.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(w->DeclareSignal(20 - i, ("(" + std::to_string(i) + ")").c_str(), 7, i, 2, 100));
        ASSERT_TRUE(w->SetSignalAttribute(7, "VBus", "1"));
        ASSERT_TRUE(w->RegisterSignalType(7, vec.c_str()));
        for (int id : {18, 19, 20}) ASSERT_TRUE(w->RegisterSignalType(id, logic.c_str()));
        ASSERT_TRUE(w->BeginEvents());
        ASSERT_TRUE(w->End());
        w->Release();
    }
    eventpipe::IEventsStreamRead* r2 = eventpipe::CreateStreamRead(p.c_str());
    ASSERT_TRUE(r2) << eventpipe::LastStreamError();
    ISignalData* n = nullptr;
    ASSERT_EQ(CreateSignalData(&n), S_OK);
    ASSERT_EQ(n->LoadFromReader(r2, 7), S_OK);
    EXPECT_EQ(n->GetChildCount(), 3);
    EXPECT_EQ(n->GetHandleCount(), 3);
    EXPECT_EQ(n->GetHandle(0), 18);
    EXPECT_EQ(n->GetHandle(2), 20);
    EXPECT_EQ(n->GetChild(0)->GetHandleCount(), 0);
    EXPECT_STREQ(n->GetShortName(), "b");
    EXPECT_STREQ(n->GetProperty("VBus"), "1");
    // No event was written, so this time comes from the declarations.
    EXPECT_EQ(n->GetMaxTime(), 100);
    EXPECT_EQ(n->FindByName("(1)"), n->GetChild(1));
    EXPECT_EQ(n->LoadFromReader(r2, -1), E_FAIL);
    // A failed load leaves the signal empty instead of keeping the former children, hence the
    // second load.
    EXPECT_EQ(n->GetChildCount(), 0);
    ASSERT_EQ(n->LoadFromReader(r2, 7), S_OK);
    n->SetKey(4);

    IScalarDataContainer* c = nullptr;
    ASSERT_EQ(CreateScalarDataContainer(&c), S_OK);
    EXPECT_EQ(c->SetSizes(n), E_INVALIDARG);  // no items yet
    ASSERT_EQ(c->AddSignalData(n), S_OK);
    EXPECT_EQ(c->GetCount(), 3);
    // Start from a wrong size, so that the 1 expected afterwards can come from SetSizes alone.
    for (int i = 0; i < 3; ++i) c->GetAt(static_cast<uint32_t>(i))->SetSize(9);
    ASSERT_EQ(c->SetSizes(n), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->GetAt(static_cast<uint32_t>(i))->GetSize(), 1u);
    EXPECT_EQ(c->RemoveSignalData(n), S_OK);
    EXPECT_EQ(c->GetCount(), 0);
    n->ClearHandles();
    EXPECT_EQ(c->SetSizes(n), E_UNEXPECTED);
    c->Release();
    n->Release();
    r2->Release();
}

TEST(SignalData, SizesOfRecordsAndTwoDimensionalArrays) {
    // A 2 x 2 array of records (std_logic, integer): eight leaves, walked
    // element by element.
    TRecordField f[2] = {TRecordField("a", eventpipe::kStdLogicType),
                         TRecordField("n", tracecore::StdTypeInfoText(3).c_str())};
    unsigned size = 0;
    EXPECT_EQ(CreateRecordTypeInfo("r", f, 2, nullptr, &size), S_OK);
    std::string rec(size, '\0');
    ASSERT_EQ(CreateRecordTypeInfo("r", f, 2, rec.data(), &size), S_OK);
    rec.resize(size - 1);
    TArrayRange ranges[2] = {{0, 1}, {0, 1}};
    EXPECT_EQ(CreateArrayTypeInfo("m", ranges, 2, rec.c_str(), nullptr, &size), S_OK);
    std::string arr(size, '\0');
    ASSERT_EQ(CreateArrayTypeInfo("m", ranges, 2, rec.c_str(), arr.data(), &size), S_OK);
    arr.resize(size - 1);

    ISignalData* n = nullptr;
    ASSERT_EQ(CreateSignalData(&n), S_OK);
    ASSERT_EQ(n->SetTypeInfo(arr.c_str()), S_OK);
    n->SetKey(1);
    // Handles follow the leaf order: even ones are the std_logic field (1 byte), odd ones the
    // integer field (4 bytes).
    for (int h = 0; h < 8; ++h) n->AddHandle(h);
    IScalarDataContainer* c = nullptr;
    ASSERT_EQ(CreateScalarDataContainer(&c), S_OK);
    ASSERT_EQ(c->AddSignalData(n), S_OK);
    ASSERT_EQ(c->SetSizes(n), S_OK);
    for (int h = 0; h < 8; ++h) EXPECT_EQ(c->Find(h)->GetSize(), h % 2 ? 4u : 1u) << h;
    c->Release();
    n->Release();
}

}  // namespace
