// Resources, clipboard, drag and drop and the user's scripted answers.
#include "platform_draw/raster.h"
#include "platform/text.h"
#include "platform_window/clipboard.h"
#include "platform_window/dragdrop.h"
#include "platform_window/resources.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace plat::win {

// ---- Resources ----

const std::vector<uint8_t>* Module::FindBitmap(const ResourceName& id) const {
    // The finders return pointers into the module's own maps, or null, so the result must not be
    // used once the entry is gone.
    auto it = bitmaps_.find(id);
    return it == bitmaps_.end() ? nullptr : &it->second;
}
const std::vector<MenuTemplateItem>* Module::FindMenu(const ResourceName& id) const {
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : &it->second;
}
const std::string* Module::FindString(uint32_t id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}
const std::vector<uint16_t>* Module::FindToolbar(uint32_t id) const {
    auto it = toolbars_.find(id);
    return it == toolbars_.end() ? nullptr : &it->second;
}
const std::vector<draw::Bitmap>* Module::FindIcon(uint32_t id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : &it->second;
}
bool Module::Has(uint32_t type, const ResourceName& id) const {
    switch (type) {
    case RT_BITMAP: return FindBitmap(id) != nullptr;
    case RT_MENU: return FindMenu(id) != nullptr;
    // Strings, toolbars and icons are matched by number alone; only bitmaps and menus use the full
    // name.
    case RT_STRING: return FindString(id.number) != nullptr;
    case RT_TOOLBAR: return FindToolbar(id.number) != nullptr;
    case RT_GROUP_ICON: return FindIcon(id.number) != nullptr;
    default: return false;
    }
}

draw::Bitmap LoadBitmap(HINSTANCE module, const ResourceName& id) {
    // A null module means a search through the registered modules. It stays null if none has the
    // resource, and the result is then an empty bitmap.
    if (!module) module = FindResourceHandle(RT_BITMAP, id);
    const std::vector<uint8_t>* dib = module ? module->FindBitmap(id) : nullptr;
    if (!dib) return {};
    return draw::Bitmap::FromDib(dib->data(), dib->size());
}

HMENU LoadMenu(HINSTANCE module, const ResourceName& id) {
    if (!module) module = FindResourceHandle(RT_MENU, id);
    const std::vector<MenuTemplateItem>* m = module ? module->FindMenu(id) : nullptr;
    // Each call builds a new menu, so the caller has to destroy it.
    return m ? MenuFromTemplate(*m) : 0;
}

std::optional<std::string> LoadString(HINSTANCE module, uint32_t id) {
    if (!module) module = FindResourceHandle(RT_STRING, id);
    const std::string* s = module ? module->FindString(id) : nullptr;
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

namespace {
// Created on first use, so modules can register during static initialisation whatever the order.
std::vector<HINSTANCE>& Chain() {
    static std::vector<HINSTANCE> c;
    return c;
}
}  // namespace

void AddResourceModule(HINSTANCE module) {
    // New modules go to the front and so win over earlier ones with the same resource: after
    // adding A and then B, B is searched first. Adding A again doesn't move it.
    if (module && std::find(Chain().begin(), Chain().end(), module) == Chain().end())
        Chain().insert(Chain().begin(), module);
}

void RemoveResourceModule(HINSTANCE module) { std::erase(Chain(), module); }

HINSTANCE FindResourceHandle(uint32_t type, const ResourceName& id) {
    for (HINSTANCE m : Chain())
        if (m->Has(type, id)) return m;
    return nullptr;
}

draw::Bitmap BitmapFromArt(const std::vector<std::string>& rows, const std::map<char, COLORREF>& legend) {
    size_t w = 0;
    for (const std::string& r : rows) w = std::max(w, r.size());
    draw::Bitmap b = draw::Bitmap::Create(int(w), int(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < w; ++x) {
            // Rows shorter than the longest are padded with spaces, which the legend may map like
            // any other character. Characters it lacks become 0, black.
            const char c = x < rows[y].size() ? rows[y][x] : ' ';
            auto it = legend.find(c);
            b.SetPixel(int(x), int(y), it == legend.end() ? 0 : it->second);
        }
    return b;
}

// ---- Clipboard ----

Clipboard& Clipboard::Instance() {
    static Clipboard c;
    return c;
}

uint32_t Clipboard::RegisterFormat(const std::string& name) {
    if (name.empty()) return 0;
    // Names are compared without regard to ASCII case, so "Foo" and "FOO" share a number, while
    // FormatName returns the spelling registered first.
    const std::string key = ToLowerAscii(name);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    // Numbers follow the count of known names: the first is 0xC000, the second 0xC001. They stay
    // unique only as long as names are not removed.
    const uint32_t f = 0xC000 + uint32_t(names_.size());
    names_[key] = f;
    formatNames_[f] = name;
    return f;
}

std::string Clipboard::FormatName(uint32_t format) const {
    auto it = formatNames_.find(format);
    return it == formatNames_.end() ? std::string() : it->second;
}

// Registered format names survive, so their numbers stay valid after the contents go.
void Clipboard::Clear() {
    data_.clear();
    offered_.clear();
    order_.clear();
    ++sequence_;
}

void Clipboard::SetData(uint32_t format, std::string bytes) {
    if (!format) return;
    // Real bytes replace a pending renderer, which will then not be run.
    offered_.erase(format);
    if (!data_.count(format)) order_.push_back(format);
    data_[format] = std::move(bytes);
    ++sequence_;
}

// Promises a format without producing it; the renderer runs when GetData first asks. It must
// therefore keep whatever it needs alive until then.
void Clipboard::Offer(uint32_t format, std::function<std::string()> render) {
    if (!format || !render) return;
    if (!data_.count(format) && !offered_.count(format)) order_.push_back(format);
    // GetData looks at stored bytes first, so old ones would hide the new renderer if they stayed.
    data_.erase(format);
    offered_[format] = std::move(render);
    ++sequence_;
}

bool Clipboard::IsFormatAvailable(uint32_t format) const { return data_.count(format) || offered_.count(format); }

std::optional<std::string> Clipboard::GetData(uint32_t format) {
    auto it = data_.find(format);
    if (it != data_.end()) return it->second;
    auto of = offered_.find(format);
    if (of == offered_.end()) return std::nullopt;
    // Rendered once, then kept like data that was set.
    std::string bytes = of->second();
    offered_.erase(of);
    // The sequence number is left alone, since rendering a promised format doesn't count as a
    // change of contents.
    data_[format] = bytes;
    return bytes;
}

std::vector<uint32_t> Clipboard::Formats() const { return order_; }

// ---- Drag and drop ----

DragDrop& DragDrop::Instance() {
    static DragDrop d;
    return d;
}

// A window holds one target at a time, and a second registration fails until Revoke. The target is
// kept as a plain pointer and must stay alive until then.
bool DragDrop::Register(HWND hwnd, DropTarget* target) {
    if (!hwnd || !target || targets_.count(hwnd)) return false;
    targets_[hwnd] = target;
    return true;
}

bool DragDrop::Revoke(HWND hwnd) { return targets_.erase(hwnd) != 0; }

DropTarget* DragDrop::TargetOf(HWND hwnd) const {
    auto it = targets_.find(hwnd);
    return it == targets_.end() ? nullptr : it->second;
}

// Queues one whole drag; DoDragDrop uses them up in the order they were added.
void DragDrop::ScriptDrag(std::vector<DragStep> path, bool drop) { scripts_.emplace_back(std::move(path), drop); }

// Runs a drag to its end and returns the effect the target carried out. A scripted path comes
// first, then the live pointer loop, and with neither the drag ends at once. A target sees
// DragEnter, then DragOver while the pointer stays with it, and finally either DragLeave or Drop.
uint32_t DragDrop::DoDragDrop(const DataObject& data, uint32_t allowed) {
    if (dragging_) return DROPEFFECT_NONE;  // one drag at a time
    Desktop& d = Desktop::Default();
    DropTarget* current = nullptr;
    HWND currentWnd = 0;
    uint32_t effect = DROPEFFECT_NONE;
    Point last;
    uint32_t lastKeys = 0;
    auto step = [&](Point screen, uint32_t keys) {
        last = screen;
        lastKeys = keys;
        // The target under the pointer: the window or its nearest ancestor
        // that registered one.
        HWND h = d.WindowFromPoint(screen);
        DropTarget* t = nullptr;
        for (; h; h = d.GetParent(h))
            if ((t = TargetOf(h))) break;
        // The window is compared as well because one target may serve several: crossing between
        // them gives it a leave and a new enter.
        if (t != current || h != currentWnd) {
            if (current) current->DragLeave();
            current = t;
            currentWnd = h;
            // The mask keeps the target to what the source permits: if only copy (1) is allowed,
            // an answer of 3 for copy or move becomes 1.
            effect = current ? (current->DragEnter(data, keys, screen, allowed) & allowed) : DROPEFFECT_NONE;
        } else if (current) {
            effect = current->DragOver(keys, screen, allowed) & allowed;
        }
    };
    bool drop = false;
    if (!scripts_.empty()) {
        // Copied out before the pop, which destroys the queue's entry.
        auto [path, dropAtEnd] = scripts_.front();
        scripts_.pop_front();
        for (const DragStep& s : path) step(s.screen, s.keyState);
        drop = dropAtEnd;
    } else if (live_) {
        const Point start = d.GetCursorPos();
        bool moved = false;
        // Blocks a second drag started from within the live loop, for example by a target's
        // handler.
        dragging_ = true;
        drop = live_([&](Point screen, uint32_t keys) {
            // The hand must leave the few pixels around the press first.
            moved = moved || std::abs(screen.x - start.x) > 3 || std::abs(screen.y - start.y) > 3;
            // Once set, moved stays set even if the pointer comes back. With a press at x 100, 103
            // is still a click and 104 starts the drag.
            if (moved) step(screen, keys);
        });
        dragging_ = false;
        // A release that never left that area is a click, not a drop.
        drop = drop && moved;
    } else {
        return DROPEFFECT_NONE;  // the user let go at once
    }
    if (!current) return DROPEFFECT_NONE;
    // A target that was entered but gets no drop must still be told to leave, so that it can
    // remove its feedback.
    if (!drop || effect == DROPEFFECT_NONE) {
        current->DragLeave();
        return DROPEFFECT_NONE;
    }
    // The buttons are taken out of the key state, leaving modifiers: control with the left button,
    // 0x9, arrives as 0x8.
    return current->Drop(data, lastKeys & ~uint32_t(MK_LBUTTON | MK_RBUTTON), last, allowed) & allowed;
}

// ---- Scripted answers ----

UiScript& UiScript::Instance() {
    static UiScript s;
    return s;
}

namespace {
ModalHandler* modalHandler = nullptr;
}  // namespace

// The handler is not owned. It must outlive its use or be replaced with null first.
void SetModalHandler(ModalHandler* handler) { modalHandler = handler; }

int MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t type) {
    UiScript& s = UiScript::Instance();
    int answer;
    // A scripted answer wins over the handler, and the default below serves runs that have
    // neither.
    if (!s.messageBoxAnswers.empty()) {
        answer = s.messageBoxAnswers.front();
        s.messageBoxAnswers.pop_front();
    } else if (modalHandler) {
        answer = modalHandler->AskMessageBox(owner, text, caption, type);
    } else {
        // The low four bits hold the button set and the rest icons and options: 0x24, yes/no with
        // a question icon, gives 4 and so answers IDYES.
        const uint32_t kind = type & 0xF;
        answer = (kind == MB_YESNO || kind == MB_YESNOCANCEL) ? IDYES : IDOK;
    }
    // Recorded after the answer is known, whichever way it came, so scripted and live runs leave
    // the same trace.
    s.messageBoxes.push_back(MessageBoxRecord{owner, text, caption, type, answer});
    s.log.push_back(fmt::format("MessageBox: {}", text));
    return answer;
}

// Follows the same order as MessageBox, but with neither a script nor a handler the result is
// empty, which means cancelled.
std::optional<std::string> FileDialog(HWND owner, const FileDialogRequest& request) {
    UiScript& s = UiScript::Instance();
    std::optional<std::string> answer;
    if (!s.fileAnswers.empty()) {
        answer = s.fileAnswers.front();
        s.fileAnswers.pop_front();
    } else if (modalHandler) {
        answer = modalHandler->AskFile(owner, request);
    }
    s.log.push_back(fmt::format("{}: {} -> {}", request.save ? "SaveFile" : "OpenFile", request.title,
                                answer ? *answer : std::string("cancel")));
    (void)owner;
    return answer;
}

std::optional<COLORREF> ChooseColor(HWND owner, COLORREF initial, uint32_t flags) {
    UiScript& s = UiScript::Instance();
    std::optional<COLORREF> answer;
    // Only the script can answer here; the modal handler isn't asked, so an empty queue means
    // cancel.
    if (!s.colorAnswers.empty()) {
        answer = s.colorAnswers.front();
        s.colorAnswers.pop_front();
    }
    s.log.push_back(fmt::format("ChooseColor: {} flags {} -> {}", draw::ColorText(initial), flags,
                                answer ? draw::ColorText(*answer) : std::string("cancel")));
    (void)owner;
    return answer;
}

std::optional<std::string> BrowseForFolder(HWND owner, const std::string& title, const std::string& start,
                                           uint32_t flags) {
    UiScript& s = UiScript::Instance();
    std::optional<std::string> answer;
    // As with colours, an empty queue means cancel. The starting folder and flags go to the log
    // only and don't affect the answer.
    if (!s.folderAnswers.empty()) {
        answer = s.folderAnswers.front();
        s.folderAnswers.pop_front();
    }
    s.log.push_back(fmt::format("BrowseForFolder: {} from {} flags {} -> {}", title, start.empty() ? "-" : start, flags,
                                answer ? *answer : std::string("cancel")));
    (void)owner;
    return answer;
}

}  // namespace plat::win
