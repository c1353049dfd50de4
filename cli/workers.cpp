#include "workers.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace cli {

namespace {

// Tasks running or ready to run on the whole machine now, from the fourth
// field of /proc/loadavg ("1.20 0.80 0.50 3/412 1234"); -1 when unknown.
long runnableTasks() {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    long running = 0, total = 0;
    if (std::sscanf(text, "%*s %*s %*s %ld/%ld", &running, &total) != 2) return -1;
    return running;
}

}  // namespace

unsigned ProcessorsAllowed() {
    // Masks as large as the kernel's: grown until sched_getaffinity takes it.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return unsigned(std::max(count, 1));
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1;
}

unsigned DefaultWorkers() {
    const unsigned allowed = ProcessorsAllowed();
    const long online = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
    const long running = runnableTasks();
    long idle = allowed;
    if (running > 0) idle -= (running - 1) * long(allowed) / online;
    return unsigned(std::clamp<long>(idle, 1, long(allowed)));
}

}  // namespace cli
