// The transport stream's PCR rate meter on arbitrary bytes: fed in one call or in pieces split
// anywhere, it must come to the same result, and a rate it gives is a positive number.
#include <cmath>

#include "job/pcr_rate.h"
#include "tests/fuzz/fuzz_targets.h"

int fuzz::PcrRate(const std::uint8_t* data, std::size_t size) {
    CInput in(data, size);
    CSplitter splitter(in.Byte());
    const std::uint8_t* stream = in.Rest();
    const std::size_t n = in.RestSize();

    CPcrRateMeter whole, pieces;
    if (n != 0) whole.Feed(stream, n);
    for (std::size_t pos = 0; pos < n;) {
        const std::size_t take = splitter.Next(n - pos);
        pieces.Feed(stream + pos, take);
        pos += take;
    }
    Require(whole.SawPcr() == pieces.SawPcr() && whole.BitRate() == pieces.BitRate(),
            "the result depends on how the stream is split");
    if (const auto rate = whole.BitRate()) Require(std::isfinite(*rate) && *rate > 0, "a rate that is not positive");
    return 0;
}
