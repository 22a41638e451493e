#include "tests/reference/viterbi_reference.h"

#include <array>
#include <cstring>

#include "tests/reference/reference.h"

namespace reference {
namespace {

struct CodeBits {
    int x, y;
};

// The encoder's output for input u from state s (s holds the six previous inputs, the newest
// in bit 5): X = 171 octal, Y = 133 octal, read as taps on u and its predecessors.
CodeBits Encode(unsigned s, unsigned u) {
    auto d = [&](int k) { return static_cast<int>((s >> (6 - k)) & 1); };  // input k bits earlier
    const int in = static_cast<int>(u);
    return {in ^ d(1) ^ d(2) ^ d(3) ^ d(6), in ^ d(2) ^ d(3) ^ d(5) ^ d(6)};
}

struct Received {
    int x, y;  // soft value, 0 for a punctured bit
};

// Puts the received symbols back in their code-bit places by the I/Q table, up to the first
// input bit with a sent code bit still missing.
std::vector<Received> Depuncture(const std::vector<std::int8_t>& soft, RateCode rate) {
    const Puncture p = PunctureFor(rate);
    const std::size_t symbolsPerPeriod = std::strlen(p.i) / 2;
    std::vector<Received> out;
    const std::size_t symbols = soft.size() / 2;
    for (std::size_t first = 0; first < symbols; first += symbolsPerPeriod) {
        // sent[k]: 0 punctured, 1 sent and received, -1 sent and missing
        std::vector<std::array<int, 2>> sent(static_cast<std::size_t>(p.period), {0, 0});
        std::vector<Received> period(static_cast<std::size_t>(p.period), {0, 0});
        for (std::size_t k = 0; k < symbolsPerPeriod; ++k) {
            const bool have = first + k < symbols;
            for (int branch = 0; branch < 2; ++branch) {
                const char* name = (branch == 0 ? p.i : p.q) + 2 * k;
                const std::size_t n = static_cast<std::size_t>(name[1] - '1');
                const int which = name[0] == 'X' ? 0 : 1;
                sent[n][static_cast<std::size_t>(which)] = have ? 1 : -1;
                if (have)
                    (which == 0 ? period[n].x : period[n].y) = soft[2 * (first + k) + static_cast<std::size_t>(branch)];
            }
        }
        for (std::size_t n = 0; n < period.size(); ++n) {
            if (sent[n][0] < 0 || sent[n][1] < 0) return out;
            out.push_back(period[n]);
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> ViterbiDecode(const std::vector<std::int8_t>& soft, RateCode rate, std::size_t tracebackDepth,
                                        std::size_t blockBits) {
    const std::vector<Received> rx = Depuncture(soft, rate);
    const std::size_t n = rx.size();

    // Forward pass: the survivor of every state after every bit, and the best state then.
    std::array<long long, 64> metric{};
    std::array<bool, 64> reached{};
    reached[0] = true;
    std::vector<std::array<unsigned char, 64>> from(n);  // predecessor per state after bit t
    std::vector<unsigned> best(n + 1, 0);
    for (std::size_t t = 0; t < n; ++t) {
        std::array<long long, 64> next{};
        std::array<bool, 64> nextReached{};
        for (unsigned s = 0; s < 64; ++s) {
            const unsigned u = s >> 5;
            bool have = false;
            for (unsigned oldest = 0; oldest < 2; ++oldest) {
                const unsigned prev = ((s << 1) & 63) | oldest;
                if (!reached[prev]) continue;
                const CodeBits c = Encode(prev, u);
                const long long m = metric[prev] + (c.x ? -rx[t].x : rx[t].x) + (c.y ? -rx[t].y : rx[t].y);
                if (!have || m > next[s]) {
                    next[s] = m;
                    from[t][s] = static_cast<unsigned char>(prev);
                    have = true;
                }
            }
            nextReached[s] = have;
        }
        metric = next;
        reached = nextReached;
        unsigned b = 64;
        for (unsigned s = 0; s < 64; ++s)
            if (reached[s] && (b == 64 || metric[s] > metric[b])) b = s;
        best[t + 1] = b;
    }

    // Block by block, each traced back from its own decision point.
    std::vector<int> bits(n, 0);
    for (std::size_t start = 0; start < n; start += blockBits) {
        const bool last = start + blockBits + tracebackDepth > n;
        const std::size_t point = last ? n : start + blockBits + tracebackDepth;
        const std::size_t end = last ? n : start + blockBits;
        unsigned s = best[point];
        for (std::size_t t = point; t-- > start;) {
            if (t < end) bits[t] = static_cast<int>(s >> 5);
            s = from[t][s];
        }
        if (last) break;
    }
    std::vector<std::uint8_t> bytes(n / 8, 0);
    for (std::size_t t = 0; t < 8 * bytes.size(); ++t)
        bytes[t / 8] = static_cast<std::uint8_t>(bytes[t / 8] | bits[t] << (7 - t % 8));
    return bytes;
}

}  // namespace reference
