// Test helper: presses keys on KWin through its fake-input protocol, the way KDE's own
// tools inject keys, so they reach KWin's global shortcuts like a keyboard's would.
// Usage: fakekeys HOLD_MS CODE... (evdev key codes). Presses the keys in order, holds
// them HOLD_MS milliseconds, releases them in the reverse order; exits 0 once sent.

#include "fake-input-client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <wayland-client.h>

namespace {

org_kde_kwin_fake_input *fakeInput = nullptr;

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    // keyboard_key came with version 4.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener listener = {global, globalRemove};

constexpr uint32_t released = 0;
constexpr uint32_t pressed = 1;

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fakekeys HOLD_MS CODE...\n");
        return 2;
    }
    const int holdMs = std::atoi(argv[1]);
    std::vector<uint32_t> codes;
    for (int i = 2; i < argc; ++i)
        codes.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));

    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "fakekeys: no compositor\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "fakekeys: the compositor offers no fake input of version 4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Tarnik tests", "presses the dictation shortcut");
    wl_display_roundtrip(display);

    for (const uint32_t code : codes) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, pressed);
        wl_display_roundtrip(display);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        org_kde_kwin_fake_input_keyboard_key(fakeInput, *code, released);
        wl_display_roundtrip(display);
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
