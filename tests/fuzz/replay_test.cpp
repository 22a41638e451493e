// Every input kept in corpus/<target>/ (seeds, and each input that once found a fault) run
// through its fuzz target in the ordinary build, so that a fault fixed stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"

namespace {

struct Target {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
};

void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryKeptInputPasses) {
    const std::filesystem::path dir = std::filesystem::path(VARDELIN_FUZZ_CORPUS) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file), {}};
        EXPECT_NO_THROW(GetParam().run(input.data(), input.size())) << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no inputs kept in " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         testing::Values(Target{"coder", fuzz::Coder}, Target{"rs_decoder", fuzz::RsDecoder},
                                         Target{"packet_decoder", fuzz::PacketDecoder},
                                         Target{"viterbi", fuzz::Viterbi}, Target{"sigmf_meta", fuzz::SigmfMeta},
                                         Target{"pcr_rate", fuzz::PcrRate},
                                         Target{"datagram", fuzz::Datagram}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
