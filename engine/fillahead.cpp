/*
 * Makes the next pass's random bytes on one worker thread. prepare posts a request (first counter,
 * count) and starts the thread when none runs. work fills ready_ outside the lock, and take swaps
 * the bytes out only when they start at the caller's counter. Each public call first waits until
 * the worker is idle, so a running fill is never changed or read. release stops and joins the
 * worker and frees the bytes.
 */
#include "engine/fillahead.h"

#include "engine/random.h"

#include <system_error>

namespace qv {

void FillAhead::waitidle(std::unique_lock<std::mutex>& lock) {
    // Waits until no fill is asked or running, so from_, count_ and ready_ are not touched while
    // the worker owns them.
    changed_.wait(lock, [this] { return !asked_; });
}

void FillAhead::prepare(std::uint64_t counter, std::size_t count) {
    std::unique_lock lock(mutex_);
    waitidle(lock);
    if (!worker_.joinable()) {
        try {
            stopping_ = false;
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // With made_ false, every take returns false, and the pass makes its own draws.
            made_ = false;  // no thread to be had: every fill is made in place
            return;
        }
    }
    from_ = counter;
    count_ = count;
    made_ = false;
    asked_ = true;
    changed_.notify_all();
}

bool FillAhead::take(std::uint64_t& counter, std::vector<std::uint8_t>& buffer) {
    std::unique_lock lock(mutex_);
    waitidle(lock);
    // Draws from another counter are of no use to this pass; they stay unused until the next
    // prepare drops them.
    if (!made_ || from_ != counter) return false;
    made_ = false;
    buffer.swap(ready_);
    counter = after_;
    return true;
}

void FillAhead::release() {
    {
        std::unique_lock lock(mutex_);
        waitidle(lock);
        made_ = false;
        stopping_ = true;
        changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    std::vector<std::uint8_t>().swap(ready_);
}

void FillAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return asked_ || stopping_; });
        if (stopping_) return;
        std::uint64_t counter = from_;
        const std::size_t count = count_;
        // The fill runs without the mutex; ready_ is the worker's alone while asked_ is set.
        lock.unlock();
        bool made = false;
        try {
            ready_.resize(count);
            randomfill255from(ready_.data(), count, counter);
            made = true;
        } catch (...) {
            // Draws that could not be made are simply not used: the pass makes its own.
        }
        lock.lock();
        // The counter just past the draws, which take hands back to the caller.
        after_ = counter;
        made_ = made;
        asked_ = false;
        changed_.notify_all();
    }
}

}  // namespace qv
