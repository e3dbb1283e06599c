/*
 * Keeps a menu as a list of items addressed by position, which plug-ins read and change through a
 * COM-style interface. The three public insert methods build an item and end in the private
 * Insert, so placing and counting the change happen in one spot. Pop-ups are counted references to
 * further menus, and InsertPopup refuses a nesting that would form a loop. Contains and Generation
 * walk down through the pop-ups and rely on that to come to an end.
 */
#include "menus.h"

#include <algorithm>
#include <cstring>

namespace hdlworks {

HRESULT CopyText(const std::string& text, char* buffer, int64_t size) {
    if (!buffer) return E_POINTER;
    if (size <= 0) return E_INVALIDARG;
    // One byte is kept for the terminator: "Simulate" into a size of 4 gives "Sim". A cut text
    // still returns S_OK, so the caller is not told.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return S_OK;
}

uint64_t FrameMenu::Generation() const {
    // Adds the counts of nested menus, so a change deep inside shows at the top: 3 here and 2 in a
    // pop-up give 5, and a new caption in the pop-up makes it 6.
    uint64_t g = generation_;
    for (const Item& i : items_)
        if (i.popup) g += i.popup->Generation();
    return g;
}

bool FrameMenu::Contains(const FrameMenu* menu) const {
    for (const Item& i : items_)
        if (i.popup && (i.popup.get() == menu || i.popup->Contains(menu))) return true;
    return false;
}

HRESULT FrameMenu::GetItemCount(uint32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<uint32_t>(items_.size());
    return S_OK;
}

HRESULT FrameMenu::GetItemCommand(uint32_t pos, hostframe::CLSID* owner, uint32_t* id) {
    // Both outputs are optional, so a call with two nulls just tests whether the item is a
    // command.
    if (pos >= items_.size() || items_[pos].kind != hostframe::kMenuItemCommand) return E_INVALIDARG;
    if (owner) *owner = items_[pos].owner;
    if (id) *id = items_[pos].id;
    return S_OK;
}

HRESULT FrameMenu::GetItemCaption(uint32_t pos, char* buffer, uint32_t size) {
    if (pos >= items_.size()) return E_INVALIDARG;
    return CopyText(items_[pos].caption, buffer, size);
}

HRESULT FrameMenu::SetItemCaption(uint32_t pos, const char* caption) {
    if (pos >= items_.size() || items_[pos].kind == hostframe::kMenuItemSeparator) return E_INVALIDARG;
    items_[pos].caption = caption ? caption : "";
    ++generation_;
    return S_OK;
}

HRESULT FrameMenu::GetItemKind(uint32_t pos, uint32_t* kind) {
    if (pos >= items_.size()) return E_INVALIDARG;
    if (!kind) return E_POINTER;
    *kind = items_[pos].kind;
    return S_OK;
}

HRESULT FrameMenu::EnableItem(uint32_t pos, hostframe::BOOL enable) {
    if (pos >= items_.size()) return E_INVALIDARG;
    items_[pos].enabled = enable != 0;
    ++generation_;
    return S_OK;
}

HRESULT FrameMenu::GetPopup(uint32_t pos, hostframe::IFrameMenu** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The output is already null here, so a failed call leaves no stale pointer. On success the
    // caller owns a reference and must release it.
    if (pos >= items_.size() || !items_[pos].popup) return E_INVALIDARG;
    *out = items_[pos].popup.get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT FrameMenu::Insert(uint32_t pos, Item item) {
    // A position past the end appends: 99 in a menu of three items inserts at 3.
    const size_t at = std::min<size_t>(pos, items_.size());
    items_.insert(items_.begin() + at, std::move(item));
    ++generation_;
    return S_OK;
}

HRESULT FrameMenu::InsertCommand(uint32_t pos, const char* caption, const hostframe::CLSID* owner, uint32_t id) {
    if (!owner) return E_POINTER;
    Item item;
    item.kind = hostframe::kMenuItemCommand;
    item.caption = caption ? caption : "";
    item.owner = *owner;
    item.id = id;
    return Insert(pos, std::move(item));
}

HRESULT FrameMenu::InsertPopup(uint32_t pos, const char* caption, hostframe::IFrameMenu* popup) {
    if (!popup) return E_POINTER;
    // Only this host's menus can be shown: a foreign object is refused.
    ComPtr<hostframe::IFrameMenu> asked;
    if (FAILED(popup->QueryInterface(hostframe::IID_IFrameMenu, reinterpret_cast<void**>(asked.put()))))
        return E_INVALIDARG;
    // The interface alone does not tell whose object it is; the cast does, and the item needs the
    // FrameMenu itself to walk and show it.
    auto* mine = dynamic_cast<FrameMenu*>(asked.get());
    if (!mine) return E_INVALIDARG;
    // A menu inside itself would never end.
    if (mine == this || mine->Contains(this)) return E_INVALIDARG;
    Item item;
    item.kind = hostframe::kMenuItemPopup;
    item.caption = caption ? caption : "";
    item.popup = ComPtr<FrameMenu>(mine);
    return Insert(pos, std::move(item));
}

HRESULT FrameMenu::InsertSeparator(uint32_t pos) {
    Item item;
    item.kind = hostframe::kMenuItemSeparator;
    return Insert(pos, std::move(item));
}

HRESULT FrameMenu::RemoveItem(uint32_t pos) {
    if (pos >= items_.size()) return E_INVALIDARG;
    // Later items move up by one position, so a caller removing several should start from the
    // highest.
    items_.erase(items_.begin() + pos);
    ++generation_;
    return S_OK;
}

}  // namespace hdlworks
