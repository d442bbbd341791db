// Preloaded into a test process, this stands in for a slow disk (a USB stick, a network share): every
// fsync takes veltaroSlowDiskStallMs milliseconds before doing its work.
#include <dlfcn.h>
#include <unistd.h>

extern "C" {

extern const unsigned veltaroSlowDiskStallMs = 600;

int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    usleep(veltaroSlowDiskStallMs * 1000);
    return real(fd);
}
}
