// Prints the time from the engine writing "recording" into its state file to the X
// server mapping the overlay panel. The real Overlay and LevelMeter are driven by an
// AppModel launched against the engine doubles, so the whole path runs as in the
// application: the inotify watch, updateOverlay(), the meter's start and the panel's
// show. A second thread plays the engine's writes (truncate and write in place, as
// the engine does) and watches, on its own X connection, for MapNotify on the root
// window; the panel bypasses the window manager, so no window manager is involved.
// Needs a display and, for the meter, an audio server. Run through bench/all.

#include "benchfigures.h"
#include "supervisorfixture.h"

#include "overlay/levelmeter.h"
#include "overlay/overlay.h"
#include "supervisor/runtimefiles.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 30;
constexpr auto kEventWait = std::chrono::seconds(5);
// Long enough for a few of the overlay's 0.15-second refreshes and meter levels.
constexpr auto kPause = std::chrono::milliseconds(300);

/// Watches the root window for top-level windows being mapped and unmapped.
class MapWatch {
public:
    MapWatch()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_void_cookie_t cookie =
            xcb_change_window_attributes_checked(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            return;
        }
        m_ready = true;
    }
    ~MapWatch() { xcb_disconnect(m_connection); }

    bool ready() const { return m_ready; }

    /// Drops every event received so far.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    /// When an override-redirect window was mapped (its id in `window`), or none after the wait.
    std::optional<Clock::time_point> mapped(xcb_window_t &window)
    {
        return next([&window](const xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                return false;
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (!map->override_redirect)
                return false;
            window = map->window;
            return true;
        });
    }

    /// When `window` was unmapped, or none after the wait.
    std::optional<Clock::time_point> unmapped(xcb_window_t window)
    {
        return next([window](const xcb_generic_event_t *event) {
            return (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY
                   && reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == window;
        });
    }

private:
    template<typename Match>
    std::optional<Clock::time_point> next(Match match)
    {
        const Clock::time_point deadline = Clock::now() + kEventWait;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const Clock::time_point seen = Clock::now();
                const bool found = match(event);
                std::free(event);
                if (found)
                    return seen;
            }
            if (xcb_connection_has_error(m_connection))
                return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(left.count()));
        }
    }

    xcb_connection_t *m_connection = nullptr;
    bool m_ready = false;
};

/// Rewrites the state file in place, as the engine does.
bool writeState(const QString &path, const char *state)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string bytes = std::string(state) + '\n';
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == ssize_t(bytes.size());
}

struct Rounds {
    std::vector<double> mapMs;
    xcb_window_t window = 0;
    std::string failure;
};

/// The engine's side: "recording", wait for the map, "idle", wait for the unmap; kRounds times.
void playEngine(const QString &stateFile, Rounds &rounds)
{
    MapWatch watch;
    if (!watch.ready()) {
        rounds.failure = "cannot watch the X server's root window (is DISPLAY set?)";
        return;
    }
    for (int round = 0; round < kRounds; ++round) {
        watch.drain();
        const Clock::time_point written = Clock::now();
        if (!writeState(stateFile, "recording")) {
            rounds.failure = "cannot write the state file";
            return;
        }
        xcb_window_t window = 0;
        const std::optional<Clock::time_point> shown = watch.mapped(window);
        if (!shown) {
            rounds.failure = "the overlay was not mapped within 5 s of \"recording\"";
            return;
        }
        rounds.window = window;
        rounds.mapMs.push_back(std::chrono::duration<double, std::milli>(*shown - written).count());
        std::this_thread::sleep_for(kPause);

        if (!writeState(stateFile, "idle")) {
            rounds.failure = "cannot write the state file";
            return;
        }
        if (!watch.unmapped(window)) {
            rounds.failure = "the overlay was not unmapped within 5 s of \"idle\"";
            return;
        }
        std::this_thread::sleep_for(kPause);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    using namespace BenchFigures;

    // The fixture replaces four variables of this process to check what the engines
    // inherit; this process itself keeps the session's (the audio client reads
    // XDG_RUNTIME_DIR).
    const char *const kept[] = {"XDG_RUNTIME_DIR", "RUST_LOG", "TARNIK_LLAMA", "TARNIK_PROMPT"};
    std::vector<std::optional<QByteArray>> session;
    for (const char *name : kept)
        session.push_back(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);

    Overlay overlay;
    LevelMeter meter;
    SupervisorFixture fixture;
    for (size_t i = 0; i < std::size(kept); ++i) {
        if (session[i])
            qputenv(kept[i], *session[i]);
        else
            qunsetenv(kept[i]);
    }

    auto model = std::make_unique<AppModel>(fixture.values, *fixture.settings, overlay, meter, fixture.permissions);
    model->availableMemory = [] { return std::optional<quint64>(8ull << 30); };
    model->memorySource = [] { return std::make_unique<FakeMemorySource>(MemoryLevel::Normal); };

    {
        QEventLoop loop;
        QObject::connect(model.get(), &AppModel::readyChanged, &loop, &QEventLoop::quit);
        QObject::connect(model.get(), &AppModel::failedChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        model->start();
        if (!model->ready() && !model->failed())
            loop.exec();
    }
    if (!model->ready()) {
        std::printf("overlay: the launch did not become ready: %s\n", qPrintable(model->status()));
        model->stopForQuit();
        return 1;
    }

    const QString stateFile = fixture.values.runtime + QLatin1Char('/') + QLatin1String(RuntimeFiles::stateFile);
    Rounds rounds;
    std::thread engine([&] {
        playEngine(stateFile, rounds);
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    application.exec();
    engine.join();

    const xcb_window_t panel = xcb_window_t(overlay.panel()->winId());
    model->stopForQuit();
    model.reset();

    if (!rounds.failure.empty()) {
        std::printf("overlay: %s\n", rounds.failure.c_str());
        return 1;
    }
    if (rounds.window != panel) {
        std::printf("overlay: the window mapped (0x%x) is not the overlay panel (0x%x)\n", rounds.window, panel);
        return 1;
    }
    // The meter's start is part of the path measured; say whether it had an input to open.
    if (meter.device().isNull())
        std::printf("level meter: did not run (no default audio input), so its start is not in the figures\n");
    else
        std::printf("level meter: ran on \"%s\"\n", qPrintable(meter.device().description()));
    const double typical = median(rounds.mapMs);
    const double slowest = maximum(rounds.mapMs);
    std::printf("\"recording\" written to overlay mapped, %d rounds: median %.1f ms, min %.1f ms, max %.1f ms, "
                "first %.1f ms\n",
                kRounds, typical, minimum(rounds.mapMs), slowest, rounds.mapMs.front());
    figure("recording to overlay mapped, median", format("%.1f ms", typical), "under 50 ms", typical < 50);
    figure("recording to overlay mapped, slowest", format("%.1f ms", slowest), "under 50 ms", slowest < 50);
    return 0;
}
