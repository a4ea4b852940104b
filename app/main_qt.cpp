// Linux entry point: Qt 6 Widgets behind the toolkit model.
#include "app/start.h"
#include "platform/platform.h"
#include "toolkit/qt/qtbackend.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace {

QString startupwarning;

// Qt ends the process with a core dump when it cannot reach a display; say so in one line
// and leave with an error code instead, before anything has touched a file.
void quietstart(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        const QString reason = startupwarning.isEmpty() ? message.section('\n', 0, 0) : startupwarning;
        std::fprintf(stderr, "quorvane: cannot open a display: %s\n", reason.trimmed().toLocal8Bit().constData());
        std::_Exit(2);
    }
    if (type == QtWarningMsg || type == QtCriticalMsg) startupwarning = message;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = qv::commandarguments(argc, argv);
    const QtMessageHandler previous = qInstallMessageHandler(quietstart);
    QApplication qapp(argc, argv);
    qInstallMessageHandler(previous);
    tk::QtBackend backend;
    return qv::runprogram(arguments);
}
