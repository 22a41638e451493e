#include "ts/channel_clock.h"

#include <numeric>
#include <stdexcept>

#include "ts/constants.h"
#include "ts/packet.h"

namespace {

using u128 = unsigned __int128;

u128 Gcd(u128 a, u128 b) {
    while (b != 0) {
        const u128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

}  // namespace

CChannelClock::CChannelClock(std::uint64_t symbolRate, unsigned codeNumerator, unsigned codeDenominator)
    : CChannelClock(symbolRate, DvbsChannelRatio(codeNumerator, codeDenominator),
                    std::to_string(codeNumerator) + "/" + std::to_string(codeDenominator)) {}

CChannelClock::CChannelClock(std::uint64_t symbolRate, ChannelRatio ratio, std::string name)
    : m_symbolRate(symbolRate), m_name(std::move(name)) {
    if (symbolRate == 0 || ratio.usefulBits == 0 || ratio.symbols == 0)
        throw std::invalid_argument("the channel needs a symbol rate and a code rate");
    const std::uint64_t g = std::gcd(ratio.usefulBits, ratio.symbols);
    m_ratio = {ratio.usefulBits / g, ratio.symbols / g};
    // One slot carries 1504 bits: T = 27e6 x 1504 x symbols / (Rs x usefulBits) ticks.
    const u128 num = u128{kPcrTicksPerSecond} * kTsPacketSize * 8 * m_ratio.symbols;
    const u128 den = u128{symbolRate} * m_ratio.usefulBits;
    const u128 common = Gcd(num, den);
    if (num / common > UINT64_MAX || den / common > UINT64_MAX)
        throw std::invalid_argument("the symbol rate is beyond any channel's");
    m_num = static_cast<std::uint64_t>(num / common);
    m_den = static_cast<std::uint64_t>(den / common);
}

std::uint64_t CChannelClock::TicksAt(std::uint64_t slot) const {
    const u128 twice = 2 * u128{slot} * m_num + m_den;
    return static_cast<std::uint64_t>(twice / (2 * u128{m_den}));
}

double CChannelClock::UsefulBitRate() const {
    return static_cast<double>(m_symbolRate) * static_cast<double>(m_ratio.usefulBits) /
           static_cast<double>(m_ratio.symbols);
}
