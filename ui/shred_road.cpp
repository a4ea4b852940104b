#include "ui/shred_road.h"

#include "ui/services.h"
#include "ui/warning_dialog.h"

#include <exception>
#include <memory>

namespace qv {

namespace {

// Selects and collects every path; false, with the selections let go, once one is the root
// (which is refused before anything else happens).
bool collectall(Engine& engine, const std::vector<std::string>& paths) {
    for (const std::string& given : paths) {
        const std::string path = engine.select(given);
        if (const std::string root = refusedroot(path); !root.empty()) {
            engine.releaseselections();
            tk::app().messagebox(root + refusedsuffix);
            return false;
        }
        engine.collectpath(path);
    }
    return true;
}

}  // namespace

bool shredpaths(Engine& engine, ShredFrontEnd& frontend, const std::vector<std::string>& paths, bool warnfirst,
                tk::Form* warningowner) {
    if (warnfirst) {
        engine.lookonly = true;
        if (!collectall(engine, paths)) return false;
        engine.releaseselections();  // nothing stays pinned while the user decides
        const auto warning = std::make_unique<WarningDialog>(warningowner);
        warning->setweakfiles(weakwarningtext(engine.weakcount, engine.weakfilesystems));
        warning->showmodal();
        engine.resetjob();
        if (!warning->goahead) return false;
    }
    if (!collectall(engine, paths)) return false;
    try {
        return engine.shredjob(frontend);
    } catch (const std::exception& error) {
        // Something unforeseen (memory for the buffer, say): the program stays usable.
        frontend.abandonjob();
        tk::app().messagebox(error.what());
        return false;
    }
}

}  // namespace qv
