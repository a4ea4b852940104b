// The toolkit model driven through the headless backend, as the forms' tests will drive it.
#include "tests/toolkit/demo.h"
#include "toolkit/backendhelpers.h"
#include "toolkit/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tktest::DemoForm;

// Each test gets a fresh HeadlessBackend whose failures are collected in failures instead of
// thrown, so a test can count them.
class Headless : public ::testing::Test {
protected:
    Headless()
    {
        ui.onfailure([this](const std::string& m) { failures.push_back(m); });
    }
    tk::HeadlessBackend ui;
    std::vector<std::string> failures;
};

// ---- Clicks reach a handler only where a user could click.

struct ClickCase {
    const char* name;
    std::function<void(DemoForm&)> setup;
    // Whether ui.click should report the click as delivered and Go's handler should run once.
    bool delivered;
};

TEST_F(Headless, ClickReachesHandlerOnlyWhenControlTakesInput)
{
    const std::vector<ClickCase> cases = {
        {"enabled and shown", [](DemoForm&) {}, true},
        {"disabled", [](DemoForm& f) { f.Go.setenabled(false); }, false},
        {"hidden", [](DemoForm& f) { f.Go.setvisible(false); }, false},
        {"form closed", [](DemoForm& f) { f.close(); }, false},
        {"re-enabled", [](DemoForm& f) { f.Go.setenabled(false); f.Go.setenabled(true); }, true},
    };
    // Each case gets a new form, shown before its setup runs, so it starts from a visible, enabled
    // Go with no clicks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoForm form;
        form.show();
        c.setup(form);
        EXPECT_EQ(ui.click(form.Go), c.delivered);
        EXPECT_EQ(form.goclicks, c.delivered ? 1 : 0);
    }
}

// A form that was never shown is not visible, so neither its button nor its menu items accept a
// click.
TEST_F(Headless, FormNeverShownTakesNoClicks)
{
    DemoForm form;
    EXPECT_FALSE(ui.click(form.Go));
    EXPECT_FALSE(ui.click(form.One));
    EXPECT_EQ(form.goclicks, 0);
    EXPECT_TRUE(form.menuseen.empty());
}

TEST_F(Headless, DisabledOrHiddenPanelBlocksItsChildren)
{
    DemoForm form;
    form.show();
    EXPECT_TRUE(ui.click(form.Inner));
    // Disabling or hiding the parent panel blocks the child even though Inner's own state never
    // changes; showing() also takes the parent's visibility into account.
    form.Box.setenabled(false);
    EXPECT_FALSE(ui.click(form.Inner));
    form.Box.setenabled(true);
    form.Box.setvisible(false);
    EXPECT_FALSE(ui.click(form.Inner));
    EXPECT_FALSE(form.Inner.showing());
    EXPECT_EQ(form.innerclicks, 1);
}

TEST_F(Headless, CheckBoxClickFlipsStateBeforeHandler)
{
    DemoForm form;
    form.show();
    form.Check.setchecked(true);  // set by code: no handler
    EXPECT_TRUE(form.checkseen.empty());
    // Starting from true, the first click flips the box to false before the handler runs and the
    // second flips it back, hence {false, true}.
    ui.click(form.Check);
    ui.click(form.Check);
    EXPECT_EQ(form.checkseen, (std::vector<bool>{false, true}));
    form.Check.setenabled(false);
    // A disabled box refuses the click and keeps its checked state.
    EXPECT_FALSE(ui.click(form.Check));
    EXPECT_TRUE(form.Check.checked());
}

// ---- Menus

TEST_F(Headless, MenuChoiceRunsHandlerUnlessItOrItsHeadIsDisabled)
{
    DemoForm form;
    form.show();
    // Only Zero is ever delivered in this test, so menuseen ends with two "0" entries.
    EXPECT_TRUE(ui.click(form.Zero));
    form.Head.setenabled(false);  // the whole menu becomes unavailable
    EXPECT_FALSE(ui.click(form.One));
    EXPECT_FALSE(ui.click(form.Zero));
    form.Head.setenabled(true);
    form.One.setenabled(false);
    EXPECT_FALSE(ui.click(form.One));
    EXPECT_TRUE(ui.click(form.Zero));
    EXPECT_EQ(form.menuseen, (std::vector<std::string>{"0", "0"}));
    // Items are listed under their parent in declaration order.
    EXPECT_EQ(form.Menu.items(), (std::vector<tk::MenuItem*>{&form.Head}));
    EXPECT_EQ(form.Head.items(), (std::vector<tk::MenuItem*>{&form.One, &form.Zero}));
}

// ---- Modal forms

TEST_F(Headless, ModalAnswerClosesFormAndShowmodalReturns)
{
    DemoForm owner;
    owner.show();
    DemoForm dialog(&owner);
    bool ownerblocked = false;
    // The typed answer runs while the dialog is modal; clicks and drops on the owner are refused
    // then, and ownerblocked captures that.
    ui.answer<DemoForm>([&](DemoForm& f) {
        EXPECT_TRUE(f.visible());
        EXPECT_TRUE(f.modal());
        ownerblocked = !ui.click(owner.Go) && !ui.drop(owner, {"/x"});
        EXPECT_TRUE(ui.click(f.Ok));
    });
    EXPECT_EQ(dialog.showmodal(), tk::mrCancel);
    EXPECT_TRUE(ownerblocked);
    EXPECT_FALSE(dialog.visible());
    EXPECT_EQ(dialog.shows, 1);
    EXPECT_TRUE(ui.click(owner.Go));  // unblocked again
    EXPECT_EQ(owner.goclicks, 1);
    EXPECT_TRUE(failures.empty());
    // The owner's show and the dialog's showmodal each left a record, and only the second one is
    // modal.
    ASSERT_EQ(ui.showings().size(), 2u);
    EXPECT_TRUE(ui.showings()[1].modal);
}

TEST_F(Headless, ModalResultIsReturned)
{
    DemoForm dialog;
    dialog.Ok.onclick = [&] { dialog.setmodalresult(tk::mrOk); };
    // An untyped answer receives a tk::Form and casts it itself; userclick on Ok runs the replaced
    // handler, which sets mrOk, and showmodal returns that result.
    ui.answer([](tk::Form& f) { static_cast<DemoForm&>(f).Ok.userclick(); });
    EXPECT_EQ(dialog.showmodal(), tk::mrOk);
}

TEST_F(Headless, AnswersAreTakenInOrderOnePerModalForm)
{
    std::vector<int> seen;
    // Answers queue up and each modal form takes the next one in turn, so a gets 1, b gets 2 and
    // none are left over.
    ui.answer([&](tk::Form& f) { seen.push_back(1); f.close(); });
    ui.answer([&](tk::Form& f) { seen.push_back(2); f.close(); });
    DemoForm a, b;
    a.showmodal();
    b.showmodal();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(ui.pendinganswers(), 0u);
    EXPECT_TRUE(failures.empty());
}

// With no answer queued, the backend reports a failure whose text contains the form's caption "デモ"
// and closes the form, so showmodal returns mrCancel instead of hanging.
TEST_F(Headless, UnansweredModalFailsAndClosesInsteadOfHanging)
{
    DemoForm dialog;
    EXPECT_EQ(dialog.showmodal(), tk::mrCancel);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("デモ"), std::string::npos);
    EXPECT_FALSE(dialog.visible());
    EXPECT_FALSE(dialog.modal());
}

// An answer that returns while its form is still open also counts as a failure, and the form
// leaves its modal state.
TEST_F(Headless, AnswerThatLeavesFormOpenFails)
{
    DemoForm dialog;
    ui.answer([](tk::Form&) {});
    dialog.showmodal();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(dialog.modal());
}

// An answer typed for DemoForm that meets a form of another class is reported as a failure and not
// run through a wrong cast.
TEST_F(Headless, TypedAnswerMeetingAnotherClassFails)
{
    struct Other : tk::Form {};
    Other other;
    ui.answer<DemoForm>([](DemoForm& f) { f.close(); });
    other.showmodal();
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_FALSE(other.modal());
}

// Without an onfailure handler the failure is thrown as HeadlessFailure, but only after the form
// has been closed and the modal stack emptied.
TEST(HeadlessNoHandler, UnansweredModalThrowsAfterClosing)
{
    tk::HeadlessBackend ui;
    DemoForm dialog;
    EXPECT_THROW(dialog.showmodal(), tk::HeadlessFailure);
    EXPECT_FALSE(dialog.visible());
    EXPECT_TRUE(tk::app().modalstack().empty());
}

// ---- Release and free

TEST_F(Headless, ReleasedFormGoesAtNextPump)
{
    // release only queues the form: it stays alive and readable until the next processmessages,
    // which deletes it.
    bool destroyed = false;
    auto* form = new DemoForm(nullptr, &destroyed);
    form->show();
    form->release();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(tk::app().alive(form));
    tk::app().processmessages();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(tk::app().alive(form));
}

TEST_F(Headless, ReleasedFormGoesWhenAModalLoopOrMessageBoxDispatches)
{
    bool first = false, second = false;
    (new DemoForm(nullptr, &first))->release();
    // The modal loop pumps before it runs the answer, so the first released form is already
    // deleted when the answer checks; a message box pumps too, which frees the second one.
    DemoForm dialog;
    ui.answer([&](tk::Form& f) {
        EXPECT_TRUE(first);
        f.close();
    });
    dialog.showmodal();
    (new DemoForm(nullptr, &second))->release();
    tk::app().messagebox("x");
    EXPECT_TRUE(second);
}

TEST_F(Headless, FormReleasedAfterItsModalLoopIsReadableUntilThePump)
{
    bool destroyed = false;
    auto* dialog = new DemoForm(nullptr, &destroyed);
    ui.answer<DemoForm>([](DemoForm& f) { f.Check.userclick(); f.close(); });
    dialog->showmodal();
    dialog->release();
    EXPECT_TRUE(dialog->Check.checked());  // the caller reads its answer before the pump
    tk::app().processmessages();
    EXPECT_TRUE(destroyed);
}

TEST_F(Headless, FreedFormLeavesTheApplication)
{
    auto* form = new DemoForm;
    EXPECT_TRUE(tk::app().alive(form));
    // delete takes the form out of the application's live set at once, with no pump needed.
    delete form;
    EXPECT_FALSE(tk::app().alive(form));
}

// ---- Drops

TEST_F(Headless, DropDeliversFullPathsInOrder)
{
    // The long path has more than 300 bytes, beyond the classic 260-character Windows path limit,
    // so the test shows that no path gets cut short.
    const std::string longpath = "/tmp/" + std::string(300, 'x') + "/長い名前のファイル.txt";
    const std::vector<std::string> paths = {"/tmp/b.txt", "/tmp/日本語フォルダ/削除.dat", longpath, "/tmp/a.txt"};
    DemoForm form;
    form.show();
    // A form accepts drops only after setdroptarget(true).
    EXPECT_FALSE(ui.drop(form, paths));  // not a drop target yet
    form.setdroptarget(true);
    EXPECT_TRUE(ui.drop(form, paths));
    ASSERT_EQ(form.drops.size(), 1u);
    EXPECT_EQ(form.drops[0], paths);
    EXPECT_GT(form.drops[0][2].size(), 300u);
}

// ---- Message boxes, the pump, the event loop

TEST_F(Headless, MessageBoxRecordsTextWithApplicationTitle)
{
    // The message box caption is the application title set here, while messages() holds only the
    // texts.
    tk::app().settitle("Quorvane");
    tk::app().messagebox("C:\\は指定できません");
    ASSERT_EQ(ui.messageboxes().size(), 1u);
    EXPECT_EQ(ui.messageboxes()[0].text, "C:\\は指定できません");
    EXPECT_EQ(ui.messageboxes()[0].caption, "Quorvane");
    EXPECT_EQ(ui.messages(), std::vector<std::string>{"C:\\は指定できません"});
}

TEST_F(Headless, StopButtonPressedWhileAJobPumps)
{
    // A job in the style of the shred job: text, pump, stop check, one entry at a time.
    DemoForm form;
    form.show();
    int stopflag = 0;
    form.Go.onclick = [&] { stopflag = 1; };
    // Go is clicked during the third pump. Trace: at i=1 and i=2 the pump sees no stop and handled
    // counts up; at i=3 the caption is "上書き中 3/10", the pump's click sets stopflag, and the loop
    // breaks with handled 2 after three pumps.
    ui.atpump(3, [&] { ui.click(form.Go); });
    int handled = 0;
    for (int i = 1; i <= 10; ++i) {
        form.Text.setcaption("上書き中 " + std::to_string(i) + "/10");
        tk::app().processmessages();
        if (stopflag == 1) break;
        ++handled;
    }
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(form.Text.caption(), "上書き中 3/10");
    EXPECT_EQ(ui.pumps(), 3);
}

TEST_F(Headless, EveryPumpActionSeesEachPump)
{
    std::vector<int> seen;
    // The pump count is already incremented when the action runs, so three pumps record 1, 2, 3.
    ui.everypump([&] { seen.push_back(ui.pumps()); });
    for (int i = 0; i < 3; ++i) tk::app().processmessages();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(Headless, RunShowsMainFormAndEndsWhenShowHandlerTerminates)
{
    DemoForm launcher;
    std::vector<std::string> order;
    // onshow runs before the form becomes visible; terminating from inside it ends run before the
    // form is ever shown.
    launcher.onshow = [&] {
        order.push_back(launcher.visible() ? "visible" : "not yet visible");
        tk::app().processmessages();
        tk::app().terminate();
    };
    tk::app().run(launcher);
    EXPECT_EQ(order, std::vector<std::string>{"not yet visible"});
    EXPECT_TRUE(tk::app().terminated());
    // The program has ended: the launcher is never shown afterwards.
    EXPECT_FALSE(launcher.visible());
    EXPECT_TRUE(failures.empty());
}

TEST_F(Headless, RunWithNothingLeftToHappenFailsInsteadOfHanging)
{
    DemoForm main;
    // After the click on the second pump nothing else is scheduled, so run reports one failure and
    // returns instead of waiting forever.
    ui.atpump(2, [&] { ui.click(main.Go); });
    tk::app().run(main);
    EXPECT_EQ(main.goclicks, 1);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(Headless, ClosingTheMainFormEndsTheEventLoop)
{
    DemoForm main;
    // Closing the main form during the first pump ends the application without any failure.
    ui.atpump(1, [&] { main.close(); });
    tk::app().run(main);
    EXPECT_TRUE(tk::app().terminated());
    EXPECT_TRUE(failures.empty());
}

TEST_F(Headless, TerminateEndsAModalLoop)
{
    DemoForm dialog;
    // terminate inside a modal loop ends it with mrCancel and does not count as an answer that
    // left the form open.
    ui.answer([](tk::Form&) { tk::app().terminate(); });
    EXPECT_EQ(dialog.showmodal(), tk::mrCancel);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Headless, CloseBoxFollowsSystemMenu)
{
    DemoForm form;
    form.show();
    // With the first of the three border icons off, the close box is refused and the form stays
    // visible; with it on, the close box hides the form.
    form.setbordericons({false, true, false});
    EXPECT_FALSE(ui.closebutton(form));
    EXPECT_TRUE(form.visible());
    form.setbordericons({true, true, true});
    EXPECT_TRUE(ui.closebutton(form));
    EXPECT_FALSE(form.visible());
}

// ---- Sizing to text and inherited properties

TEST_F(Headless, LabelSizesToItsTextAndInheritedFont)
{
    DemoForm form;
    form.Text.setcaption("ab");
    // The label sizes itself to its caption measured in the font it inherits from the form, while
    // its left edge stays at 123.
    const tk::Size one = ui.measure("ab", form.font());
    EXPECT_EQ(form.Text.width(), one.width);
    EXPECT_EQ(form.Text.height(), one.height);
    EXPECT_EQ(form.Text.left(), 123);

    // Two lines: a lone carriage return breaks the line.
    form.Text.setcaption("\r2個");
    EXPECT_EQ(form.Text.height(), 2 * one.height);

    tk::Font big = form.font();
    // The label has no font of its own, so it takes the form's new font and its two lines are
    // measured again.
    big.height = -20;
    form.setfont(big);
    EXPECT_EQ(form.Text.font(), big);
    EXPECT_EQ(form.Text.height(), 2 * ui.measure("x", big).height);

    tk::Font own{"Tahoma", -12, tk::Color::Black};
    // Once the label has its own font, later font changes on the form no longer reach it, while Go
    // keeps inheriting.
    form.Text.setfont(own);
    form.setfont(tk::Font{});
    EXPECT_EQ(form.Text.font(), own);
    EXPECT_EQ(form.Go.font(), tk::Font{});
}

TEST_F(Headless, ColourAndCursorComeFromTheParentUnlessSet)
{
    DemoForm form;
    form.setcursor(tk::Cursor::HourGlass);
    form.Box.setcolor(tk::Color::Silver);
    // Inner takes its colour from the nearest parent that has one set, here Box, while Go gets the
    // form's White; the cursor is inherited the same way until Inner sets its own.
    EXPECT_EQ(form.Inner.effectivecolor(), tk::Color::Silver);
    EXPECT_EQ(form.Go.effectivecolor(), tk::Color::White);
    EXPECT_EQ(form.Inner.effectivecursor(), tk::Cursor::HourGlass);
    form.Inner.setcursor(tk::Cursor::Arrow);
    EXPECT_EQ(form.Inner.effectivecursor(), tk::Cursor::Arrow);
}

TEST_F(Headless, ChildrenRegisterInDeclarationOrderAndWindowedOnesGetTabOrder)
{
    DemoForm form;
    // Menus are not controls, so only the five controls are listed, and Inner is listed under Box.
    const std::vector<tk::Control*> expected = {&form.Go, &form.Ok, &form.Check, &form.Text, &form.Box};
    EXPECT_EQ(form.controls(), expected);
    EXPECT_EQ(form.Box.controls(), std::vector<tk::Control*>{&form.Inner});
    // Ok and Check number 0 and 1, while the SpeedButton Go gets -1 and takes no focus.
    EXPECT_EQ(form.Ok.taborder(), 0);
    EXPECT_EQ(form.Check.taborder(), 1);
    EXPECT_EQ(form.Go.taborder(), -1);
    EXPECT_FALSE(form.Go.focusable());
    EXPECT_TRUE(form.Ok.focusable());
}

// ---- Every change reaches the backend, so that a real backend can mirror it.

// ---- A sizeable form, its list and the clipboard

TEST_F(Headless, ControlsFollowTheEdgesTheyAreAnchoredTo)
{
    tktest::ListForm form;
    form.show();
    // Trace for 100 wider and 60 taller: List grows to 284+100 by 150+60; Copy and Ok move down 60
    // to top 226; Ok, tied to neither side across, moves half the extra width, to 112+50; Corner
    // moves 100 right and 60 down.
    ui.resize(form, 400, 260);  // 100 wider, 60 taller
    EXPECT_EQ(form.clientwidth(), 400);
    EXPECT_EQ(form.clientheight(), 260);
    auto bounds = [](const tk::Control& c) { return std::vector<int>{c.left(), c.top(), c.width(), c.height()}; };
    EXPECT_EQ(bounds(form.List), (std::vector<int>{8, 8, 384, 210}));      // stretched both ways
    EXPECT_EQ(bounds(form.Copy), (std::vector<int>{8, 226, 100, 25}));     // down with the bottom
    EXPECT_EQ(bounds(form.Ok), (std::vector<int>{162, 226, 75, 25}));      // centred, down
    EXPECT_EQ(bounds(form.Corner), (std::vector<int>{350, 230, 40, 20}));  // with the corner

    // Smaller again: the same rules back, never a negative size.
    ui.resize(form, 300, 200);
    EXPECT_EQ(bounds(form.List), (std::vector<int>{8, 8, 284, 150}));
    EXPECT_EQ(bounds(form.Ok), (std::vector<int>{112, 166, 75, 25}));
    // At 20 by 20 List keeps its 8-pixel side margins, leaving width 20-16=4; its height would be
    // 20-8-42, which is negative, so it stops at 0.
    ui.resize(form, 20, 20);
    EXPECT_EQ(form.List.width(), 4);
    EXPECT_EQ(form.List.height(), 0);
}

TEST_F(Headless, OnlyASizeableFrameIsResizedByTheUser)
{
    tktest::ListForm form;
    // A Dialog border refuses the user's resize, and a zero width is refused even for a Sizeable
    // one.
    form.setborderstyle(tk::BorderStyle::Dialog);
    ui.resize(form, 500, 500);
    EXPECT_EQ(form.clientwidth(), 300);
    form.setborderstyle(tk::BorderStyle::Sizeable);
    ui.resize(form, 0, 500);
    EXPECT_EQ(form.clientwidth(), 300);
    // A control with the default anchors stays where it was put.
    DemoForm plain;
    // Controls with the default anchors stay where they are when code resizes the form.
    plain.setclientsize(500, 500);
    EXPECT_EQ(plain.Go.left(), 23);
    EXPECT_EQ(plain.Go.top(), 82);
}

TEST_F(Headless, MemoTakesTheFocusAndItsTextIsItsCaption)
{
    tktest::ListForm form;
    // The memo takes the focus at tab order 0, ahead of Copy, and does not resize itself to its
    // text.
    form.List.setcaption("一行目\r\n二行目");
    EXPECT_EQ(form.List.kind(), tk::Kind::Memo);
    EXPECT_TRUE(form.List.focusable());
    EXPECT_EQ(form.List.taborder(), 0);
    EXPECT_FALSE(form.List.autosize());
    EXPECT_EQ(form.List.width(), 284);  // keeps its bounds whatever its text
    EXPECT_EQ(form.Copy.taborder(), 1);
}

TEST_F(Headless, ClipboardHoldsTheLastTextCopied)
{
    EXPECT_EQ(ui.clipboard(), "");
    // Each copy replaces the clipboard's text, so only the last one remains.
    tk::app().copytoclipboard("a\r\nb");
    tk::app().copytoclipboard("一覧\r\n");
    EXPECT_EQ(ui.clipboard(), "一覧\r\n");
}

// Records every change notification by the kind of object changed, so a test can check which
// setters tell the backend.
class Recording : public tk::HeadlessBackend {
public:
    std::vector<tk::Prop> form, control, item;
    void changed(tk::Form&, tk::Prop p) override { form.push_back(p); }
    void changed(tk::Control&, tk::Prop p) override { control.push_back(p); }
    void changed(tk::MenuItem&, tk::Prop p) override { item.push_back(p); }
};

TEST(HeadlessMirror, EverySetterNotifiesOnceAndOnlyOnRealChange)
{
    Recording rec;
    DemoForm form;
    // Building the form sends notifications too, so the lists are cleared before the cases run.
    rec.form.clear();
    rec.control.clear();
    rec.item.clear();

    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<tk::Prop>* list;
        tk::Prop prop;
    };
    const std::vector<Case> cases = {
        {"caption", [&] { form.Go.setcaption("x"); }, &rec.control, tk::Prop::Caption},
        {"bounds", [&] { form.Go.setleft(1); }, &rec.control, tk::Prop::Bounds},
        {"enabled", [&] { form.Go.setenabled(false); }, &rec.control, tk::Prop::Enabled},
        {"visible", [&] { form.Go.setvisible(false); }, &rec.control, tk::Prop::Visible},
        {"checked", [&] { form.Check.setchecked(true); }, &rec.control, tk::Prop::Checked},
        {"colour", [&] { form.Go.setcolor(tk::Color::Black); }, &rec.control, tk::Prop::Color},
        {"cursor", [&] { form.Go.setcursor(tk::Cursor::Arrow); }, &rec.control, tk::Prop::Cursor},
        {"tab order", [&] { form.Ok.settaborder(5); }, &rec.control, tk::Prop::TabOrder},
        {"border width", [&] { form.Box.setborderwidth(5); }, &rec.control, tk::Prop::BorderWidth},
        {"form caption", [&] { form.setcaption("y"); }, &rec.form, tk::Prop::Caption},
        {"client size", [&] { form.setclientsize(1, 2); }, &rec.form, tk::Prop::ClientSize},
        {"border", [&] { form.setborderstyle(tk::BorderStyle::None); }, &rec.form, tk::Prop::BorderStyle},
        {"icons", [&] { form.setbordericons({false, false, false}); }, &rec.form, tk::Prop::BorderIcons},
        {"on top", [&] { form.setstayontop(true); }, &rec.form, tk::Prop::StayOnTop},
        {"alpha", [&] { form.setalphablend(true, 255); }, &rec.form, tk::Prop::AlphaBlend},
        {"drop target", [&] { form.setdroptarget(true); }, &rec.form, tk::Prop::DropTarget},
        {"placement", [&] { form.setposition(tk::Position::DesktopCenter); }, &rec.form, tk::Prop::Placement},
        {"item checked", [&] { form.One.setchecked(true); }, &rec.item, tk::Prop::Checked},
        {"item enabled", [&] { form.Head.setenabled(false); }, &rec.item, tk::Prop::Enabled},
        {"item caption", [&] { form.One.setcaption("2回"); }, &rec.item, tk::Prop::Caption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.list->clear();
        c.change();
        // The same value is set twice, and exactly one notification must appear: a setter notifies
        // only on a real change and reports no other property.
        c.change();  // the same value again is no change
        EXPECT_EQ(*c.list, std::vector<tk::Prop>{c.prop});
    }
}

TEST(HeadlessMirror, ParentFontChangeReachesInheritingChildrenOnly)
{
    Recording rec;
    DemoForm form;
    form.Ok.setfont(tk::Font{"Tahoma", -12, tk::Color::Black});
    rec.control.clear();
    tk::Font f;
    f.height = -14;
    // Only Font notifications are counted, because Text's resize adds notifications of another
    // kind.
    form.setfont(f);
    // Go, Check, Text, Box and Inner inherit; Ok keeps its own. Text also resizes.
    EXPECT_EQ(std::count(rec.control.begin(), rec.control.end(), tk::Prop::Font), 5);
}

// ---- What the window backends share

TEST(BackendHelpers, FocusOrderIsByTabOrderThenDeclarationAndSkipsWhatTakesNoFocus)
{
    tk::HeadlessBackend ui;
    tk::Form form;
    tk::Button first{form, "first"};
    tk::SpeedButton speed{form, "speed"};
    tk::CheckBox second{form, "second"};
    tk::Label label{form, "label"};
    tk::Panel panel{form, "panel"};
    tk::Button third{form, "third"};
    tk::Button inner{panel, "inner"};
    // focusorder leaves out the speed button, the label and the panel, and the panel's child
    // appears only in the panel's own order.
    EXPECT_EQ(tk::focusorder(form), (std::vector<tk::Control*>{&first, &second, &third}));
    EXPECT_EQ(tk::focusorder(panel), std::vector<tk::Control*>{&inner});

    first.settaborder(7);
    second.settaborder(3);
    third.settaborder(3);  // equal tab orders keep the order of declaration
    // Sorted by tab order, with ties kept in declaration order: second and third share 3, and
    // first comes last with 7.
    EXPECT_EQ(tk::focusorder(form), (std::vector<tk::Control*>{&second, &third, &first}));
    EXPECT_TRUE(tk::precedesintaborder(&second, &first));
    EXPECT_FALSE(tk::precedesintaborder(&third, &second));
}

TEST(BackendHelpers, ColoursAreFixedValuesOrTheSystemsOwn)
{
    using System = tk::ColorSource::System;
    struct Case {
        tk::Color color;
        System system;
        int red, green, blue;
    };
    // Fixed colours carry their red, green and blue values with no system colour; system colours
    // leave those at 0 and name the system colour instead, and Default maps to ButtonFace.
    const std::vector<Case> cases = {
        {tk::Color::White, System::None, 255, 255, 255},
        {tk::Color::Black, System::None, 0, 0, 0},
        {tk::Color::Silver, System::None, 192, 192, 192},
        {tk::Color::Window, System::Window, 0, 0, 0},
        {tk::Color::WindowText, System::WindowText, 0, 0, 0},
        {tk::Color::ButtonFace, System::ButtonFace, 0, 0, 0},
        {tk::Color::Default, System::ButtonFace, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.color));
        const tk::ColorSource source = tk::colorsource(c.color);
        EXPECT_EQ(source.system, c.system);
        EXPECT_EQ(source.red, c.red);
        EXPECT_EQ(source.green, c.green);
        EXPECT_EQ(source.blue, c.blue);
    }
}

TEST(BackendHelpers, EveryKindOfLineBreakBecomesTheBackendsOwn)
{
    struct Case {
        std::string text, linebreak, expected;
    };
    // Each \r\n, lone \r and lone \n counts as one break: "\r\r\n\n" is a \r, a \r\n and a \n, so
    // three breaks.
    const std::vector<Case> cases = {
        {"", "\r\n", ""},
        {"no break", "\n", "no break"},
        {"a\r\nb\rc\nd", "\n", "a\nb\nc\nd"},
        {"a\r\nb\rc\nd", "\r\n", "a\r\nb\r\nc\r\nd"},
        {"\n\r", "\r\n", "\r\n\r\n"},  // a line feed, then a lone carriage return
        {"\r\r\n\n", "\n", "\n\n\n"},
        {"削除前に\r確認\n", "\r\n", "削除前に\r\n確認\r\n"},
        {"x\xff\r\n\xe5", "\n", "x\xff\n\xe5"},  // other bytes pass unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tk::withlinebreaks(c.text, c.linebreak), c.expected);
    }
}

TEST(BackendHelpers, ForwardedClickPutsTheModelsCheckMarkBack)
{
    tk::HeadlessBackend ui;
    DemoForm form;
    form.show();
    std::vector<bool> shown;
    const auto findcheck = [&]() -> tk::Control* { return &form.Check; };
    const auto show = [&](const tk::Control& c) { shown.push_back(c.checked()); };

    // forwardclick runs the model's click, which flips Check to true and calls its handler, then
    // passes the control to show so it displays the model's state.
    EXPECT_TRUE(tk::forwardclick(form.Check, findcheck, show));
    EXPECT_EQ(shown, std::vector<bool>{true});
    EXPECT_EQ(form.checkseen, std::vector<bool>{true});

    // Refused: the native box, which toggled itself, shows the model's state again.
    form.Check.setenabled(false);
    // The refused click runs no handler, but show is still called and puts back the unchanged
    // true.
    EXPECT_FALSE(tk::forwardclick(form.Check, findcheck, show));
    EXPECT_EQ(shown, (std::vector<bool>{true, true}));
    EXPECT_EQ(form.checkseen, std::vector<bool>{true});

    // A button carries no check mark.
    EXPECT_TRUE(tk::forwardclick(form.Ok, [&]() -> tk::Control* { return &form.Ok; }, show));
    // A button is never passed to show, so shown stays at two entries.
    EXPECT_EQ(shown.size(), 2u);
}

TEST(BackendHelpers, ForwardedClickWhoseHandlerFreesTheControlTouchesNothingMore)
{
    tk::HeadlessBackend ui;
    tk::Form form;
    form.show();
    auto box = std::make_unique<tk::CheckBox>(form, "box");
    // The handler destroys the control; the lookup then returns null, so forwardclick stops
    // without calling show.
    box->onclick = [&] { box.reset(); };
    bool shown = false;
    EXPECT_TRUE(tk::forwardclick(
        *box, [&]() -> tk::Control* { return box.get(); }, [&](const tk::Control&) { shown = true; }));
    EXPECT_EQ(box, nullptr);
    EXPECT_FALSE(shown);
}

}  // namespace
