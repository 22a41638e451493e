#include "job/live_lead.h"

#include <algorithm>

namespace {

// Settling takes a millisecond off the lead for each second run without a hold-up: from 300 ms
// to 100 ms in a little over three minutes, slowly enough that a machine holding this process
// up a few times a minute shows it long before the lead is too short for it.
constexpr std::int64_t kSettlePerTaken = 1000;

}  // namespace

CLiveLead::CLiveLead(std::int64_t settled, std::int64_t first, std::int64_t most)
    : m_settled(settled), m_lead(std::max(settled, std::min(first, most))), m_most(std::max(m_lead, most)) {}

void CLiveLead::Look(std::int64_t backlog, std::int64_t sinceLast) {
    // Until the output has been filled to the lead once, what it lacks is the start's, not a
    // hold-up's.
    if (!m_filled) {
        m_filled = backlog > m_lead;
        return;
    }
    // What this hold-up cost: the time it lasted, as far as the consumer went on taking.
    const std::int64_t used = m_lead - backlog;
    const std::int64_t holdUp = std::max<std::int64_t>(0, std::min(sinceLast, used));
    m_floor = std::min(m_most, std::max(m_floor, 2 * holdUp));
    if (2 * holdUp > m_lead) {
        // Twice the hold-up (by half at least): the same again leaves half the lead.
        m_lead = std::min(m_most, std::max(2 * holdUp, m_lead + m_lead / 2));
        m_raised = m_lead;
        m_settling = 0;
        return;
    }
    const std::int64_t least = std::max(m_settled, m_floor);
    if (m_lead <= least) return;
    m_settling += sinceLast;
    const std::int64_t step = m_settling / kSettlePerTaken;
    m_settling %= kSettlePerTaken;
    m_lead = std::max(least, m_lead - step);
}
