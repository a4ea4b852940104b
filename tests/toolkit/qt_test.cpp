// The Qt backend on real widgets (offscreen): the widgets mirror the model, and the user's
// clicks, menu choices, drops and modal answers reach the model's handlers.
#include "tests/toolkit/demo.h"
#include "toolkit/qt/qtbackend.h"
#include "toolkit/qt/urilist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

using tktest::DemoForm;

namespace {

// Runs fn from the event loop once a modal widget is up. A second timer closes whatever is
// still open after a few seconds, so that a missed step fails the test instead of hanging it.
struct ModalGuard {
    bool fired = false;
    explicit ModalGuard(tk::Form* form)
    {
        QTimer::singleShot(5000, qApp, [this, form] {
            fired = true;
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            if (form && tk::app().alive(form)) form->close();
        });
    }
};

std::string u8(const QString& s) { return s.toUtf8().toStdString(); }

QByteArrayList bytelist(const std::vector<std::string>& v)
{
    QByteArrayList out;
    for (const std::string& s : v) out << QByteArray(s.data(), static_cast<qsizetype>(s.size()));
    return out;
}

// Mime data as a platform's drop brings it: the bytes of each format as the source gave them.
// (QMimeData::setData parses a text/uri-list into QUrls and data() encodes them again, which
// would fix up, or hide, what a real drop carries.)
class RawMimeData : public QMimeData {
public:
    RawMimeData(const QString& format, const QByteArray& bytes) : format_(format), bytes_(bytes) {}
    QStringList formats() const override { return {format_}; }
    bool hasFormat(const QString& format) const override { return format == format_; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        return format == format_ ? QVariant(bytes_) : QVariant();
    }

private:
    QString format_;
    QByteArray bytes_;
};

// Drags mime over w and drops it there, as the platform would; tells whether the window
// took the drag.
bool dragdrop(QWidget* w, const QMimeData& mime)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    return enter.isAccepted();
}

}  // namespace

class QtBackendTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<tk::QtBackend> qt;

private slots:
    void init()
    {
        qt = std::make_unique<tk::QtBackend>();
        tk::app().settitle("Quorvane");
    }
    void cleanup() { qt.reset(); }

    void widgetsMirrorTheModel()
    {
        DemoForm form;
        form.One.setchecked(true);
        form.Go.setenabled(false);
        form.show();

        QWidget* client = qt->client(form);
        QCOMPARE(client->size(), QSize(236, 112));
        QMenuBar* bar = qt->menubar(form);
        QVERIFY(bar);
        QCOMPARE(client->y(), bar->height());  // the menu bar lies above the client area
        QCOMPARE(qt->window(form)->size(), QSize(236, 112 + bar->height()));
        QCOMPARE(qt->window(form)->windowTitle(), QString::fromUtf8("デモ"));

        auto* go = qobject_cast<QPushButton*>(qt->widget(form.Go));
        QVERIFY(go);
        QCOMPARE(go->parentWidget(), client);
        QCOMPARE(go->geometry(), QRect(23, 82, 75, 22));
        QCOMPARE(go->text(), QString::fromUtf8("終了"));
        QVERIFY(!go->isEnabled());
        QCOMPARE(go->focusPolicy(), Qt::NoFocus);
        QCOMPARE(qt->widget(form.Ok)->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(qt->widget(form.Inner)->parentWidget(), qt->widget(form.Box));

        // Later changes are mirrored one by one.
        form.Go.setenabled(true);
        form.Go.setbounds(1, 2, 30, 40);
        form.Go.setcaption("中断");
        QVERIFY(go->isEnabled());
        QCOMPARE(go->geometry(), QRect(1, 2, 30, 40));
        QCOMPARE(go->text(), QString::fromUtf8("中断"));

        auto* check = qobject_cast<QCheckBox*>(qt->widget(form.Check));
        QVERIFY(!check->isChecked());
        form.Check.setchecked(true);
        QVERIFY(check->isChecked());

        auto* text = qobject_cast<QLabel*>(qt->widget(form.Text));
        form.Text.setcaption("Drop file(s) here");
        QCOMPARE(text->text(), QString("Drop file(s) here"));
        QCOMPARE(text->size(), QSize(form.Text.width(), form.Text.height()));
        QVERIFY(form.Text.width() > 0);

        // Menu check marks and the enabled head.
        QVERIFY(qt->action(form.One)->isChecked());
        QVERIFY(!qt->action(form.Zero)->isChecked());
        form.One.setchecked(false);
        form.Zero.setchecked(true);
        QVERIFY(!qt->action(form.One)->isChecked());
        QVERIFY(qt->action(form.Zero)->isChecked());
        form.Head.setenabled(false);
        QVERIFY(!qt->action(form.Head)->isEnabled());
        QCOMPARE(qt->action(form.Head)->text(), QString::fromUtf8("上書き回数(&R)"));
    }

    void windowKindsMirrorTheForm()
    {
        DemoForm form;
        form.setborderstyle(tk::BorderStyle::None);
        form.setstayontop(true);
        form.setalphablend(true, 128);
        form.show();
        QWidget* w = qt->window(form);
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(qAbs(w->windowOpacity() - 128 / 255.0) < 0.01);

        form.setborderstyle(tk::BorderStyle::Single);
        form.setbordericons({false, true, false});
        QVERIFY(!(w->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w->isVisible());  // changing the flags keeps the window up
    }

    void clicksAndMenuChoicesReachHandlers()
    {
        DemoForm form;
        form.show();
        QTest::mouseClick(qt->widget(form.Go), Qt::LeftButton);
        QCOMPARE(form.goclicks, 1);
        form.Go.setenabled(false);
        QTest::mouseClick(qt->widget(form.Go), Qt::LeftButton);
        QCOMPARE(form.goclicks, 1);

        auto* check = qobject_cast<QCheckBox*>(qt->widget(form.Check));
        QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
        QVERIFY(form.Check.checked());
        QCOMPARE(form.checkseen, std::vector<bool>{true});
        QVERIFY(check->isChecked());

        QTest::mouseClick(qt->widget(form.Inner), Qt::LeftButton);
        QCOMPARE(form.innerclicks, 1);

        qt->action(form.Zero)->trigger();
        qt->action(form.One)->trigger();
        QCOMPARE(form.menuseen, (std::vector<std::string>{"0", "1"}));
        // A checked item keeps the mark the model gives it, not Qt's toggle.
        form.One.setchecked(true);
        qt->action(form.One)->trigger();
        QVERIFY(form.One.checked());
        QVERIFY(qt->action(form.One)->isChecked());
    }

    void dropDeliversLocalPathsInOrder()
    {
        DemoForm form;
        form.setdroptarget(true);
        form.show();
        QWidget* w = qt->window(form);
        QVERIFY(w->acceptDrops());

        const QString longpath = "/tmp/" + QString(120, 'a') + "/" + QString(120, 'b') + "/長いパスの末尾.txt";
        const QStringList paths = {QString::fromUtf8("/tmp/削除テスト/ファイル 1.txt"), longpath, "/tmp/plain.bin"};
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);

        QCOMPARE(form.drops.size(), std::size_t(1));
        const std::vector<std::string> expected = {u8(paths[0]), u8(longpath), "/tmp/plain.bin"};
        QCOMPARE(form.drops[0], expected);
        QVERIFY(form.drops[0][1].size() > 256);
    }

    // The raw text/uri-list of a drop to the byte paths handed to ondrop.
    void urilistDecodesToBytes_data()
    {
        QTest::addColumn<QByteArray>("urilist");
        QTest::addColumn<QByteArrayList>("paths");
        const auto row = [](const char* name, const QByteArray& list, const QByteArrayList& paths) {
            QTest::newRow(name) << list << paths;
        };
        row("plain", "file:///tmp/plain.bin\r\n", {"/tmp/plain.bin"});
        row("no final line break", "file:///tmp/plain.bin", {"/tmp/plain.bin"});
        row("byte FF", "file:///tmp/%FF.bin\r\n", {"/tmp/\xff.bin"});
        row("lower-case hex", "file:///tmp/%ff%fe%c3%A9\r\n", {"/tmp/\xff\xfe\xc3\xa9"});
        row("%2F inside a name is a slash byte", "file:///tmp/a%2Fb%2f.txt\r\n", {"/tmp/a/b/.txt"});
        row("Japanese UTF-8 escaped",
            "file:///tmp/%E5%89%8A%E9%99%A4%E3%83%86%E3%82%B9%E3%83%88/"
            "%E3%83%95%E3%82%A1%E3%82%A4%E3%83%AB%201.txt\r\n",
            {"/tmp/削除テスト/ファイル 1.txt"});
        row("spaces", "file:///tmp/my%20file%20.txt\r\n", {"/tmp/my file .txt"});
        row("unescaped bytes taken as they stand", "file:///tmp/a b/\xff\xe5\x89\x8a\r\n",
            {"/tmp/a b/\xff\xe5\x89\x8a"});
        row("escaped line feed and percent", "file:///tmp/a%0Ab%25c\r\n", {"/tmp/a\nb%c"});
        row("localhost host", "file://localhost/tmp/x\r\nfile://LocalHost/tmp/y\r\n", {"/tmp/x", "/tmp/y"});
        row("scheme in any case, no authority", "FILE:///tmp/x\r\nFile:/tmp/y\r\n", {"/tmp/x", "/tmp/y"});
        row("foreign host skipped",
            "file://otherhost/tmp/a\r\nfile:///tmp/b\r\nfile://localhost.example/tmp/c\r\n"
            "file://localhost:80/tmp/d\r\nfile://user@localhost/tmp/e\r\nfile://localhost\r\n",
            {"/tmp/b"});
        row("other schemes skipped",
            "http://localhost/tmp/a\r\nsmb://server/share/b\r\ntrash:/c\r\n/tmp/d\r\nfile:///tmp/e\r\n",
            {"/tmp/e"});
        row("relative file URI skipped", "file:tmp/a\r\nfile:\r\nfile:///tmp/b\r\n", {"/tmp/b"});
        row("comments", "# dragged from a file manager\r\nfile:///tmp/a\r\n#file:///tmp/b\r\n", {"/tmp/a"});
        row("CRLF", "file:///tmp/a\r\nfile:///tmp/b\r\nfile:///tmp/c\r\n", {"/tmp/a", "/tmp/b", "/tmp/c"});
        row("LF", "file:///tmp/a\nfile:///tmp/b\nfile:///tmp/c\n", {"/tmp/a", "/tmp/b", "/tmp/c"});
        row("mixed line ends and empty lines", "\r\nfile:///tmp/a\n\nfile:///tmp/b\r\n\r\n", {"/tmp/a", "/tmp/b"});
        row("order and duplicates kept", "file:///tmp/b\r\nfile:///tmp/a\r\nfile:///tmp/b\r\n",
            {"/tmp/b", "/tmp/a", "/tmp/b"});
        row("malformed escapes skipped",
            "file:///tmp/a%\r\nfile:///tmp/b%4\r\nfile:///tmp/c%G1\r\nfile:///tmp/d%1G\r\n"
            "file:///tmp/ok%41\r\nfile:///tmp/e%%41\r\nfile:///tmp/f%-1\r\nfile:///tmp/g%\xff" "0\r\n",
            {"/tmp/okA"});
        row("NUL byte skipped", "file:///tmp/a%00.txt\r\nfile:///tmp/b\r\n", {"/tmp/b"});
        row("query or fragment skipped", "file:///tmp/a?x\r\nfile:///tmp/b#c\r\nfile:///tmp/c%23d%3F\r\n",
            {"/tmp/c#d?"});
        row("raw control characters skipped", "file:///tmp/a\rb\r\nfile:///tmp/c\td\r\nfile:///tmp/e\r\r\n",
            {});
        row("empty list", "", {});
        row("only line breaks and comments", "\r\n\n# nothing\r\n", {});
    }
    void urilistDecodesToBytes()
    {
        QFETCH(QByteArray, urilist);
        QFETCH(QByteArrayList, paths);
        QCOMPARE(bytelist(tk::urilistpaths(std::string_view(urilist.constData(), std::size_t(urilist.size())))),
                 paths);
    }

    void dropDeliversNameBytesUnchanged()
    {
        DemoForm form;
        form.setdroptarget(true);
        form.show();
        // 0xFF is no UTF-8: through QString it would become U+FFFD ("\xef\xbf\xbd").
        const RawMimeData mime("text/uri-list",
                               "file:///tmp/%FF%FEname.bin\r\n"
                               "file:///tmp/%E9%95%B7%E3%81%84%E5%90%8D%E5%89%8D.txt\r\n"
                               "file://elsewhere/tmp/skipped\r\n"
                               "file://localhost/tmp/mixed%20%E5%90%8D%FF\r\n");
        QVERIFY(dragdrop(qt->window(form), mime));
        QCOMPARE(form.drops.size(), std::size_t(1));
        const std::vector<std::string> expected = {"/tmp/\xff\xfename.bin", "/tmp/長い名前.txt",
                                                   "/tmp/mixed 名\xff"};
        QCOMPARE(bytelist(form.drops[0]), bytelist(expected));
    }

    void dropOfNoLocalFileIsIgnored()
    {
        DemoForm form;
        form.setdroptarget(true);
        form.show();
        QWidget* w = qt->window(form);

        // Names as plain text only, with no text/uri-list: not taken.
        QVERIFY(!dragdrop(w, RawMimeData("text/plain", "file:///tmp/a.txt\r\n")));

        // A uri-list naming no local file at all.
        QVERIFY(dragdrop(w, RawMimeData("text/uri-list",
                                        "file://elsewhere/tmp/a\r\nhttps://example.org/b\r\n"
                                        "file:///tmp/c%zz\r\nfile:///tmp/d%00\r\n")));
        QVERIFY(form.drops.empty());

        // The window does take a drop later on.
        QVERIFY(dragdrop(w, RawMimeData("text/uri-list", "file:///tmp/a.txt\r\n")));
        QCOMPARE(form.drops, std::vector<std::vector<std::string>>{{"/tmp/a.txt"}});
    }

    void modalFormClosedByButtonReturns()
    {
        DemoForm owner;
        owner.show();
        DemoForm dialog(&owner);
        ModalGuard guard(&dialog);
        bool wasmodal = false;
        QTimer::singleShot(0, qApp, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            wasmodal = modal == qt->window(dialog) && dialog.modal();
            // The owner takes no clicks meanwhile.
            QTest::mouseClick(qt->widget(owner.Go), Qt::LeftButton);
            QTest::mouseClick(qt->widget(dialog.Ok), Qt::LeftButton);
        });
        QCOMPARE(dialog.showmodal(), tk::mrCancel);
        QVERIFY(!guard.fired);
        QVERIFY(wasmodal);
        QCOMPARE(owner.goclicks, 0);
        QVERIFY(!qt->window(dialog)->isVisible());
    }

    void messageBoxHasApplicationTitle()
    {
        ModalGuard guard(nullptr);
        QString title, text;
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        tk::app().messagebox("C:\\は指定できません");
        QVERIFY(!guard.fired);
        QCOMPARE(title, QString("Quorvane"));
        QCOMPARE(text, QString::fromUtf8("C:\\は指定できません"));
    }

    void releasedFormGoesAtNextPump()
    {
        bool destroyed = false;
        auto* form = new DemoForm(nullptr, &destroyed);
        form->show();
        QPointer<QWidget> w = qt->window(*form);
        form->release();
        QVERIFY(!destroyed);
        tk::app().processmessages();
        QVERIFY(destroyed);
        QVERIFY(w.isNull());
    }

    void japaneseTextRenders()
    {
        DemoForm form;
        form.show();
        form.Text.setcaption("削除前に確認");
        QVERIFY(form.Text.width() > 40);
        QImage image = qt->widget(form.Text)->grab().toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) ++dark;
        QVERIFY2(dark > 30, "no glyphs drawn");
    }
};

QTEST_MAIN(QtBackendTest)
#include "qt_test.moc"
