// Test preload: answers that /dev/uinput is writable, so the programs under test see
// the typing permission of a Wayland session on a machine without that device (the
// engine double types into a file, never into the device). Everything else goes to
// the C library.

#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int access(const char *path, int mode)
{
    if (std::strcmp(path, "/dev/uinput") == 0)
        return 0;
    using Access = int (*)(const char *, int);
    static const Access real = reinterpret_cast<Access>(dlsym(RTLD_NEXT, "access"));
    return real(path, mode);
}
