/*
 * Writes submitted batches on one background thread, in submission order. Submit queues a copy and
 * returns a ticket, the running count of submissions; WaitUntilWritten blocks until that many
 * batches are written or a failure is recorded. All queue and counter state is guarded by
 * m_monitor. The first failed write ends the thread, and every later wait rethrows that failure.
 * The destructor stops and joins the thread, and batches still queued are not written.
 */
#include "job/batch_writer.h"

#include <mutex>

#ifndef _WIN32
#include <signal.h>
#endif

#ifdef _WIN32
// Ctrl-C is handled on a thread of its own there: nothing to hold back from this one.
CBatchWriter::CBatchWriter() : m_thread(&CBatchWriter::Run, this) {}
#else
CBatchWriter::CBatchWriter() {
    sigset_t termination, previous;
    sigemptyset(&termination);
    sigaddset(&termination, SIGINT);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGHUP);
    // Termination signals are blocked while the thread is created, so it never takes them and they
    // reach other threads; the caller's mask is restored on both the success and the failure path.
    pthread_sigmask(SIG_BLOCK, &termination, &previous);  // the new thread inherits the mask
    try {
        m_thread = std::thread(&CBatchWriter::Run, this);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
#endif

CBatchWriter::~CBatchWriter() {
    {
        std::lock_guard lock(m_monitor);
        m_stop = true;
    }
    m_monitor.NotifyAll();
    m_thread.join();
}

// Tickets count from 1: the third Submit returns 3, and WaitUntilWritten(3) returns once three
// batches are written.
std::uint64_t CBatchWriter::Submit(const CBatch& batch) {
    {
        std::lock_guard lock(m_monitor);
        m_queue.push_back(batch);
        ++m_submitted;
    }
    m_monitor.NotifyAll();
    return m_submitted;
}

void CBatchWriter::WaitUntilWritten(std::uint64_t ticket) {
    std::unique_lock lock(m_monitor);
    m_monitor.Wait([&] { return m_failure || m_written >= ticket; });
    if (m_failure) std::rethrow_exception(m_failure);
}

void CBatchWriter::Run() {
    std::unique_lock lock(m_monitor);
    for (;;) {
        m_monitor.Wait([&] { return m_stop || !m_queue.empty(); });
        // Stop is checked before the queue, so batches still queued at destruction are dropped.
        if (m_stop) return;
        // The batch is copied and the lock released, so Submit and waiters are not held up during
        // writes; it stays at the queue's front until it is done.
        const CBatch batch = m_queue.front();
        lock.unlock();
        std::exception_ptr failure;
        try {
            for (std::size_t i = 0; i < batch.m_count; ++i) {
                const auto& w = batch.m_writes[i];
                w.output->Write(w.data, w.n);
                // Counted per write in an atomic, so it can be read without the lock.
                m_bytesWritten.fetch_add(w.n, std::memory_order_release);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_queue.pop_front();
        ++m_written;
        if (failure) {
            // Waiters are woken to rethrow; the thread ends, and later submissions stay queued.
            m_failure = failure;
            m_monitor.NotifyAll();
            return;  // nothing after a failed write is written
        }
        m_monitor.NotifyAll();
    }
}
