#include "job/live_priority.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>

std::string TakeLivePriority() {
#ifdef _WIN32
    return "no real-time priority (not taken on Windows)";
#else
    std::string refused;
    // The lowest real-time priority: above every ordinary process however busy, below the
    // system's own real-time threads. Our threads block at every group, so they never starve
    // the machine.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
        // Why, before the fallback's own failure (an ordinary user may not lower its nice value
        // either) replaces it.
        const int why = errno;
        // Second best: a higher share of an ordinary process's time.
        const bool nicer = setpriority(PRIO_PROCESS, 0, -10) == 0;
        refused = std::string("no real-time priority (") +
                  (why == EPERM ? "not permitted: run as root, or grant CAP_SYS_NICE or an RLIMIT_RTPRIO"
                                  : "refused") +
                  (nicer ? "; nice -10 instead)" : ")");
    }
    // Locking every future page is safe only where no limit makes later allocations fail.
    rlimit limit{};
    const bool unlimited = geteuid() == 0 || (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY);
    if (!unlimited || mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
        refused += std::string(refused.empty() ? "" : ", ") + "memory not locked (needs root or an unlimited RLIMIT_MEMLOCK)";
    return refused;
#endif
}
