/*
 * Binds global shortcuts by grabbing keys on the X root window and reports their presses and
 * releases to a listener. Registration turns accelerator text into a key code and modifier mask,
 * grabs that pair and records it with its owner. A GDK event filter then looks incoming key events
 * up in the records and tracks held keys, so that a press is matched with its release. Without an
 * X11 display nothing is bound: registration fails and the other calls have no effect.
 */
#include "framework/x11_key_grab.h"
#include "framework/texts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib defines Status as a macro, which would hide tessivo::Status.
#undef Status

#include <algorithm>
#include <array>
#include <optional>

namespace tessivo::framework {
namespace {

// One bound combination. The mask holds no CapsLock or NumLock bit of its own; those are added
// when grabbing and stripped when matching.
struct Grab {
  std::string owner;
  std::string text;
  KeyCode keycode = 0;
  unsigned x_modifiers = 0;
};

// The X modifier bits that stand for Alt, Super and NumLock differ between servers; they are
// read from the modifier map, with the common assignment as the fallback.
struct ModifierBits {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = Mod2Mask;
};

// Scans the rows Mod1 to Mod5 of the modifier map, each max_keypermod key codes long. The row
// index gives the mask: Super found in row 6 yields 1 << 6 = 64, which is Mod4Mask. The first row
// that holds a key wins, and a modifier found in no row keeps its default.
ModifierBits read_modifier_bits(Display* display) {
  ModifierBits bits;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return bits;
  std::optional<unsigned> alt, super, num_lock;
  for (int index = Mod1MapIndex; index <= Mod5MapIndex; ++index) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = map->modifiermap[index * map->max_keypermod + k];
      // Zero marks an unused slot in the row.
      if (code == 0) continue;
      const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
      const unsigned mask = 1u << index;
      if ((sym == XK_Alt_L || sym == XK_Alt_R) && !alt) alt = mask;
      if ((sym == XK_Super_L || sym == XK_Super_R) && !super) super = mask;
      if (sym == XK_Num_Lock && !num_lock) num_lock = mask;
    }
  }
  XFreeModifiermap(map);
  bits.alt = alt.value_or(bits.alt);
  bits.super = super.value_or(bits.super);
  bits.num_lock = num_lock.value_or(bits.num_lock);
  return bits;
}

// Only these bits take part in matching; buttons and unrelated modifiers are ignored.
constexpr unsigned kModifierBits = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask |
                                   Mod3Mask | Mod4Mask | Mod5Mask;

}  // namespace

struct X11KeyGrab::Impl {
  Listener listener;
  GdkDisplay* gdk_display = nullptr;
  Display* display = nullptr;
  Window root = 0;
  ModifierBits bits;
  // Holds a key code and modifier mask at most once, because register_all overwrites the entry
  // when the combination comes again.
  std::vector<Grab> grabs;
  // Keys whose press was reported and whose release is still due. X repeats the press while
  // a key is held; those repeats are not reported.
  std::vector<Grab> held;

  bool on_x11() const { return display != nullptr; }

  // X compares the modifiers of a grab exactly, so a shortcut grabbed without the lock bits would
  // stop working while CapsLock or NumLock is on. With LockMask 2 and NumLock on Mod2 (16), the
  // variants add 0, 2, 16 and 18.
  std::array<unsigned, 4> lock_variants() const {
    return {0u, static_cast<unsigned>(LockMask), bits.num_lock,
            static_cast<unsigned>(LockMask) | bits.num_lock};
  }

  // Translates the parser's modifier flags into this server's bits. Control with Alt on Mod1 gives
  // 4 | 8 = 12.
  unsigned x_modifiers(unsigned modifiers) const {
    unsigned mask = 0;
    if (modifiers & kModControl) mask |= ControlMask;
    if (modifiers & kModShift) mask |= ShiftMask;
    if (modifiers & kModAlt) mask |= bits.alt;
    if (modifiers & kModSuper) mask |= bits.super;
    return mask;
  }

  // Every variant is grabbed inside one error trap; a key that another client holds answers
  // with BadAccess, which only arrives after XSync.
  int grab(KeyCode keycode, unsigned modifiers) {
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : lock_variants()) {
      XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    return gdk_x11_display_error_trap_pop(gdk_display);
  }

  // Releases all four lock variants. Errors are ignored because this also cleans up after a grab
  // that only partly succeeded.
  void ungrab(const Grab& grab) {
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : lock_variants()) {
      XUngrabKey(display, grab.keycode, grab.x_modifiers | variant, root);
    }
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  // The pointer leads into grabs and is valid only until that list changes.
  const Grab* find(KeyCode keycode, unsigned modifiers) const {
    for (const auto& grab : grabs) {
      if (grab.keycode == keycode && grab.x_modifiers == modifiers) return &grab;
    }
    return nullptr;
  }

  // Turns accelerator text into a Grab without grabbing anything, so is_registered can use it too.
  // It fails if the text does not parse or if the current keyboard has no key for the symbol.
  Result<Grab> resolve(const std::string& owner, const std::string& text) const {
    auto accelerator = parse_global_shortcut(text);
    if (!accelerator) return make_error(accelerator.error());
    const KeyCode keycode = XKeysymToKeycode(display, accelerator.value().keysym);
    if (keycode == 0) return make_error(texts().key_not_on_keyboard + text);
    return Grab{owner, text, keycode, x_modifiers(accelerator.value().modifiers)};
  }

  // Releases the keys at the server and forgets any that are held, so their later release is not
  // reported. The entries in grabs stay; callers remove them afterwards.
  void drop(const std::vector<Grab>& released) {
    for (const auto& grab : released) ungrab(grab);
    std::erase_if(held, [&](const Grab& h) {
      return std::any_of(released.begin(), released.end(), [&](const Grab& r) {
        return r.keycode == h.keycode && r.x_modifiers == h.x_modifiers;
      });
    });
  }

  GdkFilterReturn filter(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event.xkey;
    // Key events for the program's own windows pass through to GTK untouched.
    if (key.window != root) return GDK_FILTER_CONTINUE;
    const KeyCode keycode = static_cast<KeyCode>(key.keycode);

    if (event.type == KeyPress) {
      // Lock bits are removed to match the recorded mask: Control with NumLock on Mod2 arrives as
      // 4 | 16 = 20 and is looked up as 4.
      const unsigned state = key.state & kModifierBits & ~(LockMask | bits.num_lock);
      const Grab* grab = find(keycode, state);
      if (!grab) return GDK_FILTER_CONTINUE;
      const bool repeat = std::any_of(held.begin(), held.end(),
                                      [&](const Grab& h) { return h.keycode == keycode; });
      if (repeat) return GDK_FILTER_REMOVE;
      // Recorded before the listener runs, so that a listener that drops this registration also
      // clears the held entry.
      held.push_back(*grab);
      const Grab copy = *grab;  // the listener may change the registrations
      listener(copy.owner, copy.text, true);
      return GDK_FILTER_REMOVE;
    }

    // The release of a grabbed key reaches us whatever modifiers are still down, so it is
    // matched by key code alone.
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const Grab& h) { return h.keycode == keycode; });
    if (it == held.end()) return GDK_FILTER_CONTINUE;
    // Copied and erased first, since the listener may change held and invalidate the iterator.
    const Grab released = *it;
    held.erase(it);
    listener(released.owner, released.text, false);
    return GDK_FILTER_REMOVE;
  }

  static GdkFilterReturn filter_thunk(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->filter(*static_cast<XEvent*>(xevent));
  }
};

// On a display other than X11 the Impl keeps its null display, which on_x11() tests. The filter is
// given the raw Impl pointer and a null window, so it sees the events of all windows, including
// those the grabs deliver for the root.
X11KeyGrab::X11KeyGrab(Listener listener) : impl_(std::make_unique<Impl>()) {
  impl_->listener = std::move(listener);
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    impl_->gdk_display = display;
    impl_->display = GDK_DISPLAY_XDISPLAY(display);
    impl_->root = DefaultRootWindow(impl_->display);
    impl_->bits = read_modifier_bits(impl_->display);
    gdk_window_add_filter(nullptr, &Impl::filter_thunk, impl_.get());
  }
}

std::unique_ptr<TriggerSource> X11KeyGrab::make(Listener listener) {
  return std::make_unique<X11KeyGrab>(std::move(listener));
}

// The filter must be removed before impl_ is freed, because GDK would otherwise call it with a
// dangling pointer.
X11KeyGrab::~X11KeyGrab() {
  if (impl_->on_x11()) {
    unregister_all();
    gdk_window_remove_filter(nullptr, &Impl::filter_thunk, impl_.get());
  }
}

Status X11KeyGrab::register_all(const std::string& owner,
                                     const std::vector<std::string>& accelerators) {
  if (!impl_->on_x11()) return make_error(texts().shortcuts_need_x11);
  std::vector<Grab> taken;
  // All or nothing: a failure releases what this call grabbed so far.
  const auto roll_back = [&] {
    impl_->drop(taken);
    std::erase_if(impl_->grabs, [&](const Grab& g) {
      return std::any_of(taken.begin(), taken.end(), [&](const Grab& t) {
        return t.keycode == g.keycode && t.x_modifiers == g.x_modifiers;
      });
    });
  };
  for (const auto& text : accelerators) {
    auto grab = impl_->resolve(owner, text);
    if (!grab) {
      roll_back();
      return make_error(grab.error());
    }
    // The same key combination registered again (perhaps under another spelling, "Meta" for
    // "Super") is already grabbed by us; it only changes hands.
    auto existing = std::find_if(impl_->grabs.begin(), impl_->grabs.end(), [&](const Grab& g) {
      return g.keycode == grab.value().keycode && g.x_modifiers == grab.value().x_modifiers;
    });
    if (existing != impl_->grabs.end()) {
      *existing = grab.value();
      continue;
    }
    const int error = impl_->grab(grab.value().keycode, grab.value().x_modifiers);
    if (error != 0) {
      // Some variants may have been granted before another was refused, for instance when another
      // client holds the key only without CapsLock. This combination is not in taken yet, so
      // roll_back would miss it.
      impl_->ungrab(grab.value());
      roll_back();
      if (error == BadAccess) return make_error(texts().shortcut_taken + text);
      return make_error(texts().shortcut_failed + text + texts().x_error_open +
                        std::to_string(error) + texts().x_error_close);
    }
    // Copied here first, because the next line moves the grab away.
    taken.push_back(grab.value());
    impl_->grabs.push_back(std::move(grab).value());
  }
  return {};
}

void X11KeyGrab::unregister_all() {
  if (!impl_->on_x11()) return;
  // The server grabs are released while the list still names them; clearing it first would leave
  // the keys bound.
  impl_->drop(impl_->grabs);
  impl_->grabs.clear();
}

void X11KeyGrab::unregister_owner(std::string_view owner) {
  if (!impl_->on_x11()) return;
  // Collected as copies, so the keys can be released together before their entries are erased.
  std::vector<Grab> released;
  for (const auto& grab : impl_->grabs) {
    if (grab.owner == owner) released.push_back(grab);
  }
  impl_->drop(released);
  std::erase_if(impl_->grabs, [&](const Grab& g) { return g.owner == owner; });
}

// Compares the resolved key and modifiers, so another spelling of the same shortcut also counts,
// whichever owner registered it. Text that cannot be resolved gives an error rather than false.
Result<bool> X11KeyGrab::is_registered(std::string_view accelerator) const {
  if (!impl_->on_x11()) return false;
  auto grab = impl_->resolve("", std::string(accelerator));
  if (!grab) return make_error(grab.error());
  return impl_->find(grab.value().keycode, grab.value().x_modifiers) != nullptr;
}

}  // namespace tessivo::framework
