#include "cli/command_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include "framework/console/console.h"
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>
#include <stdexcept>

#include "coder/code_rate.h"
#include "cpu/code_path.h"
#include "s2/modcod.h"
#include "framework/file/exceptions.h"
#include "framework/file/output_file.h"
#include "framework/file/utf8_path.h"
#include "version/version.h"

namespace {

// After a parse error: the first argument that looks like an option but is none of ours,
// or "". Values of options that take one are skipped; "--" ends the options.
std::string UnknownOption(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        const std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) return arg;
        if (option->get_expected_min() > 0 && arg.find('=') == std::string::npos && name.size() == arg.size()) ++i;
    }
    return "";
}

#ifndef _WIN32
void OnTerminationSignal(int sig) {
    COutputFile::RemovePendingTemporaries();
    signal(sig, SIG_DFL);
    raise(sig);
}
#endif

}  // namespace

void CCommandLine::Report(const std::string& name, const std::string& message) const {
    std::fprintf(stderr, "%s: %s%s%s\n", m_program, name.c_str(), name.empty() ? "" : ": ", message.c_str());
}

void CCommandLine::ReportCurrentFailure(const std::string& name) const {
    try {
        throw;
    } catch (const CException& e) {
        Report("", e.GetErrorMessage());
    } catch (const std::bad_alloc&) {
        Report("", CMemoryException().GetErrorMessage());
    } catch (const std::runtime_error& e) {
        Report(name, e.what());
    } catch (...) {
        Report("", "Internal application error.");
    }
}

int CCommandLine::UsageError(const std::string& message) const {
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", m_program, message.c_str(), m_program);
    return kExitUsage;
}

int CCommandLine::RefuseTerminal(const std::string& what) const {
    return UsageError("refusing to write the binary " + what +
                      " to a terminal; write to a file or redirect standard output to a file or a pipe");
}

int CCommandLine::Parse(CLI::App& app, int argc, char** argv) const {
    // The parser would take the next argument as the value of "--option=".
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.back() == '=')
            return UsageError(arg.substr(0, arg.size() - 1) + ": no value after '='");
    }
    // CLI11 would take "/path/to/a.ts" for a "/option" on Windows: options are spelled as on
    // Linux everywhere, and a name may start with a slash.
    app.allow_windows_style_options(false);
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (const std::string unknown = UnknownOption(app, argc, argv); !unknown.empty()) {
            return UsageError("unknown option '" + unknown + "'; to " + m_verb +
                              " a file whose name starts with a dash, write '-- " + unknown + "' or './" + unknown +
                              "'");
        }
        return UsageError(e.what());
    }
}

const CLI::Validator& ExistingFolder() {
    // Named in the message, quoted, so that an empty or blank name shows as one.
    static const CLI::Validator folder(
        [](std::string& name) -> std::string {
            std::error_code error;
            const auto status = std::filesystem::status(Utf8Path(name), error);
            if (!std::filesystem::exists(status)) return "the folder '" + name + "' does not exist";
            if (!std::filesystem::is_directory(status)) return "'" + name + "' is a file, not a folder";
            return {};
        },
        "DIR");
    return folder;
}

void CCommandLine::NoteDeviceInput(const std::string& path, bool quiet) const {
#ifndef _WIN32
    struct stat st;
    if (!quiet && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        Report(path, "reading from the device until it ends (a serial port or a terminal may never end)");
#else
    (void)path;
    (void)quiet;
#endif
}

std::string VersionText(const char* part) {
    return std::string(kProductName) + " " + kProductVersion + "\n" + kDescription + "\n" + part + ": " +
           CodePathName(ActiveCodePath()) + " code path";
}

void PrepareCommandLine(int& argc, char**& argv) {
#ifdef _WIN32
    UseUtf8Arguments(argc, argv);
    UseBinaryStandardStreams();
    UseUtf8Console();
#else
    (void)argc;
    (void)argv;
#endif
}

void RemoveTemporariesOnTerminationSignals() {
#ifdef _WIN32
    OnConsoleTermination(&COutputFile::RemovePendingTemporaries);
    return;
#else
    // Past a file-size limit a write fails with EFBIG and takes the normal failure path (its
    // message, the temporaries removed) instead of killing the program without a word.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
#endif
}

CLI::Option* AddChainOptions(CLI::App& app, ConversionOptions& coding, ChainSide side, std::string* s2Rate) {
    const bool writing = side == ChainSide::kWriting;
    std::vector<std::string> names;
    for (const CodeRate& r : kCodeRates) names.emplace_back(r.name);
    std::string text = CLI::detail::join(names, "|");
    std::string help = writing ? "Code rate of the convolutional code (default 1/2)"
                               : "Code rate of the convolutional code (default 1/2, or a recording's; the "
                                 "synchronising receiver tries each)";
    if (s2Rate != nullptr) {
        // Both standards' rates in one list, in order of their value.
        for (const S2CodeRateInfo& r : kS2CodeRates)
            if (std::find(names.begin(), names.end(), r.name) == names.end()) names.emplace_back(r.name);
        const auto value = [](const std::string& name) {
            return std::stod(name.substr(0, name.find('/'))) / std::stod(name.substr(name.find('/') + 1));
        };
        std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return value(a) < value(b); });
        text = CLI::detail::join(names, "|");
        help += "; DVB-S has 1/2, 2/3, 3/4, 5/6 and 7/8. With --standard dvb-s2, the rate of the LDPC code, "
                "1/4 to 9/10 (default 1/2 for QPSK, otherwise the modulation's lowest: 8PSK 3/5, 16APSK 2/3, "
                "32APSK 3/4)";
    }
    CLI::Option* rate = app.add_option_function<std::string>(
                               "--rate",
                               [&coding, s2Rate](const std::string& name) {
                                   if (const CodeRate* r = CodeRateNamed(name)) coding.rate = r->code;
                                   if (s2Rate != nullptr) *s2Rate = name;
                               },
                               help)
                            ->check(CLI::IsMember(names))
                            ->option_text(text);
    app.add_flag_callback(
        "--no-scramble", [&coding] { coding.scramble = false; },
        writing ? "Leave out energy dispersal (sync bytes all 0x47)"
                : "The input was converted without energy dispersal");
    app.add_flag_callback(
        "--no-interleave", [&coding] { coding.interleave = false; },
        writing ? "Leave out the convolutional interleaver" : "The input was converted without the interleaver");
    return rate;
}

std::optional<double> ParseRate(std::string text, RateUnits units) {
    double scale = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) scale = 1e3;
    if (!text.empty() && text.back() == 'M') scale = 1e6;
    if (scale != 1) text.pop_back();
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                       std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    if (!plain) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr) * scale;
    if (!(value > 0 && value <= 1e12)) return std::nullopt;
    if (units == RateUnits::kFractional) return value;
    // Whole, give or take what the decimal loses at the suffix's scale ("2.664M").
    const double whole = std::round(value);
    if (std::fabs(value - whole) > 1e-6 * scale || whole == 0) return std::nullopt;
    return whole;
}

void CTerminalPolicy::AddQuietOption(CLI::App& app) {
    app.add_flag("-q,--quiet", m_quiet, "Errors only: no progress line, summary, report or warnings");
}

#ifdef _WIN32
// A console is the terminal there; the NUL device, which the C runtime calls one, is not.
void CTerminalPolicy::Decide() { m_interactive = !m_quiet && IsConsole(STDERR_FILENO); }

bool IsTerminalOutput(const std::string& output) {
    if (output.empty() || output == "-") return IsConsole(STDOUT_FILENO);
    return IsConsoleName(output);
}
#else
void CTerminalPolicy::Decide() { m_interactive = !m_quiet && isatty(STDERR_FILENO) != 0; }

bool IsTerminalOutput(const std::string& output) {
    if (output.empty() || output == "-") return isatty(STDOUT_FILENO) != 0;
    struct stat st;
    if (stat(output.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const int fd = open(output.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // the write itself will say why
    const bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal;
}
#endif
