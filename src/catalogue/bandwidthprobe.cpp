#include "catalogue/bandwidthprobe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#include <sys/mman.h>

namespace {

using Clock = std::chrono::steady_clock;

// Twice the largest last-level cache of common desktop processors, so a pass
// reads from memory rather than from the cache.
constexpr std::size_t bufferBytes = std::size_t(64) << 20;
// Huge pages keep the first touch of the buffer cheap.
constexpr std::size_t pageAlignment = std::size_t(2) << 20;
constexpr int minPasses = 3;
constexpr int maxPasses = 16;
// The passes' share of the time, after the buffer is filled.
constexpr auto passTime = std::chrono::milliseconds(50);
constexpr unsigned maxThreads = 16;

std::uint64_t sumWords(const std::uint64_t *words, std::size_t count)
{
    // Four independent sums, so one core has several loads in flight.
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        a += words[i];
        b += words[i + 1];
        c += words[i + 2];
        d += words[i + 3];
    }
    return a ^ b ^ c ^ d;
}

struct FreeBuffer {
    void operator()(std::uint64_t *words) const { std::free(words); }
};

} // namespace

std::optional<double> BandwidthProbe::measure()
{
    std::unique_ptr<std::uint64_t, FreeBuffer> buffer(
        static_cast<std::uint64_t *>(std::aligned_alloc(pageAlignment, bufferBytes)));
    if (!buffer)
        return std::nullopt;
    ::madvise(buffer.get(), bufferBytes, MADV_HUGEPAGE);
    std::memset(buffer.get(), 1, bufferBytes);

    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads);
    const std::size_t words = bufferBytes / sizeof(std::uint64_t);
    const std::size_t perThread = words / threads;
    std::vector<std::uint64_t> sums(threads);
    volatile std::uint64_t sink = 0;
    double best = 0;
    // Several passes, so that one disturbed by other programs does not decide.
    const auto start = Clock::now();
    for (int pass = 0; pass < maxPasses && (pass < minPasses || Clock::now() - start < passTime); ++pass) {
        std::vector<std::thread> workers;
        workers.reserve(threads);
        const auto passStart = Clock::now();
        bool started = true;
        try {
            for (unsigned t = 0; t < threads; ++t)
                workers.emplace_back([&, t] { sums[t] = sumWords(buffer.get() + t * perThread, perThread); });
        } catch (const std::system_error &) {
            started = false;
        }
        for (std::thread &worker : workers)
            worker.join();
        if (!started)
            return std::nullopt;
        const double seconds = std::chrono::duration<double>(Clock::now() - passStart).count();
        for (const std::uint64_t sum : sums)
            sink = sink + sum;
        if (seconds > 0)
            best = std::max(best, double(perThread * threads * sizeof(std::uint64_t)) / seconds);
    }
    if (best <= 0)
        return std::nullopt;
    return best;
}
