#include "Platform/Input/Keystrokes.h"

#include "Platform/Core/Logger.h"
#include "Platform/Input/X11Session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace input {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Keystrokes");
    return l;
}

bool isDown(const char keys[32], KeyCode code) { return keys[code / 8] & (1 << (code % 8)); }

// Keycodes of the modifier keys that are down, except the lock keys.
std::vector<KeyCode> heldModifierKeys(Display* dpy) {
    std::vector<KeyCode> held;
    char keys[32];
    XQueryKeymap(dpy, keys);
    XModifierKeymap* map = XGetModifierMapping(dpy);
    if (!map) return held;
    const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
    for (int mod = 0; mod < 8; ++mod) {
        if (mod == LockMapIndex) continue;
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
            if (code && code != numLock && isDown(keys, code)) held.push_back(code);
        }
    }
    XFreeModifiermap(map);
    return held;
}
} // namespace

bool isAccessibilityTrusted(bool) {
    Display* dpy = x11::display();
    if (!dpy) return false;
    int eventBase, errorBase, major, minor;
    return XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
}

bool postKeystroke(std::uint16_t virtualKey, ModifierFlags modifiers) {
    Display* dpy = x11::display();
    if (!dpy || !isAccessibilityTrusted()) {
        log().error("Keystrokes need an X11 session with XTest");
        return false;
    }
    const auto key = x11KeycodeFromVirtualKey(virtualKey);
    if (!key) {
        log().error("Key code %d has no key on this keyboard", int(virtualKey));
        return false;
    }
    std::vector<KeyCode> mods;
    const std::pair<ModifierFlags, KeySym> modKeys[] = {
        {flags::Command, XK_Control_L}, {flags::Option, XK_Alt_L}, {flags::Control, XK_Super_L}, {flags::Shift, XK_Shift_L}};
    for (const auto& [flag, sym] : modKeys) {
        if (!(modifiers & flag)) continue;
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (!code) {
            log().error("No key for modifier 0x%x", flag);
            return false;
        }
        mods.push_back(code);
    }
    for (KeyCode held : heldModifierKeys(dpy)) XTestFakeKeyEvent(dpy, held, False, CurrentTime);
    for (KeyCode m : mods) XTestFakeKeyEvent(dpy, m, True, CurrentTime);
    XTestFakeKeyEvent(dpy, *key, True, CurrentTime);
    XTestFakeKeyEvent(dpy, *key, False, CurrentTime);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    XFlush(dpy);
    return true;
}

} // namespace input
