#include "app/start.h"

#include "app/launcher.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "toolkit/toolkit.h"

namespace qv {

int runprogram(const std::vector<std::string>& arguments) {
    // Another copy running: end at once, with no window and nothing done to the paths given.
    const std::unique_ptr<InstanceGuard> guard = acquireinstance(instancename);
    if (!guard) return 0;

    tk::app().settitle(applicationtitle);
    const Services services{nativefilesystem(), realpause(), settings::definepath(settingsfolder())};
    Launcher launcher(services, arguments);
    tk::app().run(launcher);
    return 0;
}

}  // namespace qv
