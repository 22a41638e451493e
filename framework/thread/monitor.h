// A lock and a condition for hand-overs between a few threads. On Windows they are the
// system's slim lock and condition variable, which wait and wake within the process; the C++
// runtime's there are built on kernel semaphores, a system round trip each time (under Wine
// a trip to its server: about 8 times as long per hand-over). Elsewhere the standard ones.
#pragma once

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

class CMonitor {
public:
    CMonitor() = default;
    CMonitor(const CMonitor&) = delete;
    CMonitor& operator=(const CMonitor&) = delete;

    // For std::lock_guard and std::unique_lock.
    void lock();
    void unlock();

    // With the lock held: waits until ready() holds, the lock let go meanwhile.
    template <class Ready>
    void Wait(Ready ready) {
        while (!ready()) WaitOnce();
    }
    // Wakes every waiter; with or without the lock held.
    void NotifyAll();

private:
    void WaitOnce();  // one wait, which may also end spuriously

#ifdef _WIN32
    void* m_lock = nullptr;       // an SRWLOCK, zero when unlocked
    void* m_condition = nullptr;  // a CONDITION_VARIABLE, zero when new
#else
    std::mutex m_mutex;
    std::condition_variable m_condition;
#endif
};

#ifndef _WIN32
inline void CMonitor::lock() { m_mutex.lock(); }
inline void CMonitor::unlock() { m_mutex.unlock(); }
inline void CMonitor::NotifyAll() { m_condition.notify_all(); }
inline void CMonitor::WaitOnce() {
    std::unique_lock held(m_mutex, std::adopt_lock);  // the caller's lock, given back below
    m_condition.wait(held);
    held.release();
}
#endif
