// Radios for both programs: the device options, --list-devices, and the runs that send a
// conversion's samples to a radio or receive a radio's samples live.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "framework/radio/radio.h"
#include "job/conversion.h"
#include "modem/sample_format.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

struct DeviceOptions {
    std::string device;  // --device: SoapySDR's device arguments
    std::string frequency, gain, antenna, duration;
    std::vector<std::string> deviceArgs;
    bool listDevices = false;
    CLI::Option* deviceOption = nullptr;
    CLI::Option* durationOption = nullptr;
    std::vector<CLI::Option*> settings;  // the options that need --device

    bool Given() const;
    // After DeviceSettingsError: what the options say.
    RadioStreamConfig config;
    double durationSeconds = 0;  // receive: 0 until Ctrl-C
};

// --device, --frequency, --gain, --antenna, --device-arg, --list-devices (and --duration for
// receiving) on app, described from the side's point of view.
void AddDeviceOptions(CLI::App& app, DeviceOptions& options, RadioDirectionKind side);

// Whether the arguments ask for --list-devices, which needs no input: before parsing, so the
// input can be left optional for it alone.
bool ListDevicesAsked(int argc, char** argv);

// A radio frequency as the programs state it: "437.012300 MHz".
std::string RadioFrequencyText(double hz);

// Whether the arguments give --device (which takes the place of the receiver's input).
bool DeviceAsked(int argc, char** argv);

// The converter's options that do not fit --device ("" when they do, or without it).
std::string TransmissionUsageError(const DeviceOptions& options, const std::vector<std::string>& files,
                                   bool symbolRate, bool verify, bool outputs);
// The decoder's: input is INPUT as given; rawOptions: --format, --sample-rate or --sync given.
std::string ReceptionUsageError(const DeviceOptions& options, const std::string& input, bool symbolRate,
                                bool rawOptions);

// Prints what SoapySDR finds (matching --device, if given); the exit status.
int ListDevices(const CCommandLine& program, const DeviceOptions& options);

// The device options checked and parsed into options.config; a usage error's text, or "".
std::string DeviceSettingsError(DeviceOptions& options);

// What a transmission needs of the converter's choices.
struct DeviceTransmission {
    ConversionOptions coding;
    SampleOptions samples;          // rates set; the format is the device's unless formatGiven
    bool formatGiven = false;       // --samples given: that format or a refusal
    std::optional<FillOptions> fill;
    bool verbose = false, quiet = false, interactive = false;
};

// Converts input ("-": standard input) straight to the radio; what the conversion saw, or
// nothing when it failed (its message already on standard error). The transmitter is on from
// the first samples to the end of the input, and off on Ctrl-C and on any failure.
std::optional<ConversionSummary> TransmitToDevice(const CCommandLine& program, const DeviceOptions& options,
                                                  DeviceTransmission request, const std::string& input);

// A radio receiving for vardelin-decode: opened, set and started here; its samples read
// from Fd() like a live pipe, until Ctrl-C or the duration.
class CDeviceReception {
public:
    // Throws CRadioException (the device, its settings) and std::runtime_error.
    CDeviceReception(const CCommandLine& program, const DeviceOptions& options, double symbolRate, bool quiet);
    ~CDeviceReception();
    CDeviceReception(const CDeviceReception&) = delete;
    CDeviceReception& operator=(const CDeviceReception&) = delete;

    int Fd() const;
    const std::string& Name() const { return m_name; }
    SampleFormat Format() const { return m_format; }
    double SampleRate() const { return m_sampleRate; }
    double Frequency() const { return m_frequency; }
    // After the receiver has finished: the device's figures (unless quiet) and whether samples
    // were lost; throws the device's failure.
    bool Finish(bool verbose);

private:
    struct Parts;
    const CCommandLine& m_program;
    std::string m_name;
    SampleFormat m_format = SampleFormat::kCs16;
    double m_sampleRate = 0, m_frequency = 0;
    bool m_quiet = false;
    std::unique_ptr<Parts> m_parts;
};
