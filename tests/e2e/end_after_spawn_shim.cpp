// Preloaded by a test: as soon as the program has started a process (posix_spawn), before the
// call returns to it, the program is asked to end three times (SIGTERM, SIGHUP, SIGINT): the
// moment between a print job's start and the program's note of it, made certain. The started
// process's id is written to the file SHIM_SPAWNED_PID_FILE names, once.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int posix_spawn(pid_t* __restrict pid, const char* __restrict path,
                           const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* __restrict attr, char* const argv[],
                           char* const envp[]) {
    using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                          const posix_spawnattr_t*, char* const[], char* const[]);
    static const Spawn real = reinterpret_cast<Spawn>(dlsym(RTLD_NEXT, "posix_spawn"));
    static bool done = false;
    const int rc = real(pid, path, actions, attr, argv, envp);
    const char* file = getenv("SHIM_SPAWNED_PID_FILE");
    if (rc != 0 || done || file == nullptr || pid == nullptr) return rc;
    done = true;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(*pid));
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, text, static_cast<size_t>(n)) != n) std::abort();
        close(fd);
    }
    kill(getpid(), SIGTERM);
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGINT);
    return rc;
}
