/*
 * Shows the windows of a Desktop model as GTK windows and feeds the user's input back into that
 * model. The model is the master: Sync compares its visible top-level windows with the mirrors and
 * creates, moves, retitles or destroys GTK windows to match, and drawing copies from the model's
 * one screen surface. GTK signal handlers turn pointer and key events into model calls and then
 * run Settle, which pumps messages and syncs again. The same object serves message boxes, file
 * dialogs, the live drag loop and the clipboard exchange. OpenDisplay has to succeed before a
 * Display is built; Run or Pump then drives the events.
 */
#include "platform_window_gtk/display.h"

#include "platform/com.h"
#include "platform_draw/cairo.h"
#include "platform_window/clipboard.h"
#include "platform_window/dragdrop.h"
#include "platform_window/uiscript.h"

#include <gtk/gtk.h>

#include <map>
#include <sstream>
#include <vector>

namespace plat::win::gtk {

namespace {

// Goes through UTF-16, which AnsiToWide yields and GLib can convert. A failed conversion gives an
// empty string, so callers can hand the result to GTK without a null check.
std::string ToUtf8(const std::string& ansi) {
    const std::u16string wide = plat::com::AnsiToWide(ansi);
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide.data()), glong(wide.size()), nullptr,
                                  nullptr, nullptr);
    std::string out = utf8 ? utf8 : "";
    g_free(utf8);
    return out;
}

std::string FromUtf8(const char* utf8) {
    if (!utf8) return {};
    // Receives the length in UTF-16 units, not bytes: an accented letter that takes two bytes of
    // UTF-8 counts as 1.
    glong n = 0;
    gunichar2* wide = g_utf8_to_utf16(utf8, -1, nullptr, &n, nullptr);
    if (!wide) return {};
    std::string out = plat::com::WideToAnsi(reinterpret_cast<const char16_t*>(wide), size_t(n));
    g_free(wide);
    return out;
}

// Folds both cases of a letter to one code, so GDK_KEY_c and GDK_KEY_C both give 'C'; the shift
// state travels separately through Modifiers. A result of 0 means there is no virtual key, and
// OnKey then tries the key as a character.
uint32_t VirtualKey(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return uint32_t('A' + (keyval - GDK_KEY_a));
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return uint32_t('A' + (keyval - GDK_KEY_A));
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return uint32_t('0' + (keyval - GDK_KEY_0));
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_Tab:
    // Shift+Tab commonly arrives under this name rather than as GDK_KEY_Tab.
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Delete: return VK_DELETE;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return VK_MENU;
    default: return 0;
    }
}

}  // namespace

// One GTK window standing for one visible top-level window of the model. The signal handlers hold
// a raw pointer to it, so the GTK window must be destroyed before the mirror is freed.
struct Mirror {
    Display::Impl* impl = nullptr;
    HWND hwnd = 0;
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    Rect client;  // screen rectangle of the model's client area
    // The title last given to GTK, kept in the model's ANSI form so that Sync can compare it
    // directly and convert it on a change.
    std::string title;
    // Set for a GTK_WINDOW_POPUP. Such a window is not given the keyboard focus here and does not
    // activate its model window.
    bool popup = false;
};

// Holds the state shared by the signal handlers, the timer and the modal dialogs. They are
// registered with a raw pointer to this object, so ~Display has to unhook them before it goes.
struct Display::Impl : public ModalHandler {
    Desktop& desktop;
    // Keyed by the model's handle. A hidden window has no entry: Sync drops it and builds a new
    // mirror when the window shows again.
    std::map<HWND, std::unique_ptr<Mirror>> mirrors;
    // Asked about a key press before the model sees it, with the virtual key and a mask of 1 for
    // Shift, 2 for Control and 4 for Alt. Ctrl+Shift+S gives 'S' and 3. Returning true uses up the
    // press.
    std::function<bool(uint32_t, uint32_t)> keyFilter;
    // A drag of the model's in progress (RunDrag).
    const std::function<void(Point, uint32_t)>* dragStep = nullptr;
    // dragDone ends the loop in RunDrag and dragDropped tells a release from Escape.
    // dragEndedByRelease outlives the loop, so that OnButton learns the release was taken inside
    // MouseDown.
    bool dragDone = false, dragDropped = false, dragEndedByRelease = false;
    uint64_t shownGeneration = ~0ull;
    // Monotonic time of the previous tick in milliseconds; 0 means there has been none.
    gint64 lastTick = 0;
    guint tickSource = 0;
    // The model clipboard's sequence number at the last exchange; while it is unchanged there is
    // nothing to export.
    uint32_t clipboardSequence = 0;
    std::string exportedPng, exportedSvg;
    // UTF-8 text last sent to or received from the display. It answers paste requests and lets
    // OnClipboardText recognise its own text coming back.
    std::string exportedText;
    // True while Sync runs. A nested Sync then returns at once, and OnConfigure does not take
    // Sync's own moves for the user's.
    bool syncing = false;
    int loops = 0;

    explicit Impl(Desktop& d) : desktop(d) {}

    // ---- Windows ----
    void Sync() {
        if (syncing) return;
        syncing = true;
        // Messages and painting come first, so that the geometry, titles and screen generation
        // read below already include their effects.
        desktop.PumpMessages();
        desktop.PaintAll();
        std::vector<HWND> live;
        const auto tops = desktop.TopLevels();
        // Bottom of the Z order first, so the top one is raised last.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            const HWND h = *it;
            if (!desktop.IsWindowVisible(h)) continue;
            live.push_back(h);
            const Point origin = desktop.ClientOrigin(h);
            const Rect c = desktop.GetClientRect(h);
            const Rect client{origin.x, origin.y, origin.x + c.Width(), origin.y + c.Height()};
            auto found = mirrors.find(h);
            // A mirror fresh from Create already carries this rectangle and title, so the
            // comparisons below leave it alone.
            Mirror* m = found == mirrors.end() ? Create(h, client) : found->second.get();
            if (!m) continue;
            if (m->client != client) {
                m->client = client;
                gtk_window_move(GTK_WINDOW(m->window), client.left, client.top);
                // GTK wants sizes of at least 1, so an empty client area becomes a 1 by 1 window.
                gtk_window_resize(GTK_WINDOW(m->window), std::max(1, client.Width()), std::max(1, client.Height()));
                gtk_widget_queue_draw(m->area);
            }
            const std::string title = desktop.GetText(h);
            if (title != m->title) {
                m->title = title;
                gtk_window_set_title(GTK_WINDOW(m->window), ToUtf8(title).c_str());
            }
        }
        // Removes the mirrors of windows that were destroyed or hidden. The GTK window goes first
        // because its handlers point at the mirror, and erase supplies the next valid iterator.
        for (auto it = mirrors.begin(); it != mirrors.end();) {
            if (std::find(live.begin(), live.end(), it->first) == live.end()) {
                gtk_widget_destroy(it->second->window);
                it = mirrors.erase(it);
            } else {
                ++it;
            }
        }
        // One counter stands for the whole screen, so a change anywhere on it redraws all the
        // mirrors.
        if (desktop.ScreenGeneration() != shownGeneration) {
            shownGeneration = desktop.ScreenGeneration();
            for (auto& [h, m] : mirrors) gtk_widget_queue_draw(m->area);
        }
        ExportClipboard();
        syncing = false;
    }

    // Builds the window and its drawing area, connects the handlers and stores the mirror. The raw
    // pointer given to the handlers stays valid, because moving the unique_ptr into the map does
    // not move the Mirror itself.
    Mirror* Create(HWND h, const Rect& client) {
        const uint32_t style = desktop.GetStyle(h);
        const HWND owner = desktop.GetParent(h);
        auto m = std::make_unique<Mirror>();
        m->impl = this;
        m->hwnd = h;
        m->client = client;
        // Pop-ups of an owner without a caption (menus, drop-downs) have no
        // frame of the window manager's.
        m->popup = (style & WS_POPUP) && owner && (style & WS_CAPTION) != WS_CAPTION;
        m->window = gtk_window_new(m->popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m->window), std::max(1, client.Width()), std::max(1, client.Height()));
        gtk_window_move(GTK_WINDOW(m->window), client.left, client.top);
        m->title = desktop.GetText(h);
        gtk_window_set_title(GTK_WINDOW(m->window), ToUtf8(m->title).c_str());
        // The transient link asks the window manager to keep an owned window above its owner. It
        // needs the owner's mirror to exist already, which the bottom-up walk in Sync provides for
        // an owner lower in the Z order.
        if (owner) {
            const HWND top = desktop.GetAncestorTop(owner);
            if (auto o = mirrors.find(top); o != mirrors.end())
                gtk_window_set_transient_for(GTK_WINDOW(m->window), GTK_WINDOW(o->second->window));
        }
        m->area = gtk_drawing_area_new();
        // A drawing area refuses the focus by default, and the grab_focus calls here and in
        // OnButton would do nothing.
        gtk_widget_set_can_focus(m->area, TRUE);
        // Without this mask a drawing area receives no button, motion or scroll events, and the
        // handlers below would stay silent.
        gtk_widget_add_events(m->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                           GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                           GDK_FOCUS_CHANGE_MASK);
        gtk_container_add(GTK_CONTAINER(m->window), m->area);
        Mirror* raw = m.get();
        g_signal_connect(m->area, "draw", G_CALLBACK(OnDraw), raw);
        g_signal_connect(m->area, "button-press-event", G_CALLBACK(OnButton), raw);
        g_signal_connect(m->area, "button-release-event", G_CALLBACK(OnButton), raw);
        g_signal_connect(m->area, "motion-notify-event", G_CALLBACK(OnMotion), raw);
        g_signal_connect(m->area, "scroll-event", G_CALLBACK(OnScroll), raw);
        // Keys, focus, placement and closing are taken from the toplevel, while drawing and the
        // pointer use the area, whose coordinates start at the client origin.
        g_signal_connect(m->window, "key-press-event", G_CALLBACK(OnKey), raw);
        g_signal_connect(m->window, "key-release-event", G_CALLBACK(OnKey), raw);
        g_signal_connect(m->window, "focus-in-event", G_CALLBACK(OnFocus), raw);
        g_signal_connect(m->window, "configure-event", G_CALLBACK(OnConfigure), raw);
        g_signal_connect(m->window, "delete-event", G_CALLBACK(OnDelete), raw);
        gtk_widget_show_all(m->window);
        if (!m->popup) gtk_widget_grab_focus(m->area);
        // Signals raised by show_all can arrive before this line; they find a complete Mirror
        // through the raw pointer, not through the map.
        mirrors[h] = std::move(m);
        return raw;
    }

    // After every event from the display.
    void Settle() {
        // Sync pumps too, but returns early when one is already running; this call still delivers
        // the messages in that case.
        desktop.PumpMessages();
        Sync();
    }

    // Turns coordinates within the area into the model's screen coordinates, dropping fractions.
    // With the client at (100, 50), an event at (12.7, 3.2) becomes (112, 53).
    Point ToScreen(Mirror* m, double x, double y) const {
        return {m->client.left + int(x), m->client.top + int(y)};
    }

    // Shows the part of the model's screen that lies under this client area. With the client at
    // (100, 50) the surface is placed at (-100, -50), so screen pixel (100, 50) lands on the
    // area's top left corner.
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        cairo_surface_t* screen = draw::CairoSurface(m->impl->desktop.Screen());
        if (!screen) return TRUE;
        cairo_surface_flush(screen);
        cairo_set_source_surface(cr, screen, -m->client.left, -m->client.top);
        cairo_paint(cr);
        return TRUE;
    }

    static uint32_t Button(guint button) {
        return button == 3 ? VK_RBUTTON : button == 2 ? VK_MBUTTON : VK_LBUTTON;
    }

    // Brings the model's modifier keys in line with the event, so a key released while another
    // program had the focus does not stay down. GDK reports the state from before the event, which
    // is why OnKey treats the modifier keys themselves separately.
    static void Modifiers(Desktop& d, guint state) {
        d.SetKeyDown(VK_SHIFT, state & GDK_SHIFT_MASK);
        d.SetKeyDown(VK_CONTROL, state & GDK_CONTROL_MASK);
        d.SetKeyDown(VK_MENU, state & GDK_MOD1_MASK);
    }

    static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        Impl& impl = *m->impl;
        // The second and third press of a double click arrive as their own
        // presses too; the model times double clicks itself.
        if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;
        Modifiers(impl.desktop, e->state);
        const Point p = impl.ToScreen(m, e->x, e->y);
        // During a drag this handler runs nested inside the model's own call, from the loop in
        // RunDrag. The model therefore gets the drag step and no MouseDown or MouseUp.
        if (impl.dragStep) {
            // The release ends a drag of the model's; no other press counts.
            if (e->type == GDK_BUTTON_RELEASE) {
                (*impl.dragStep)(p, DragKeys(e->state));
                impl.dragDone = impl.dragDropped = true;
            }
            return TRUE;
        }
        if (e->type == GDK_BUTTON_PRESS) {
            if (!m->popup) gtk_widget_grab_focus(m->area);
            // Cleared before the call, since a drag begun by something other than a press may have
            // left it set.
            impl.dragEndedByRelease = false;
            impl.desktop.MouseDown(p, Button(e->button));
            // A drag run inside the press took the release too.
            if (impl.dragEndedByRelease) impl.desktop.SetKeyDown(Button(e->button), false);
        } else {
            impl.desktop.MouseUp(p, Button(e->button));
        }
        impl.Settle();
        return TRUE;
    }

    // The left button is reported as held in every case, even on the release that ends the drag.
    // With Control down the result is MK_LBUTTON | MK_CONTROL.
    static uint32_t DragKeys(guint state) {
        return MK_LBUTTON | ((state & GDK_SHIFT_MASK) ? MK_SHIFT : 0) | ((state & GDK_CONTROL_MASK) ? MK_CONTROL : 0);
    }

    // The live drag loop of the model's drag and drop: GTK's events until
    // the button is let go or Escape is pressed.
    bool RunDrag(const std::function<void(Point, uint32_t)>& step) {
        // The step function belongs to the caller and is borrowed until the loop ends. A non-null
        // dragStep is what diverts the button, motion and key handlers to the drag.
        dragStep = &step;
        dragDone = dragDropped = false;
        while (!dragDone) gtk_main_iteration();
        dragStep = nullptr;
        dragEndedByRelease = dragDropped;
        return dragDropped;
    }

    static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        Modifiers(m->impl->desktop, e->state);
        if (m->impl->dragStep) {
            (*m->impl->dragStep)(m->impl->ToScreen(m, e->x, e->y), DragKeys(e->state));
            // Shows what the drag step changed while the drag is still going on.
            m->impl->Settle();
            return TRUE;
        }
        m->impl->desktop.MouseMove(m->impl->ToScreen(m, e->x, e->y));
        m->impl->Settle();
        return TRUE;
    }

    // Passes the wheel on in steps of 120, positive for up. Smooth scrolling contributes its
    // direction and not its size, and sideways scrolling leaves delta at 0 and is swallowed.
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        Desktop& d = m->impl->desktop;
        int delta = 0;
        if (e->direction == GDK_SCROLL_UP) delta = 120;
        if (e->direction == GDK_SCROLL_DOWN) delta = -120;
        if (e->direction == GDK_SCROLL_SMOOTH) delta = e->delta_y < 0 ? 120 : e->delta_y > 0 ? -120 : 0;
        if (!delta) return TRUE;
        const Point p = m->impl->ToScreen(m, e->x, e->y);
        // The window under the pointer wins; the focus window is the fallback when there is none.
        HWND target = d.GetFocus() ? d.GetFocus() : d.WindowFromPoint(p);
        if (HWND under = d.WindowFromPoint(p)) target = under;
        // The distance goes in the high word, and the low word, which holds key flags, is sent as
        // 0. The position is in screen coordinates, as WM_MOUSEWHEEL expects.
        if (target) d.SendMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(p.x, p.y));
        m->impl->Settle();
        return TRUE;
    }

    // Tries the key in a fixed order: modifiers, a running drag, the key filter, the model's
    // KeyDown, and last plain text for keys without a virtual code.
    static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        Impl& impl = *m->impl;
        Desktop& d = impl.desktop;
        const uint32_t vk = VirtualKey(e->keyval);
        const bool press = e->type == GDK_KEY_PRESS;
        // The event's own state does not yet include this change, so the key is set directly from
        // press or release.
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
            d.SetKeyDown(vk, press);
            return TRUE;
        }
        // A drag swallows the keyboard. Escape sets dragDone without dragDropped, so RunDrag
        // reports false.
        if (impl.dragStep) {
            if (press && vk == VK_ESCAPE) impl.dragDone = true;
            return TRUE;
        }
        Modifiers(d, e->state);
        if (press) {
            const uint32_t mods = ((e->state & GDK_SHIFT_MASK) ? 1 : 0) | ((e->state & GDK_CONTROL_MASK) ? 2 : 0) |
                                  ((e->state & GDK_MOD1_MASK) ? 4 : 0);
            if (vk && impl.keyFilter && impl.keyFilter(vk, mods)) {
                impl.Settle();
                return TRUE;
            }
            if (vk) {
                d.KeyDown(vk);
            } else {
                // A character without a key of its own (punctuation, accents).
                const gunichar u = gdk_keyval_to_unicode(e->keyval);
                if (u) {
                    // g_unichar_to_utf8 writes at most six bytes and no terminator; the zero fill
                    // ends the string.
                    char utf8[8] = {};
                    g_unichar_to_utf8(u, utf8);
                    const std::string ch = FromUtf8(utf8);
                    // Shift+1 on a US layout arrives as an exclamation mark and is typed here.
                    // With Control held nothing is typed.
                    if (!ch.empty() && !(e->state & GDK_CONTROL_MASK)) d.TypeText(ch);
                }
            }
        } else if (vk) {
            // A release reaches the model even when the filter took the press.
            d.KeyUp(vk);
        }
        impl.Settle();
        // TRUE stops GTK's own key handling, such as Tab moving the focus between widgets.
        return TRUE;
    }

    // Activates the model's window unless it is active already, and fetches the clipboard in case
    // another program changed it meanwhile. FALSE lets GTK do its own focus work.
    static gboolean OnFocus(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        Desktop& d = m->impl->desktop;
        if (!m->popup && d.IsWindow(m->hwnd) && d.GetActiveWindow() != m->hwnd) d.SetActiveWindow(m->hwnd);
        m->impl->ImportClipboard();
        m->impl->Settle();
        return FALSE;
    }

    // Carries a move or resize made by the user or the window manager into the model.
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        Impl& impl = *m->impl;
        Desktop& d = impl.desktop;
        if (!d.IsWindow(m->hwnd) || impl.syncing) return FALSE;
        gint x = e->x, y = e->y;
        // The event's position is replaced by the root position of the area, since that is what
        // the model's client origin corresponds to.
        if (GdkWindow* gw = gtk_widget_get_window(m->area)) gdk_window_get_origin(gw, &x, &y);
        const Rect client{x, y, x + e->width, y + e->height};
        if (client == m->client) return FALSE;
        // The model's window keeps its frame around the new client area.
        const Rect win = d.GetWindowRect(m->hwnd);
        const Point origin = d.ClientOrigin(m->hwnd);
        const Rect c = d.GetClientRect(m->hwnd);
        // Frame widths come from the model's present window. For a window (100, 100, 308, 230)
        // with a 200 by 100 client at (104, 126) they are 4, 26, 4 and 4. A new 300 by 150 client
        // at (50, 60) then gives a window at (46, 34) of size 308 by 180.
        const int left = origin.x - win.left, top = origin.y - win.top;
        const int right = win.right - (origin.x + c.Width()), bottom = win.bottom - (origin.y + c.Height());
        // Recorded before the model moves, so the Sync in Settle finds nothing to correct unless
        // the model settles on another rectangle.
        m->client = client;
        d.SetWindowPos(m->hwnd, 0, x - left, y - top, e->width + left + right, e->height + top + bottom,
                       SWP_NOZORDER);
        impl.Settle();
        return FALSE;
    }

    // Turns the close button into WM_CLOSE. If the model destroys or hides its window in response,
    // the next Sync removes the mirror.
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* m = static_cast<Mirror*>(data);
        if (m->impl->desktop.IsWindow(m->hwnd)) m->impl->desktop.PostMessage(m->hwnd, WM_CLOSE);
        m->impl->Settle();
        return TRUE;  // the model decides whether the window goes
    }

    // Advances the model's clock by the time really elapsed, not by the timer's nominal 15 ms, so
    // a tick 40 ms after the last one advances it by 40. The first tick just sets the starting
    // point.
    static gboolean OnTick(gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const gint64 now = g_get_monotonic_time() / 1000;
        const gint64 elapsed = impl->lastTick ? now - impl->lastTick : 0;
        impl->lastTick = now;
        if (elapsed > 0) impl->desktop.AdvanceTime(elapsed);
        impl->Settle();
        return G_SOURCE_CONTINUE;
    }

    // ---- Clipboard: text both ways; pictures ("image/png",
    // "image/svg+xml") from the model to the display ----
    enum : guint { kTargetText = 0, kTargetPng = 1, kTargetSvg = 2 };

    // Offers the model's clipboard to the display when its sequence number has changed. The data
    // is kept in members and delivered by OnClipboardGet when some program pastes.
    void ExportClipboard() {
        Clipboard& cb = Clipboard::Instance();
        if (cb.SequenceNumber() == clipboardSequence) return;
        clipboardSequence = cb.SequenceNumber();
        exportedPng.clear();
        exportedSvg.clear();
        bool hasText = false;
        if (cb.IsFormatAvailable(CF_TEXT))
            if (auto text = cb.GetData(CF_TEXT)) {
                std::string ansi = *text;
                // CF_TEXT ends at its first NUL; what follows in the block is not text.
                if (auto nul = ansi.find('\0'); nul != std::string::npos) ansi.resize(nul);
                exportedText = ToUtf8(ansi);
                hasText = true;
            }
        for (auto [name, out] : {std::pair{"image/png", &exportedPng}, {"image/svg+xml", &exportedSvg}}) {
            const uint32_t f = cb.RegisterFormat(name);
            if (cb.IsFormatAvailable(f))
                if (auto bytes = cb.GetData(f)) *out = std::move(*bytes);
        }
        // With nothing the display could take, the clipboard's present owner is left in place.
        if (!hasText && exportedPng.empty() && exportedSvg.empty()) return;
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        if (hasText) gtk_target_list_add_text_targets(list, kTargetText);
        if (!exportedPng.empty()) gtk_target_list_add(list, gdk_atom_intern_static_string("image/png"), 0, kTargetPng);
        if (!exportedSvg.empty())
            gtk_target_list_add(list, gdk_atom_intern_static_string("image/svg+xml"), 0, kTargetSvg);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        // GTK keeps this pointer until the offer is replaced or cleared, so the destructor has to
        // clear it.
        gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, guint(count), OnClipboardGet,
                                    OnClipboardClear, this);
        gtk_target_table_free(targets, count);
        gtk_target_list_unref(list);
    }

    // The info value is the number given with the target in ExportClipboard and selects which
    // stored data to send.
    static void OnClipboardGet(GtkClipboard*, GtkSelectionData* data, guint info, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (info == kTargetText) {
            gtk_selection_data_set_text(data, impl->exportedText.c_str(), -1);
            return;
        }
        const std::string& bytes = info == kTargetPng ? impl->exportedPng : impl->exportedSvg;
        gtk_selection_data_set(data, gdk_atom_intern_static_string(info == kTargetPng ? "image/png" : "image/svg+xml"),
                               8, reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
    }
    // The offered data lives in members of Impl, so there is no buffer to free when the offer
    // ends.
    static void OnClipboardClear(GtkClipboard*, gpointer) {}

    // The request is asynchronous; the text arrives later in OnClipboardText.
    void ImportClipboard() {
        gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), OnClipboardText, this);
    }

    // Null means the clipboard holds no text, and the model's content then stays. Text equal to
    // exportedText is skipped too, which stops the model's own export from coming back as an
    // import.
    static void OnClipboardText(GtkClipboard*, const gchar* text, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (!text || impl->exportedText == text) return;
        impl->exportedText = text;
        Clipboard& cb = Clipboard::Instance();
        cb.Clear();
        cb.SetData(CF_TEXT, FromUtf8(text));
        // Taken after SetData, so the next ExportClipboard does not send the imported text
        // straight back.
        impl->clipboardSequence = cb.SequenceNumber();
    }

    static void OnOwnerChange(GtkClipboard*, GdkEvent*, gpointer data) { static_cast<Impl*>(data)->ImportClipboard(); }

    // ---- Modal dialogs ----
    GtkWindow* Parent(HWND owner) {
        if (owner) {
            const HWND top = desktop.GetAncestorTop(owner);
            if (auto o = mirrors.find(top); o != mirrors.end()) return GTK_WINDOW(o->second->window);
        }
        return nullptr;
    }

    // The lowest four bits of type select the buttons and the next four the icon; an unlisted icon
    // shows as information. The call blocks in gtk_dialog_run until the box is answered.
    int AskMessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t type) override {
        const uint32_t kind = type & 0xF;
        const uint32_t icon = type & 0xF0;
        GtkMessageType mt = icon == MB_ICONHAND ? GTK_MESSAGE_ERROR
                            : icon == MB_ICONQUESTION ? GTK_MESSAGE_QUESTION
                            : icon == MB_ICONEXCLAMATION ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
        // The text is passed as an argument to "%s", so a percent sign in it is shown and not read
        // as a format.
        GtkWidget* dlg = gtk_message_dialog_new(Parent(owner), GTK_DIALOG_MODAL, mt, GTK_BUTTONS_NONE, "%s",
                                                ToUtf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(dlg), ToUtf8(caption).c_str());
        // The ID values serve directly as GTK response ids, so the answer needs no translation.
        auto add = [&](const char* label, int id) { gtk_dialog_add_button(GTK_DIALOG(dlg), label, id); };
        if (kind == MB_YESNO || kind == MB_YESNOCANCEL) {
            add("_Yes", IDYES);
            add("_No", IDNO);
        } else {
            add("_OK", IDOK);
        }
        if (kind == MB_OKCANCEL || kind == MB_YESNOCANCEL) add("_Cancel", IDCANCEL);
        const int r = gtk_dialog_run(GTK_DIALOG(dlg));
        gtk_widget_destroy(dlg);
        // GTK's own responses are negative, so this is a box closed without a button. It counts as
        // Cancel where there is one, else as No, else as OK.
        if (r == GTK_RESPONSE_DELETE_EVENT || r < 0)
            return (kind == MB_OKCANCEL || kind == MB_YESNOCANCEL) ? IDCANCEL : kind == MB_YESNO ? IDNO : IDOK;
        return r;
    }

    // Returns the chosen path as GTK gives it, without conversion to ANSI, or no value when the
    // dialog is cancelled.
    std::optional<std::string> AskFile(HWND owner, const FileDialogRequest& request) override {
        GtkWidget* dlg = gtk_file_chooser_dialog_new(
            ToUtf8(request.title.empty() ? (request.save ? "Save As" : "Open") : request.title).c_str(), Parent(owner),
            request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
            request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dlg), TRUE);
        // "Name|*.a;*.b|Name|*.c||"
        std::vector<std::string> parts;
        // Names and patterns alternate: "Text|*.txt;*.log|All|*||" splits into two pairs and a
        // trailing empty part, giving two filters, the first with two patterns.
        std::stringstream ss(request.filter);
        for (std::string p; std::getline(ss, p, '|');) parts.push_back(p);
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            if (parts[i].empty()) break;
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, ToUtf8(parts[i]).c_str());
            std::stringstream pats(parts[i + 1]);
            for (std::string pat; std::getline(pats, pat, ';');) gtk_file_filter_add_pattern(f, pat.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), f);
        }
        if (!request.initialDir.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), request.initialDir.c_str());
        if (!request.fileName.empty()) {
            // A save dialog takes a suggested name, which may not exist yet and must be UTF-8. An
            // open dialog selects an existing file by its path.
            if (request.save)
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), ToUtf8(request.fileName).c_str());
            else
                gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dlg), request.fileName.c_str());
        }
        std::optional<std::string> answer;
        if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
            if (name) answer = std::string(name);
            g_free(name);
        }
        gtk_widget_destroy(dlg);
        return answer;
    }
};

// Uses the checking form of initialisation, which reports failure where gtk_init would end the
// program. The error pointer may be null.
bool OpenDisplay(int* argc, char*** argv, std::string* error) {
    if (!gtk_init_check(argc, argv)) {
        if (error) *error = "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)";
        return false;
    }
    return true;
}

// Falls back to the first monitor when none is marked primary, and to 1024 by 768 when there is
// none.
Size MonitorSize() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {1024, 768};
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    // Measures from the origin to the monitor's far edge, so its coordinates fit on the model's
    // screen: x 1920 and width 1280 give 3200.
    return {std::max(r.x + r.width, 320), std::max(r.y + r.height, 240)};
}

// Hooks this display into the modal dialogs, the drag loop, a 15 ms timer and the display's
// clipboard.
Display::Display(Desktop& desktop) : impl_(std::make_unique<Impl>(desktop)) {
    SetModalHandler(impl_.get());
    DragDrop::Instance().SetLiveDragLoop([impl = impl_.get()](const std::function<void(Point, uint32_t)>& step) {
        return impl->RunDrag(step);
    });
    impl_->tickSource = g_timeout_add(15, Impl::OnTick, impl_.get());
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change", G_CALLBACK(Impl::OnOwnerChange),
                     impl_.get());
    // Content already on the model's clipboard counts as seen and is not offered until it changes.
    impl_->clipboardSequence = Clipboard::Instance().SequenceNumber();
}

// Unhooks the callbacks first, so that none can reach impl_ while it is being taken down. The
// clipboard offer is cleared while impl_ still exists, because OnClipboardGet reads from it.
Display::~Display() {
    SetModalHandler(nullptr);
    DragDrop::Instance().SetLiveDragLoop(nullptr);
    if (impl_->tickSource) g_source_remove(impl_->tickSource);
    g_signal_handlers_disconnect_by_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), impl_.get());
    // What we offered is rendered from this object: leave it with the
    // display's clipboard manager, then let go.
    if (gtk_clipboard_get_owner(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) == nullptr) {
        gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    }
    for (auto& [h, m] : impl_->mirrors) gtk_widget_destroy(m->window);
    impl_->mirrors.clear();
}

void Display::SetKeyFilter(std::function<bool(uint32_t, uint32_t)> filter) { impl_->keyFilter = std::move(filter); }

// The first Sync creates the GTK windows before the loop starts waiting for events.
void Display::Run() {
    impl_->Sync();
    gtk_main();
}

void Display::Quit() { gtk_main_quit(); }

void Display::Sync() { impl_->Sync(); }

// Handles the events already waiting without blocking, for callers that do not sit in Run.
void Display::Pump() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    impl_->Settle();
}

}  // namespace plat::win::gtk
