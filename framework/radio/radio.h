// Radios through SoapySDR: listing what is attached, one transmit or receive stream of
// interleaved I/Q samples. This header names no SoapySDR type; a build without SoapySDR has
// the same classes, which refuse with a text saying that the build has no radio support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A failure of the radio or of its driver, in words for the user.
class CRadioException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether this build was made with SoapySDR.
bool RadioSupported();

// A range of sample rates a device offers (minimum == maximum: one rate; step 0: any between).
struct RadioRateRange {
    double minimum = 0, maximum = 0, step = 0;
};

// What one direction of a device offers.
struct RadioDirection {
    std::size_t channels = 0;
    std::vector<RadioRateRange> rates;
    std::vector<std::string> formats;  // SoapySDR's names: "CS8", "CS16", "CF32", ...
    std::string nativeFormat;
    std::vector<std::string> antennas;
    double nativeFullScale = 0;
};

// One device as found: its identifying keys and what it can do.
struct RadioDeviceInfo {
    std::vector<std::pair<std::string, std::string>> keys;  // driver, label, serial, ... as found
    std::string driver, label, serial;
    RadioDirection transmit, receive;  // channels == 0: not offered (or the device could not be opened to ask)
    std::string openError;             // why the device could not be opened to ask, if so
};

// The devices that match args ("driver=hackrf", "" for all). Throws CRadioException.
std::vector<RadioDeviceInfo> FindRadios(const std::string& args);

enum class RadioDirectionKind { kTransmit, kReceive };

// How to open a stream: the device, its settings, the stream's rate and format.
struct RadioStreamConfig {
    RadioDirectionKind direction = RadioDirectionKind::kTransmit;
    std::string args;                                              // --device
    std::vector<std::pair<std::string, std::string>> deviceArgs;  // --device-arg KEY=VALUE, after opening
    double frequency = 0;                                          // Hz
    std::optional<double> gain;                                    // dB, overall; none: the device's default
    bool automaticGain = false;                                    // receive: the device's gain control
    std::string antenna;                                           // "": the device's default
    double sampleRate = 0;
    // The sample formats acceptable, in order of preference ("CS8", "CS16", "CF32"): the
    // device's native one when it is among them, else the first of them the device offers.
    std::vector<std::string> formats;
};

// The outcome of one read or write.
enum class RadioStatus {
    kOk,
    kTimeout,    // nothing moved within the timeout
    kUnderflow,  // transmit: the device ran out of samples before these
    kOverflow,   // receive: samples were lost before these
    kLate,       // a timed write or read missed its time
};

struct RadioTransfer {
    std::size_t samples = 0;  // moved by this call
    RadioStatus status = RadioStatus::kOk;
};

// One open device with one stream set up on channel 0 (not yet active). Calls come from one
// thread at a time, except Interrupt.
class CRadioStream {
public:
    // Opens the device, applies the settings and sets up the stream. Throws CRadioException
    // naming what failed.
    explicit CRadioStream(const RadioStreamConfig& config);
    ~CRadioStream();  // deactivates, closes the stream and the device
    CRadioStream(const CRadioStream&) = delete;
    CRadioStream& operator=(const CRadioStream&) = delete;

    // What the device set, read back.
    double SampleRate() const;
    double Frequency() const;
    std::optional<double> Gain() const;
    std::string Antenna() const;
    std::string Format() const;
    // Full scale of the stream's samples as the device states it for its native format (2048 for
    // a 12-bit converter's CS16, say); 0 when the format is not its native one.
    double NativeFullScale() const;
    // The rates the device offers in the stream's direction, for a refusal that lists them.
    std::vector<RadioRateRange> SampleRates() const;
    // The device, as the user would name it: "hackrf (HackRF One #0 …)".
    const std::string& Name() const;
    // Samples a single transfer moves at most, as the device prefers.
    std::size_t TransferSamples() const;

    void Activate();
    // Turns the stream off (a transmitter stops sending); idempotent.
    void Deactivate();
    bool Active() const;

    // Blocking transfers of up to samples interleaved samples in the stream's format, waiting at
    // most timeoutUs. endOfBurst marks the last samples of a transmission. Throws
    // CRadioException when the device fails.
    RadioTransfer Write(const void* samples, std::size_t count, long timeoutUs, bool endOfBurst = false);
    RadioTransfer Read(void* samples, std::size_t count, long timeoutUs);
    // Transmit: underflows the device reported apart from the writes since the last call.
    std::uint64_t TakeReportedUnderflows(long timeoutUs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Turns the stream off on a thread's every way out: a transmitter must never be left sending.
// What Deactivate throws goes to failure (which mutex guards) only when it holds none yet: the
// first failure, the one that stopped the thread, is the one told.
inline void DeactivateKeepingFirstFailure(CRadioStream& radio, std::exception_ptr& failure, std::mutex& mutex) noexcept {
    try {
        radio.Deactivate();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
    }
}
