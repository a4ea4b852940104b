#include "engine/fillahead.h"

#include "engine/random.h"

#include <system_error>

namespace qv {

void FillAhead::fill(std::vector<std::uint8_t>& buffer) {
    if (making_.valid()) {
        making_.get();  // rethrows whatever the making raised
        if (from_ == randomstate() && ready_.size() == buffer.size()) {
            buffer.swap(ready_);
            setrandomstate(after_);
            return;
        }
    }
    randomfill255(buffer.data(), buffer.size());
}

void FillAhead::prepare(std::size_t size) {
    discard();
    ready_.resize(size);
    from_ = randomstate();
    try {
        making_ = std::async(std::launch::async, [this] {
            std::uint64_t counter = from_;
            randomfill255from(ready_.data(), ready_.size(), counter);
            after_ = counter;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the next fill is made in place, as it would be without one.
    }
}

void FillAhead::discard() {
    if (!making_.valid()) return;
    try {
        making_.get();
    } catch (...) {
        // A fill that could not be made is simply not used.
    }
}

void FillAhead::release() {
    discard();
    std::vector<std::uint8_t>().swap(ready_);
}

}  // namespace qv
