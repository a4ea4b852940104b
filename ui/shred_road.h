// The one road from the paths a user gave to the end of their job, shared by the main window and
// the launcher: selection and the refusal of the root, the warning, collection, the job, and an
// unforeseen error. The front-ends differ only in their hooks.
#pragma once

#include "engine/engine.h"
#include "toolkit/toolkit.h"

#include <string>
#include <vector>

namespace qv {

// A front-end on that road: the job's hooks, and how it recovers when something unforeseen
// ends the job.
class ShredFrontEnd : public JobFrontEnd {
public:
    // The job ended by an exception (endjob has run): whatever the job's hooks put up is taken
    // down, so that the message box that follows is all that remains.
    virtual void abandonjob() noexcept {}
};

// Shreds `paths` with `engine` (reset by the caller, pass settings set). Every path is selected
// first, and one naming the root refuses the whole drop. With `warnfirst` the paths are collected
// only looking, the warning (owned by `warningowner`) says what overwriting cannot reach, and
// nothing is touched unless the user goes ahead; the job then collects again, as the entries stand
// once the user has answered. An exception from the job is shown in a message box after
// frontend.abandonjob(). False when no job ran: the root, or the user gave up.
bool shredpaths(Engine& engine, ShredFrontEnd& frontend, const std::vector<std::string>& paths, bool warnfirst,
                tk::Form* warningowner);

}  // namespace qv
