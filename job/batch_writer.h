// The writing half of a conversion, on a thread of its own: while the calling thread reads
// and codes one batch, this one writes the batch before it, in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <thread>

#include "framework/file/output_file.h"
#include "framework/thread/monitor.h"

// The writes of one batch, in the order they are made.
class CBatch {
public:
    // A null output (one not wanted in this conversion) writes nothing.
    void Add(COutputFile* output, const std::uint8_t* data, std::size_t n) {
        if (output != nullptr && n != 0) m_writes[m_count++] = {output, data, n};
    }

private:
    friend class CBatchWriter;
    struct Write {
        COutputFile* output;
        const std::uint8_t* data;
        std::size_t n;
    };
    Write m_writes[8];
    std::size_t m_count = 0;
};

class CBatchWriter {
public:
    // Starts the thread. It takes none of the termination signals: those reach the calling
    // thread, whose handler may remove the temporaries.
    CBatchWriter();
    ~CBatchWriter();  // stops after the write in progress; what is queued is dropped
    CBatchWriter(const CBatchWriter&) = delete;
    CBatchWriter& operator=(const CBatchWriter&) = delete;

    // Queues a batch and returns its ticket; its buffers stay untouched until
    // WaitUntilWritten(ticket) returns.
    std::uint64_t Submit(const CBatch& batch);

    // Waits until the batch of this ticket and every one before it were written (ticket 0:
    // at once); a failed write is thrown here.
    void WaitUntilWritten(std::uint64_t ticket);
    void WaitUntilAllWritten() { WaitUntilWritten(m_submitted); }

    // Bytes written so far, to all outputs; any thread may ask (a live source pacing by what
    // its consumer has taken).
    std::uint64_t BytesWritten() const { return m_bytesWritten.load(std::memory_order_acquire); }

private:
    void Run();

    CMonitor m_monitor;          // guards what follows; notified at each change
    std::deque<CBatch> m_queue;  // the front one is being written
    std::exception_ptr m_failure;
    std::uint64_t m_submitted = 0;  // tickets handed out; only the calling thread changes it
    std::uint64_t m_written = 0;
    std::atomic<std::uint64_t> m_bytesWritten{0};
    bool m_stop = false;
    std::thread m_thread;
};
