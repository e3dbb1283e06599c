// The frame's menus as host objects: items that are commands (owner and
// identifier), pop-ups or separators, handed to plug-ins as IFrameMenu.
#pragma once

#include "hostframe/plugin.h"

#include <string>
#include <vector>

namespace hdlworks {

using plat::com::ComPtr;

class FrameMenu final : public plat::com::ComBase<hostframe::IFrameMenu> {
public:
    struct Item {
        uint32_t kind = hostframe::kMenuItemCommand;
        std::string caption;
        plat::GUID owner;
        uint32_t id = 0;
        bool enabled = true;
        ComPtr<FrameMenu> popup;
    };

    static ComPtr<FrameMenu> Make() { return ComPtr<FrameMenu>(new FrameMenu); }

    HRESULT QueryInterface(const plat::GUID& iid, void** out) override {
        return Query(iid, hostframe::IID_IFrameMenu, out);
    }
    HRESULT GetItemCount(uint32_t* count) override;
    HRESULT GetItemCommand(uint32_t pos, hostframe::CLSID* owner, uint32_t* id) override;
    HRESULT GetItemCaption(uint32_t pos, char* buffer, uint32_t size) override;
    HRESULT SetItemCaption(uint32_t pos, const char* caption) override;
    HRESULT GetItemKind(uint32_t pos, uint32_t* kind) override;
    HRESULT EnableItem(uint32_t pos, hostframe::BOOL enable) override;
    HRESULT GetPopup(uint32_t pos, hostframe::IFrameMenu** out) override;
    HRESULT InsertCommand(uint32_t pos, const char* caption, const hostframe::CLSID* owner, uint32_t id) override;
    HRESULT InsertPopup(uint32_t pos, const char* caption, hostframe::IFrameMenu* popup) override;
    HRESULT InsertSeparator(uint32_t pos) override;
    HRESULT RemoveItem(uint32_t pos) override;

    const std::vector<Item>& Items() const { return items_; }
    // Grows at every change, so the frame knows when to rebuild its bar.
    uint64_t Generation() const;
    bool Contains(const FrameMenu* menu) const;

private:
    HRESULT Insert(uint32_t pos, Item item);
    std::vector<Item> items_;
    uint64_t generation_ = 0;
};

// Copies at most size - 1 characters and a terminator; E_INVALIDARG for no
// room at all.
HRESULT CopyText(const std::string& text, char* buffer, int64_t size);

}  // namespace hdlworks
