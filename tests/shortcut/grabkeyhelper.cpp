// A second X client for the hotkey tests: grabs one key combination on the root
// window (with the CapsLock/NumLock variants) and holds it until its standard input
// closes or it is terminated. Prints "grabbed" once it holds the grab, "taken" and
// exits 1 when another client holds it already.
//   grabkeyhelper <keysym name> <modifier mask>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {
bool refused = false;

int recordError(Display *, XErrorEvent *error)
{
    if (error->error_code == BadAccess)
        refused = true;
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: grabkeyhelper <keysym name> <modifier mask>\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "grabkeyhelper: no X display\n");
        return 2;
    }
    const KeySym keysym = XStringToKeysym(argv[1]);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) {
        std::fprintf(stderr, "grabkeyhelper: no key for %s\n", argv[1]);
        return 2;
    }
    const unsigned modifiers = unsigned(std::strtoul(argv[2], nullptr, 0));
    XSetErrorHandler(recordError);
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(display, keycode, modifiers | lock, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    XSync(display, False);
    if (refused) {
        std::puts("taken");
        return 1;
    }
    std::puts("grabbed");
    std::fflush(stdout);
    // Holds the grab until the test closes our input or ends us.
    while (std::getchar() != EOF) {
    }
    XCloseDisplay(display);
    return 0;
}
