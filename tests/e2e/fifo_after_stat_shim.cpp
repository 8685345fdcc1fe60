// Preloaded by a test: the path named by SHIM_FIFO_PATH becomes a FIFO right after stat() has
// found it a regular file, the race of a path that changes between a program's look and its
// open, made certain.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int stat(const char* __restrict path, struct stat* __restrict st) __THROW {
    using Stat = int (*)(const char*, struct stat*);
    static const Stat real = reinterpret_cast<Stat>(dlsym(RTLD_NEXT, "stat"));
    const int r = real(path, st);
    const char* target = getenv("SHIM_FIFO_PATH");
    if (r == 0 && target != nullptr && std::strcmp(path, target) == 0 && S_ISREG(st->st_mode)) {
        unlink(path);
        mkfifo(path, 0600);
    }
    return r;
}
