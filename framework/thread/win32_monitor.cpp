/*
 * Windows side of CMonitor. The two pointer-sized members are used in place as an SRWLOCK and a
 * CONDITION_VARIABLE, whose all-zero value is their initial state, so nothing needs to be created
 * or destroyed.
 */
#include <windows.h>

#include "framework/thread/monitor.h"

// The reinterpret_casts below are valid only because both system types fit exactly in a void*.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void CMonitor::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&m_lock)); }
void CMonitor::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&m_lock)); }
void CMonitor::NotifyAll() { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&m_condition)); }
// Releases the exclusive lock while waiting and takes it again before returning; flag 0 selects
// exclusive mode.
void CMonitor::WaitOnce() {
    SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&m_condition), reinterpret_cast<SRWLOCK*>(&m_lock),
                              INFINITE, 0);
}
