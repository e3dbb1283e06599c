// The document's query by interface identifier: each identifier answers
// the object that carries it, the settings and unknown identifiers go to
// the outer object, and the conversion of an answer is checked.
#include <gtest/gtest.h>

#include <string>

#include "tracepad/doc.h"
#include "tracepad/docquery.h"

namespace {

using namespace tpad;

// Stands in for the plug-in's settings.
struct Settings {
    int value = 7;
};

std::string KindOf(KDoc& doc, const KInterface& a, Settings* settings) {
    if (!a.has_value()) return "none";
    if (InterfaceCast<KDoc>(a) == &doc) return "document";
    if (InterfaceCast<KSelectionUI>(a) == &doc.Selection()) return "selection";
    if (InterfaceCast<KTypesManager>(a) == &doc.Types()) return "types";
    if (InterfaceCast<Settings>(a) == settings) return "settings";
    return "other";
}

TEST(DocQuery, EachIdentifierAnswersItsObject) {
    KDoc doc;
    Settings settings;
    const plat::GUID unknown{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    const KOuterQuery outer = [&](const plat::GUID& iid) {
        return iid == IID_IConfig ? KInterface(&settings) : KInterface();
    };
    struct Case {
        const plat::GUID* iid;
        const char* withOuter;
        const char* alone;
    } const cases[] = {
        {&IID_KDoc, "document", "document"},
        {&IID_IItemsContainer, "document", "document"},
        {&IID_KSelectionUI, "selection", "selection"},
        {&IID_KTypesManager, "types", "types"},
        {&IID_IConfig, "settings", "none"},
        {&IID_IMessenger, "document", "document"},
        {&IID_IViewSynchronizer, "document", "document"},
        {&IID_ISignalsContainer, "document", "document"},
        {&IID_IUndo, "document", "document"},
        {&IID_IWVDesignInfo, "document", "document"},
        {&IID_IRowManagerContainer, "document", "document"},
        {&IID_IEventsEditor, "document", "document"},
        {&IID_IClipboard, "document", "document"},
        {&IID_IDocTitle, "document", "document"},
        {&IID_ISignalsOperator, "document", "document"},
        {&IID_IInstanceDataProvider, "document", "document"},
        {&IID_IBase, "document", "document"},
        {&unknown, "none", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindOf(doc, QueryDocInterface(doc, *c.iid, outer), &settings), c.withOuter);
        EXPECT_EQ(KindOf(doc, QueryDocInterface(doc, *c.iid), &settings), c.alone);
    }
    // The conversion is checked: the selection is no types manager.
    const KInterface selection = QueryDocInterface(doc, IID_KSelectionUI);
    EXPECT_EQ(InterfaceCast<KTypesManager>(selection), nullptr);
    EXPECT_EQ(InterfaceCast<KDoc>(selection), nullptr);
    EXPECT_EQ(InterfaceCast<KDoc>(KInterface()), nullptr);
}

}  // namespace
