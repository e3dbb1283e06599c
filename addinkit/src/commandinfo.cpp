#include "addinkit/addinkit.h"

#include <algorithm>
#include <cstring>

namespace Addinkit {

CCommandInfo::CCommandInfo(plat::win::HINSTANCE module, uint32_t id, uint32_t kind, int32_t option,
                           uint32_t stringId, uint32_t bitmapId, uint32_t bitmapIndex) {
    nID = id;
    nKind = kind;
    nBitmapID = bitmapId;
    nBitmapIndex = bitmapIndex;
    nOption = option;
    if (stringId == 0) stringId = id;

    auto* block = static_cast<char*>(plat::com::CoTaskMemAlloc(kCommandTextBlock));
    if (!block) return;  // the record keeps three null texts
    block[0] = '\0';
    pszCaption = pszDescription = pszToolTip = block;

    const auto text = plat::win::LoadString(module, stringId);
    if (!text || text->empty()) return;
    const size_t n = std::min(text->size(), kCommandTextBlock - 1);
    std::memcpy(block, text->data(), n);
    block[n] = '\0';

    // caption '\n' description '\n' tip; a third newline stays in the tip.
    char* cut = std::strchr(block, '\n');
    if (!cut) {
        pszDescription = pszToolTip = block + n;
        return;
    }
    *cut = '\0';
    pszDescription = cut + 1;
    cut = std::strchr(pszDescription, '\n');
    if (!cut) {
        pszToolTip = block + n;
        return;
    }
    *cut = '\0';
    pszToolTip = cut + 1;
}

CCommandInfo& CCommandInfo::operator=(const COMMAND_INFO& source) {
    if (&source == static_cast<COMMAND_INFO*>(this)) return *this;
    nID = source.nID;
    nKind = source.nKind;
    nBitmapID = source.nBitmapID;
    nBitmapIndex = source.nBitmapIndex;
    nOption = source.nOption;
    if (!source.pszCaption) {
        pszCaption = pszDescription = pszToolTip = nullptr;
        return *this;
    }
    // Copy the span from the caption to the end of the last text, so the
    // texts keep their offsets in the new block.  A record whose texts do
    // not follow the caption in one block gets them laid out one after the
    // other instead.
    const char* start = source.pszCaption;
    const char* desc = source.pszDescription;
    const char* tip = source.pszToolTip;
    auto endOf = [](const char* s) { return s + std::strlen(s) + 1; };
    const bool inBlock = (!desc || desc >= start) && (!tip || tip >= start) &&
                         (!desc || size_t(desc - start) < kCommandTextBlock) &&
                         (!tip || size_t(tip - start) < kCommandTextBlock);
    if (inBlock) {
        const char* end = endOf(start);
        if (desc) end = std::max(end, endOf(desc));
        if (tip) end = std::max(end, endOf(tip));
        const size_t size = size_t(end - start);
        auto* block = static_cast<char*>(plat::com::CoTaskMemAlloc(size));
        if (!block) {
            pszCaption = pszDescription = pszToolTip = nullptr;
            return *this;
        }
        std::memcpy(block, start, size);
        pszCaption = block;
        pszDescription = desc ? block + (desc - start) : nullptr;
        pszToolTip = tip ? block + (tip - start) : nullptr;
        return *this;
    }
    const size_t lc = std::strlen(start) + 1, ld = desc ? std::strlen(desc) + 1 : 0, lt = tip ? std::strlen(tip) + 1 : 0;
    auto* block = static_cast<char*>(plat::com::CoTaskMemAlloc(lc + ld + lt));
    if (!block) {
        pszCaption = pszDescription = pszToolTip = nullptr;
        return *this;
    }
    std::memcpy(block, start, lc);
    if (desc) std::memcpy(block + lc, desc, ld);
    if (tip) std::memcpy(block + lc + ld, tip, lt);
    pszCaption = block;
    pszDescription = desc ? block + lc : nullptr;
    pszToolTip = tip ? block + lc + ld : nullptr;
    return *this;
}

}  // namespace Addinkit
