#include "job/consumer_clock.h"

#include "framework/file/pipe.h"

namespace {

// What a stalled converter (a loaded machine) leaves the reader to take before it finds the
// pipe empty: 0.39 s of a 333 kS/s cs8 transmitter at 4 samples a symbol, 31 ms at 2 MS/s cs16.
constexpr std::uint64_t kPipeBytes = 1 << 20;

class CPipeConsumer : public CConsumerClock {
public:
    explicit CPipeConsumer(int fd) : m_fd(fd) {}
    std::uint64_t Unread() override { return PipeUnreadBytes(m_fd).value_or(0); }

private:
    int m_fd;
};

}  // namespace

std::unique_ptr<CConsumerClock> ConsumerClockOf(int fd) {
    if (!PipeUnreadBytes(fd)) return nullptr;
    EnlargePipe(fd, kPipeBytes);
    return std::make_unique<CPipeConsumer>(fd);
}
