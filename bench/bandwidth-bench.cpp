// Prints the memory bandwidth probe's figures: how long one measurement takes and
// how far twenty of them spread around their median, each probe run in a fresh
// process as Tarnik runs it once per start.
// Run through bench/all, which builds it.

#include "benchfigures.h"
#include "catalogue/bandwidthprobe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int runs = 20;

// One probe in a child process, so every run pays for a fresh buffer as a start does;
// the child writes its seconds and bytes per second through a pipe.
bool probeOnce(double &seconds, double &bandwidth)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(pipeEnds[0]);
        const auto start = std::chrono::steady_clock::now();
        const std::optional<double> measured = BandwidthProbe::measure();
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double values[2] = {taken, measured.value_or(0)};
        const ssize_t written = ::write(pipeEnds[1], values, sizeof values);
        std::_Exit(written == sizeof values ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    double values[2] = {0, 0};
    const ssize_t got = ::read(pipeEnds[0], values, sizeof values);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    seconds = values[0];
    bandwidth = values[1];
    return got == sizeof values && bandwidth > 0;
}

} // namespace

int main()
{
    using namespace BenchFigures;
    std::vector<double> times, bandwidths;
    for (int i = 0; i < runs; ++i) {
        double seconds = 0, bandwidth = 0;
        if (!probeOnce(seconds, bandwidth)) {
            std::printf("bandwidth probe: run %d failed\n", i + 1);
            return 1;
        }
        times.push_back(seconds * 1000);
        bandwidths.push_back(bandwidth / 1e9);
        std::printf("probe %2d: %5.1f GB/s in %5.1f ms\n", i + 1, bandwidth / 1e9, seconds * 1000);
    }
    const double middle = median(bandwidths);
    // The middle 16 of the 20: on a shared machine one run in ten meets a burst of
    // other work, which the extremes show separately.
    std::vector<double> sorted = bandwidths;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<double> inner(sorted.begin() + 2, sorted.end() - 2);
    const double spread = 100 * std::max(maximum(inner) - middle, middle - minimum(inner)) / middle;
    std::printf("bandwidth: median %.1f GB/s, middle 16 from %.1f to %.1f, all from %.1f to %.1f\n", middle,
                minimum(inner), maximum(inner), minimum(bandwidths), maximum(bandwidths));
    figure("bandwidth probe time (median of 20)", format("%.0f ms, slowest %.0f ms", median(times), maximum(times)),
           "under 100 ms", median(times) < 100);
    figure("bandwidth probe spread of the middle 16 of 20 around their median of " + format("%.0f GB/s", middle),
           format("%.0f %%", spread), "within 15 %", spread <= 15);
    return 0;
}
