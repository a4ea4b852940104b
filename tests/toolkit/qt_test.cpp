// The Qt backend on real widgets (offscreen): the widgets mirror the model, and the user's
// clicks, menu choices, drops and modal answers reach the model's handlers. QTest is used only
// to send the mouse events a user's click would.
#include "tests/toolkit/demo.h"
#include "toolkit/qt/qtbackend.h"
#include "toolkit/qt/urilist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << 'x' << s.height(); }
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.width() << 'x' << r.height() << '+' << r.x() << '+' << r.y();
}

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

// Each case on a fresh backend; the QApplication is main()'s.
class QtWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        qt = std::make_unique<tk::QtBackend>();
        tk::app().settitle("Quorvane");
    }
    void TearDown() override { qt.reset(); }

    std::unique_ptr<tk::QtBackend> qt;
};

TEST_F(QtWidgets, widgetsMirrorTheModel)
{
    DemoForm form;
    form.One.setchecked(true);
    form.Go.setenabled(false);
    form.show();

    QWidget* client = qt->client(form);
    EXPECT_EQ(client->size(), QSize(236, 112));
    QMenuBar* bar = qt->menubar(form);
    ASSERT_TRUE(bar);
    EXPECT_EQ(client->y(), bar->height());  // the menu bar lies above the client area
    EXPECT_EQ(qt->window(form)->size(), QSize(236, 112 + bar->height()));
    EXPECT_EQ(qt->window(form)->windowTitle(), QString::fromUtf8("デモ"));

    auto* go = qobject_cast<QPushButton*>(qt->widget(form.Go));
    ASSERT_TRUE(go);
    EXPECT_EQ(go->parentWidget(), client);
    EXPECT_EQ(go->geometry(), QRect(23, 82, 75, 22));
    EXPECT_EQ(go->text(), QString::fromUtf8("終了"));
    EXPECT_FALSE(go->isEnabled());
    EXPECT_EQ(go->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(qt->widget(form.Ok)->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(qt->widget(form.Inner)->parentWidget(), qt->widget(form.Box));

    // Later changes are mirrored one by one.
    form.Go.setenabled(true);
    form.Go.setbounds(1, 2, 30, 40);
    form.Go.setcaption("中断");
    EXPECT_TRUE(go->isEnabled());
    EXPECT_EQ(go->geometry(), QRect(1, 2, 30, 40));
    EXPECT_EQ(go->text(), QString::fromUtf8("中断"));

    auto* check = qobject_cast<QCheckBox*>(qt->widget(form.Check));
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->isChecked());
    form.Check.setchecked(true);
    EXPECT_TRUE(check->isChecked());

    auto* text = qobject_cast<QLabel*>(qt->widget(form.Text));
    ASSERT_TRUE(text);
    form.Text.setcaption("Drop file(s) here");
    EXPECT_EQ(text->text(), QString("Drop file(s) here"));
    EXPECT_EQ(text->size(), QSize(form.Text.width(), form.Text.height()));
    EXPECT_GT(form.Text.width(), 0);

    // Menu check marks and the enabled head.
    EXPECT_TRUE(qt->action(form.One)->isChecked());
    EXPECT_FALSE(qt->action(form.Zero)->isChecked());
    form.One.setchecked(false);
    form.Zero.setchecked(true);
    EXPECT_FALSE(qt->action(form.One)->isChecked());
    EXPECT_TRUE(qt->action(form.Zero)->isChecked());
    form.Head.setenabled(false);
    EXPECT_FALSE(qt->action(form.Head)->isEnabled());
    EXPECT_EQ(qt->action(form.Head)->text(), QString::fromUtf8("上書き回数(&R)"));
}

TEST_F(QtWidgets, windowKindsMirrorTheForm)
{
    DemoForm form;
    form.setborderstyle(tk::BorderStyle::None);
    form.setstayontop(true);
    form.setalphablend(true, 128);
    form.show();
    QWidget* w = qt->window(form);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_LT(std::abs(w->windowOpacity() - 128 / 255.0), 0.01);

    form.setborderstyle(tk::BorderStyle::Single);
    form.setbordericons({false, true, false});
    EXPECT_FALSE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w->isVisible());  // changing the flags keeps the window up
}

TEST_F(QtWidgets, clicksAndMenuChoicesReachHandlers)
{
    DemoForm form;
    form.show();
    QTest::mouseClick(qt->widget(form.Go), Qt::LeftButton);
    EXPECT_EQ(form.goclicks, 1);
    form.Go.setenabled(false);
    QTest::mouseClick(qt->widget(form.Go), Qt::LeftButton);
    EXPECT_EQ(form.goclicks, 1);

    auto* check = qobject_cast<QCheckBox*>(qt->widget(form.Check));
    ASSERT_TRUE(check);
    QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    EXPECT_TRUE(form.Check.checked());
    EXPECT_EQ(form.checkseen, std::vector<bool>{true});
    EXPECT_TRUE(check->isChecked());

    QTest::mouseClick(qt->widget(form.Inner), Qt::LeftButton);
    EXPECT_EQ(form.innerclicks, 1);

    qt->action(form.Zero)->trigger();
    qt->action(form.One)->trigger();
    EXPECT_EQ(form.menuseen, (std::vector<std::string>{"0", "1"}));
    // A checked item keeps the mark the model gives it, not Qt's toggle.
    form.One.setchecked(true);
    qt->action(form.One)->trigger();
    EXPECT_TRUE(form.One.checked());
    EXPECT_TRUE(qt->action(form.One)->isChecked());
}

TEST_F(QtWidgets, dropDeliversLocalPathsInOrder)
{
    DemoForm form;
    form.setdroptarget(true);
    form.show();
    QWidget* w = qt->window(form);
    EXPECT_TRUE(w->acceptDrops());

    const QString longpath = "/tmp/" + QString(120, 'a') + "/" + QString(120, 'b') + "/長いパスの末尾.txt";
    const QStringList paths = {QString::fromUtf8("/tmp/削除テスト/ファイル 1.txt"), longpath, "/tmp/plain.bin"};
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);

    ASSERT_EQ(form.drops.size(), std::size_t(1));
    const std::vector<std::string> expected = {u8(paths[0]), u8(longpath), "/tmp/plain.bin"};
    ASSERT_EQ(form.drops[0], expected);
    EXPECT_GT(form.drops[0][1].size(), 256u);
}

// The raw text/uri-list of a drop to the byte paths handed to ondrop.
struct UrilistCase {
    const char* name;
    std::string urilist;
    std::vector<std::string> paths;
};

const UrilistCase urilistcases[] = {
    {"plain", "file:///tmp/plain.bin\r\n", {"/tmp/plain.bin"}},
    {"no final line break", "file:///tmp/plain.bin", {"/tmp/plain.bin"}},
    {"byte FF", "file:///tmp/%FF.bin\r\n", {"/tmp/\xff.bin"}},
    {"lower-case hex", "file:///tmp/%ff%fe%c3%A9\r\n", {"/tmp/\xff\xfe\xc3\xa9"}},
    {"%2F inside a name is a slash byte", "file:///tmp/a%2Fb%2f.txt\r\n", {"/tmp/a/b/.txt"}},
    {"Japanese UTF-8 escaped",
     "file:///tmp/%E5%89%8A%E9%99%A4%E3%83%86%E3%82%B9%E3%83%88/"
     "%E3%83%95%E3%82%A1%E3%82%A4%E3%83%AB%201.txt\r\n",
     {"/tmp/削除テスト/ファイル 1.txt"}},
    {"spaces", "file:///tmp/my%20file%20.txt\r\n", {"/tmp/my file .txt"}},
    {"unescaped bytes taken as they stand", "file:///tmp/a b/\xff\xe5\x89\x8a\r\n", {"/tmp/a b/\xff\xe5\x89\x8a"}},
    {"escaped line feed and percent", "file:///tmp/a%0Ab%25c\r\n", {"/tmp/a\nb%c"}},
    {"localhost host", "file://localhost/tmp/x\r\nfile://LocalHost/tmp/y\r\n", {"/tmp/x", "/tmp/y"}},
    {"scheme in any case, no authority", "FILE:///tmp/x\r\nFile:/tmp/y\r\n", {"/tmp/x", "/tmp/y"}},
    {"foreign host skipped",
     "file://otherhost/tmp/a\r\nfile:///tmp/b\r\nfile://localhost.example/tmp/c\r\n"
     "file://localhost:80/tmp/d\r\nfile://user@localhost/tmp/e\r\nfile://localhost\r\n",
     {"/tmp/b"}},
    {"other schemes skipped",
     "http://localhost/tmp/a\r\nsmb://server/share/b\r\ntrash:/c\r\n/tmp/d\r\nfile:///tmp/e\r\n",
     {"/tmp/e"}},
    {"relative file URI skipped", "file:tmp/a\r\nfile:\r\nfile:///tmp/b\r\n", {"/tmp/b"}},
    {"comments", "# dragged from a file manager\r\nfile:///tmp/a\r\n#file:///tmp/b\r\n", {"/tmp/a"}},
    {"CRLF", "file:///tmp/a\r\nfile:///tmp/b\r\nfile:///tmp/c\r\n", {"/tmp/a", "/tmp/b", "/tmp/c"}},
    {"LF", "file:///tmp/a\nfile:///tmp/b\nfile:///tmp/c\n", {"/tmp/a", "/tmp/b", "/tmp/c"}},
    {"mixed line ends and empty lines", "\r\nfile:///tmp/a\n\nfile:///tmp/b\r\n\r\n", {"/tmp/a", "/tmp/b"}},
    {"order and duplicates kept", "file:///tmp/b\r\nfile:///tmp/a\r\nfile:///tmp/b\r\n",
     {"/tmp/b", "/tmp/a", "/tmp/b"}},
    {"malformed escapes skipped",
     "file:///tmp/a%\r\nfile:///tmp/b%4\r\nfile:///tmp/c%G1\r\nfile:///tmp/d%1G\r\n"
     "file:///tmp/ok%41\r\nfile:///tmp/e%%41\r\nfile:///tmp/f%-1\r\nfile:///tmp/g%\xff" "0\r\n",
     {"/tmp/okA"}},
    {"NUL byte skipped", "file:///tmp/a%00.txt\r\nfile:///tmp/b\r\n", {"/tmp/b"}},
    {"query or fragment skipped", "file:///tmp/a?x\r\nfile:///tmp/b#c\r\nfile:///tmp/c%23d%3F\r\n", {"/tmp/c#d?"}},
    {"raw control characters skipped", "file:///tmp/a\rb\r\nfile:///tmp/c\td\r\nfile:///tmp/e\r\r\n", {}},
    {"empty list", "", {}},
    {"only line breaks and comments", "\r\n\n# nothing\r\n", {}},
};

// A case by its name, with letters, digits and underscores only: ctest names each case by
// what GoogleTest prints for it.
void PrintTo(const UrilistCase& c, std::ostream* os)
{
    for (const char* p = c.name; *p; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class urilistDecodesToBytes : public ::testing::TestWithParam<UrilistCase> {};

TEST_P(urilistDecodesToBytes, row)
{
    const UrilistCase& c = GetParam();
    EXPECT_EQ(tk::urilistpaths(c.urilist), c.paths);
}

INSTANTIATE_TEST_SUITE_P(QtWidgets, urilistDecodesToBytes, ::testing::ValuesIn(urilistcases));

TEST_F(QtWidgets, dropDeliversNameBytesUnchanged)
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
    EXPECT_TRUE(dragdrop(qt->window(form), mime));
    ASSERT_EQ(form.drops.size(), std::size_t(1));
    const std::vector<std::string> expected = {"/tmp/\xff\xfename.bin", "/tmp/長い名前.txt", "/tmp/mixed 名\xff"};
    EXPECT_EQ(form.drops[0], expected);
}

TEST_F(QtWidgets, dropOfNoLocalFileIsIgnored)
{
    DemoForm form;
    form.setdroptarget(true);
    form.show();
    QWidget* w = qt->window(form);

    // Names as plain text only, with no text/uri-list: not taken.
    EXPECT_FALSE(dragdrop(w, RawMimeData("text/plain", "file:///tmp/a.txt\r\n")));

    // A uri-list naming no local file at all.
    EXPECT_TRUE(dragdrop(w, RawMimeData("text/uri-list",
                                        "file://elsewhere/tmp/a\r\nhttps://example.org/b\r\n"
                                        "file:///tmp/c%zz\r\nfile:///tmp/d%00\r\n")));
    EXPECT_TRUE(form.drops.empty());

    // The window does take a drop later on.
    EXPECT_TRUE(dragdrop(w, RawMimeData("text/uri-list", "file:///tmp/a.txt\r\n")));
    EXPECT_EQ(form.drops, std::vector<std::vector<std::string>>{{"/tmp/a.txt"}});
}

TEST_F(QtWidgets, modalFormClosedByButtonReturns)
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
    EXPECT_EQ(dialog.showmodal(), tk::mrCancel);
    EXPECT_FALSE(guard.fired);
    EXPECT_TRUE(wasmodal);
    EXPECT_EQ(owner.goclicks, 0);
    EXPECT_FALSE(qt->window(dialog)->isVisible());
}

TEST_F(QtWidgets, messageBoxHasApplicationTitle)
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
    EXPECT_FALSE(guard.fired);
    EXPECT_EQ(title, QString("Quorvane"));
    EXPECT_EQ(text, QString::fromUtf8("C:\\は指定できません"));
}

TEST_F(QtWidgets, releasedFormGoesAtNextPump)
{
    bool destroyed = false;
    auto* form = new DemoForm(nullptr, &destroyed);
    form->show();
    QPointer<QWidget> w = qt->window(*form);
    form->release();
    EXPECT_FALSE(destroyed);
    tk::app().processmessages();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(w.isNull());
}

TEST_F(QtWidgets, japaneseTextRenders)
{
    DemoForm form;
    form.show();
    form.Text.setcaption("削除前に確認");
    EXPECT_GT(form.Text.width(), 40);
    QImage image = qt->widget(form.Text)->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 30) << "no glyphs drawn";
}

TEST_F(QtWidgets, memoIsAReadOnlyScrollingText)
{
    tktest::ListForm form;
    form.List.setcaption("一行目\r\n二行目\rthird");
    form.show();
    auto* list = qobject_cast<QPlainTextEdit*>(qt->widget(form.List));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isReadOnly());
    EXPECT_EQ(list->toPlainText(), QString::fromUtf8("一行目\n二行目\nthird"));
    EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(list->geometry(), QRect(8, 8, 284, 150));
    form.List.setcaption(std::string(200, 'x'));
    EXPECT_EQ(list->toPlainText(), QString(200, QChar('x')));
    EXPECT_EQ(list->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(QtWidgets, sizeableWindowTellsTheModelItsNewSize)
{
    tktest::ListForm form;
    form.show();
    QWidget* w = qt->window(form);
    EXPECT_NE(w->minimumSize(), w->maximumSize());  // not fixed
    w->resize(400, 260);
    QApplication::processEvents();
    EXPECT_EQ(form.clientwidth(), 400);
    EXPECT_EQ(form.clientheight(), 260);
    EXPECT_EQ(qt->widget(form.List)->geometry(), QRect(8, 8, 384, 210));
    EXPECT_EQ(qt->widget(form.Ok)->geometry(), QRect(162, 226, 75, 25));
    // The model's own size change reaches the window, and a fixed frame stays fixed.
    form.setclientsize(320, 220);
    EXPECT_EQ(w->size(), QSize(320, 220));
    form.setborderstyle(tk::BorderStyle::Dialog);
    form.setclientsize(300, 200);
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
}

TEST_F(QtWidgets, clipboardTakesTheTextWithItsOwnLineBreaks)
{
    tk::app().copytoclipboard("/d/a.txt\r\n　［削除］理由\r\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("/d/a.txt\n　［削除］理由\n"));
}

}  // namespace

// Real widgets need a QApplication, made once for every case; without a platform asked for,
// the widgets are drawn offscreen, so that the suite (and its listing at build time) runs
// without a display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
