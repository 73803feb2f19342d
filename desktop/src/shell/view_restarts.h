// How often the page is loaded again after its web process ended. A web
// process that keeps ending (a page that crashes the engine as soon as it
// runs) must not be restarted in a tight loop: after `limit` ends within
// `window`, the shell stops restarting and tells the user instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tarvik {

class ViewRestarts {
public:
    using Clock = std::chrono::steady_clock;

    explicit ViewRestarts(std::size_t limit = 3, Clock::duration window = std::chrono::seconds(60))
        : limit_(limit), window_(window) {}

    // The web process ended at `now`: true when the page is to be loaded
    // again, false when it ended `limit` times within the window.
    bool note_end(Clock::time_point now);
    // The ends counted within the window up to the last note_end.
    std::size_t recent() const { return ends_.size(); }
    // The user asked for a restart: earlier ends no longer count.
    void clear() { ends_.clear(); }

private:
    std::size_t limit_;
    Clock::duration window_;
    std::deque<Clock::time_point> ends_;
};

}  // namespace tarvik
