#pragma once
/// What the supervisor does when its health check finds an engine gone: restart it
/// after a short pause that grows when exits come bunched, or give up once an engine
/// has used its budget of restarts and let dictation stop with the failed status. A
/// plain function of the facts, so a table test drives it directly.

#include <QList>
#include <algorithm>
#include <array>
#include <chrono>

struct RestartPolicy {
    struct Limits {
        /// The pause before the first, second and third (and every later) restart
        /// inside the window.
        std::array<std::chrono::milliseconds, 3> backoff{std::chrono::seconds(1), std::chrono::seconds(5),
                                                         std::chrono::seconds(15)};
        /// At most this many restarts of one engine inside the window.
        int budget = 3;
        std::chrono::milliseconds window{std::chrono::minutes(5)};
    };

    /// What the health check knows about one engine.
    struct EngineFacts {
        /// The process has exited (for the completion server: and cleanup is not
        /// paused for memory, when it is down on purpose).
        bool gone = false;
        /// A restart of it is already waiting or under way.
        bool restarting = false;
        /// When its earlier restarts were decided, in milliseconds of a steady clock.
        QList<qint64> restarts;
    };

    struct Facts {
        /// A stop was made: engines ending now are ending on purpose.
        bool stopping = false;
        /// A launch runs; it watches its own engines and fails by itself.
        bool launching = false;
        EngineFacts speech;
        EngineFacts server;
        qint64 now = 0;
    };

    /// For each engine: no restart (nullopt-like: `restart` false) or a restart after `delay`.
    struct Restart {
        bool restart = false;
        std::chrono::milliseconds delay{0};
        bool operator==(const Restart &) const = default;
    };

    struct Plan {
        Restart speech;
        Restart server;
        /// An engine has used its budget: stop everything and show the failed status.
        bool giveUp = false;
        bool operator==(const Plan &) const = default;
    };

    /// Restarts of an engine still inside the window at `now`.
    static int recent(const QList<qint64> &restarts, qint64 now, const Limits &limits)
    {
        int count = 0;
        for (const qint64 at : restarts)
            count += now - at < limits.window.count();
        return count;
    }

    static Plan decide(const Facts &facts) { return decide(facts, Limits()); }
    static Plan decide(const Facts &facts, const Limits &limits)
    {
        if (facts.stopping || facts.launching)
            return {};
        Plan plan;
        const auto one = [&](const EngineFacts &engine, Restart &restart) {
            if (!engine.gone || engine.restarting)
                return;
            const int count = recent(engine.restarts, facts.now, limits);
            if (count >= limits.budget) {
                plan.giveUp = true;
                return;
            }
            const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(count), limits.backoff.size() - 1);
            restart = {true, limits.backoff[step]};
        };
        one(facts.speech, plan.speech);
        one(facts.server, plan.server);
        // One engine past its budget takes dictation down as a whole; restarting the
        // other would only bring back half of it.
        if (plan.giveUp)
            return {{}, {}, true};
        return plan;
    }
};
