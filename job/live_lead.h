// How much of the channel's time a live source keeps waiting downstream of it when a consumer
// with a clock of its own (a transmitter) paces it: enough to bridge the longest time this
// process is held up (a loaded machine, a virtual one whose host stops it) while the
// transmitter goes on taking, and no more, since every millisecond of it is latency.
//
// Chosen here (no --lead given), it starts at a margin that rides out the hold-ups a loaded
// or virtual machine is known for, and settles slowly towards the default while none comes,
// never below twice the longest one seen. Given, it starts there. Either way a hold-up that
// uses more than half of it raises it to twice that hold-up at once.
#pragma once

#include <cstdint>

class CLiveLead {
public:
    // In 27 MHz ticks. settled: where the lead settles (--lead, or the default); first: where
    // it starts (within settled and most); most: how far it may be raised (at least settled).
    CLiveLead(std::int64_t settled, std::int64_t first, std::int64_t most);

    std::int64_t Ticks() const { return m_lead; }
    // The lead as raised past a hold-up: 0 while none raised it.
    std::int64_t Raised() const { return m_raised; }

    // A look at the consumer's backlog (the channel's time written and not yet taken), which
    // came sinceLast ticks after the one before: about 10 ms when this process ran freely,
    // longer when it was held up meanwhile.
    void Look(std::int64_t backlog, std::int64_t sinceLast);

private:
    std::int64_t m_settled, m_lead, m_most;
    std::int64_t m_floor = 0;  // twice the longest hold-up seen
    std::int64_t m_raised = 0;
    bool m_filled = false;        // the backlog has reached the lead once
    std::int64_t m_settling = 0;  // ticks of free running not yet taken off the lead
};
