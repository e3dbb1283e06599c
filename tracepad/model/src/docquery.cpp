/*
 * Answers a request for one of a document's interfaces: two identifiers lead to objects the
 * document holds, a fixed list to the document itself, and the rest to an optional outer query.
 */
#include "tracepad/docquery.h"

#include "tracepad/doc.h"

namespace tpad {

KInterface QueryDocInterface(KDoc& doc, const plat::GUID& iid, const KOuterQuery& outer) {
    // The interfaces the document itself carries.
    static constexpr const plat::GUID* kOwn[] = {
        &IID_KDoc,        &IID_IItemsContainer,       &IID_IMessenger,      &IID_IViewSynchronizer,
        &IID_ISignalsContainer, &IID_IUndo,           &IID_IWVDesignInfo,   &IID_IRowManagerContainer,
        &IID_IEventsEditor, &IID_IClipboard,          &IID_IDocTitle,       &IID_ISignalsOperator,
        &IID_IInstanceDataProvider, &IID_IBase,
    };
    if (iid == IID_KSelectionUI) return KInterface(&doc.Selection());
    if (iid == IID_KTypesManager) return KInterface(&doc.Types());
    for (const plat::GUID* own : kOwn)
        if (iid == *own) return KInterface(&doc);
    // The outer query comes last, so it cannot replace an interface the document answers; without
    // one the result is an empty KInterface.
    return outer ? outer(iid) : KInterface();
}

}  // namespace tpad
