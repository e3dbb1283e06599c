// Modules and their resources: the bitmaps, menus, strings, tool-bar
// records and icons a library carries, found by number or name, and the
// class library's chain of resource modules that lookups walk.
#pragma once

#include "platform_draw/bitmap.h"
#include "platform_window/menu.h"

#include <map>
#include <tuple>
#include <optional>
#include <string>
#include <vector>

namespace plat::win {

inline constexpr uint32_t RT_BITMAP = 2;
inline constexpr uint32_t RT_MENU = 4;
inline constexpr uint32_t RT_STRING = 6;
inline constexpr uint32_t RT_GROUP_ICON = 14;
inline constexpr uint32_t RT_TOOLBAR = 241;

// A resource name: a number or a text.
struct ResourceName {
    uint32_t number = 0;
    std::string text;
    ResourceName(uint32_t n) : number(n) {}
    ResourceName(const char* t) : text(t ? t : "") {}
    ResourceName(std::string t) : text(std::move(t)) {}
    bool operator<(const ResourceName& o) const { return std::tie(number, text) < std::tie(o.number, o.text); }
};

class Module {
public:
    explicit Module(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    void AddBitmap(const ResourceName& id, std::vector<uint8_t> dib) { bitmaps_[id] = std::move(dib); }
    void AddMenu(const ResourceName& id, std::vector<MenuTemplateItem> menu) { menus_[id] = std::move(menu); }
    void AddString(uint32_t id, std::string text) { strings_[id] = std::move(text); }
    void AddToolbar(uint32_t id, std::vector<uint16_t> words) { toolbars_[id] = std::move(words); }
    void AddIcon(uint32_t id, std::vector<draw::Bitmap> images) { icons_[id] = std::move(images); }

    // The packed DIB of a bitmap resource (null when there is none).
    const std::vector<uint8_t>* FindBitmap(const ResourceName& id) const;
    const std::vector<MenuTemplateItem>* FindMenu(const ResourceName& id) const;
    const std::string* FindString(uint32_t id) const;
    const std::vector<uint16_t>* FindToolbar(uint32_t id) const;
    const std::vector<draw::Bitmap>* FindIcon(uint32_t id) const;
    bool Has(uint32_t type, const ResourceName& id) const;

private:
    std::string name_;
    std::map<ResourceName, std::vector<uint8_t>> bitmaps_;
    std::map<ResourceName, std::vector<MenuTemplateItem>> menus_;
    std::map<uint32_t, std::string> strings_;
    std::map<uint32_t, std::vector<uint16_t>> toolbars_;
    std::map<uint32_t, std::vector<draw::Bitmap>> icons_;
};
using HINSTANCE = const Module*;

draw::Bitmap LoadBitmap(HINSTANCE module, const ResourceName& id);
HMENU LoadMenu(HINSTANCE module, const ResourceName& id);
// Empty when there is no such string.
std::optional<std::string> LoadString(HINSTANCE module, uint32_t id);

// The chain of resource modules that lookups without a module walk, most
// recently added first (the application's own module last).
void AddResourceModule(HINSTANCE module);
void RemoveResourceModule(HINSTANCE module);
HINSTANCE FindResourceHandle(uint32_t type, const ResourceName& id);

// A bitmap drawn as text: one character per pixel, looked up in `legend`.
draw::Bitmap BitmapFromArt(const std::vector<std::string>& rows, const std::map<char, COLORREF>& legend);

}  // namespace plat::win
