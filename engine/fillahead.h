// The next pass's random buffer, made on a second thread while the current pass is written and
// flushed. It is made from a copy of the generator's state and counts only when it is taken with
// the generator still at that state, so every byte written, and every random name drawn later,
// is exactly what filling in place would have given.
#pragma once

#include <cstdint>
#include <future>
#include <vector>

namespace qv {

class FillAhead {
public:
    FillAhead() = default;
    ~FillAhead() { discard(); }
    FillAhead(const FillAhead&) = delete;
    FillAhead& operator=(const FillAhead&) = delete;

    // Fills `buffer` (already of its size) with the next random draws: the prepared fill when it
    // was made from the generator's current state and for this size, else a fill made now.
    void fill(std::vector<std::uint8_t>& buffer);
    // Starts making the fill that would follow the generator's current state.
    void prepare(std::size_t size);
    // Drops a prepared fill; the generator is where it was.
    void discard();
    // Drops it and gives its memory back (the end of an overwrite phase).
    void release();

private:
    std::vector<std::uint8_t> ready_;
    std::uint64_t from_ = 0;   // the generator's state the prepared fill starts from
    std::uint64_t after_ = 0;  // and the state once it is taken
    std::future<void> making_;
};

}  // namespace qv
