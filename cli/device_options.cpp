/*
 * Turns the radio command-line options into a checked RadioStreamConfig and runs radios for the
 * two programs: listing devices, transmitting a conversion's samples, and receiving samples live.
 * The calls go in this order: AddDeviceOptions registers the options, the pre-parse scans and
 * usage checks run, and then DeviceSettingsError fills DeviceOptions::config, which
 * TransmitToDevice and CDeviceReception both start from. Both runs install a CSignalWatch before
 * the radio opens, so that termination signals reach one thread that can stop the device. Both
 * also ignore SIGPIPE, so a device that stops shows up as a failed write. On Windows the runs only
 * report that radio support is absent.
 */
#include "cli/device_options.h"

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/terminal_progress.h"
#include "framework/file/file.h"
#include "framework/file/output_file.h"
#include "receiver/receiver_core.h"
#ifndef _WIN32
#include "job/device_input.h"
#include "job/device_output.h"
#endif

namespace {

#ifndef _WIN32  // the radio back end: none on Windows
// SoapySDR's names of our sample formats, in the order a transmission prefers them when the
// device's own is none of them: the most precise first.
struct SoapyFormat {
    SampleFormat format;
    const char* name;
};
// Order matters here: it is the preference order described above, and SoapyName and FromSoapyName
// search it from the front. Each format appears once, so for these four entries the two lookups
// are inverses.
constexpr SoapyFormat kSoapyFormats[] = {
    {SampleFormat::kCs16, "CS16"}, {SampleFormat::kCf32, "CF32"}, {SampleFormat::kCs8, "CS8"}, {SampleFormat::kCu8, "CU8"}};

// Linear search of kSoapyFormats; a format not in the table yields an empty string rather than
// failing.
const char* SoapyName(SampleFormat format) {
    for (const SoapyFormat& f : kSoapyFormats)
        if (f.format == format) return f.name;
    return "";
}

// The inverse lookup, exact and case-sensitive: "cs16" finds nothing. Callers in this file
// dereference the result directly, so the device's format must be one of the four names.
std::optional<SampleFormat> FromSoapyName(const std::string& name) {
    for (const SoapyFormat& f : kSoapyFormats)
        if (name == f.name) return f.format;
    return std::nullopt;
}
#endif

// "437M", "10.4895G", "145.8e6" are not all plain: a decimal with an optional k, M or G.
std::optional<double> ParseFrequency(std::string text) {
    // A rate's own syntax, and G beside k and M: radios tune to GHz.
    const bool giga = !text.empty() && text.back() == 'G';
    // Only a trailing G is handled here. Once it is removed, the character before it must be a
    // digit or a point, so "1kG" or "1MG" is refused rather than scaled twice. "10.4895G" leaves
    // "10.4895".
    if (giga) {
        text.pop_back();
        if (!text.empty() && !(std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '.'))
            return std::nullopt;
    }
    // The rest goes through ParseRate's fractional syntax; "10.4895" gives 10.4895, which the G
    // then scales to 10489500000 Hz.
    const std::optional<double> value = ParseRate(text, RateUnits::kFractional);
    // The negated comparison also rejects NaN and caps the result at 1e12 Hz. A text that
    // ParseRate refused gives nothing.
    if (!value || !(*value * (giga ? 1e9 : 1) <= 1e12)) return std::nullopt;
    return *value * (giga ? 1e9 : 1);
}


// Six significant digits, switching to exponent form from a million upward: 250000 prints as
// "250000" and 2000000 as "2e+06". It is used for rates and for dB figures in messages.
std::string RateText(double rate) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g", rate);
    return text;
}

// Joins the ranges with commas. A range whose minimum equals its maximum prints as one rate, any
// other as "min to max", with the step only when it is positive. For example {1e6,1e6,0} and
// {2e6,2e7,1e5} give "1e+06, 2e+06 to 2e+07 in steps of 100000", and no ranges at all give "none
// stated".
std::string RatesText(const std::vector<RadioRateRange>& rates) {
    std::string text;
    for (const RadioRateRange& r : rates) {
        text += text.empty() ? "" : ", ";
        if (r.minimum == r.maximum) {
            text += RateText(r.minimum);
        } else {
            text += RateText(r.minimum) + " to " + RateText(r.maximum);
            if (r.step > 0) text += " in steps of " + RateText(r.step);
        }
    }
    return text.empty() ? "none stated" : text;
}

// One line per direction for --list-devices: its rates, its formats with the native one marked,
// and its antennas only when the device names any. For example, CS8 and CF32 with CS8 native read
// "CS8 (native), CF32".
std::string DirectionText(const RadioDirection& d) {
    std::string formats;
    for (const std::string& f : d.formats)
        formats += (formats.empty() ? "" : ", ") + f + (f == d.nativeFormat ? " (native)" : "");
    std::string antennas;
    for (const std::string& a : d.antennas) antennas += (antennas.empty() ? "" : ", ") + a;
    return "sample rates " + RatesText(d.rates) + " S/s; formats " + formats +
           (antennas.empty() ? std::string() : "; antennas " + antennas);
}

#ifndef _WIN32
// While a radio is in use, SIGINT, SIGTERM and SIGHUP go to one thread of ours rather than
// ending the program in the middle of a write: it calls what the run says (the transmitter
// off, the reception ended). Installed before any other thread starts, so that all of them
// inherit the mask. A second signal while the first is handled ends the program.
class CSignalWatch {
public:
    // The set is the three signals minus those already ignored, and it is blocked in the calling
    // thread. Threads created afterwards start with this mask, so only the detached watcher,
    // waiting in sigwait, receives these signals. The watcher holds State through its own
    // shared_ptr, so it keeps working after this object is gone.
    explicit CSignalWatch(std::function<void(int)> onSignal) : m_state(std::make_shared<State>()) {
        m_state->onSignal = std::move(onSignal);
        sigemptyset(&m_state->set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            // A signal ignored by whoever started us stays ignored.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            sigaddset(&m_state->set, sig);
        }
        pthread_sigmask(SIG_BLOCK, &m_state->set, &m_old);
        std::thread([state = m_state] { Watch(state); }).detach();
    }
    // Clearing the callback under the mutex sends any signal that arrives during or after
    // destruction down the default path in Watch; the watcher thread itself keeps waiting.
    ~CSignalWatch() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->onSignal = nullptr;  // a signal from now on ends the program as usual
    }
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

private:
    // Shared by the object and the watcher thread. The mutex guards only onSignal, because set is
    // written before the thread starts and is only read after that.
    struct State {
        std::mutex mutex;
        std::function<void(int)> onSignal;
        sigset_t set;
    };
    // Only the first signal, and only while a callback is set, goes to the callback. The loop goes
    // on, so any later signal, including one the callback raises itself, takes the fallback. The
    // fallback removes pending temporary outputs, restores the default action, unblocks that one
    // signal in this thread and raises it, so the program ends as the signal would have ended it.
    static void Watch(std::shared_ptr<State> state) {
        for (bool first = true;; first = false) {
            int sig = 0;
            // A failing sigwait ends the watcher, and the signals stay blocked.
            if (sigwait(&state->set, &sig) != 0) return;
            std::function<void(int)> call;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                // The callback is copied under the lock and called outside it, so a slow callback
                // does not hold up the destructor.
                call = state->onSignal;
            }
            if (call && first) {
                call(sig);
                continue;
            }
            COutputFile::RemovePendingTemporaries();
            signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(sig);
            return;
        }
    }
    std::shared_ptr<State> m_state;
    sigset_t m_old;
};

// The actual rate must be the one asked, within what the sample count over a long run
// would not notice.
bool RateMatches(double actual, double asked) { return std::fabs(actual - asked) <= std::max(0.5, asked * 1e-6); }
#endif

}  // namespace

// Hertz shown as MHz with six decimals, that is, to the hertz: 437012300 gives "437.012300 MHz".
std::string RadioFrequencyText(double hz) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f MHz", hz / 1e6);
    return text;
}

// True only after parsing, once AddDeviceOptions has stored the --device option and that option
// was given at least once.
bool DeviceOptions::Given() const { return deviceOption != nullptr && deviceOption->count() != 0; }

// Registers the options and keeps the handles that later checks need: deviceOption for Given,
// settings for the "needs --device" check, and durationOption. durationOption is set only on the
// receive side, and DeviceSettingsError also uses it to tell the two sides apart (gain auto).
void AddDeviceOptions(CLI::App& app, DeviceOptions& d, RadioDirectionKind side) {
    const bool tx = side == RadioDirectionKind::kTransmit;
    const std::string none = RadioSupported() ? "" : " (this build has no radio support)";
    d.deviceOption = app.add_option("--device", d.device,
                                    std::string(tx ? "Transmit the samples on the radio" : "Receive live from the radio") +
                                        " that SoapySDR finds by ARGS (e.g. driver=hackrf, or driver=rtlsdr,serial=...; "
                                        "see --list-devices) " +
                                        (tx ? "instead of writing files: in the device's own sample format (or "
                                              "--samples), at --sps x --symbol-rate or --sample-rate, paced by the "
                                              "device; one FILE or -"
                                            : "in place of INPUT: needs --symbol-rate; runs until Ctrl-C or "
                                              "--duration, keeping what was received") +
                                        none)
                          ->option_text("ARGS");
    d.settings.push_back(app.add_option("--frequency", d.frequency,
                                        "With --device: the centre frequency in Hz (e.g. 437M, 10.4895G)")
                             ->option_text("HZ"));
    d.settings.push_back(app.add_option("--gain", d.gain,
                                        tx ? "With --device: the transmit gain in dB (the device's range; default: "
                                             "its own setting)"
                                           : "With --device: the receive gain in dB, or auto for the device's gain "
                                             "control (default: its own setting)")
                             ->option_text("DB"));
    d.settings.push_back(app.add_option("--antenna", d.antenna, "With --device: the antenna port (default: the device's)")
                             ->option_text("NAME"));
    d.settings.push_back(app.add_option("--device-arg", d.deviceArgs,
                                        "With --device: a device setting, KEY=VALUE, as the SoapySDR module names it; "
                                        "may be repeated")
                             ->option_text("KEY=VALUE")
                             ->allow_extra_args(false));  // one pair per use: never swallow the FILE after it
    // --duration exists only for reception, and it is also one of the settings that need --device.
    if (!tx) {
        d.durationOption = app.add_option("--duration", d.duration,
                                          "With --device: stop after this many seconds of samples (default: at "
                                          "Ctrl-C)")
                               ->option_text("SECONDS");
        d.settings.push_back(d.durationOption);
    }
    app.add_flag("--list-devices", d.listDevices,
                 "List the radios SoapySDR finds (those matching --device, if given): driver, label, serial, what "
                 "each transmits and receives, its sample rates and formats; then exit" +
                     none);
}

// Scans the raw arguments before parsing. Everything after "--" is positional, so an argument
// spelled --list-devices there is not taken as the flag. Only the exact spelling counts.
bool ListDevicesAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--list-devices") return true;
    }
    return false;
}

// The same scan, but --device takes a value, so both "--device ARGS" and "--device=ARGS" count.
bool DeviceAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--device" || arg.rfind("--device=", 0) == 0) return true;
    }
    return false;
}

// Checks in a fixed order and returns the first message; with two FILEs and no --symbol-rate, only
// the FILE count is reported. Without --device none of these checks apply.
std::string TransmissionUsageError(const DeviceOptions& d, const std::vector<std::string>& files, bool symbolRate,
                                   bool verify, bool outputs) {
    if (!d.Given()) return {};
    if (files.size() != 1) return "--device sends one FILE (or -) per run";
    if (!symbolRate) return "--device needs --symbol-rate: the radio is set to a sample rate";
    if (verify) return "--verify and --device exclude each other: what was sent cannot be read back";
    if (outputs) return "--output-dir and --iq-only are for files: --device sends the samples to the radio";
    return {};
}

std::string ReceptionUsageError(const DeviceOptions& d, const std::string& input, bool symbolRate, bool rawOptions) {
    // Without --device the only misuse is --duration given alone; durationOption is null on a side
    // that never registered it.
    if (!d.Given()) return d.durationOption && d.durationOption->count() ? "--duration needs --device" : "";
    if (!input.empty()) return "--device takes the place of INPUT: give one or the other";
    if (!symbolRate) return "--device needs --symbol-rate";
    if (rawOptions) return "--format, --sample-rate and --sync are for recordings: the radio sets its own";
    return {};
}

// Prints each radio's label (or its driver when it has no label) and its identifying fields, with
// "-" for blanks. It also prints a --device argument built from all the radio's keys as key=value
// pairs joined by commas. A radio that could not be opened gets its error instead of TX/RX lines,
// and a direction with zero channels prints "no". Finding nothing gives a failure exit, and any
// exception from the search is reported and also fails.
int ListDevices(const CCommandLine& program, const DeviceOptions& options) {
    try {
        const std::vector<RadioDeviceInfo> radios = FindRadios(options.device);
        if (radios.empty()) {
            std::printf("No radio found%s. Is it plugged in, and its SoapySDR module installed (e.g. "
                        "soapysdr-module-hackrf, soapysdr-module-rtlsdr)?\n",
                        options.device.empty() ? "" : (" matching '" + options.device + "'").c_str());
            return kExitFailed;
        }
        for (const RadioDeviceInfo& r : radios) {
            std::string args;
            for (const auto& [key, value] : r.keys) args += (args.empty() ? "" : ",") + key + "=" + value;
            std::printf("%s\n  driver %s, label %s, serial %s\n  --device \"%s\"\n", r.label.empty() ? r.driver.c_str() : r.label.c_str(),
                        r.driver.c_str(), r.label.empty() ? "-" : r.label.c_str(),
                        r.serial.empty() ? "-" : r.serial.c_str(), args.c_str());
            if (!r.openError.empty()) {
                std::printf("  could not be opened to ask more: %s\n", r.openError.c_str());
                continue;
            }
            std::printf("  TX: %s\n", r.transmit.channels ? DirectionText(r.transmit).c_str() : "no");
            std::printf("  RX: %s\n", r.receive.channels ? DirectionText(r.receive).c_str() : "no");
        }
        return kExitOk;
    } catch (const std::exception& e) {
        program.Report("", e.what());
        return kExitFailed;
    }
}

// Without --device, the first of the settings options that was given is named in the error. With
// --device, d.config is filled step by step; an early return leaves it partly filled, so it is
// only meaningful when the result is empty.
std::string DeviceSettingsError(DeviceOptions& d) {
    if (!d.Given()) {
        for (const CLI::Option* option : d.settings)
            if (option->count() != 0) return option->get_name() + " needs --device";
        return {};
    }
    // In a build without radio support, constructing a stream from an empty config is expected to
    // throw, and its message becomes the usage error.
    if (!RadioSupported()) {
        try {
            CRadioStream refusal(RadioStreamConfig{});
        } catch (const CRadioException& e) {
            return std::string("--device: ") + e.what();
        }
    }
    RadioStreamConfig& c = d.config;
    c.args = d.device;
    if (d.frequency.empty()) return "--device needs --frequency";
    const std::optional<double> frequency = ParseFrequency(d.frequency);
    if (!frequency) return "--frequency: '" + d.frequency + "' is not a frequency in Hz (e.g. 437M, 1280.25M, 10.4895G)";
    c.frequency = *frequency;
    if (!d.gain.empty()) {
        // auto is accepted only on the receive side, which has durationOption; on the transmit
        // side "auto" falls through to the number parse and is refused.
        if (d.gain == "auto" && d.durationOption != nullptr) {
            c.automaticGain = true;
        } else {
            char* end = nullptr;
            // The whole text must be a finite number: "40" and "-3.5" pass, while "40dB", "inf"
            // and "nan" fail.
            const double gain = std::strtod(d.gain.c_str(), &end);
            if (end == d.gain.c_str() || *end != '\0' || !std::isfinite(gain))
                return "--gain: '" + d.gain + "' is not a gain in dB" + (d.durationOption ? " or auto" : "");
            c.gain = gain;
        }
    }
    c.antenna = d.antenna;
    for (const std::string& arg : d.deviceArgs) {
        // Splits at the first '='. The key must not be empty; the value may be empty or contain
        // more '=' signs. "bias=1" gives ("bias","1"), "a=b=c" gives ("a","b=c"), and "=1" is
        // refused.
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) return "--device-arg: '" + arg + "' is not KEY=VALUE";
        c.deviceArgs.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
    }
    if (!d.duration.empty()) {
        char* end = nullptr;
        // The duration must be above 0 and at most 1e7 seconds, and the negated comparison also
        // refuses NaN. "0" and "-5" are refused; "30" gives 30.
        d.durationSeconds = std::strtod(d.duration.c_str(), &end);
        if (end == d.duration.c_str() || *end != '\0' || !(d.durationSeconds > 0) || d.durationSeconds > 1e7)
            return "--duration: '" + d.duration + "' is not a number of seconds above 0";
    }
    return {};
}

#ifdef _WIN32

// Without a radio back end, transmission reports that and returns nothing, and the reception
// constructor always throws, so Fd and Finish are never called on a constructed object.
std::optional<ConversionSummary> TransmitToDevice(const CCommandLine& program, const DeviceOptions&,
                                                  DeviceTransmission, const std::string&) {
    program.Report("", "this build has no radio support");
    return std::nullopt;
}
struct CDeviceReception::Parts {};
CDeviceReception::CDeviceReception(const CCommandLine& program, const DeviceOptions&, double, bool)
    : m_program(program) {
    throw CRadioException("this build has no radio support");
}
CDeviceReception::~CDeviceReception() = default;
int CDeviceReception::Fd() const { return -1; }
bool CDeviceReception::Finish(bool) { return false; }

#else

namespace {

// "2 underflows, 0 timeouts, 0 late writes".
std::string TransmitFigures(const DeviceTransmitCounts& c, double rate) {
    // Seconds are samples divided by rate, and each count takes a plural s unless it is exactly 1.
    // For example, 4000000 samples at 2000000 S/s with one underflow read "2.0 s sent, 1
    // underflow, 0 timeouts, 0 late writes". rate must not be zero.
    char text[200];
    std::snprintf(text, sizeof text, "%.1f s sent, %llu underflow%s, %llu timeout%s, %llu late write%s",
                  static_cast<double>(c.samples) / rate, static_cast<unsigned long long>(c.underflows),
                  c.underflows == 1 ? "" : "s", static_cast<unsigned long long>(c.timeouts),
                  c.timeouts == 1 ? "" : "s", static_cast<unsigned long long>(c.late), c.late == 1 ? "" : "s");
    return text;
}

// The rate read back, or a refusal with the rates the device offers.
void RequireRate(const CRadioStream& radio, double asked) {
    // Accepts the device's rate when RateMatches holds; otherwise it throws with the rate the
    // device set, the rate asked for and the ranges the device offers.
    const double actual = radio.SampleRate();
    if (RateMatches(actual, asked)) return;
    throw CRadioException(radio.Name() + " set " + RateText(actual) + " samples per second for the " +
                          RateText(asked) + " asked; it offers " + RatesText(radio.SampleRates()) +
                          " S/s: choose --sps, or --sample-rate with --symbol-rate, to give one of them");
}

// Frequency, rate and format as the device reports them after they were set, followed by gain and
// antenna only when the device gives them.
std::string StationText(const CRadioStream& radio, SampleFormat format) {
    std::string text = RadioFrequencyText(radio.Frequency()) + ", " + RateText(radio.SampleRate()) + " S/s " +
                       SampleFormatName(format);
    if (const std::optional<double> gain = radio.Gain()) {
        char part[40];
        std::snprintf(part, sizeof part, ", gain %.1f dB", *gain);
        text += part;
    }
    if (const std::string antenna = radio.Antenna(); !antenna.empty()) text += ", antenna " + antenna;
    return text;
}

}  // namespace

// The steps run in order: settle the config, open the input, start the signal watch, open the
// radio, adapt the modulator to the radio's format and scale, then pump the conversion into the
// device's write end. Every step that can refuse comes before the transmitter is fed. The catch
// blocks turn any exception into one report and an empty result.
std::optional<ConversionSummary> TransmitToDevice(const CCommandLine& program, const DeviceOptions& options,
                                                  DeviceTransmission request, const std::string& input) {
    const std::string inputName = input == "-" ? "standard input" : input;
    // Starts as the --device text and becomes the radio's name once the radio is open; the signal
    // callback and the verbose reporter read it by reference.
    std::string device = options.device;
    try {
        ModulatorConfig& modulator = request.samples.modulator;
        RadioStreamConfig config = options.config;
        config.direction = RadioDirectionKind::kTransmit;
        config.sampleRate = static_cast<double>(modulator.sampleRate);
        // With --samples only that one format is offered, so a device without it refuses.
        // Otherwise every transmit format is offered, in the order of kTransmitFormats, for the
        // device to choose from.
        if (request.formatGiven) {
            config.formats = {SoapyName(modulator.format)};
        } else {
            for (SampleFormat format : kTransmitFormats) config.formats.push_back(SoapyName(format));
        }
        // The input first: a file that does not open leaves the radio untouched.
        CFile file;
        // "-" reads standard input through its descriptor. A named file is opened here, and a
        // failure to open throws before the radio is touched.
        int fd = STDIN_FILENO;
        if (input != "-") {
            file.Open(input, CFile::modeRead | CFile::shareDenyNone);
            fd = file.GetHandle();
        }

        // Signals are held for our own thread before the radio opens: a driver's threads
        // inherit that, so no signal ends the program with the transmitter on.
        std::optional<CDeviceOutput> output;
        double rate = 0;
        // Before the output exists the callback only reports "interrupted". Afterwards it aborts
        // the output first and then reports the figures. raise then hands the signal back to the
        // watcher, whose second round ends the program.
        CSignalWatch watch([&](int sig) {
            if (!output) {
                program.Report(device, "interrupted");
            } else {
                output->Abort();
                program.Report(device, "interrupted: the transmitter is off; " + TransmitFigures(output->Counts(), rate));
            }
            raise(sig);  // the watch's second round ends the program as the signal would have
        });
        CRadioStream radio(config);
        device = radio.Name();
        RequireRate(radio, config.sampleRate);
        // From here the modulator writes in whatever format the radio settled on among those
        // offered.
        modulator.format = *FromSoapyName(radio.Format());
        // A device whose converter is narrower than its format's container (a 12-bit one taking
        // CS16 with full scale 2048) would clip our full scale: the level comes down to its own.
        std::string level;
        // Only a native full scale below 99% of ours counts. With full scales of 32768 and 2048,
        // ours/native is 16, so the backoff rises by 20·log10(16), about 24.1 dB, and the same
        // figure goes into the announcement.
        if (const double native = radio.NativeFullScale(), ours = InfoOf(modulator.format).fullScale;
            native > 0 && native < 0.99 * ours) {
            modulator.backoffDb += 20 * std::log10(ours / native);
            char text[120];
            std::snprintf(text, sizeof text, " (its full scale is %g: the level %.1f dB down)", native,
                          20 * std::log10(ours / native));
            level = text;
        }
        // Checked after the scale adjustment, because that adjustment raises the backoff.
        if (const double most = MaxBackoffDb(modulator.format); modulator.backoffDb > most)
            throw CRadioException("--backoff: at most " + RateText(most) + " dB with " + radio.Format() +
                                  ", the device's format; below that level every sample is zero");
        if (const std::string error = ModulatorConfigError(modulator); !error.empty()) throw CRadioException(error);
        if (!request.quiet)
            program.Report(device, "transmitting " + inputName + ": " + StationText(radio, modulator.format) + level);

        // A device that fails closes its end of the pipe: the conversion's next write fails
        // and the device's own failure is reported.
        signal(SIGPIPE, SIG_IGN);
        // Set before the output exists, so figures printed by the callback or the reporter never
        // divide by zero.
        rate = radio.SampleRate();
        // Guards the reports made through the reporter that CDeviceOutput is given; the reporter
        // stays empty unless verbose is on.
        std::mutex reportMutex;
        std::function<void(const DeviceTransmitCounts&)> report;
        if (request.verbose)
            report = [&](const DeviceTransmitCounts& c) {
                std::lock_guard<std::mutex> lock(reportMutex);
                program.Report(device, TransmitFigures(c, rate));
            };
        // From here the radio takes whatever is written to WriteFd, as samples of BytesPerSample
        // bytes each.
        output.emplace(radio, BytesPerSample(modulator.format), report);
        ConversionSummary summary;
        try {
            // A progress line needs a known size, so only regular files in interactive runs get
            // one; standard input and pipes run with length 0.
            const bool regular = input != "-" && file.IsRegularFile();
            summary = RunWithProgress(request.interactive && regular, inputName, regular ? file.GetLength() : 0,
                                      [&](ProgressSink& progress) {
                                          return ConvertStream(fd, inputName, output->WriteFd(), device, request.coding,
                                                               progress, &request.samples,
                                                               request.fill ? &*request.fill : nullptr);
                                      });
            output->Finish();
        } catch (...) {
            // When the device itself failed, that failure is the one reported rather than the
            // write error it caused on the pipe. Otherwise the transmitter is switched off and the
            // conversion's own exception goes on.
            if (std::exception_ptr failure = output->Failure()) std::rethrow_exception(failure);
            output->Abort();
            throw;
        }
        const DeviceTransmitCounts counts = output->Counts();
        // Verbose or interactive runs always print the final figures; otherwise only gaps produce
        // a warning, and quiet suppresses that too.
        if (request.verbose || request.interactive)
            program.Report(device, TransmitFigures(counts, rate) + "; the transmitter is off");
        else if (!request.quiet && (counts.underflows || counts.timeouts || counts.late))
            program.Report(device, "warning: " + TransmitFigures(counts, rate) +
                                       ": the signal had gaps (the samples came too slowly for the device)");
        return summary;
    } catch (const CRadioException& e) {
        program.Report("", e.what());  // it names the radio
    } catch (...) {
        program.ReportCurrentFailure(inputName);
    }
    return std::nullopt;
}

// In the order they start: the signal watch before the radio's driver starts threads.
struct CDeviceReception::Parts {
    // Members are destroyed in reverse order: the input goes before the radio closes, and the
    // watch goes last, so a signal during shutdown is still caught.
    std::optional<CSignalWatch> watch;
    std::optional<CRadioStream> radio;
    std::optional<CDeviceInput> input;
};

// Opens and starts the radio, checks that the receiver can work at whatever rate the radio set,
// and then starts the input. A throw at any step destroys the parts already made, in reverse
// order.
CDeviceReception::CDeviceReception(const CCommandLine& program, const DeviceOptions& options, double symbolRate,
                                   bool quiet)
    : m_program(program), m_quiet(quiet) {
    RadioStreamConfig config = options.config;
    config.direction = RadioDirectionKind::kReceive;
    // Four samples a symbol or more, unless the device cannot: what the receiver works best on.
    config.sampleRate = 4 * symbolRate;
    // Same preference as kSoapyFormats: the most precise format the device offers.
    config.formats = {"CS16", "CF32", "CS8", "CU8"};
    // Created before the watch, because the callback reads m_parts->input.
    m_parts = std::make_unique<Parts>();
    // A signal that arrives before the input exists is taken as the first one and does nothing.
    // Once the input exists, the first signal stops the stream so the receiver reaches the end of
    // its samples. Any later signal ends the program.
    m_parts->watch.emplace([this](int) {
        if (m_parts->input) m_parts->input->Stop();
    });
    CRadioStream& radio = m_parts->radio.emplace(config);
    m_name = radio.Name();
    m_sampleRate = radio.SampleRate();
    m_frequency = radio.Frequency();
    m_format = *FromSoapyName(radio.Format());
    // The receiver takes any rate the radio gives, as long as it can receive at it.
    if (const std::string error = ReceiverConfigError({m_sampleRate, symbolRate}); !error.empty())
        throw CRadioException(m_name + " set " + RateText(m_sampleRate) + " samples per second for the " +
                              RateText(config.sampleRate) + " asked (" + error + "); it offers " +
                              RatesText(radio.SampleRates()) + " S/s");
    if (!quiet) program.Report(m_name, "receiving: " + StationText(radio, m_format));
    signal(SIGPIPE, SIG_IGN);
    // A duration becomes a sample count: 10 s at 1000000 S/s gives 10000000 samples. A count of 0
    // leaves the input running until it is stopped.
    const std::uint64_t samples =
        options.durationSeconds > 0 ? static_cast<std::uint64_t>(std::llround(options.durationSeconds * m_sampleRate)) : 0;
    std::function<void(std::uint64_t)> overflow;
    if (!quiet)
        overflow = [this](std::uint64_t at) {
            char text[160];
            std::snprintf(text, sizeof text, "warning: the radio lost samples at %.3f s (an overflow): the receiver "
                                             "has to find the signal again",
                          static_cast<double>(at) / m_sampleRate);
            m_program.Report(m_name, text);
        };
    m_parts->input.emplace(radio, BytesPerSample(m_format), samples, overflow);
}

CDeviceReception::~CDeviceReception() = default;

// Valid only on a constructed object, because the input is the last part the constructor creates.
int CDeviceReception::Fd() const { return m_parts->input->ReadFd(); }

// Stops the stream before finishing the input, then reports: always when verbose, otherwise only
// if samples were lost, and never when quiet. Returns true when any overflow occurred.
bool CDeviceReception::Finish(bool verbose) {
    m_parts->input->Stop();
    m_parts->input->Finish();
    const DeviceReceiveCounts c = m_parts->input->Counts();
    if (!m_quiet && (verbose || c.overflows != 0)) {
        char text[200];
        std::snprintf(text, sizeof text, "%.1f s received, %llu overflow%s (samples lost), %llu timeout%s",
                      static_cast<double>(c.samples) / m_sampleRate, static_cast<unsigned long long>(c.overflows),
                      c.overflows == 1 ? "" : "s", static_cast<unsigned long long>(c.timeouts),
                      c.timeouts == 1 ? "" : "s");
        m_program.Report(m_name, text);
    }
    return c.overflows != 0;
}

#endif
