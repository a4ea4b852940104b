// Qt 6 Widgets backend. Each form gets a top-level FormWindow holding an optional menu bar and
// a client widget of the form's client size; controls become child widgets at their model
// geometry. Windows are made when a form is first shown (or a test asks for one) from the
// whole model, and every later change is mirrored property by property.
#include "toolkit/qt/qtbackend.h"

#include "toolkit/backendhelpers.h"
#include "toolkit/qt/urilist.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace tk {

namespace {

// A model text (UTF-8) as a QString, for display only: paths never go this way.
QString toqstring(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A text with every line break as Qt draws it ("\n").
QString withnewlines(const std::string& s) { return toqstring(withlinebreaks(s, "\n")); }

// System colours are read from the application palette at each call; Window maps to the palette's
// Base role, and ButtonFace and Default fall through to Button.
QColor qcolor(Color c)
{
    const ColorSource source = colorsource(c);
    const QPalette pal = QApplication::palette();
    switch (source.system) {
    case ColorSource::System::None: return QColor(source.red, source.green, source.blue);
    case ColorSource::System::Window: return pal.color(QPalette::Base);
    case ColorSource::System::WindowText: return pal.color(QPalette::WindowText);
    case ColorSource::System::ButtonFace: break;
    }
    return pal.color(QPalette::Button);
}

// Only HourGlass gets its own shape; any other value gives the arrow.
Qt::CursorShape qcursor(Cursor c) { return c == Cursor::HourGlass ? Qt::WaitCursor : Qt::ArrowCursor; }

// Drops are taken from the raw text/uri-list alone: QMimeData::urls() and QUrl::toLocalFile()
// go through QString, which mangles a file name that is not UTF-8.
QString urilisttype() { return QStringLiteral("text/uri-list"); }

// Declared early so that Impl can name it before the class body below.
class FormWindow;

}  // namespace

// Maps each model object to its Qt object; QPointer entries turn null when Qt deletes the object,
// for example along with its parent, so every lookup checks for null.
struct QtBackend::Impl {
    QtBackend* self = nullptr;
    std::map<const Form*, QPointer<FormWindow>> windows;
    std::map<const Control*, QPointer<QWidget>> widgets;
    std::map<const MenuItem*, QPointer<QAction>> actions;
    // The nested loop of each form inside runmodal(); removed(Form), endmodal() and terminate()
    // quit it through here.
    std::map<const Form*, QEventLoop*> loops;
    // Set only while run() is inside its loop, so terminate() can quit it.
    QEventLoop* mainloop = nullptr;

    FormWindow* ensurewindow(Form& form);
    // Null both when no window was made yet and when Qt has already deleted it.
    FormWindow* find(const Form& form) const
    {
        auto it = windows.find(&form);
        return it == windows.end() ? nullptr : it->second.data();
    }
    void build(Container& parent, QWidget* into);
    void applyfocusorder(Container& parent);
    void makewidget(Control& c, QWidget* into);
    void mirrorcontrol(Control& c, Prop what);
    void mirrorform(Form& form, Prop what);
    void buildmenu(Form& form);
    void placewindow(Form& form);
};

namespace {

// The top-level window of one form; form_ is cleared by detach(), after which layout and every
// event handler return early and nothing reaches the model.
class FormWindow : public QWidget {
public:
    FormWindow(Form& form) : form_(&form)
    {
        // A child of the window, so it goes with it; auto-fill makes the palette's Window colour
        // paint the form's background.
        client_ = new QWidget(this);
        client_->setAutoFillBackground(true);
    }

    Form* form() const { return form_; }
    void detach() { form_ = nullptr; }
    QWidget* client() const { return client_; }
    QMenuBar* menubar() const { return menubar_; }
    // Deletes the previous bar before taking the new one; nullptr removes the bar. The client is
    // then moved below the new bar.
    void setmenubar(QMenuBar* bar)
    {
        delete menubar_;
        menubar_ = bar;
        layoutclient();
    }
    // The client area keeps its size; a menu bar comes above it.
    void layoutclient()
    {
        if (!form_) return;
        const int w = form_->clientwidth();
        const int h = form_->clientheight();
        int top = 0;
        if (menubar_) {
            // With a bar whose size hint is 24 high and a 300x200 client, the bar takes 300x24 and
            // the client sits at y=24 in a 300x224 window.
            top = menubar_->sizeHint().height();
            menubar_->setGeometry(0, 0, w, top);
        }
        client_->setGeometry(0, top, w, h);
        // A form that is not Sizeable gets a fixed size, so the frame cannot be dragged.
        if (form_->borderstyle() != BorderStyle::Sizeable) {
            setFixedSize(w, top + h);
            return;
        }
        // Clears limits left by an earlier fixed size, such as after the border style changed to
        // Sizeable.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Resizing only on a difference, since a resize comes back through resizeEvent.
        if (size() != QSize(w, top + h)) resize(w, top + h);
    }
    // removed(Form) and removed(Control) read this to defer deletion while a handler below is
    // still running on this window.
    int handlerdepth = 0;  // inside one of our event handlers: delete later, not at once

protected:
    // The user dragged the frame: the model takes the new client size, and the controls follow.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (!form_ || form_->borderstyle() != BorderStyle::Sizeable) return;
        const int top = menubar_ ? menubar_->sizeHint().height() : 0;
        const int w = e->size().width();
        // The menu bar's height is not part of the model's client height.
        const int h = e->size().height() - top;
        // Stops a resize that layoutclient() made from the model's own size being sent back to the
        // model.
        if (w == form_->clientwidth() && h == form_->clientheight()) return;
        // Raised around the model call so that a handler which removes the form or a control gets
        // deleteLater() instead of a delete under this frame.
        ++handlerdepth;
        form_->userresize(w, h);
        --handlerdepth;
    }
    void closeEvent(QCloseEvent* e) override
    {
        // The model decides; it hides the window itself when it agrees.
        e->ignore();
        // A detached window ignores the close and reports nothing.
        if (!form_) return;
        ++handlerdepth;
        form_->userclose();
        --handlerdepth;
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // A drag is accepted only when the form is a drop target, takes input, and offers a
        // text/uri-list.
        if (form_ && form_->droptarget() && form_->acceptsinput() && e->mimeData()->hasFormat(urilisttype()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (form_ && form_->droptarget() && form_->acceptsinput())
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        // URLs offered in some other form than a text/uri-list are not taken.
        if (!form_ || !e->mimeData()->hasFormat(urilisttype())) return;
        const QByteArray list = e->mimeData()->data(urilisttype());
        // The paths are parsed from the raw bytes of the list.
        const std::vector<std::string> paths =
            urilistpaths(std::string_view(list.constData(), static_cast<std::size_t>(list.size())));
        // A list that yields no path is not accepted, and the model is not called.
        if (paths.empty()) return;
        e->acceptProposedAction();
        ++handlerdepth;
        form_->userdrop(paths);
        --handlerdepth;
    }

private:
    Form* form_;
    QWidget* client_;
    QMenuBar* menubar_ = nullptr;
};

}  // namespace

QtBackend::QtBackend() : d_(std::make_unique<Impl>())
{
    d_->self = this;
    // Only the model ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    // Installing the backend comes last, after Impl is ready.
    app().setbackend(this);
}

QtBackend::~QtBackend()
{
    // Each window is detached before deletion so that events sent during destruction do not reach
    // the model; a null entry was already deleted by Qt.
    for (auto& [form, w] : d_->windows) {
        if (!w) continue;
        w->detach();
        delete w.data();
    }
    // The built-in backend is put back only if this one is still installed.
    if (&app().backend() == this) app().setbackend(nullptr);
}

// A family list: Qt falls back to the second family for glyphs the first one lacks.
QFont QtBackend::qfont(const Font& font)
{
    QFont f;
    // Fontconfig finds a substitute where the family is missing; Japanese needs a CJK face.
    f.setFamilies({toqstring(font.name), QStringLiteral("Noto Sans CJK JP")});
    f.setPixelSize(font.pixels());
    return f;
}

Size QtBackend::measure(const std::string& text, const Font& font)
{
    const QFontMetrics fm(qfont(font));
    // split keeps empty parts: "ab\r\ncd\n" becomes "ab", "cd", "", which is three lines high.
    const QStringList parts = withnewlines(text).split(QChar('\n'));
    int width = 0;
    for (const QString& line : parts) width = std::max(width, fm.horizontalAdvance(line));
    return {width, static_cast<int>(parts.size()) * fm.height()};
}

// ---- Windows and widgets

FormWindow* QtBackend::Impl::ensurewindow(Form& form)
{
    // An existing window is reused, so this can be called on every show.
    if (FormWindow* w = find(form)) return w;
    auto* w = new FormWindow(form);
    // Registered before mirroring, because mirrorform() and buildmenu() find the window through
    // this map.
    windows[&form] = w;
    // The form properties set up at creation; the client size and menu follow from buildmenu() and
    // layoutclient() below.
    for (Prop p : {Prop::Caption, Prop::BorderStyle, Prop::Color, Prop::Font, Prop::Cursor, Prop::AlphaBlend,
                   Prop::DropTarget})
        mirrorform(form, p);
    build(form, w->client());
    buildmenu(form);
    w->layoutclient();
    return w;
}

void QtBackend::Impl::build(Container& parent, QWidget* into)
{
    for (Control* c : parent.controls()) {
        makewidget(*c, into);
        // A panel's children are built into the panel's own widget, which makewidget() has just
        // stored.
        if (auto* panel = dynamic_cast<Panel*>(c)) build(*panel, widgets[c]);
    }
    // Focus order is set after every child has its widget.
    applyfocusorder(parent);
}

void QtBackend::Impl::applyfocusorder(Container& parent)
{
    // Keyboard focus moves through the focusable children in their tab order.
    const std::vector<Control*> order = focusorder(parent);
    // Consecutive pairs are chained: order A, B, C gives setTabOrder(A, B) then setTabOrder(B, C);
    // a pair with a missing widget is skipped.
    for (std::size_t i = 1; i < order.size(); ++i)
        if (widgets[order[i - 1]] && widgets[order[i]]) QWidget::setTabOrder(widgets[order[i - 1]], widgets[order[i]]);
}

void QtBackend::Impl::makewidget(Control& c, QWidget* into)
{
    QWidget* w = nullptr;
    switch (c.kind()) {
    case Kind::SpeedButton:
    case Kind::Button: {
        auto* b = new QPushButton(into);
        // A SpeedButton never takes keyboard focus.
        b->setFocusPolicy(c.kind() == Kind::SpeedButton ? Qt::NoFocus : Qt::StrongFocus);
        // So a focused button does not become the dialog's default button pressed by Enter.
        b->setAutoDefault(false);
        // The connection is owned by the button, so it ends when the widget is deleted.
        QObject::connect(b, &QPushButton::clicked, b, [&c] { c.userclick(); });
        w = b;
        break;
    }
    case Kind::CheckBox: {
        auto* b = new QCheckBox(into);
        // The control counts as still there only while the map holds this same widget for it; once
        // removed(Control) has erased the entry, no check mark is set.
        QObject::connect(b, &QCheckBox::clicked, b, [this, &c, b] {
            forwardclick(
                c,
                [this, &c, b]() -> Control* {
                    auto again = widgets.find(&c);
                    return again != widgets.end() && again->second == b ? &c : nullptr;
                },
                [b](const Control& model) {
                    // Blocked, so putting back the model's state emits no signals.
                    const QSignalBlocker block(b);
                    b->setChecked(model.checked());
                });
        });
        w = b;
        break;
    }
    case Kind::StaticText:
    case Kind::Label: {
        auto* l = new QLabel(into);
        // Plain text, so a caption is never read as markup.
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setFocusPolicy(Qt::NoFocus);
        w = l;
        break;
    }
    case Kind::Panel: {
        auto* f = new QFrame(into);
        f->setFrameStyle(QFrame::Panel | QFrame::Raised);
        f->setLineWidth(1);
        w = f;
        break;
    }
    case Kind::Memo: {
        auto* m = new QPlainTextEdit(into);
        // The memo cannot be edited, but its text can still be selected and copied with the mouse
        // or keyboard.
        m->setReadOnly(true);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m->setFocusPolicy(Qt::StrongFocus);
        w = m;
        break;
    }
    }
    // Named after the model control, so tests can find the widget by that name.
    w->setObjectName(toqstring(c.name()));
    widgets[&c] = w;
    // Initial state; visibility follows separately, and tab order comes from build()'s
    // applyfocusorder().
    for (Prop p : {Prop::Caption, Prop::Bounds, Prop::Enabled, Prop::Checked, Prop::Font, Prop::Color,
                   Prop::Cursor})
        mirrorcontrol(c, p);
    w->setVisible(c.visible());
}

void QtBackend::Impl::mirrorcontrol(Control& c, Prop what)
{
    auto it = widgets.find(&c);
    // A control without a widget, or whose widget Qt has already deleted, is skipped.
    if (it == widgets.end() || !it->second) return;
    QWidget* w = it->second;
    switch (what) {
    case Prop::Caption:
        // Buttons show the caption as it is; labels and memos get their line breaks as "\n".
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(toqstring(c.caption()));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(withnewlines(c.caption()));
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            m->setPlainText(withnewlines(c.caption()));
        break;
    // The geometry is relative to the parent widget: the form's client or a panel.
    case Prop::Bounds: w->setGeometry(c.left(), c.top(), c.width(), c.height()); break;
    case Prop::Enabled: w->setEnabled(c.enabled()); break;
    case Prop::Visible: w->setVisible(c.visible()); break;
    case Prop::Checked:
        if (auto* b = qobject_cast<QCheckBox*>(w)) {
            const QSignalBlocker block(b);
            b->setChecked(c.checked());
        }
        break;
    case Prop::Font:
    case Prop::Color: {
        w->setFont(QtBackend::qfont(c.font()));
        QPalette pal = w->palette();
        const QColor text = qcolor(c.font().color);
        // Only the enabled groups: a disabled control keeps the style's greyed text.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::WindowText, text);
            pal.setColor(group, QPalette::ButtonText, text);
            pal.setColor(group, QPalette::Text, text);
        }
        // Buttons never fill and panels always fill; other controls fill only with a non-default
        // colour, so a Default-coloured label shows its parent's background.
        const bool fill = c.kind() != Kind::Button && c.kind() != Kind::SpeedButton &&
                          (c.color() != Color::Default || c.kind() == Kind::Panel);
        if (fill) pal.setColor(QPalette::Window, qcolor(c.effectivecolor()));
        w->setPalette(pal);
        w->setAutoFillBackground(fill);
        break;
    }
    case Prop::Cursor:
        // Unsetting lets the widget take its parent's cursor.
        if (c.cursor() == Cursor::Default)
            w->unsetCursor();
        else
            w->setCursor(qcursor(c.cursor()));
        break;
    case Prop::TabOrder:
        // All focusable siblings are chained again, not just this control.
        applyfocusorder(c.parent());
        break;
    default: break;
    }
}

void QtBackend::Impl::mirrorform(Form& form, Prop what)
{
    FormWindow* w = find(form);
    if (!w) return;
    switch (what) {
    case Prop::Caption: w->setWindowTitle(toqstring(form.caption())); break;
    case Prop::ClientSize:
    // Both only lay out again; changed() rebuilds the menu itself after this for Menu.
    case Prop::Menu: w->layoutclient(); break;
    case Prop::BorderStyle:
    case Prop::BorderIcons:
    case Prop::StayOnTop: {
        // Only the Dialog style gets a Qt dialog window, and None is frameless with no icons at
        // all.
        Qt::WindowFlags f = form.borderstyle() == BorderStyle::Dialog ? Qt::Dialog : Qt::Window;
        if (form.borderstyle() == BorderStyle::None) {
            f |= Qt::FramelessWindowHint;
        } else {
            // With the customize hint, only the buttons hinted below appear.
            f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            const BorderIcons icons = form.bordericons();
            if (icons.systemmenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (icons.minimize) f |= Qt::WindowMinimizeButtonHint;
            if (icons.maximize) f |= Qt::WindowMaximizeButtonHint;
        }
        if (form.stayontop()) f |= Qt::WindowStaysOnTopHint;
        const bool shown = w->isVisible();
        w->setWindowFlags(f);  // hides the window
        // A window that was visible is shown again, since setting the flags hid it.
        if (shown) w->show();
        break;
    }
    // The model's 0 to 255 value becomes an opacity: 128 gives about 0.502.
    case Prop::AlphaBlend: w->setWindowOpacity(form.alphablend() ? form.alphablendvalue() / 255.0 : 1.0); break;
    case Prop::Color:
    case Prop::Font: {
        QPalette pal = w->client()->palette();
        // The colours go on the client only; the font goes on the whole window, so widgets without
        // their own font inherit it.
        pal.setColor(QPalette::Window, qcolor(form.effectivecolor()));
        pal.setColor(QPalette::WindowText, qcolor(form.font().color));
        w->client()->setPalette(pal);
        w->setFont(QtBackend::qfont(form.font()));
        break;
    }
    case Prop::Cursor: w->setCursor(qcursor(form.effectivecursor())); break;
    case Prop::DropTarget: w->setAcceptDrops(form.droptarget()); break;
    case Prop::Placement:
        // A hidden window is placed by show() instead.
        if (w->isVisible()) placewindow(form);
        break;
    default: break;
    }
}

// The whole bar is rebuilt each time; setmenubar() deletes the old one, and the QPointer entries
// to its actions turn null or are overwritten.
void QtBackend::Impl::buildmenu(Form& form)
{
    FormWindow* w = find(form);
    if (!w) return;
    MainMenu* menu = form.menu();
    if (!menu) {
        w->setmenubar(nullptr);
        return;
    }
    auto* bar = new QMenuBar(w);
    // The bar is drawn inside the window rather than as the platform's native menu bar.
    bar->setNativeMenuBar(false);
    bar->setFont(QtBackend::qfont(form.font()));
    // One action per item; an item with sub-items carries a menu.
    std::function<void(MenuItem&, QWidget*)> add = [&](MenuItem& item, QWidget* into) {
        QAction* a = nullptr;
        if (!item.items().empty()) {
            auto* sub = new QMenu(toqstring(item.caption()), into);
            for (MenuItem* child : item.items()) add(*child, sub);
            a = sub->menuAction();
        } else {
            a = new QAction(toqstring(item.caption()), into);
        }
        into->addAction(a);
        MenuItem* model = &item;
        QObject::connect(a, &QAction::triggered, a, [this, model, a] {
            model->userclick();
            // The model holds the check mark (the handler may have removed the item).
            auto it = actions.find(model);
            // Synced only if the map still holds this same action, since the handler may have
            // removed or rebuilt the menu.
            if (it != actions.end() && it->second == a) self->changed(*model, Prop::Checked);
        });
        actions[&item] = a;
        a->setEnabled(item.enabled());
        a->setVisible(item.visible());
        // Only a checked item shows a mark, as on Windows.
        a->setCheckable(item.checked());
        a->setChecked(item.checked());
    };
    for (MenuItem* item : menu->items()) add(*item, bar);
    w->setmenubar(bar);
    bar->show();
}

void QtBackend::Impl::placewindow(Form& form)
{
    FormWindow* w = find(form);
    if (!w) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    // Designed placement, or having no screen, uses the model's coordinates.
    if (form.position() == Position::Designed || !screen) {
        w->move(form.left(), form.top());
        return;
    }
    // ScreenCenter centres on the primary screen; any other position uses the whole virtual
    // desktop.
    const QRect area = form.position() == Position::ScreenCenter ? screen->geometry() : screen->virtualGeometry();
    // The frame includes decorations; expandedTo keeps the size no smaller than the widget when
    // the frame is not yet known.
    const QSize size = w->frameGeometry().size().expandedTo(w->size());
    // Centre (960, 540) and a 400x300 frame give a top-left corner of (760, 390).
    w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// These make the window on demand, so it can be reached before the form is shown.
QWidget* QtBackend::window(Form& form) { return d_->ensurewindow(form); }
QWidget* QtBackend::client(Form& form) { return d_->ensurewindow(form)->client(); }
QMenuBar* QtBackend::menubar(Form& form) { return d_->ensurewindow(form)->menubar(); }

QWidget* QtBackend::widget(const Control& control) const
{
    auto it = d_->widgets.find(&control);
    return it == d_->widgets.end() ? nullptr : it->second.data();
}

QAction* QtBackend::action(const MenuItem& item) const
{
    auto it = d_->actions.find(&item);
    return it == d_->actions.end() ? nullptr : it->second.data();
}

// ---- Model notifications

void QtBackend::added(Form&) {}

void QtBackend::added(Control& control)
{
    // Only controls added to a form whose window exists need a widget now.
    Container& parent = control.parent();
    QWidget* into = nullptr;
    if (auto* panel = dynamic_cast<Panel*>(&parent))
        into = widget(*panel);
    else if (FormWindow* w = d_->find(control.form()))
        into = w->client();
    if (into) d_->makewidget(control, into);
}

// Any added item rebuilds the whole menu bar.
void QtBackend::added(MenuItem& item) { d_->buildmenu(item.form()); }

void QtBackend::removed(Form& form)
{
    // The modal loop is quit first, and runmodal()'s while condition then sees the form gone.
    if (auto loop = d_->loops.find(&form); loop != d_->loops.end()) loop->second->quit();
    FormWindow* w = d_->find(form);
    // Erased before deletion, so no later find() returns the dying window.
    d_->windows.erase(&form);
    if (!w) return;
    w->detach();
    w->hide();
    // A window still inside its own event handler is deleted from the event loop instead.
    if (w->handlerdepth)
        w->deleteLater();
    else
        delete w;
}

void QtBackend::removed(Control& control)
{
    auto it = d_->widgets.find(&control);
    if (it == d_->widgets.end()) return;
    QPointer<QWidget> w = it->second;
    d_->widgets.erase(it);
    if (!w) return;
    // The form's window may be inside one of its own event handlers: only hide here, and let
    // the window take its children along when it goes.
    FormWindow* fw = d_->find(control.form());
    if (fw && fw->handlerdepth) {
        // Disconnected because the click lambdas hold references to the freed model control.
        w->hide();
        w->disconnect();
        w->deleteLater();
    } else {
        delete w.data();
    }
}

void QtBackend::removed(MenuItem& item)
{
    // Erased first, so a triggered lambda still running finds no match and leaves the item alone.
    d_->actions.erase(&item);
    // Rebuilding the whole bar from what is left is simplest; the item is still listed here,
    // so rebuild once the menu has forgotten it.
    Form& form = item.form();
    FormWindow* w = d_->find(form);
    if (!w || !w->menubar()) return;
    // By the time the queued call runs, the window may be gone or detached, which the guard and
    // form check catch.
    QPointer<FormWindow> guard = w;
    QMetaObject::invokeMethod(
        w, [this, guard, &form] {
            if (guard && guard->form() == &form) d_->buildmenu(form);
        },
        Qt::QueuedConnection);
}

void QtBackend::changed(Form& form, Prop what)
{
    d_->mirrorform(form, what);
    // The rebuild follows mirrorform(), and setmenubar() lays the client out again under the new
    // bar.
    if (what == Prop::Menu) d_->buildmenu(form);
}

void QtBackend::changed(Control& control, Prop what) { d_->mirrorcontrol(control, what); }

void QtBackend::changed(MenuItem& item, Prop what)
{
    QAction* a = action(item);
    if (!a) return;
    switch (what) {
    case Prop::Caption: a->setText(toqstring(item.caption())); break;
    case Prop::Enabled: a->setEnabled(item.enabled()); break;
    case Prop::Visible: a->setVisible(item.visible()); break;
    case Prop::Checked:
        // As in buildmenu(), an item is checkable only while it is checked.
        a->setCheckable(item.checked());
        a->setChecked(item.checked());
        break;
    default: break;
    }
}

// ---- Showing, loops and the pump

void QtBackend::show(Form& form)
{
    FormWindow* w = d_->ensurewindow(form);
    // Set before show(), since Qt applies a change of modality only when the window is shown.
    w->setWindowModality(form.modal() ? Qt::ApplicationModal : Qt::NonModal);
    w->layoutclient();
    w->show();
    // Placed after showing, so the frame's size with decorations is known.
    d_->placewindow(form);
    w->raise();
    w->activateWindow();
}

void QtBackend::hide(Form& form)
{
    if (FormWindow* w = d_->find(form)) {
        w->hide();
        w->setWindowModality(Qt::NonModal);
    }
}

void QtBackend::runmodal(Form& form)
{
    QEventLoop loop;
    // Registered so endmodal(), removed(Form) and terminate() can quit this loop.
    d_->loops[&form] = &loop;
    while (app().alive(&form) && form.modal() && !app().terminated()) loop.exec();
    d_->loops.erase(&form);
}

void QtBackend::endmodal(Form& form)
{
    if (auto it = d_->loops.find(&form); it != d_->loops.end()) it->second->quit();
}

void QtBackend::pump()
{
    // Posted events are delivered first, such as the queued calls from postrelease() and
    // removed(MenuItem).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::run()
{
    QEventLoop loop;
    d_->mainloop = &loop;
    while (!app().terminated()) loop.exec();
    d_->mainloop = nullptr;
}

void QtBackend::terminate()
{
    // Every modal loop and the main loop are quit; their while conditions then see the
    // termination.
    for (auto& [form, loop] : d_->loops) loop->quit();
    if (d_->mainloop) d_->mainloop->quit();
}

void QtBackend::postrelease()
{
    // Queued, so released forms are deleted from the event loop and not inside the current call.
    QMetaObject::invokeMethod(qApp, [] { app().deletereleased(); }, Qt::QueuedConnection);
}

void QtBackend::messagebox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, toqstring(caption), withnewlines(text), QMessageBox::Ok,
                    QApplication::activeModalWidget());
    box.exec();
}

void QtBackend::titlechanged(const std::string& title) { QCoreApplication::setApplicationName(toqstring(title)); }

// Line breaks go to the clipboard as "\n".
void QtBackend::setclipboard(const std::string& text) { QGuiApplication::clipboard()->setText(withnewlines(text)); }

}  // namespace tk
