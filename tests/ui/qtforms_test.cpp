// The real forms on the Qt backend (offscreen): the widgets mirror the forms, user actions
// reach the handlers, and files dropped on the main window are shredded.
#include "settings/settings.h"
#include "tests/support/support.h"
#include "toolkit/qt/qtbackend.h"
#include "ui/main_window.h"
#include "ui/warning_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <memory>

namespace qv::test {
namespace {

QApplication& qtapp() {
    static int argc = 1;
    static char name[] = "qtforms_test";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit it would outlive the input devices QTest registers with it.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class QtForms : public ::testing::Test {
protected:
    QtForms() { qtapp(); }

    void settingsfile(std::uint8_t passmode, std::uint8_t noconfirm) {
        writefile(services.settingspath, std::vector<std::uint8_t>{0, passmode, noconfirm,
            static_cast<std::uint8_t>(settings::checkvalue(0, passmode, noconfirm))});
    }

    // The main window as the launcher sets it up, on `fs`, shown without a modal loop.
    std::unique_ptr<MainWindow> open(std::uint8_t passmode, std::uint8_t noconfirm, FileSystem& fs = nativefilesystem()) {
        settingsfile(passmode, noconfirm);
        auto form = std::make_unique<MainWindow>(nullptr, Services{fs, pause, services.settingspath});
        form->loadsettings();
        form->show();
        return form;
    }

    // Drags mime over the form's window and drops it there; whether the window took the drag.
    bool dragdrop(MainWindow& form, const QMimeData& mime) {
        QWidget* window = qt.window(form);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        return enter.isAccepted();
    }

    tk::QtBackend qt;
    TempDir dir;
    RecordingPause pause;
    Services services{nativefilesystem(), pause, settings::definepath(dir.path() + "/")};
};

TEST_F(QtForms, TheMainWindowsWidgetsMirrorTheForm) {
    const auto form = open(4, 0);
    QWidget* client = qt.client(*form);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->size(), QSize(236, 112));
    EXPECT_EQ(qt.window(*form)->windowTitle(), QString::fromUtf8("Quorvane v1.0"));

    auto* check = qobject_cast<QCheckBox*>(qt.widget(form->confirmBox));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->geometry(), QRect(8, 34, 101, 17));
    EXPECT_EQ(check->text(), QString::fromUtf8("削除前に確認"));
    EXPECT_TRUE(check->isChecked());

    auto* exit = qobject_cast<QAbstractButton*>(qt.widget(form->exitButton));
    auto* stop = qobject_cast<QAbstractButton*>(qt.widget(form->stopButton));
    ASSERT_TRUE(exit && stop);
    EXPECT_EQ(exit->geometry(), QRect(23, 82, 75, 22));
    EXPECT_EQ(stop->geometry(), QRect(135, 82, 75, 22));
    EXPECT_TRUE(exit->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(exit->focusPolicy(), Qt::NoFocus);

    EXPECT_TRUE(qt.action(form->passItems[3])->isChecked());
    EXPECT_FALSE(qt.action(form->passItems[0])->isChecked());
    EXPECT_EQ(qt.action(form->passItems[5])->text(), QString::fromUtf8("ゼロライト1回"));
}

TEST_F(QtForms, MenuChoicesAndClicksReachTheHandlers) {
    const auto form = open(1, 0);
    qt.action(form->passItems[5])->trigger();
    EXPECT_TRUE(form->engine.zerowrite);
    EXPECT_TRUE(qt.action(form->passItems[5])->isChecked());
    EXPECT_FALSE(qt.action(form->passItems[0])->isChecked());

    QTest::mouseClick(qt.widget(form->confirmBox), Qt::LeftButton);
    EXPECT_FALSE(form->confirmBox.checked());

    QTest::mouseClick(qt.widget(form->exitButton), Qt::LeftButton);
    EXPECT_FALSE(form->visible());
    EXPECT_EQ(readfile(services.settingspath),
              (std::vector<std::uint8_t>{0, 6, 1, static_cast<std::uint8_t>(settings::checkvalue(0, 6, 1))}));
}

TEST_F(QtForms, FilesDroppedOnTheMainWindowAreShredded) {
    const auto form = open(2, 1);
    makefolder(dir / "drop/inner");
    writefile(dir / "drop/inner/日本語.txt", 1500000, 3);
    writefile(dir / "loose.bin", 1234, 4);
    writefile(dir / "bystander.txt", "stay");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "drop")),
                  QUrl::fromLocalFile(QString::fromStdString(dir / "loose.bin"))});
    ASSERT_TRUE(dragdrop(*form, mime));

    EXPECT_EQ(listfolder(dir.path()), (std::vector<std::string>{"bystander.txt", "define.dat"}));
    EXPECT_EQ(form->statusText.caption(), "正常終了");
    EXPECT_EQ(form->progressText.caption(), "ファイル:2個");
}

// A click posted while a file is written (the press and release wait in Qt's queue) is seen
// between its chunks: the file stays at its size, the chunks not yet written untouched.
TEST_F(QtForms, AStopClickPostedDuringAFileIsSeenBetweenItsChunks) {
    SlowDisk slow{nativefilesystem(), pause};
    const auto form = open(1, 1, slow);
    const std::string big = dir / "big.bin";
    writefile(big, 5 * Engine::chunk, 0x5a);
    slow.perwrite = 200;
    slow.afterwrite = [&](int n) {
        if (n != 2) return;
        QWidget* stop = qt.widget(form->stopButton);
        const QPointF inside(5, 5);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(stop, new QMouseEvent(type, inside, stop->mapToGlobal(inside), Qt::LeftButton,
                                                              type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                              : Qt::NoButton,
                                                              Qt::NoModifier));
        }
    };
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(big))});
    ASSERT_TRUE(dragdrop(*form, mime));
    EXPECT_EQ(slow.writes, 2);
    const std::vector<std::uint8_t> bytes = readfile(big);
    ASSERT_EQ(bytes.size(), 5u * Engine::chunk);
    EXPECT_EQ(std::count(bytes.begin() + 2 * Engine::chunk, bytes.end(), 0x5a), 3 * Engine::chunk);
    EXPECT_EQ(form->noteText.caption(), "中断しました");
}

// Mime data as a file manager's drop brings it: the raw bytes of one text/uri-list.
class UriListDrop : public QMimeData {
public:
    explicit UriListDrop(QByteArray list) : list_(std::move(list)) {}
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& format) const override { return format == QStringLiteral("text/uri-list"); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        return hasFormat(format) ? QVariant(list_) : QVariant();
    }

private:
    QByteArray list_;
};

// A file URI for a path of any bytes: everything but letters, digits, '/', '-', '.' and '_'
// percent-encoded.
QByteArray fileuri(const std::string& path) {
    QByteArray uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_') {
            uri += c;
        } else {
            uri += QByteArray("%") + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    return uri;
}

TEST_F(QtForms, ANameThatIsNotUtf8IsShreddedByItsOwnBytes) {
    const auto form = open(2, 1);
    const std::string odd = dir / "odd\xff\xfe.bin";
    // What a conversion through text would have made of that name.
    const std::string mangled = dir / "odd\xef\xbf\xbd\xef\xbf\xbd.bin";
    writefile(odd, 3000, 7);
    writefile(mangled, "stay");

    UriListDrop mime(fileuri(odd) + "\r\n");
    ASSERT_TRUE(dragdrop(*form, mime));

    EXPECT_FALSE(exists(odd));
    EXPECT_EQ(readfile(mangled), (std::vector<std::uint8_t>{'s', 't', 'a', 'y'}));
    EXPECT_EQ(form->statusText.caption(), "正常終了");
}

}  // namespace
}  // namespace qv::test
