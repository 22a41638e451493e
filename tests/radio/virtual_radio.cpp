// A SoapySDR module for the tests alone: a radio that is a few files. Loaded through
// SOAPY_SDR_PLUGIN_PATH, found as driver=vardelin_virtual. Everything it does is set by its
// device arguments:
//   own_serial=S        its serial (default vr0001); a search for another serial finds nothing
//   tx_format, rx_format its native formats (default CS16); it offers CS8, CS16 and CF32 besides
//   full_scale=F        the native format's full scale it states (default the format's own)
//   rates=A:B or A/B/C  the sample rates it takes: a range, or a list (the nearest is set)
//   record=PATH         transmitted samples are appended to PATH as they are written
//   log=PATH            what is done to it, a line each: open, activate tx, deactivate tx, ...
//   pace=1              takes (or gives) samples at its sample rate on its own clock, which
//   ppm=N               runs N ppm fast against the system's; transmitting, it holds
//   buffer=N            N samples (default 4 transfers) and, when they run out before the
//                       next write, reports an underflow and starts again at that write
//   underflow_at=N      after N samples sent, its status reports an underflow, once
//   timeout_at=N        the write reaching sample N moves nothing (a timeout), once
//   fail_at=N           writes from sample N on fail (a stream error), as an unplugged radio
//   play=PATH           received samples come from PATH (in rx_format), then silence
//   overflow_at=N       after N samples received, overflow_drop (default 10000) are lost, once
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Get(const SoapySDR::Kwargs& args, const std::string& key, const std::string& otherwise = "") {
    const auto it = args.find(key);
    return it == args.end() ? otherwise : it->second;
}

unsigned long long Number(const SoapySDR::Kwargs& args, const std::string& key, unsigned long long otherwise) {
    const std::string text = Get(args, key);
    return text.empty() ? otherwise : std::stoull(text);
}

struct VirtualStream {
    int direction;
    std::string format;
    std::size_t bytesPerSample;
};

class CVirtualRadio : public SoapySDR::Device {
public:
    explicit CVirtualRadio(const SoapySDR::Kwargs& args)
        : m_args(args),
          m_pace(Get(args, "pace") == "1"),
          m_ppm(std::stod(Get(args, "ppm", "0"))),
          m_underflowAt(Number(args, "underflow_at", ~0ull)),
          m_timeoutAt(Number(args, "timeout_at", ~0ull)),
          m_failAt(Number(args, "fail_at", ~0ull)),
          m_overflowAt(Number(args, "overflow_at", ~0ull)),
          m_overflowDrop(Number(args, "overflow_drop", 10000)),
          m_buffer(Number(args, "buffer", 0)) {
        const std::string rates = Get(args, "rates", "100000:20000000");
        if (const std::size_t colon = rates.find(':'); colon != std::string::npos) {
            m_rates.emplace_back(std::stod(rates.substr(0, colon)), std::stod(rates.substr(colon + 1)));
        } else {
            std::size_t from = 0;
            while (from < rates.size()) {
                const std::size_t comma = std::min(rates.find('/', from), rates.size());
                const double rate = std::stod(rates.substr(from, comma - from));
                m_rates.emplace_back(rate, rate);
                from = comma + 1;
            }
        }
        if (const std::string path = Get(args, "play"); !path.empty()) {
            std::ifstream in(path, std::ios::binary);
            m_play.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        Log("open");
    }
    ~CVirtualRadio() override { Log("close"); }

    std::string getDriverKey() const override { return "vardelin_virtual"; }
    std::string getHardwareKey() const override { return "vardelin_virtual"; }
    std::size_t getNumChannels(const int) const override { return 1; }

    std::vector<std::string> getStreamFormats(const int, const std::size_t) const override {
        return {SOAPY_SDR_CS8, SOAPY_SDR_CS16, SOAPY_SDR_CF32};
    }
    std::string getNativeStreamFormat(const int direction, const std::size_t, double& fullScale) const override {
        const std::string format = Get(m_args, direction == SOAPY_SDR_TX ? "tx_format" : "rx_format", SOAPY_SDR_CS16);
        fullScale = format == SOAPY_SDR_CS8 ? 128 : format == SOAPY_SDR_CS16 ? 32768 : 1;
        if (const std::string stated = Get(m_args, "full_scale"); !stated.empty()) fullScale = std::stod(stated);
        return format;
    }

    SoapySDR::Stream* setupStream(const int direction, const std::string& format, const std::vector<std::size_t>& channels,
                                  const SoapySDR::Kwargs&) override {
        if (channels.size() > 1 || (channels.size() == 1 && channels[0] != 0))
            throw std::runtime_error("one channel only");
        const std::size_t bytes = format == SOAPY_SDR_CS8 ? 2 : format == SOAPY_SDR_CS16 ? 4 : format == SOAPY_SDR_CF32 ? 8 : 0;
        if (bytes == 0) throw std::runtime_error("format " + format + " not offered");
        Log(std::string("setup ") + (direction == SOAPY_SDR_TX ? "tx " : "rx ") + format);
        return reinterpret_cast<SoapySDR::Stream*>(new VirtualStream{direction, format, bytes});
    }
    void closeStream(SoapySDR::Stream* stream) override {
        Log("close stream");
        delete reinterpret_cast<VirtualStream*>(stream);
    }
    std::size_t getStreamMTU(SoapySDR::Stream*) const override { return Number(m_args, "mtu", 4096); }

    int activateStream(SoapySDR::Stream* stream, const int, const long long, const std::size_t) override {
        Log(std::string("activate ") + Direction(stream));
        m_start = std::chrono::steady_clock::now();
        m_moved = 0;
        m_started = false;
        return 0;
    }
    int deactivateStream(SoapySDR::Stream* stream, const int, const long long) override {
        Log(std::string("deactivate ") + Direction(stream) + " after " + std::to_string(m_moved));
        return 0;
    }

    int writeStream(SoapySDR::Stream* stream, const void* const* buffs, const std::size_t numElems, int& flags,
                    const long long, const long timeoutUs) override {
        const auto* s = reinterpret_cast<VirtualStream*>(stream);
        if (m_moved >= m_failAt) return SOAPY_SDR_STREAM_ERROR;
        if (m_moved + numElems > m_timeoutAt) {
            m_timeoutAt = ~0ull;
            return SOAPY_SDR_TIMEOUT;
        }
        std::size_t n = std::min<std::size_t>(numElems, m_failAt - m_moved);
        if (m_pace) {
            // The device holds a buffer of a few transfers and takes them at its own rate,
            // from the first write on; run dry, it starts again at the next.
            if (!m_started || Consumed() > m_moved) {
                if (m_started) ++m_underflows;
                m_started = true;
                m_start = std::chrono::steady_clock::now() -
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(m_moved) / (m_rate * (1 + m_ppm * 1e-6))));
            }
            const std::uint64_t room = m_buffer != 0 ? m_buffer : getStreamMTU(stream) * 4;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
            while (m_moved + n > Consumed() + room) {
                if (std::chrono::steady_clock::now() >= deadline) return SOAPY_SDR_TIMEOUT;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        if (const std::string path = Get(m_args, "record"); !path.empty()) {
            std::FILE* f = std::fopen(path.c_str(), "ab");
            if (f == nullptr) return SOAPY_SDR_STREAM_ERROR;
            std::fwrite(buffs[0], s->bytesPerSample, n, f);
            std::fclose(f);
        }
        if ((flags & SOAPY_SDR_END_BURST) != 0 && n == numElems) Log("end burst");
        m_moved += n;
        return static_cast<int>(n);
    }

    int readStreamStatus(SoapySDR::Stream*, std::size_t& chanMask, int& flags, long long&, const long timeoutUs) override {
        chanMask = 1;
        flags = 0;
        if (m_moved >= m_underflowAt) {
            m_underflowAt = ~0ull;
            return SOAPY_SDR_UNDERFLOW;
        }
        if (m_underflows != 0) {
            --m_underflows;
            return SOAPY_SDR_UNDERFLOW;
        }
        if (timeoutUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(std::min(timeoutUs, 1000L)));
        return SOAPY_SDR_TIMEOUT;
    }

    int readStream(SoapySDR::Stream* stream, void* const* buffs, const std::size_t numElems, int& flags,
                   long long& timeNs, const long) override {
        const auto* s = reinterpret_cast<VirtualStream*>(stream);
        flags = 0;
        timeNs = 0;
        if (m_moved >= m_overflowAt) {
            m_overflowAt = ~0ull;
            m_played += m_overflowDrop;
            return SOAPY_SDR_OVERFLOW;
        }
        std::size_t n = numElems;
        if (m_overflowAt != ~0ull) n = std::min<std::size_t>(n, m_overflowAt - m_moved);
        if (m_pace)
            while (m_moved + n > Consumed()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        auto* out = static_cast<std::uint8_t*>(buffs[0]);
        std::memset(out, 0, n * s->bytesPerSample);
        const std::uint64_t playedBytes = m_played * s->bytesPerSample;
        if (playedBytes < m_play.size())
            std::memcpy(out, m_play.data() + playedBytes,
                        std::min<std::uint64_t>(n * s->bytesPerSample, m_play.size() - playedBytes));
        m_played += n;
        m_moved += n;
        return static_cast<int>(n);
    }

    std::vector<std::string> listAntennas(const int direction, const std::size_t) const override {
        return {direction == SOAPY_SDR_TX ? "TX" : "RX", "LOOP"};
    }
    void setAntenna(const int, const std::size_t, const std::string& name) override {
        m_antenna = name;
        Log("antenna " + name);
    }
    std::string getAntenna(const int direction, const std::size_t) const override {
        return m_antenna.empty() ? (direction == SOAPY_SDR_TX ? "TX" : "RX") : m_antenna;
    }

    bool hasGainMode(const int direction, const std::size_t) const override { return direction == SOAPY_SDR_RX; }
    void setGainMode(const int, const std::size_t, const bool automatic) override {
        Log(std::string("gain mode ") + (automatic ? "auto" : "manual"));
    }
    void setGain(const int, const std::size_t, const double value) override {
        m_gain = value;
        Log("gain " + std::to_string(value));
    }
    double getGain(const int, const std::size_t) const override { return m_gain; }
    SoapySDR::Range getGainRange(const int, const std::size_t) const override { return SoapySDR::Range(0, 60); }

    void setFrequency(const int, const std::size_t, const double frequency, const SoapySDR::Kwargs&) override {
        m_frequency = frequency;
        Log("frequency " + std::to_string(static_cast<long long>(frequency)));
    }
    double getFrequency(const int, const std::size_t) const override { return m_frequency; }

    void setSampleRate(const int, const std::size_t, const double rate) override {
        double best = rate, distance = 1e300;
        for (const auto& [low, high] : m_rates) {
            const double r = std::clamp(rate, low, high);
            if (std::fabs(r - rate) < distance) {
                distance = std::fabs(r - rate);
                best = r;
            }
        }
        m_rate = best;
        Log("rate " + std::to_string(static_cast<long long>(best)));
    }
    double getSampleRate(const int, const std::size_t) const override { return m_rate; }
    SoapySDR::RangeList getSampleRateRange(const int, const std::size_t) const override {
        SoapySDR::RangeList list;
        for (const auto& [low, high] : m_rates) list.emplace_back(low, high);
        return list;
    }

    void writeSetting(const std::string& key, const std::string& value) override { Log("setting " + key + "=" + value); }

private:
    static const char* Direction(SoapySDR::Stream* stream) {
        return reinterpret_cast<VirtualStream*>(stream)->direction == SOAPY_SDR_TX ? "tx" : "rx";
    }
    // Samples the device's clock has taken since activation.
    std::uint64_t Consumed() const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        return static_cast<std::uint64_t>(seconds * m_rate * (1 + m_ppm * 1e-6));
    }
    void Log(const std::string& line) const {
        const std::string path = Get(m_args, "log");
        if (path.empty()) return;
        std::lock_guard<std::mutex> lock(m_logMutex);
        std::ofstream(path, std::ios::app) << line << "\n";
    }

    SoapySDR::Kwargs m_args;
    bool m_pace;
    double m_ppm;
    unsigned long long m_underflowAt, m_timeoutAt, m_failAt, m_overflowAt, m_overflowDrop, m_buffer;
    unsigned long long m_underflows = 0;  // ran dry, not yet reported by readStreamStatus
    bool m_started = false;               // transmitting: the clock runs from the first write
    std::vector<std::pair<double, double>> m_rates;
    std::vector<char> m_play;
    double m_rate = 1e6, m_frequency = 0, m_gain = 0;
    std::string m_antenna;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::uint64_t m_moved = 0, m_played = 0;
    mutable std::mutex m_logMutex;
};

SoapySDR::KwargsList Find(const SoapySDR::Kwargs& args) {
    const std::string serial = Get(args, "own_serial", "vr0001");
    if (args.count("serial") && args.at("serial") != serial) return {};
    SoapySDR::Kwargs found = args;
    found["driver"] = "vardelin_virtual";
    found["label"] = "Vardelin virtual radio";
    found["serial"] = serial;
    return {found};
}

SoapySDR::Device* Make(const SoapySDR::Kwargs& args) { return new CVirtualRadio(args); }

const SoapySDR::Registry kRegistration("vardelin_virtual", &Find, &Make, SOAPY_SDR_ABI_VERSION);

}  // namespace
