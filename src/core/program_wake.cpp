#include "core/program_wake.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace {

struct wake_state {
    std::mutex lock;
    std::condition_variable woken;
    uint32_t ticket = 0;
    std::atomic<uint64_t> idle_token{0};
    std::atomic<uint64_t> sleeps_woken{0};
};
wake_state wake;

// The steady clock is the monotonic one, which the condition's deadline is given in.
timespec monotonic_after(int64_t ms) {
    using namespace std::chrono;
    const nanoseconds at = steady_clock::now().time_since_epoch() + milliseconds(ms);
    const seconds whole = duration_cast<seconds>(at);
    return {static_cast<time_t>(whole.count()), static_cast<long>((at - whole).count())};
}

// The condition's own answer tells a notify from the deadline, however late the thread runs after
// it; a clock read after the wait could not.
bool woken_before_limit(std::unique_lock<std::mutex>& guard, uint32_t ticket, int64_t timeout_ms) {
    auto stale = [&] { return wake.ticket != ticket; };
    if (timeout_ms < 0) {
        wake.woken.wait(guard, stale);
        return true;
    }
    const timespec deadline = monotonic_after(timeout_ms);
    while (!stale())
        if (pthread_cond_clockwait(wake.woken.native_handle(), guard.mutex()->native_handle(), CLOCK_MONOTONIC,
                                   &deadline) == ETIMEDOUT)
            return false;
    return true;
}

}  // namespace

uint32_t program_wake_ticket() {
    std::lock_guard guard(wake.lock);
    return wake.ticket;
}

void program_wake() {
    {
        std::lock_guard guard(wake.lock);
        ++wake.ticket;
    }
    wake.woken.notify_all();
}

program_sleep_end program_wake_wait(uint32_t ticket, int64_t timeout_ms) {
    wake.idle_token.fetch_add(1);
    bool woken;
    {
        std::unique_lock guard(wake.lock);
        woken = woken_before_limit(guard, ticket, timeout_ms);
    }
    if (woken) wake.sleeps_woken.fetch_add(1);
    wake.idle_token.fetch_add(1);
    return {timeout_ms, woken};
}

uint64_t program_idle_token() { return wake.idle_token.load(); }

uint64_t program_sleeps_woken() { return wake.sleeps_woken.load(); }
