#include "tests/reference/s2_reference.h"

#include <cmath>
#include <stdexcept>

#include "s2/bch.h"
#include "s2/ldpc_tables.h"
#include "s2/mapper.h"

namespace reference {

namespace {
void AppendBits(Bits& out, unsigned value, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((value >> i) & 1));
}
const S2ModcodInfo& Modcod(S2Constellation c, S2CodeRate rate) {
    for (const auto& m : kS2Modcods)
        if (m.constellation == c && m.rate == rate) return m;
    throw std::invalid_argument("no such MODCOD");
}
int Kbch(S2FrameSize size, S2CodeRate rate) {
    const auto& r = kS2CodeRates[static_cast<std::size_t>(rate)];
    return size == S2FrameSize::Normal ? r.normalKbch : r.shortKbch;
}
int Kldpc(S2FrameSize size, S2CodeRate rate) {
    const auto& r = kS2CodeRates[static_cast<std::size_t>(rate)];
    return size == S2FrameSize::Normal ? r.normalKldpc : r.shortKldpc;
}
int BchT(S2FrameSize size, S2CodeRate rate) {
    return size == S2FrameSize::Normal ? kS2CodeRates[static_cast<std::size_t>(rate)].normalT : 12;
}
int Nldpc(S2FrameSize size) { return size == S2FrameSize::Normal ? 64800 : 16200; }
}  // namespace

Bits BytesToBits(const std::uint8_t* bytes, std::size_t n) {
    Bits out;
    for (std::size_t i = 0; i < n; ++i) AppendBits(out, bytes[i], 8);
    return out;
}

std::uint8_t S2Crc8(const Bits& bits) {
    // Remainder of bits(x) x^8 by x^8 + x^7 + x^6 + x^4 + x^2 + 1.
    const int g[9] = {1, 1, 1, 0, 1, 0, 1, 0, 1};  // x^8 down to x^0
    Bits r(bits);
    r.resize(bits.size() + 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (r[i])
            for (int k = 0; k < 9; ++k) r[i + static_cast<std::size_t>(k)] ^= static_cast<std::uint8_t>(g[k]);
    unsigned v = 0;
    for (std::size_t i = bits.size(); i < r.size(); ++i) v = (v << 1) | r[i];
    return static_cast<std::uint8_t>(v);
}

std::vector<Bits> S2BbFrames(const std::uint8_t* ts, std::size_t packets, int kbch, int rollOffField, bool finish) {
    // The user packets' bits, and where each packet starts.
    Bits stream;
    std::vector<std::size_t> starts;
    std::uint8_t crc = 0;
    for (std::size_t p = 0; p < packets; ++p) {
        const std::uint8_t* packet = ts + p * 188;
        starts.push_back(stream.size());
        AppendBits(stream, crc, 8);
        const Bits user = BytesToBits(packet + 1, 187);
        stream.insert(stream.end(), user.begin(), user.end());
        crc = S2Crc8(user);
    }
    const std::size_t dataField = static_cast<std::size_t>(kbch - 80);
    std::vector<Bits> frames;
    for (std::size_t at = 0; at < stream.size(); at += dataField) {
        const std::size_t dfl = std::min(dataField, stream.size() - at);
        if (dfl < dataField && !finish) break;
        unsigned syncd = 0xFFFF;
        for (std::size_t s : starts)
            if (s >= at && s < at + dfl) {
                syncd = static_cast<unsigned>(s - at);
                break;
            }
        Bits frame;
        AppendBits(frame, 3, 2);  // TS
        AppendBits(frame, 1, 1);  // single input stream
        AppendBits(frame, 1, 1);  // CCM
        AppendBits(frame, 0, 1);  // no ISSY
        AppendBits(frame, 0, 1);  // no null-packet deletion
        AppendBits(frame, static_cast<unsigned>(rollOffField), 2);
        AppendBits(frame, 0, 8);     // MATYPE-2
        AppendBits(frame, 1504, 16); // UPL
        AppendBits(frame, static_cast<unsigned>(dfl), 16);
        AppendBits(frame, 0x47, 8);  // SYNC
        AppendBits(frame, syncd, 16);
        AppendBits(frame, S2Crc8(frame), 8);
        frame.insert(frame.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                     stream.begin() + static_cast<std::ptrdiff_t>(at + dfl));
        frame.resize(static_cast<std::size_t>(kbch), 0);
        frames.push_back(frame);
    }
    return frames;
}

void S2BbScramble(Bits& frame) {
    int reg[16] = {0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};  // reg[1..15]
    for (auto& bit : frame) {
        const int out = reg[14] ^ reg[15];
        for (int k = 15; k > 1; --k) reg[k] = reg[k - 1];
        reg[1] = out;
        bit = static_cast<std::uint8_t>(bit ^ out);
    }
}

Bits S2BchEncode(const Bits& message, S2FrameSize size, int t) {
    // g(x) = g1 ... gt as a coefficient vector, index = power.
    Bits g{1};
    for (int i = 0; i < t; ++i) {
        const std::uint32_t gi = S2BchPolynomials(size)[static_cast<std::size_t>(i)];
        Bits product(g.size() + 17, 0);
        for (std::size_t a = 0; a < g.size(); ++a)
            for (int b = 0; b <= 16; ++b)
                if (g[a] && ((gi >> b) & 1)) product[a + static_cast<std::size_t>(b)] ^= 1;
        while (product.back() == 0) product.pop_back();
        g = product;
    }
    const std::size_t degree = g.size() - 1;
    // m(x) x^degree, highest power first, divided by g.
    Bits r(message);
    r.resize(message.size() + degree, 0);
    for (std::size_t i = 0; i < message.size(); ++i)
        if (r[i])
            for (std::size_t k = 0; k <= degree; ++k) r[i + k] ^= g[degree - k];
    Bits out(message);
    out.insert(out.end(), r.begin() + static_cast<std::ptrdiff_t>(message.size()), r.end());
    return out;
}

Bits S2LdpcEncode(const Bits& info, S2FrameSize size, S2CodeRate rate) {
    const S2LdpcTable& table = S2LdpcTableFor(size, rate);
    const int k = Kldpc(size, rate), n = Nldpc(size);
    const int parityBits = n - k, q = parityBits / 360;
    if (static_cast<int>(info.size()) != k) throw std::invalid_argument("LDPC information length");
    Bits p(static_cast<std::size_t>(parityBits), 0);
    std::size_t row = 0, first = 0;
    for (const auto& run : table.runs)
        for (int r = 0; r < run.rows; ++r, ++row, first += run.degree)
            for (int m = 0; m < 360; ++m) {
                const std::uint8_t bit = info[row * 360 + static_cast<std::size_t>(m)];
                for (int a = 0; a < run.degree; ++a) {
                    const int x = table.addresses[first + static_cast<std::size_t>(a)];
                    p[static_cast<std::size_t>((x + m * q) % parityBits)] ^= bit;
                }
            }
    for (int i = 1; i < parityBits; ++i) p[static_cast<std::size_t>(i)] ^= p[static_cast<std::size_t>(i - 1)];
    Bits out(info);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::complex<double>> S2Map(const Bits& frame, S2Constellation c, S2CodeRate rate) {
    const auto points = S2ConstellationPoints(c, rate);
    const int m = S2BitsPerSymbol(c);
    const std::size_t rows = frame.size() / static_cast<std::size_t>(m);
    std::vector<std::complex<double>> out;
    if (c == S2Constellation::Qpsk) {
        for (std::size_t s = 0; s < rows; ++s) out.push_back(points[2u * frame[2 * s] + frame[2 * s + 1]]);
        return out;
    }
    // Written column by column into an array of rows x m, read row by row.
    std::vector<std::vector<std::uint8_t>> matrix(rows, std::vector<std::uint8_t>(static_cast<std::size_t>(m)));
    std::size_t i = 0;
    for (int col = 0; col < m; ++col)
        for (std::size_t r = 0; r < rows; ++r) matrix[r][static_cast<std::size_t>(col)] = frame[i++];
    const bool reversed = c == S2Constellation::Psk8 && rate == S2CodeRate::R3_5;
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned v = 0;
        for (int col = 0; col < m; ++col) v = 2 * v + matrix[r][static_cast<std::size_t>(reversed ? m - 1 - col : col)];
        out.push_back(points[v]);
    }
    return out;
}

Bits S2PlHeaderBits(int modcod, bool shortFrame, bool pilots) {
    const char* sof = "01100011010010111010000010";
    const char* scrambling = "0111000110011101100000111100100101010011010000100010110111111010";
    Bits out;
    for (const char* c = sof; *c; ++c) out.push_back(static_cast<std::uint8_t>(*c - '0'));
    // b1..b5 the MODCOD, b6 short frame, b7 pilots. The (32,6) first-order Reed-Muller
    // code: bit i of the word is b1 i0 + b2 i1 + b3 i2 + b4 i3 + b5 i4 + b6, with i0 the
    // lowest bit of i.
    int b[8];
    for (int k = 0; k < 5; ++k) b[k + 1] = (modcod >> (4 - k)) & 1;
    b[6] = shortFrame;
    b[7] = pilots;
    for (int i = 0; i < 32; ++i) {
        int y = b[6];
        for (int k = 0; k < 5; ++k) y ^= b[k + 1] & ((i >> k) & 1);
        // b7 = 0: each bit twice; b7 = 1: the bit, then its complement.
        out.push_back(static_cast<std::uint8_t>(y ^ (scrambling[2 * i] - '0')));
        out.push_back(static_cast<std::uint8_t>((y ^ b[7]) ^ (scrambling[2 * i + 1] - '0')));
    }
    return out;
}

std::vector<int> S2PlScrambling(std::uint32_t code, std::size_t n) {
    const std::size_t period = (1u << 18) - 1;
    std::vector<int> x(period + 18), y(131072 + n + 18);
    x[0] = 1;
    for (int i = 0; i < 18; ++i) y[static_cast<std::size_t>(i)] = 1;
    for (std::size_t i = 0; i + 18 < x.size(); ++i) x[i + 18] = x[i + 7] ^ x[i];
    for (std::size_t i = 0; i + 18 < y.size(); ++i) y[i + 18] = y[i + 10] ^ y[i + 7] ^ y[i + 5] ^ y[i];
    const auto z = [&](std::size_t i) { return x[(i + code) % period] ^ y[i]; };
    std::vector<int> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = 2 * z((i + 131072) % period) + z(i);
    return r;
}

std::vector<std::complex<double>> S2PlFrame(const std::vector<std::complex<double>>& data, int modcod, bool shortFrame,
                                            bool pilots, std::uint32_t goldCode) {
    const double h = 1.0 / std::sqrt(2.0);
    std::vector<std::complex<double>> out;
    const Bits header = S2PlHeaderBits(modcod, shortFrame, pilots);
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Positions counted from 1: odd ones (1 - 2y)(1 + j)/sqrt 2, even ones (1 - 2y)(-1 + j)/sqrt 2.
        const double a = (1 - 2 * header[i]) * h;
        out.emplace_back((i % 2 == 0) ? a : -a, a);
    }
    std::vector<std::complex<double>> body;
    if (modcod == 0) {
        body.assign(36 * 90, std::complex<double>(h, h));
    } else {
        const std::size_t slots = data.size() / 90;
        for (std::size_t s = 0; s < slots; ++s) {
            body.insert(body.end(), data.begin() + static_cast<std::ptrdiff_t>(s * 90),
                        data.begin() + static_cast<std::ptrdiff_t>((s + 1) * 90));
            if (pilots && (s + 1) % 16 == 0 && s + 1 < slots) body.insert(body.end(), 36, std::complex<double>(h, h));
        }
    }
    const auto r = S2PlScrambling(goldCode, body.size());
    for (std::size_t i = 0; i < body.size(); ++i)
        out.push_back(body[i] * std::polar(1.0, r[i] * 3.14159265358979323846 / 2));
    return out;
}

std::vector<std::vector<std::complex<double>>> S2Transmit(const std::uint8_t* ts, std::size_t packets,
                                                          const S2Config& config, bool finish) {
    const S2ModcodInfo& modcod = Modcod(config.constellation, config.rate);
    std::vector<std::vector<std::complex<double>>> out;
    for (Bits frame : S2BbFrames(ts, packets, Kbch(config.size, config.rate), config.rollOffField, finish)) {
        S2BbScramble(frame);
        const Bits fec = S2LdpcEncode(S2BchEncode(frame, config.size, BchT(config.size, config.rate)), config.size,
                                      config.rate);
        out.push_back(S2PlFrame(S2Map(fec, config.constellation, config.rate), modcod.number,
                                config.size == S2FrameSize::Short, config.pilots, config.goldCode));
    }
    return out;
}

}  // namespace reference
