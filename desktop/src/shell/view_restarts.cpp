/*
 * Counts web-process ends within a sliding window to decide whether to reload.
 */
#include "shell/view_restarts.h"

namespace tarvik {

bool ViewRestarts::note_end(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
    ends_.push_back(now);
    return ends_.size() < limit_;
}

}  // namespace tarvik
