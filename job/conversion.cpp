#include "job/conversion.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <new>

#include "job/batch_writer.h"
#include "coder/code_rate.h"
#include "coder/conv_encoder.h"
#include "coder/interleaver.h"
#include "coder/rs_framer.h"
#include "framework/file/file.h"
#include "framework/file/output_file.h"
#include "framework/file/utf8_path.h"
#include "modem/srrc.h"
#include "job/consumer_clock.h"
#include "job/live_source.h"
#include "job/plain_source.h"
#include "job/retimed_source.h"
#include "job/progress_scale.h"
#include "job/sample_stage.h"
#include "job/sigmf.h"
#include "s2/mapper.h"

namespace {

// The Es/N0 in dB at which each MODCOD (1 to 28) is received quasi error free, ideally, in
// normal frames on an AWGN channel: the order in which they are more robust.
constexpr double kS2QefEsN0[] = {-2.35, -1.24, -0.30, 1.00, 2.23,  3.10,  4.03,  4.68,  5.18,  6.20,
                                 6.42,  5.50,  6.62,  7.91, 9.35,  10.69, 10.98, 8.97,  10.21, 11.03,
                                 11.61, 12.89, 13.13, 12.73, 13.64, 14.28, 15.69, 16.05};
static_assert(std::size(kS2QefEsN0) == std::size(kS2Modcods));

// DVB-S2 frames' useful bits (the data field) per PLFRAME's symbols.
ChannelRatio S2Ratio(const S2FrameParams& p) {
    return {static_cast<std::uint64_t>(p.DataFieldBits()), static_cast<std::uint64_t>(p.frameSymbols)};
}
S2FrameParams S2Params(const S2TransmitterOptions& s2) {
    return MakeS2FrameParams(s2.frameSize, s2.constellation, s2.rate, s2.pilots);
}

// The largest |I| or |Q| of any symbol the frames hold: the constellation's, or the pi/2-BPSK
// of the header, the pilots and the dummy frames. PL scrambling only turns symbols by quarter
// turns, which swaps and negates I and Q.
double S2SymbolPeak(const S2TransmitterOptions& s2) {
    double peak = std::sqrt(0.5);
    for (const std::complex<double>& p : S2ConstellationPoints(s2.constellation, s2.rate))
        peak = std::max({peak, std::fabs(p.real()), std::fabs(p.imag())});
    return peak;
}

// Groups read, coded and written per batch: large enough that system calls and the hand-over
// to the writer cost nothing next to the coding, small enough that the two batches in flight
// stay a few megabytes.
constexpr std::size_t kGroupsPerBatch = 256;
constexpr std::size_t kBatchBytes = kGroupsPerBatch * kTsGroupSize;

// The outputs a conversion writes; null where one is not wanted.
struct Outputs {
    COutputFile* rs = nullptr;           // "204"
    COutputFile* interleaved = nullptr;  // "_interleave": created even with interleaving off
    COutputFile* iq = nullptr;           // "IQ", or the samples
};

// What one batch is coded into. There are two sets: the writer empties one while the coder
// fills the other.
struct BatchBuffers {
    BatchBuffers()
        : rs(new std::uint8_t[kGroupsPerBatch * kRsBlockSize]),
          interleaved(new std::uint8_t[kGroupsPerBatch * kRsBlockSize]),
          iq(new std::uint8_t[kGroupsPerBatch * kIqBlockSize + 2]) {}  // see CConvEncoder::IqCapacity
    std::unique_ptr<std::uint8_t[]> rs, interleaved, iq;
    std::uint64_t ticket = 0;  // the writer's ticket of the last batch written from these
};

// The input as it is, or filling the channel: a regular file retimed by its clock (surveyed
// first, and refused before anything is written when it cannot be carried), anything else live.
// DVB-S2 takes the plain input a packet at a time: its frames do not come in groups of eight.
std::unique_ptr<CPacketSource> MakeSource(CFile& input, const ConversionOptions& options, const SampleOptions* samples,
                                          const FillOptions* fill) {
    const bool s2 = samples != nullptr && samples->s2;
    if (fill == nullptr) return std::make_unique<CPlainSource>(input, s2 ? kTsPacketSize : kTsGroupSize);
    const CChannelClock channel = ChannelOf(fill->symbolRate, options, s2 ? &*samples->s2 : nullptr);
    if (input.IsRegularFile())
        return std::make_unique<CRetimedSource>(input, channel, *fill,
                                                s2 ? S2ChannelChoices(*samples->s2) : std::vector<ChannelChoice>{});
    return std::make_unique<CLiveSource>(input, channel, *fill);
}

// Bytes of the single output that one packet slot of the channel makes: 204 x d/n packed I/Q
// bytes (two bits a symbol), or its 816 x d/n symbols as samples.
double OutputBytesPerSlot(const ConversionOptions& options, const SampleOptions* samples) {
    if (samples != nullptr && samples->s2) {
        const ChannelRatio ratio = S2Ratio(S2Params(*samples->s2));
        const ModulatorConfig& m = samples->modulator;
        return static_cast<double>(kTsPacketSize * 8) * static_cast<double>(ratio.symbols) /
               static_cast<double>(ratio.usefulBits) * static_cast<double>(m.sampleRate) /
               static_cast<double>(m.symbolRate) * static_cast<double>(BytesPerSample(m.format));
    }
    const CodeRate& rate = *FindCodeRate(options.rate);
    const double inverse = static_cast<double>(rate.denominator) / rate.numerator;
    if (samples == nullptr) return static_cast<double>(kRsPacketSize) * inverse;
    const ModulatorConfig& m = samples->modulator;
    return 4.0 * kRsPacketSize * inverse * static_cast<double>(m.sampleRate) / static_cast<double>(m.symbolRate) *
           static_cast<double>(BytesPerSample(m.format));
}

// The chain from the input to the outputs, batch after batch; every object in it is fresh for
// each conversion (an interleaver with empty branches, an encoder with a zero register).
class CPipeline {
public:
    // With samples, the symbols go through the modulator into outputs.iq.
    CPipeline(CFile& input, CPacketSource& source, const Outputs& outputs, const ConversionOptions& options,
              const SampleOptions* samples, ProgressSink& progress)
        : m_input(input),
          m_source(source),
          m_outputs(outputs),
          m_options(options),
          m_progress(progress),
          m_ts(new std::uint8_t[kBatchBytes]),
          m_interleaver(options.interleave && !(samples && samples->s2) ? std::make_unique<CInterleaver>() : nullptr),
          m_samples(MakeSampleStage(samples, *outputs.iq)) {
        if (samples && samples->s2) {
            m_s2 = std::make_unique<CS2Transmitter>(*samples->s2);
            m_frame.resize(std::max<std::size_t>(m_s2->FrameSymbols(), kS2DummyFrameSymbols));
            m_packetsPerRecord = m_source.Filled() ? kPacketsPerGroup : 1;
        }
    }

    // The sample stage, with samples; null otherwise.
    const CSampleStage* Samples() const { return m_samples.get(); }
    // Bytes written to the outputs so far; any thread may ask.
    std::uint64_t BytesWritten() const { return m_writer.BytesWritten(); }

    ConversionSummary Run() {
        const ProgressScale scale(m_input.GetLength());
        m_progress.SetRange(0, scale.Range());
        m_progress.SetPos(0);
        if (m_s2) {
            while (RunS2Batch(scale)) {
            }
            // The stream's end: the last frame, its data field padded.
            if (m_s2->HasPendingData()) EmitS2Frame();
            m_samples->Finish(0, 0, m_writer);
            m_writer.WaitUntilAllWritten();
            return Summary();
        }
        for (std::size_t batch = 0; RunBatch(m_slots[batch % 2], scale); ++batch) {
        }
        // At a punctured rate the stream may end inside a byte: it is written, unused pairs
        // zero; or its symbols are modulated, and then the filter's tail.
        const unsigned pending = m_encoder.State().iqPairs;
        std::uint8_t last[1] = {};
        const bool partial = m_encoder.FlushIq(last) != 0;
        if (partial) m_summary.symbols += pending;
        if (m_samples) m_samples->Finish(last[0], partial ? pending : 0, m_writer);
        m_writer.WaitUntilAllWritten();
        if (partial && !m_samples) m_outputs.iq->Write(last, 1);
        return Summary();
    }

private:
    static std::unique_ptr<CSampleStage> MakeSampleStage(const SampleOptions* samples, COutputFile& output) {
        if (samples == nullptr) return nullptr;
        if (samples->s2) return std::make_unique<CSampleStage>(samples->modulator, S2SymbolPeak(*samples->s2), output);
        return std::make_unique<CSampleStage>(samples->modulator, output);
    }

    ConversionSummary Summary() {
        const CInputMeter& input = m_source.Input();
        m_summary.bytesRead = input.BytesRead();
        m_summary.looksLikeTs = input.LooksLikeTs();
        m_summary.trailingBytes = m_source.TrailingBytes();
        if (m_samples) m_summary.samples = m_samples->SamplesOut();
        m_summary.tsBitRate = input.Pcr().BitRate();
        m_summary.sawPcr = input.Pcr().SawPcr();
        m_summary.fill = m_source.Filled();
        return m_summary;
    }

    // One batch of packets into DVB-S2 frames, each frame's symbols into samples as it is
    // full; false once the input has ended.
    bool RunS2Batch(const ProgressScale& scale) {
        const std::size_t records = m_source.NextGroups(m_ts.get(), kBatchBytes / kTsPacketSize / m_packetsPerRecord);
        if (records == 0) return false;
        const std::size_t packets = records * m_packetsPerRecord;
        for (std::size_t at = 0; at < packets;) {
            at += m_s2->Add(m_ts.get() + at * kTsPacketSize, packets - at);
            if (m_s2->FrameReady()) EmitS2Frame();
        }
        m_samples->SubmitPiece(m_writer);  // nothing of a batch waits for the next: a live stream keeps its pace
        m_summary.bytesConverted += packets * kTsPacketSize;
        m_progress.SetPos(scale.Pos(m_filling ? m_source.Input().BytesRead() : m_summary.bytesConverted));
        return true;
    }

    void EmitS2Frame() {
        const std::size_t n = m_s2->FrameSymbols();
        m_s2->EmitFrame(m_frame.data());
        m_summary.symbols += n;
        m_samples->AppendSymbols(m_frame.data(), n, m_writer);
    }

    // One batch through the chain; false once the input has ended.
    bool RunBatch(BatchBuffers& b, const ProgressScale& scale) {
        m_writer.WaitUntilWritten(b.ticket);  // the batch before the last one has left these buffers

        const std::size_t groups = m_source.NextGroups(m_ts.get(), kGroupsPerBatch);  // read
        if (groups == 0) return false;
        const std::size_t blockBytes = groups * kRsBlockSize;
        CBatch writes;

        m_framer.EncodeGroups(m_ts.get(), b.rs.get(), groups, m_options.scramble);  // energy dispersal + RS
        writes.Add(m_outputs.rs, b.rs.get(), blockBytes);                           // "204"

        const std::uint8_t* blocks = b.rs.get();
        if (m_interleaver) {
            m_interleaver->InterleaveBlocks(b.rs.get(), b.interleaved.get(), groups);  // interleave
            writes.Add(m_outputs.interleaved, b.interleaved.get(), blockBytes);        // "_interleave"
            blocks = b.interleaved.get();
        }

        const std::size_t iqBytes = m_encoder.EncodeIq(blocks, blockBytes, m_options.rate, b.iq.get());  // encode
        m_summary.symbols += 4 * iqBytes;
        if (!m_samples) writes.Add(m_outputs.iq, b.iq.get(), iqBytes);  // "IQ"

        b.ticket = m_writer.Submit(writes);
        if (m_samples) m_samples->Append(b.iq.get(), iqBytes, m_writer);  // modulate, and the samples
        // Progress group by group, as if the input were read one group at a time; filling, by
        // the input read, which the groups out do not measure.
        for (std::size_t g = 0; g < groups; ++g) {
            m_summary.bytesConverted += kTsGroupSize;
            if (!m_filling) m_progress.SetPos(scale.Pos(m_summary.bytesConverted));
        }
        if (m_filling) m_progress.SetPos(scale.Pos(m_source.Input().BytesRead()));
        return true;
    }

    CFile& m_input;
    CPacketSource& m_source;
    const bool m_filling = m_source.Filled().has_value();
    const Outputs m_outputs;
    const ConversionOptions m_options;
    ProgressSink& m_progress;
    ConversionSummary m_summary;

    std::unique_ptr<std::uint8_t[]> m_ts;
    BatchBuffers m_slots[2];
    const CRsFramer m_framer;
    std::unique_ptr<CInterleaver> m_interleaver;  // null with interleaving off
    CConvEncoder m_encoder;
    std::unique_ptr<CSampleStage> m_samples;  // null without samples
    std::unique_ptr<CS2Transmitter> m_s2;     // DVB-S2 frames in place of the DVB-S chain
    std::vector<std::complex<float>> m_frame;  // one PLFRAME's symbols
    std::size_t m_packetsPerRecord = kPacketsPerGroup;  // packets in each record of the source
    CBatchWriter m_writer;                    // last: stopped before the buffers it writes from go away
};

// Everything a receiver needs to take the samples back to symbols.
SigmfRecording RecordingOf(const SampleOptions& samples, const CSampleStage& stage, const ConversionOptions& options,
                           const ConversionSummary& summary) {
    SigmfRecording r;
    const ModulatorConfig& c = stage.Config();
    r.format = c.format;
    if (samples.ratesKnown) {
        r.sampleRate = static_cast<double>(c.sampleRate);
        r.symbolRate = c.symbolRate;
    }
    r.recorder = samples.recorder;
    const char* shaping = IsUnshaped(c) ? "symbols, unshaped" : "baseband";
    if (samples.s2) {
        r.description = std::string("DVB-S2 ") + shaping + ", " + S2CodingName(*samples.s2) +
                        (samples.s2->frameSize == S2FrameSize::Short ? "" : ", normal frames");
        r.s2 = samples.s2;
    } else {
        r.description = std::string("DVB-S QPSK ") + shaping + ", code rate " + FindCodeRate(options.rate)->name;
    }
    r.spsNumerator = stage.Up();
    r.spsDenominator = stage.Down();
    r.rolloff = c.rolloff;
    r.filterSpan = kSrrcSpanSymbols;
    r.filterDelay = CModulator::kDelaySamples;
    r.coding = options;
    r.symbolAmplitude = stage.Gain();
    r.rmsLevel = stage.RmsLevel();
    r.backoffDb = c.backoffDb;
    r.symbolCount = summary.symbols;
    r.sampleCount = summary.samples;
    return r;
}

// The size of each output when the input is read to its end as it stands now, at most: the
// I/Q output is taken at rate 1/2, the largest, and what is not written is given back.
void ReserveOutputs(const Outputs& outputs, std::uint64_t inputBytes, const ConversionOptions& options, bool samples) {
    const std::uint64_t blockBytes = inputBytes / kTsGroupSize * kRsBlockSize;
    if (outputs.rs) outputs.rs->Reserve(blockBytes);
    if (outputs.interleaved && options.interleave) outputs.interleaved->Reserve(blockBytes);
    if (!samples) outputs.iq->Reserve(blockBytes / kRsBlockSize * kIqBlockSize + 1);
}

ConversionSummary Convert(const std::string& path, const ConversionOptions& options, const OutputOptions& outputOptions,
                          ProgressSink& progress) {
    const ConversionOutputPaths paths = OutputPaths(path, outputOptions);

    CFile input;
    input.Open(path, CFile::modeRead | CFile::shareDenyNone);
    const CInputFiles inputs(input);
    // A stream that cannot be retimed onto the channel is refused before any output exists.
    const SampleOptions* samples = outputOptions.samples ? &*outputOptions.samples : nullptr;
    const std::unique_ptr<CPacketSource> source =
        MakeSource(input, options, samples, outputOptions.fill ? &*outputOptions.fill : nullptr);

    // Created in the order of the names; on any failure each one's temporary goes, and the
    // final names keep what they held.
    COutputFile rs, interleaved, iq, meta;
    std::vector<COutputFile*> created;
    const auto create = [&](COutputFile& file, const std::string& name) -> COutputFile* {
        if (name.empty()) return nullptr;
        file.Create(name, inputs);
        created.push_back(&file);
        return &file;
    };
    Outputs outputs;
    outputs.rs = create(rs, paths.rs);
    outputs.interleaved = create(interleaved, paths.interleaved);
    outputs.iq = create(iq, paths.iq);
    create(meta, paths.meta);
    ReserveOutputs(outputs, input.GetLength(), options, samples != nullptr);

    CPipeline pipeline(input, *source, outputs, options, samples, progress);
    ConversionSummary summary = pipeline.Run();
    summary.outputs = paths.All();
    if (samples) {  // the metadata last: it records the counts
        const std::string text = WriteSigmfMeta(RecordingOf(*samples, *pipeline.Samples(), options, summary));
        meta.Write(text.data(), text.size());
    }

    // Every output written and closed without error before any of them replaces its name.
    for (auto it = created.rbegin(); it != created.rend(); ++it) (*it)->Close();
    CommitOutputs(created);
    input.Close();
    return summary;
}

}  // namespace

CChannelClock ChannelOf(std::uint64_t symbolRate, const ConversionOptions& options, const S2TransmitterOptions* s2) {
    if (s2 != nullptr) return CChannelClock(symbolRate, S2Ratio(S2Params(*s2)), S2CodingName(*s2));
    const CodeRate& rate = *FindCodeRate(options.rate);
    return CChannelClock(symbolRate, rate.numerator, rate.denominator);
}

std::string S2CodingName(const S2TransmitterOptions& s2) {
    return std::string(S2ConstellationName(s2.constellation)) + " " + S2RateInfo(s2.rate).name +
           (s2.frameSize == S2FrameSize::Short ? ", short frames" : "") + (s2.pilots ? " with pilots" : "");
}

std::vector<ChannelChoice> S2ChannelChoices(const S2TransmitterOptions& s2) {
    std::vector<std::pair<double, ChannelChoice>> ranked;
    for (const S2ModcodInfo& m : kS2Modcods) {
        if (s2.frameSize == S2FrameSize::Short && S2RateInfo(m.rate).shortKbch == 0) continue;
        S2TransmitterOptions o = s2;
        o.constellation = m.constellation;
        o.rate = m.rate;
        ranked.push_back({kS2QefEsN0[m.number - 1], {S2CodingName(o), S2Ratio(S2Params(o))}});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ChannelChoice> choices;
    for (auto& r : ranked) choices.push_back(std::move(r.second));
    return choices;
}

std::string OutputPath(const std::string& inputPath, const OutputOptions& outputs, const char* suffix) {
    if (outputs.outputDir.empty()) return inputPath + suffix;
    return Utf8String(Utf8Path(outputs.outputDir) / Utf8Path(inputPath).filename()) + suffix;
}

ConversionOutputPaths OutputPaths(const std::string& inputPath, const OutputOptions& outputs) {
    ConversionOutputPaths paths;
    if (!outputs.iqOnly && !(outputs.samples && outputs.samples->s2)) {
        paths.rs = OutputPath(inputPath, outputs, kRsSuffix);
        paths.interleaved = OutputPath(inputPath, outputs, kInterleaveSuffix);
    }
    if (outputs.samples) {
        paths.iq = OutputPath(inputPath, outputs, kSigmfDataSuffix);
        paths.meta = OutputPath(inputPath, outputs, kSigmfMetaSuffix);
    } else {
        paths.iq = OutputPath(inputPath, outputs, kIqSuffix);
    }
    return paths;
}

std::vector<std::string> ConversionOutputPaths::All() const {
    std::vector<std::string> all;
    for (const std::string* path : {&rs, &interleaved, &iq, &meta})
        if (!path->empty()) all.push_back(*path);
    return all;
}

ConversionSummary RunConversion(const std::string& path, const ConversionOptions& options, const OutputOptions& outputs,
                                ProgressSink& progress) {
    try {
        return Convert(path, options, outputs, progress);
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}

void RunConversion(const std::string& path, const ConversionOptions& options, ProgressSink& progress) {
    RunConversion(path, options, OutputOptions{}, progress);
}

ConversionSummary ConvertStream(int inputFd, const std::string& inputName, int outputFd, const std::string& outputName,
                                const ConversionOptions& options, ProgressSink& progress,
                                const SampleOptions* samples, const FillOptions* fill) {
    try {
        CFile input;
        COutputFile iq;
        input.Attach(inputFd, inputName);
        iq.Attach(outputFd, outputName);
        // Writing into the file being read would grow it until the disk is full.
        CFile output;
        output.Attach(outputFd, outputName);
        CInputFiles(input).RefuseFile(output);

        // Live into a pipe: paced by what its reader takes, which the writer's count and the
        // pipe's unread bytes tell.
        const std::unique_ptr<CConsumerClock> consumer =
            fill != nullptr && !input.IsRegularFile() ? ConsumerClockOf(outputFd) : nullptr;
        const CPipeline* pipeline = nullptr;
        OutputPace pace;
        std::unique_ptr<CPacketSource> source;
        if (consumer) {
            pace.consumer = consumer.get();
            pace.bytesWritten = [&pipeline] { return pipeline != nullptr ? pipeline->BytesWritten() : 0; };
            pace.bytesPerSlot = OutputBytesPerSlot(options, samples);
            const S2TransmitterOptions* s2 = samples && samples->s2 ? &*samples->s2 : nullptr;
            source = std::make_unique<CLiveSource>(input, ChannelOf(fill->symbolRate, options, s2), *fill, &pace);
        } else {
            source = MakeSource(input, options, samples, fill);
        }
        Outputs outputs;
        outputs.iq = &iq;
        CPipeline chain(input, *source, outputs, options, samples, progress);
        pipeline = &chain;
        ConversionSummary summary = chain.Run();
        pipeline = nullptr;
        summary.outputs.push_back(outputName);
        return summary;
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
}
