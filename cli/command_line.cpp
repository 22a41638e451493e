#include "command_line.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>
#include <vector>
#include <stdexcept>

#include "coder/code_rate.h"
#include "cpu/code_path.h"
#include "framework/file/exceptions.h"
#include "framework/file/output_file.h"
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

void OnTerminationSignal(int sig) {
    COutputFile::RemovePendingTemporaries();
    signal(sig, SIG_DFL);
    raise(sig);
}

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

int CCommandLine::Parse(CLI::App& app, int argc, char** argv) const {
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
                              " a file whose name starts with a dash, write '-- " + unknown + "' or './" + unknown + "'");
        }
        return UsageError(e.what());
    }
}

std::string VersionText(const char* part) {
    return std::string(kProductName) + " " + kProductVersion + "\n" + kFileDescription + "\n" + part + ": " +
           CodePathName(ActiveCodePath()) + " code path";
}

void RemoveTemporariesOnTerminationSignals() {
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
}

CLI::Option* AddRateOption(CLI::App& app, RateCode& rate, const std::string& description) {
    std::vector<std::string> names;
    std::string text;
    for (const CodeRate& r : kCodeRates) {
        names.emplace_back(r.name);
        text += (text.empty() ? "" : "|") + names.back();
    }
    return app
        .add_option_function<std::string>(
            "--rate", [&rate](const std::string& name) { rate = CodeRateNamed(name)->code; }, description)
        ->check(CLI::IsMember(names))
        ->option_text(text);
}
