/*
 * Turns each PLFRAME into packets: invalid headers break the packet stream, and dummy frames are
 * only counted. Every other frame goes through a chain of demapper, LDPC and BCH decoders, kept
 * per MODCOD, frame size and pilots. The channel gain and noise come from known symbols, with
 * older frames fading. After that come demapping, quantization, LDPC and BCH decoding, BB
 * descrambling and packet framing. The scratch buffers are members, resized and reused on every
 * frame.
 */
#include "s2/frame_decoder.h"

#include <cmath>

#include "s2/bch_decoder.h"
#include "s2/demapper.h"
#include "s2/ldpc_decoder.h"

// One frame format's parameters and decoders, built together from that format's S2FrameParams.
struct CS2FrameDecoder::Chain {
    explicit Chain(const S2FrameParams& p)
        : params(p), demapper(p), ldpc(p.frameSize, p.rate), bch(p.frameSize, p.bchT) {}
    S2FrameParams params;
    CS2Demapper demapper;
    CS2LdpcDecoder ldpc;
    CS2BchDecoder bch;
};

CS2FrameDecoder::CS2FrameDecoder(const S2DecoderOptions& options)
    : m_options(options), m_deframer(options.goldCode) {}

CS2FrameDecoder::~CS2FrameDecoder() = default;

CS2FrameDecoder::Chain& CS2FrameDecoder::ChainFor(const S2PlHeaderInfo& header) {
    // Each format gets its own key; for example, MODCOD 4 as a short frame without pilots gives 4
    // << 2 | 2 = 18.
    const unsigned key = static_cast<unsigned>(header.modcod) << 2 | (header.shortFrame ? 2u : 0u) | (header.pilots ? 1u : 0u);
    auto& chain = m_chains[key];
    // The chain is built on a format's first frame and kept, so later frames of that format reuse
    // its tables.
    if (!chain) chain = std::make_unique<Chain>(S2FrameParamsOf(header));
    return *chain;
}

void CS2FrameDecoder::Decode(const std::complex<float>* frame, const S2PlHeaderInfo& header,
                             std::vector<std::uint8_t>& packets) {
    // A frame that cannot be read breaks the packet stream through Lost.
    if (!header.valid) {
        ++m_counts.unreadableHeaders;
        Lost(packets);
        return;
    }
    // Dummy frames hold no data, so they are neither decoded nor treated as a break.
    if (header.dummy) {
        ++m_counts.dummyFrames;
        return;
    }
    Chain& chain = ChainFor(header);
    const S2FrameParams& p = chain.params;
    ++m_counts.frames;
    ++(header.shortFrame ? m_counts.shortFrames : m_counts.normalFrames)[header.modcod];

    m_data.resize(chain.demapper.Symbols());
    S2KnownSymbolSums known;
    m_deframer.Deframe(frame, header, p, m_data.data(), known);
    // The known symbols give the channel's complex gain h (turned and scaled back out of the
    // data) and the noise around h s; a frame's 90 header symbols alone would measure the
    // noise to +-15 %, so the frames before count too, fading with a weight of 3/4 a frame.
    constexpr double kFade = 0.75;
    // With a weight of 0.75, a steady count c per frame settles at c / (1 - 0.75) = 4c, about four
    // frames' worth.
    m_known.correlation = m_known.correlation * kFade + known.correlation;
    m_known.energy = m_known.energy * kFade + known.energy;
    m_knownCount = m_knownCount * kFade + static_cast<double>(known.count);
    const double n = m_knownCount;
    const std::complex<double> h = m_known.correlation / n;
    const double gain2 = std::norm(h);
    // The noise is the mean energy minus |h|^2, floored so that the division and log below stay
    // finite.
    const double noise = std::max(m_known.energy / n - gain2, 1e-12);
    // conj(h) / |h|^2 is 1 / h. Without a measured gain, the data are left as they came.
    const std::complex<float> undo = gain2 > 0 ? std::complex<float>(std::conj(h) / gain2) : std::complex<float>(1);
    for (auto& v : m_data) v *= undo;
    const float n0 = m_options.noiseVariance > 0 ? m_options.noiseVariance
                                                 : static_cast<float>(gain2 > 0 ? noise / gain2 : 1.0);
    // A ratio gain2 / noise of 100 gives 20 dB.
    m_counts.lastEsN0Db = 10 * std::log10(gain2 > 0 ? gain2 / noise : 1e-12);

    m_llr.resize(static_cast<std::size_t>(p.nldpc));
    m_quantized.resize(m_llr.size());
    chain.demapper.Demap(m_data.data(), n0, m_llr.data());
    S2QuantizeLlrs(m_llr.data(), m_llr.size(), m_quantized.data());
    m_word.resize(static_cast<std::size_t>(p.kldpc) / 8);
    const S2LdpcResult ldpc = chain.ldpc.Decode(m_quantized.data(), m_options.maxIterations, m_word.data());
    m_counts.ldpcIterations += static_cast<std::uint64_t>(ldpc.iterations);
    m_counts.ldpcUnconverged += ldpc.converged ? 0 : 1;

    const std::size_t kbchBytes = static_cast<std::size_t>(p.kbch) / 8;
    const int corrected = chain.bch.Decode(m_word.data(), kbchBytes);
    if (corrected == CS2BchDecoder::kUncorrectable)
        ++m_counts.bchFailures;
    else
        m_counts.bchCorrectedBits += static_cast<std::uint64_t>(corrected);
    // A frame BCH could not correct still goes on: the packets' CRCs flag what is wrong in it.
    m_bbScrambler.Apply(m_word.data(), kbchBytes);
    m_bb.Frame(m_word.data(), kbchBytes, packets);
}

void CS2FrameDecoder::Lost(std::vector<std::uint8_t>& packets) { m_bb.Break(packets); }

void CS2FrameDecoder::Flush(std::vector<std::uint8_t>& packets) { m_bb.Flush(packets); }

S2DecodeCounts CS2FrameDecoder::Counts() const {
    S2DecodeCounts c = m_counts;
    // The BB counts are taken from the deframer at the time of the call.
    c.bb = m_bb.Counts();
    return c;
}
