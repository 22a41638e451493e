// The fuzz targets: each a plain function of one input, so that libFuzzer can drive it (one
// executable per target, libfuzzer_entry.cpp) and vardelin_fuzz_replay_tests can run it on the inputs
// kept in corpus/<target>/ in every build. A target returns 0, or throws PropertyFailure when
// the code under test breaks one of its promises; a crash or a sanitizer report stops it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace fuzz {

int Coder(const std::uint8_t* data, std::size_t size);
int RsDecoder(const std::uint8_t* data, std::size_t size);
int PacketDecoder(const std::uint8_t* data, std::size_t size);
int Viterbi(const std::uint8_t* data, std::size_t size);
int SigmfMeta(const std::uint8_t* data, std::size_t size);
int PcrRate(const std::uint8_t* data, std::size_t size);
int Datagram(const std::uint8_t* data, std::size_t size);

// Not a std::runtime_error, so that no target's handling of the code's own errors swallows it;
// uncaught under libFuzzer, it aborts and the input is kept.
struct PropertyFailure : std::logic_error {
    using std::logic_error::logic_error;
};

inline void Require(bool holds, const std::string& what) {
    if (!holds) throw PropertyFailure(what);
}

// The input read front to back; zeros once it runs out.
class CInput {
public:
    CInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t Byte() {
        if (m_size == 0) return 0;
        --m_size;
        return *m_data++;
    }
    unsigned Word() { return Byte() | Byte() << 8; }
    const std::uint8_t* Rest() const { return m_data; }
    std::size_t RestSize() const { return m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// Sizes of the calls a stream is fed in, from a seed: mostly small (zero included), so that
// units straddle calls, now and then large.
class CSplitter {
public:
    explicit CSplitter(std::uint32_t seed) : m_state(seed) {}

    std::size_t Next(std::size_t left) {
        m_state = m_state * 1103515245u + 12345u;
        const std::uint32_t r = m_state >> 8;
        const std::size_t n = r % 4 == 0 ? r / 4 % 3000 : r / 4 % 9;
        return n < left ? n : left;
    }

private:
    std::uint32_t m_state;
};

}  // namespace fuzz
