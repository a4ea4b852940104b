// The Qt backend on real widgets (offscreen): the widgets mirror the model, and the user's
// clicks, menu choices, drops and modal answers reach the model's handlers.
#include "tests/toolkit/demo.h"
#include "toolkit/qt/qtbackend.h"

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
