// Random draws made ahead on a second thread: the next pass's bytes, made while the current pass
// is written and flushed. They are made from a counter the engine gives and count only when the
// engine asks for the draws from that very counter, so every byte written, and every random name
// drawn later, is exactly what making them in place would have given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class FillAhead {
public:
    FillAhead() = default;
    ~FillAhead() { release(); }
    FillAhead(const FillAhead&) = delete;
    FillAhead& operator=(const FillAhead&) = delete;

    // Starts making `count` draws of 255 from `counter` (see randomfill255from), dropping any made
    // before. The worker thread is started on the first call and kept until release; when no
    // thread can be had, nothing is made ahead.
    void prepare(std::uint64_t counter, std::size_t count);
    // When the draws made ahead start at `counter`: swaps them into `buffer` (its old bytes go),
    // moves `counter` past them and returns true. Otherwise false, with both left as they were.
    bool take(std::uint64_t& counter, std::vector<std::uint8_t>& buffer);
    // Drops it, ends the worker thread and gives the memory back (the end of an overwrite phase).
    void release();

private:
    void work();
    void waitidle(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    bool asked_ = false;     // the worker is to make (or is making) the draws below
    bool made_ = false;      // ready_ holds them
    bool stopping_ = false;
    std::uint64_t from_ = 0;  // the counter of the first draw
    std::uint64_t after_ = 0; // and the counter once they are taken
    std::size_t count_ = 0;
    std::vector<std::uint8_t> ready_;  // the worker's alone while asked_
};

}  // namespace qv
