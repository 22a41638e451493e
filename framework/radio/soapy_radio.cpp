// The radio back end over SoapySDR's C++ API. Every SoapySDR call may throw (a driver's
// failure, a device unplugged): each is caught here and becomes a CRadioException naming
// what was being done.
#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Logger.hpp>
#include <SoapySDR/Types.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>

#include "framework/radio/radio.h"

namespace {

// Maps the header's direction to the SoapySDR constant that every device call here takes.
int Direction(RadioDirectionKind kind) { return kind == RadioDirectionKind::kTransmit ? SOAPY_SDR_TX : SOAPY_SDR_RX; }

// Drivers print through SoapySDR's logger; only their warnings and errors reach the user,
// who otherwise sees our own figures.
void QuietLogger() {
    // once_flag sets the level once per process, even when several streams or threads start
    // together.
    static std::once_flag once;
    std::call_once(once, [] { SoapySDR::setLogLevel(SOAPY_SDR_WARNING); });
}

// Joins the non-empty driver, label and serial as key=value: {driver=hackrf, label="",
// serial=0123} gives "driver=hackrf, serial=0123". When none of the three is present, it falls
// back to SoapySDR's full key string.
std::string Describe(const SoapySDR::Kwargs& keys) {
    std::string text;
    for (const char* key : {"driver", "label", "serial"}) {
        const auto it = keys.find(key);
        if (it == keys.end() || it->second.empty()) continue;
        text += (text.empty() ? "" : ", ") + std::string(key) + "=" + it->second;
    }
    return text.empty() ? SoapySDR::KwargsToString(keys) : text;
}

// Runs f and returns its result. A CRadioException passes unchanged, so an inner message is not
// prefixed twice; any other std::exception becomes a CRadioException prefixed by what. Exceptions
// not derived from std::exception are left to pass through.
template <typename F>
auto Guarded(const std::string& what, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const CRadioException&) {
        throw;
    } catch (const std::exception& e) {
        throw CRadioException(what + ": " + e.what());
    }
}

// Asks channel 0 only. A direction with no channels comes back with no rates or formats. Rates
// come from ranges, or else from the discrete list as zero-step ranges. Calls are not guarded,
// because FindRadios catches what they throw and keeps it as openError.
RadioDirection Ask(SoapySDR::Device& device, int direction) {
    RadioDirection d;
    d.channels = device.getNumChannels(direction);
    if (d.channels == 0) return d;
    for (const SoapySDR::Range& r : device.getSampleRateRange(direction, 0))
        d.rates.push_back({r.minimum(), r.maximum(), r.step()});
    if (d.rates.empty())
        for (double rate : device.listSampleRates(direction, 0)) d.rates.push_back({rate, rate, 0});
    d.formats = device.getStreamFormats(direction, 0);
    d.nativeFormat = device.getNativeStreamFormat(direction, 0, d.nativeFullScale);
    d.antennas = device.listAntennas(direction, 0);
    return d;
}

// "driver=hackrf, serial=0123" for each device found, for a refusal that says what exists.
std::string FoundText() {
    // An empty Kwargs enumerates everything; a failure here counts as nothing found, since this
    // only words a refusal.
    std::vector<SoapySDR::Kwargs> all;
    try {
        all = SoapySDR::Device::enumerate(SoapySDR::Kwargs{});
    } catch (const std::exception&) {
    }
    if (all.empty())
        return "SoapySDR finds no radio at all (is the radio plugged in, and its SoapySDR module installed, "
               "e.g. soapysdr-module-hackrf?)";
    std::string text = "SoapySDR finds: ";
    for (std::size_t i = 0; i < all.size(); ++i) text += (i ? "; " : "") + Describe(all[i]);
    return text;
}

std::string ChooseFormat(SoapySDR::Device& d, int direction, const std::vector<std::string>& accepted,
                         const std::string& name) {
    double fullScale = 0;
    const std::string native =
        Guarded("asking the sample format of " + name, [&] { return d.getNativeStreamFormat(direction, 0, fullScale); });
    // The native format wins whenever it is accepted, whatever its place: with accepted {CS8,
    // CS16, CF32} and native CS16, the result is CS16.
    if (std::find(accepted.begin(), accepted.end(), native) != accepted.end()) return native;
    const std::vector<std::string> offered =
        Guarded("asking the sample formats of " + name, [&] { return d.getStreamFormats(direction, 0); });
    // Otherwise the first accepted format the device offers, in the caller's order of preference.
    for (const std::string& format : accepted)
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) return format;
    std::string ours, theirs;
    for (const std::string& f : accepted) ours += (ours.empty() ? "" : ", ") + f;
    for (const std::string& f : offered) theirs += (theirs.empty() ? "" : ", ") + f;
    throw CRadioException(name + " offers the sample formats " + theirs + ", none of " + ours);
}

}  // namespace

bool RadioSupported() { return true; }

// Only enumeration failure throws. Each device found is opened briefly to ask both directions; a
// device that cannot be opened or asked still appears, with openError set, and does not stop the
// others.
std::vector<RadioDeviceInfo> FindRadios(const std::string& args) {
    QuietLogger();
    const std::vector<SoapySDR::Kwargs> found =
        Guarded("looking for radios", [&] { return SoapySDR::Device::enumerate(args); });
    std::vector<RadioDeviceInfo> infos;
    for (const SoapySDR::Kwargs& keys : found) {
        RadioDeviceInfo info;
        for (const auto& [key, value] : keys) info.keys.emplace_back(key, value);
        const auto get = [&](const char* key) {
            const auto it = keys.find(key);
            return it == keys.end() ? std::string() : it->second;
        };
        info.driver = get("driver");
        info.label = get("label");
        info.serial = get("serial");
        try {
            // The inner catch keeps a failing Ask from skipping unmake; the outer catch takes
            // failures of make itself and of unmake.
            SoapySDR::Device* device = SoapySDR::Device::make(keys);
            try {
                info.transmit = Ask(*device, SOAPY_SDR_TX);
                info.receive = Ask(*device, SOAPY_SDR_RX);
                // The driver key is asked of the device when enumeration gave none.
                if (info.driver.empty()) info.driver = device->getDriverKey();
            } catch (const std::exception& e) {
                info.openError = e.what();
            }
            SoapySDR::Device::unmake(device);
        } catch (const std::exception& e) {
            info.openError = e.what();
        }
        infos.push_back(std::move(info));
    }
    return infos;
}

// Owns the device and its stream. The header stays free of SoapySDR types because they appear only
// here.
struct CRadioStream::Impl {
    SoapySDR::Device* device = nullptr;
    SoapySDR::Stream* stream = nullptr;
    int direction = SOAPY_SDR_TX;
    bool active = false;
    std::string name;
    // Samples per transfer, from getStreamMTU.
    std::size_t mtu = 0;
    std::string format;
    double nativeFullScale = 0;

    // This also runs when the CRadioStream constructor throws partway, because m_impl is already
    // built, so a device opened before a later step failed is still unmade.
    ~Impl() {
        if (device == nullptr) return;
        // Best effort: the device is going away either way, and a destructor cannot throw.
        try {
            if (stream != nullptr) {
                // The order is stream off, stream closed, and only then the device unmade.
                if (active) device->deactivateStream(stream);
                device->closeStream(stream);
            }
        } catch (const std::exception&) {
        }
        try {
            SoapySDR::Device::unmake(device);
        } catch (const std::exception&) {
        }
    }
};

CRadioStream::CRadioStream(const RadioStreamConfig& config) : m_impl(std::make_unique<Impl>()) {
    QuietLogger();
    Impl& m = *m_impl;
    m.direction = Direction(config.direction);
    const bool transmit = config.direction == RadioDirectionKind::kTransmit;
    // Exactly one device must match: none gives a refusal listing everything found; several gives
    // one listing the matches.
    const std::vector<SoapySDR::Kwargs> found =
        Guarded("looking for the radio '" + config.args + "'", [&] { return SoapySDR::Device::enumerate(config.args); });
    if (found.empty())
        throw CRadioException("no radio matches --device '" + config.args + "'; " + FoundText());
    if (found.size() > 1) {
        std::string text = "--device '" + config.args + "' matches " + std::to_string(found.size()) + " radios: ";
        for (std::size_t i = 0; i < found.size(); ++i) text += (i ? "; " : "") + Describe(found[i]);
        throw CRadioException(text + "; name one, e.g. by its serial");
    }
    m.name = Describe(found.front());
    m.device = Guarded("opening the radio " + m.name, [&] { return SoapySDR::Device::make(found.front()); });
    SoapySDR::Device& d = *m.device;
    if (Guarded("asking the radio " + m.name, [&] { return d.getNumChannels(m.direction); }) == 0)
        throw CRadioException("the radio " + m.name + " cannot " + (transmit ? "transmit" : "receive"));
    // Device settings are written in the order given, before antenna, rate, frequency and gain.
    for (const auto& [key, value] : config.deviceArgs)
        Guarded("setting " + key + "=" + value + " on " + m.name, [&] { d.writeSetting(key, value); });
    // The antenna name is checked against the device's list, so an unknown name is refused with
    // the names offered rather than with a driver's message.
    if (!config.antenna.empty()) {
        const std::vector<std::string> antennas = d.listAntennas(m.direction, 0);
        if (std::find(antennas.begin(), antennas.end(), config.antenna) == antennas.end()) {
            std::string offered;
            for (const std::string& a : antennas) offered += (offered.empty() ? "" : ", ") + a;
            throw CRadioException("--antenna '" + config.antenna + "': " + m.name + " has " +
                                  (offered.empty() ? std::string("no antennas to choose") : offered));
        }
        Guarded("choosing the antenna " + config.antenna + " of " + m.name, [&] { d.setAntenna(m.direction, 0, config.antenna); });
    }
    // Rate and then frequency are set; the device may round them, which is why SampleRate and
    // Frequency read them back.
    Guarded("setting the sample rate of " + m.name, [&] { d.setSampleRate(m.direction, 0, config.sampleRate); });
    Guarded("setting the frequency of " + m.name, [&] { d.setFrequency(m.direction, 0, config.frequency); });
    // Asked up front: needed both to refuse --gain auto and to turn automatic gain off before a
    // manual gain.
    const bool gainMode = Guarded("asking the gain control of " + m.name, [&] { return d.hasGainMode(m.direction, 0); });
    // Automatic gain takes precedence over a given gain; with neither, the device's gain is left
    // as it is.
    if (config.automaticGain) {
        if (!gainMode)
            throw CRadioException("--gain auto: " + m.name + " has no automatic gain control; give a gain in dB");
        Guarded("turning on automatic gain of " + m.name, [&] { d.setGainMode(m.direction, 0, true); });
    } else if (config.gain) {
        const SoapySDR::Range range =
            Guarded("asking the gain range of " + m.name, [&] { return d.getGainRange(m.direction, 0); });
        // A tolerance of 1e-9 dB absorbs rounding at the ends. For a range of 0 to 47, a gain of
        // 47 passes, while 47.5 is refused as "--gain 47.5 dB: ... takes 0 to 47 dB".
        if (*config.gain < range.minimum() - 1e-9 || *config.gain > range.maximum() + 1e-9) {
            char text[160];
            std::snprintf(text, sizeof text, "--gain %g dB: %s takes %g to %g dB", *config.gain, m.name.c_str(),
                          range.minimum(), range.maximum());
            throw CRadioException(text);
        }
        // Automatic gain goes off first, or it could override the value set next.
        if (gainMode) Guarded("turning off automatic gain of " + m.name, [&] { d.setGainMode(m.direction, 0, false); });
        Guarded("setting the gain of " + m.name, [&] { d.setGain(m.direction, 0, *config.gain); });
    }
    m.format = ChooseFormat(d, m.direction, config.formats, m.name);
    double fullScale = 0;
    // The native full scale is kept only when the chosen format is the native one; otherwise it
    // stays 0, as NativeFullScale promises.
    if (Guarded("asking the sample format of " + m.name, [&] { return d.getNativeStreamFormat(m.direction, 0, fullScale); }) ==
        m.format)
        m.nativeFullScale = fullScale;
    m.stream = Guarded("setting up the " + std::string(transmit ? "transmit" : "receive") + " stream of " + m.name,
                       [&] { return d.setupStream(m.direction, m.format, std::vector<size_t>{0}); });
    m.mtu = Guarded("asking the stream's size of " + m.name, [&] { return d.getStreamMTU(m.stream); });
    // A device reporting an MTU of 0 gets 4096, so TransferSamples never returns 0.
    if (m.mtu == 0) m.mtu = 4096;
}

CRadioStream::~CRadioStream() = default;

double CRadioStream::SampleRate() const {
    return Guarded(m_impl->name + ": reading the sample rate", [&] { return m_impl->device->getSampleRate(m_impl->direction, 0); });
}
double CRadioStream::Frequency() const {
    return Guarded(m_impl->name + ": reading the frequency", [&] { return m_impl->device->getFrequency(m_impl->direction, 0); });
}
// Gain and Antenna turn a driver's error into nothing or "" instead of throwing, for devices that
// cannot report them.
std::optional<double> CRadioStream::Gain() const {
    try {
        return m_impl->device->getGain(m_impl->direction, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
std::string CRadioStream::Antenna() const {
    try {
        return m_impl->device->getAntenna(m_impl->direction, 0);
    } catch (const std::exception&) {
        return {};
    }
}
const std::string& CRadioStream::Name() const { return m_impl->name; }
std::string CRadioStream::Format() const { return m_impl->format; }
double CRadioStream::NativeFullScale() const { return m_impl->nativeFullScale; }
// Uses the same ranges-then-list fallback as Ask; any error gives what was gathered so far, since
// the list only feeds a refusal text.
std::vector<RadioRateRange> CRadioStream::SampleRates() const {
    std::vector<RadioRateRange> rates;
    try {
        for (const SoapySDR::Range& r : m_impl->device->getSampleRateRange(m_impl->direction, 0))
            rates.push_back({r.minimum(), r.maximum(), r.step()});
        if (rates.empty())
            for (double rate : m_impl->device->listSampleRates(m_impl->direction, 0)) rates.push_back({rate, rate, 0});
    } catch (const std::exception&) {
    }
    return rates;
}
std::size_t CRadioStream::TransferSamples() const { return m_impl->mtu; }

// Idempotent. active is set only after a successful start, so a failed start can be retried and
// the destructor does not deactivate a stream that never started.
void CRadioStream::Activate() {
    Impl& m = *m_impl;
    if (m.active) return;
    const int error = Guarded(m.name + ": starting the stream", [&] { return m.device->activateStream(m.stream); });
    if (error != 0) throw CRadioException(m.name + ": the stream did not start: " + SoapySDR::errToStr(error));
    m.active = true;
}

void CRadioStream::Deactivate() {
    Impl& m = *m_impl;
    if (!m.active) return;
    // Cleared before the call, so a stop that fails is not tried again by a later Deactivate or by
    // the destructor.
    m.active = false;
    const int error = Guarded(m.name + ": stopping the stream", [&] { return m.device->deactivateStream(m.stream); });
    if (error != 0) throw CRadioException(m.name + ": the stream did not stop: " + SoapySDR::errToStr(error));
}

bool CRadioStream::Active() const { return m_impl->active; }

namespace {
// A result of 0 or more is the number of samples moved: 1024 gives {1024, kOk}. Timeout,
// underflow, overflow and time errors become statuses with 0 samples, and any other code throws.
RadioTransfer Outcome(int result, const std::string& name, const char* what) {
    if (result >= 0) return {static_cast<std::size_t>(result), RadioStatus::kOk};
    switch (result) {
        case SOAPY_SDR_TIMEOUT: return {0, RadioStatus::kTimeout};
        case SOAPY_SDR_UNDERFLOW: return {0, RadioStatus::kUnderflow};
        case SOAPY_SDR_OVERFLOW: return {0, RadioStatus::kOverflow};
        case SOAPY_SDR_TIME_ERROR: return {0, RadioStatus::kLate};
        default: throw CRadioException(name + ": " + what + " failed: " + SoapySDR::errToStr(result));
    }
}
}  // namespace

RadioTransfer CRadioStream::Write(const void* samples, std::size_t count, long timeoutUs, bool endOfBurst) {
    Impl& m = *m_impl;
    const void* buffers[1] = {samples};
    // flags is passed by reference and may be changed by the driver; the 0 after it is the time,
    // so the write is untimed.
    int flags = endOfBurst ? SOAPY_SDR_END_BURST : 0;
    const int result =
        Guarded(m.name + ": writing samples", [&] { return m.device->writeStream(m.stream, buffers, count, flags, 0, timeoutUs); });
    return Outcome(result, m.name, "writing samples");
}

RadioTransfer CRadioStream::Read(void* samples, std::size_t count, long timeoutUs) {
    Impl& m = *m_impl;
    void* buffers[1] = {samples};
    int flags = 0;
    // The flags and time that readStream fills in are not used.
    long long timeNs = 0;
    const int result = Guarded(m.name + ": reading samples",
                               [&] { return m.device->readStream(m.stream, buffers, count, flags, timeNs, timeoutUs); });
    return Outcome(result, m.name, "reading samples");
}

// Drains up to 64 status reports, counting underflows. Only the first read may wait timeoutUs;
// later ones take only what is already queued. Exceptions never leave: a driver's failure ends the
// count early.
std::uint64_t CRadioStream::TakeReportedUnderflows(long timeoutUs) {
    Impl& m = *m_impl;
    std::uint64_t underflows = 0;
    for (int i = 0; i < 64; ++i) {  // what is queued, not a wait for more
        std::size_t mask = 0;
        int flags = 0;
        long long timeNs = 0;
        int result = 0;
        try {
            result = m.device->readStreamStatus(m.stream, mask, flags, timeNs, i == 0 ? timeoutUs : 0);
        } catch (const std::exception&) {
            break;
        }
        if (result == SOAPY_SDR_UNDERFLOW) {
            ++underflows;
        } else if (result != 0 && result != SOAPY_SDR_TIME_ERROR) {
            break;  // a timeout (nothing queued), or a device that reports no status
        }
    }
    return underflows;
}
