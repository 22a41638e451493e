// A transport stream sent through CS2Transmitter, for the decoder's tests: the packets and
// the PLFRAMEs' symbols, one after the other.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/s2/shaped_symbols.h"
#include "s2/transmitter.h"
#include "tests/support/random_bytes.h"

// Packets with a sync byte and random contents.
inline std::vector<std::uint8_t> RandomPackets(std::mt19937& rng, std::size_t packets) {
    auto ts = RandomBytes(rng, packets * 188);
    for (std::size_t i = 0; i < packets; ++i) ts[i * 188] = 0x47;
    return ts;
}

// Every packet of ts through tx, the last frame padded; a dummy frame after frame
// `dummyAfter` (counted from 1; 0: none). Appends to symbols.
inline void SendPackets(CS2Transmitter& tx, const std::vector<std::uint8_t>& ts, std::vector<std::complex<float>>& symbols,
                        std::size_t dummyAfter = 0) {
    const std::size_t packets = ts.size() / 188;
    std::vector<std::complex<float>> frame(std::max<std::size_t>(tx.FrameSymbols(), kS2DummyFrameSymbols));
    std::size_t taken = 0, frames = 0;
    while (taken < packets || tx.HasPendingData()) {
        if (taken < packets && !tx.FrameReady()) taken += tx.Add(&ts[taken * 188], packets - taken);
        if (tx.FrameReady() || taken == packets) {
            tx.EmitFrame(frame.data());
            symbols.insert(symbols.end(), frame.begin(), frame.begin() + static_cast<long>(tx.FrameSymbols()));
            if (++frames == dummyAfter) {
                tx.EmitDummyFrame(frame.data());
                symbols.insert(symbols.end(), frame.begin(), frame.begin() + kS2DummyFrameSymbols);
            }
        }
    }
}

