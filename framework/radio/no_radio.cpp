// The radio back end of a build without SoapySDR: the same classes, each refusing with one
// text that says so.
#include "framework/radio/radio.h"

namespace {
// Marked [[noreturn]], so each member below that returns a value can end in this call with no
// return statement.
[[noreturn]] void Refuse() {
    throw CRadioException(
        "this build has no radio support (it was made without SoapySDR): use the radio's own tool "
        "through a pipe, as the README shows");
}
}  // namespace

bool RadioSupported() { return false; }
// Refuses instead of returning an empty list, so a caller tells "no support" apart from "no radio
// attached".
std::vector<RadioDeviceInfo> FindRadios(const std::string&) { Refuse(); }

// An empty Impl still lets the unique_ptr member and the defaulted destructor compile.
struct CRadioStream::Impl {};
CRadioStream::CRadioStream(const RadioStreamConfig&) { Refuse(); }
CRadioStream::~CRadioStream() = default;
double CRadioStream::SampleRate() const { Refuse(); }
double CRadioStream::Frequency() const { Refuse(); }
std::optional<double> CRadioStream::Gain() const { Refuse(); }
std::string CRadioStream::Antenna() const { Refuse(); }
const std::string& CRadioStream::Name() const { Refuse(); }
std::size_t CRadioStream::TransferSamples() const { Refuse(); }
std::string CRadioStream::Format() const { Refuse(); }
double CRadioStream::NativeFullScale() const { Refuse(); }
std::vector<RadioRateRange> CRadioStream::SampleRates() const { Refuse(); }
void CRadioStream::Activate() { Refuse(); }
// Deactivate, Active and TakeReportedUnderflows neither throw nor refuse: they report a stream
// that is off and has nothing to tell.
void CRadioStream::Deactivate() {}
bool CRadioStream::Active() const { return false; }
RadioTransfer CRadioStream::Write(const void*, std::size_t, long, bool) { Refuse(); }
RadioTransfer CRadioStream::Read(void*, std::size_t, long) { Refuse(); }
std::uint64_t CRadioStream::TakeReportedUnderflows(long) { return 0; }
