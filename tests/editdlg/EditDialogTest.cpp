// The broker edit dialog in new, edit and view mode against the real server on a temporary
// demo database, driven with real key and mouse input through the modal-dialog hook.
#include "broker/ETFQSXXSZ_Edit.h"

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxctrls.h"
#include "hostlib/Kxpubedit.h"
#include "hostlib/Kxwinutils.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"
#include "tests/pubutils/ServerSession.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace kxrt;
using namespace kxmod;

namespace {

// What the hook saw of the dialog, read while it was open.
struct Seen
{
    // Values are copied out because the dialog no longer exists once its opening function has
    // returned. For the two combos, ztbh is the selected key and qshylx the value, not the text on
    // display.
    QString title, desc, ztbh, qsdm, qsmc, xwhy, bfjzh, qshylx;
    bool okVisible = false;
    QString cancelCaption;
};

// A test hands its script to onShow and then calls AddBroker, EditBroker or ViewBroker. The opener
// shows its dialog, the modal hook runs the script on it and returns the dialog's ModalResult, and
// the opener goes on from there. Afterwards the test compares what the script captured, the boxes
// collected in shown, and the stored records read through brokers().
class EditDialog : public ::testing::Test
{
protected:
    // Tests start as admin; a case that needs other rights calls login again with its own user.
    void SetUp() override { login("admin"); }
    // Serves `user` from now on, on the same demo database.
    void login(const QString &user) { FSession.login(user); }
    void TearDown() override
    {
        // The installed script usually refers to locals of the test body, which are gone by now,
        // so the hook must not stay in place for a later form.
        TCustomForm::SetModalHook({});
        EXPECT_EQ(openDialogs(), 0) << "a dialog outlived its opening function";
    }

    // Counts the edit dialogs among the components Application owns. Each comparison adds 0 or 1,
    // so two edit dialogs among five components give 2.
    static int openDialogs()
    {
        TApplication *app = Application;
        int n = 0;
        for (int i = 0; i < app->ComponentCount(); ++i)
            n += dynamic_cast<TFrmETFQSXXSZ_Edit *>(app->Components(i)) != nullptr;
        return n;
    }

    // The brokers of an account set, read as the administrator sees them.
    std::vector<TBrokerRecord> brokers(const QString &fundId)
    {
        // A second server on the same database file answers this listing. Without it, a test
        // logged in as clerk or viewer would read the set with that user's rights, and a
        // before-and-after comparison could miss records.
        kxserver::RequestServer admin(databasePath(), QStringLiteral("admin"),
                                      kxserver::ServerOptions::demo());
        // ListBrokers sends through the transport in force, so the administrator's is put in for
        // this one call and the test's own is kept in `mine`.
        const kxlib::RequestTransport mine = kxlib::SetRequestTransport(admin.transport());
        bool ok = false;
        const RecordsetPtr rs = ListBrokers(BuildFundParams(fundId, QString()), ok);
        // Put back before the first return, so that the test's user is served again on either
        // path, and before `admin` goes out of scope.
        kxlib::SetRequestTransport(mine);
        std::vector<TBrokerRecord> result;
        EXPECT_TRUE(ok && rs);
        // EXPECT_TRUE records a failure but carries on, so a null recordset has to be turned away
        // here; the caller then gets an empty list.
        if (!rs)
            return result;
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            TBrokerRecord r;
            ReadBroker(rs, r);
            result.push_back(r);
        }
        return result;
    }
    // Returns the first record with this code, or nullopt when the set has none. Tests use it both
    // to fetch a stored record and to prove that one exists.
    std::optional<TBrokerRecord> broker(const QString &fundId, const QString &code)
    {
        for (const TBrokerRecord &r : brokers(fundId))
            if (r.vc_qsdm == code)
                return r;
        return std::nullopt;
    }

    // Runs `drive` on the shown dialog; the dialog's result is what it set.
    void onShow(std::function<void(TFrmETFQSXXSZ_Edit &)> drive)
    {
        // `drive` is captured by value, since the hook runs after onShow has returned. What the
        // script itself captures by reference must live until the opener returns.
        TCustomForm::SetModalHook([drive](TCustomForm *f) {
            auto *dialog = qobject_cast<TFrmETFQSXXSZ_Edit *>(f);
            EXPECT_TRUE(dialog);
            // Another kind of form is cancelled at once, so the test fails on the expectation
            // above instead of using a null dialog.
            if (!dialog)
                return mrCancel;
            kxtest::ShowActive(dialog);
            drive(*dialog);
            // Read after the script has run: its last click or key decides the result, and a
            // script that closes nothing returns mrNone.
            return dialog->ModalResult();
        });
    }

    // The values fill Seen by position, so their order must match its fields. Most of them are
    // strings, and two swapped ones would still compile.
    static Seen see(TFrmETFQSXXSZ_Edit &d)
    {
        return {d.Caption(),
                d.LabelDesc->Caption(),
                d.cbbZtbh->GetSelectedKey(),
                d.edtQSDM->Text(),
                d.edtQSMC->Text(),
                d.edtXWHY->Text(),
                d.edtBFJZH->Text(),
                d.cbQshylx->GetValue(),
                d.BBtnOK->isVisible(),
                d.BBtnCancel->Caption()};
    }

    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // The focused widget is looked up for every key, so a key sent after Enter lands in the
        // control that Enter moved to.
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }
    // Types into the focused widget; characters beyond ASCII come as key presses that carry
    // their text, as a keyboard layout or an input method delivers them.
    static void type(const QString &text)
    {
        // Focus is read again for each character, so text follows it if a keystroke moves it.
        // Codes below 0x80 are plain ASCII and go as ordinary clicks; a character such as 改 takes
        // the other branch.
        for (QChar ch : text) {
            QWidget *w = QApplication::focusWidget();
            if (ch.unicode() < 0x80)
                QTest::keyClick(w, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // The mouse event needs the Qt widget behind the button, which ButtonWidget supplies.
    static void click(TButton *b) { QTest::mouseClick(b->ButtonWidget(), Qt::LeftButton); }
    // Types a whole row of the dialog, moving on with Enter as the users do.
    static void typeRow(TFrmETFQSXXSZ_Edit &d, const QString &code, const QString &name,
                        const QString &seat, const QString &reserve)
    {
        // Starts from the code box wherever the focus was. An empty text types nothing and Enter
        // still moves on, so four Enters end on the membership combo, which the last check
        // confirms.
        d.edtQSDM->SetFocus();
        for (const QString &text : {code, name, seat, reserve}) {
            type(text);
            key(Qt::Key_Return);
        }
        EXPECT_TRUE(d.cbQshylx->Focused());
    }

    // One broker as the item request answers it, row version included.
    static TBrokerRecord item(const QString &id)
    {
        // Goes through the transport in force, so unlike brokers() it reads with the rights of the
        // user logged in. The && chain keeps ReadBroker from being called on a null recordset.
        bool ok = false;
        const RecordsetPtr rs = LoadBroker(id, ok);
        TBrokerRecord r;
        EXPECT_TRUE(ok && rs && ReadBroker(rs, r)) << id.toStdString();
        return r;
    }

    // Collects the message boxes raised during a test. Tests with several cases clear it before
    // each one, so that counts and texts belong to that case.
    kxtest::ShownBoxes shown;

    // The database file, for a second user working on it at the same time.
    QString databasePath() const { return FSession.databasePath(); }

private:
    kxtest::ServerSession FSession;
};

// ---- New mode --------------------------------------------------------------------------------

TEST_F(EditDialog, NewRecordIsTypedRowByRowStoredAndNamedByItsNewId)
{
    // Filled by the script while the dialog is open and checked after AddBroker has returned.
    Seen before;
    std::vector<bool> focusWalk;
    onShow([&](TFrmETFQSXXSZ_Edit &d) {
        before = see(d);
        EXPECT_TRUE(d.Bevel2->isVisible());
        EXPECT_EQ(d.ClientWidth(), 392);
        EXPECT_EQ(d.ClientHeight(), 293);
        // Both buttons inside the footer, 12 pixels from its right edge.
        EXPECT_EQ(d.BBtnCancel->geometry().right(), d.PanelFoot->width() - 12 - 1);
        // QRect::right() is the last pixel inside, hence the extra 1. With Cancel starting at 300,
        // OK must end at 290, which leaves the 9 pixels 291 to 299 between them.
        EXPECT_EQ(d.BBtnOK->geometry().right(), d.BBtnCancel->Left() - 9 - 1);
        EXPECT_EQ(d.cbQshylx->Items()->Count(), 5); // the blank entry and four types
        EXPECT_TRUE(d.cbQshylx->Items()->Strings(0).isEmpty());
        // The picture of the dialog as the users see it, kept for a look at layout and texts;
        // it must show the header's text and the OK button's glyph and caption, not panels
        // of one colour.
        const QImage shot = d.grab().toImage();
        // Counts the different colours inside a widget's area of the picture. The widget's origin
        // is first mapped to dialog coordinates, and right and bottom are included because QRect
        // counts them as inside. A panel of one colour gives 1, well below the 8 asked for.
        auto shades = [&](QWidget *w) {
            const QRect r(w->mapTo(&d, QPoint(0, 0)), w->size());
            QSet<QRgb> seen;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    seen.insert(shot.pixel(x, y));
            return seen.size();
        };
        EXPECT_GE(shades(d.LabelDesc), 8) << "the header's text is drawn";
        EXPECT_GE(shades(d.BBtnOK), 8) << "the button's face, frame, glyph and caption";
        const QString out = QStringLiteral(KX_TEST_OUTPUT_DIR);
        QDir().mkpath(out);
        EXPECT_TRUE(shot.save(out + QStringLiteral("/edit-dialog.png")));

        // Enter walks the rows in order, from the account set to OK.
        d.cbbZtbh->SetFocus();
        // One Enter per step: the focus starts on the account set, and after each key the next
        // control in this list must hold it. The six answers are collected and compared after the
        // dialog has closed.
        for (TWinControl *next : std::initializer_list<TWinControl *>{
                 d.edtQSDM, d.edtQSMC, d.edtXWHY, d.edtBFJZH, d.cbQshylx, d.BBtnOK}) {
            key(Qt::Key_Return);
            focusWalk.push_back(next->Focused());
        }
        EXPECT_EQ(d.ModalResult(), mrNone); // Enter saved nothing on its way
        typeRow(d, QStringLiteral("1999"), QStringLiteral("新设证券有限责任公司"),
                QStringLiteral("SEAT-88"), QStringLiteral("BF-0001"));
        // Steps down with the keyboard until the value is 2. The index limit ends the loop at the
        // last of the five entries if that value never turns up, and the text check below then
        // fails.
        while (d.cbQshylx->GetValue() != QStringLiteral("2") && d.cbQshylx->ItemIndex() < 4)
            key(Qt::Key_Down);
        EXPECT_EQ(d.cbQshylx->Text(), QStringLiteral("深交所会员"));
        click(d.BBtnOK);
    });

    // A start value that is no id, so the checks below can tell that the call replaced it.
    Variant nodeId = QStringLiteral("unchanged");
    ASSERT_TRUE(AddBroker(QStringLiteral("2"), nodeId));
    EXPECT_EQ(before.title, QStringLiteral("ETF券商信息设置－新建"));
    EXPECT_EQ(before.desc, QStringLiteral("维护ETF券商信息设置"));
    EXPECT_EQ(before.ztbh, QStringLiteral("2"));
    EXPECT_TRUE(before.qsdm.isEmpty() && before.qsmc.isEmpty() && before.xwhy.isEmpty() &&
                before.bfjzh.isEmpty() && before.qshylx.isEmpty());
    EXPECT_TRUE(before.okVisible);
    EXPECT_EQ(before.cancelCaption, QStringLiteral("取消"));
    // Comparing with six true values checks two things at once: that all six steps ran and that
    // each landed on the expected control.
    EXPECT_EQ(focusWalk, std::vector<bool>(6, true));
    EXPECT_TRUE(shown.empty());

    const std::optional<TBrokerRecord> stored = broker(QStringLiteral("2"), QStringLiteral("1999"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->vc_qsmc, QStringLiteral("新设证券有限责任公司"));
    EXPECT_EQ(stored->vc_xwhy, QStringLiteral("SEAT-88"));
    EXPECT_EQ(stored->vc_bfjzh, QStringLiteral("BF-0001"));
    EXPECT_EQ(stored->l_qshylx, QStringLiteral("2"));
    EXPECT_FALSE(VarIsNull(nodeId));
    EXPECT_TRUE(nodeId.isNumeric());
    // The id handed back must be that of the stored row, so that a caller can find the new record
    // by it.
    EXPECT_EQ(VarToStr(nodeId), stored->L_ID);
}

// The dialog was opened while the server did not answer: its account-set list is empty. Once
// the server answers again, the list is read as the user opens it, and OK stores the record
// in the set the dialog was opened for instead of sending no set at all.
TEST_F(EditDialog, AnAccountSetListThatCouldNotBeReadIsReadAgain)
{
    // Setting an empty transport is the way to get hold of the current one here. The wrapper
    // installed next takes its place and passes requests on to it.
    const kxlib::RequestTransport server = kxlib::SetRequestTransport({});
    // The flag is shared between the wrapper and the test: the lambda copies the pointer, not the
    // value, so changing it in the script takes effect on the next request.
    auto down = std::make_shared<bool>(true);
    kxlib::SetRequestTransport([server, down](const QString &name, const QString &params,
                                              QByteArray &answer, QString &error) {
        // While down, the real server is not reached: the caller gets a negative result and an
        // error text.
        if (*down) {
            error = QStringLiteral("无法连接服务器");
            return -10;
        }
        return server(name, params, answer, error);
    });
    const struct
    {
        const char *how;
        QString code;
        bool openTheList;
    } cases[] = {{"OK", QStringLiteral("1997"), false},
                 {"opening the list", QStringLiteral("1998"), true}};
    for (const auto &c : cases) {
        *down = true;
        onShow([&](TFrmETFQSXXSZ_Edit &d) {
            // The opener built the dialog while the flag was still set, so no entry could be read.
            EXPECT_EQ(d.cbbZtbh->EntryCount(), 0) << c.how;
            *down = false; // the server is back
            // The two cases reach the second reading by different ways. Here opening the list has
            // to bring it about; in the other case nothing opens the list, and pressing OK must do
            // it.
            if (c.openTheList) {
                d.cbbZtbh->ComboWidget()->showPopup();
                EXPECT_GT(d.cbbZtbh->EntryCount(), 0) << c.how;
                // Filling the list late must still select the set passed to AddBroker, not merely
                // offer it.
                EXPECT_EQ(d.cbbZtbh->GetSelectedKey(), QStringLiteral("1")) << c.how;
                d.cbbZtbh->ComboWidget()->hidePopup();
            }
            typeRow(d, c.code, QStringLiteral("恢复证券"), QStringLiteral("770001"), QString());
            click(d.BBtnOK);
        });
        Variant id;
        EXPECT_TRUE(AddBroker(QStringLiteral("1"), id)) << c.how;
        // broker() puts in a transport of its own for the reading, so this looks at the stored
        // data without passing through the wrapper.
        EXPECT_TRUE(broker(QStringLiteral("1"), c.code).has_value())
            << c.how << ": the record is not in the set the dialog was opened for";
    }
    // The wrapper is taken out again, so that later requests go straight to the session's server.
    kxlib::SetRequestTransport(server);
}

TEST_F(EditDialog, BlankMembershipAndReserveAccountAreStoredEmpty)
{
    onShow([&](TFrmETFQSXXSZ_Edit &d) {
        // The blank entry is sent as an empty attribute, not left out. This is checked on the
        // untouched dialog, where the blank type is still selected.
        EXPECT_TRUE(d.BuildSaveParams().contains(QStringLiteral("qshylx=\"\"")));
        typeRow(d, QStringLiteral("1998"), QStringLiteral("空白类型证券"), QStringLiteral("S1"),
                QString());
        // typeRow ends with the focus on the membership combo, so two Enters are needed: one to
        // reach OK and one to press it.
        key(Qt::Key_Return); // from the membership type to OK
        key(Qt::Key_Return); // Enter on OK presses it
    });
    Variant nodeId;
    ASSERT_TRUE(AddBroker(QStringLiteral("1"), nodeId));
    const std::optional<TBrokerRecord> stored = broker(QStringLiteral("1"), QStringLiteral("1998"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->l_qshylx.isEmpty());
    EXPECT_TRUE(stored->vc_bfjzh.isEmpty());
    EXPECT_EQ(VarToStr(nodeId), stored->L_ID);
}

TEST_F(EditDialog, AnAddAnswerWithoutAnIdGivesNullSoTheListStaysWhereItWas)
{
    // A server that stores the record but answers no rows, as an older one does.
    kxlib::RequestTransport server = kxlib::CurrentRequestTransport();
    // The wrapper lets the real server do its work first, so the record is stored, and then
    // empties the answer to the add request alone. Other requests keep theirs, so the dialog can
    // still fill its lists.
    const kxlib::RequestTransport mine = kxlib::SetRequestTransport(
        [server](const QString &name, const QString &params, QByteArray &answer, QString &error) {
            const int result = server(name, params, answer, error);
            if (name == QLatin1String(ReqAdd))
                answer.clear();
            return result;
        });
    onShow([&](TFrmETFQSXXSZ_Edit &d) {
        typeRow(d, QStringLiteral("1993"), QStringLiteral("无编号应答证券"), QStringLiteral("S3"),
                QString());
        click(d.BBtnOK);
    });
    // Starts as a number, so that a null afterwards can only have been written by the call.
    Variant nodeId = 5;
    EXPECT_TRUE(AddBroker(QStringLiteral("1"), nodeId));
    // The normal transport is back before the stored record is looked up.
    kxlib::SetRequestTransport(mine);
    EXPECT_TRUE(VarIsNull(nodeId));
    EXPECT_TRUE(broker(QStringLiteral("1"), QStringLiteral("1993")));
}

// ---- The required-input check -----------------------------------------------------------------

TEST_F(EditDialog, AnEmptyRequiredInputIsNamedAndNothingIsSent)
{
    // The number picks both the text to empty and the input that must receive the focus; the
    // string is the label the message must name.
    const struct
    {
        int empty; // 0 code, 1 name, 2 seat
        const char16_t *named;
    } cases[] = {{0, u"券商代码"}, {1, u"券商名称"}, {2, u"席位会员"}};
    // Taken once before the cases. Since none of them may store anything, the same count has to
    // hold after each.
    const size_t count = brokers(QStringLiteral("1")).size();
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.empty);
        shown.clear();
        bool focused = false, stayedOpen = false;
        onShow([&](TFrmETFQSXXSZ_Edit &d) {
            TWinControl *inputs[] = {d.edtQSDM, d.edtQSMC, d.edtXWHY};
            QString texts[] = {QStringLiteral("1997"), QStringLiteral("某证券"),
                               QStringLiteral("S9")};
            // For case 1 the texts become 1997, an empty name and S9. typeRow still gets through
            // the row, because Enter passes an empty box and the check comes with OK.
            texts[tc.empty].clear();
            typeRow(d, texts[0], texts[1], texts[2], QStringLiteral("B"));
            click(d.BBtnOK);
            // Read before the closing key below, while the dialog is still open and the focus is
            // where the check put it.
            focused = inputs[tc.empty]->Focused();
            stayedOpen = d.isVisible() && d.ModalResult() == mrNone;
            // The refused OK leaves the dialog open, so the script has to close it. Ctrl+Y does so
            // without saving, and AddBroker returns false.
            key(Qt::Key_Y, Qt::ControlModifier);
        });
        Variant nodeId;
        EXPECT_FALSE(AddBroker(QStringLiteral("1"), nodeId));
        ASSERT_EQ(shown.size(), 1u);
        // The label is set between the brackets of the message, so case 0 must read 请输入『券商代码』.
        EXPECT_EQ(shown[0].text,
                  QStringLiteral("请输入『") + QString::fromUtf16(tc.named) + QStringLiteral("』"));
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
        EXPECT_EQ(shown[0].flags, 48);
        EXPECT_TRUE(focused);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(brokers(QStringLiteral("1")).size(), count);
    }
}

// ---- Refused saves -------------------------------------------------------------------------

TEST_F(EditDialog, ARefusedSaveKeepsTheDialogOpenWithTheEnteredValues)
{
    // The first and last brokers of set 1 must be two different records: the last case gives
    // `other` the code that `taken` already holds.
    const TBrokerRecord taken = brokers(QStringLiteral("1")).front();
    const TBrokerRecord other = brokers(QStringLiteral("1")).back();
    // 101 characters, more than the name box would take by itself; the case that uses it lifts the
    // box's limit so that the server gets to refuse it.
    const QString longName(101, QChar(u'长'));
    const struct
    {
        const char *what;
        const char *user;
        QString fund;
        QString editId; // empty: new mode
        QString code, name;
        bool liftNameLimit; // another client may send what this edit box would not take
        const char16_t *caption;
    } cases[] = {
        {"duplicate code",
         "admin",
         "1",
         {},
         taken.vc_qsdm,
         QStringLiteral("重复代码"),
         false,
         u"新建ETF券商信息设置记录"},
        {"name too long",
         "admin",
         "1",
         {},
         QStringLiteral("1996"),
         longName,
         true,
         u"新建ETF券商信息设置记录"},
        {"clerk reads set 3 only",
         "clerk",
         "3",
         {},
         QStringLiteral("1995"),
         QStringLiteral("无权证券"),
         false,
         u"新建ETF券商信息设置记录"},
        {"viewer",
         "viewer",
         "1",
         {},
         QStringLiteral("1994"),
         QStringLiteral("无权证券"),
         false,
         u"新建ETF券商信息设置记录"},
        {"edit onto a taken code", "admin", "1", other.L_ID, taken.vc_qsdm,
         QStringLiteral("改成重复"), false, u"修改ETF券商信息设置记录"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        // Logs in anew for each case, so the dialog's requests carry that user's rights.
        login(QString::fromLatin1(tc.user));
        // Read as administrator whoever is logged in, so the comparison also covers a set the
        // case's user may not read.
        const std::vector<TBrokerRecord> before = brokers(tc.fund);
        shown.clear();
        Seen kept;
        bool stayedOpen = false;
        onShow([&](TFrmETFQSXXSZ_Edit &d) {
            if (tc.liftNameLimit)
                d.edtQSMC->SetMaxLength(0);
            d.edtQSDM->SetFocus();
            // Selecting everything first makes the typing replace what edit mode has loaded. In
            // new mode the box is empty and the key changes nothing.
            QTest::keyClick(d.edtQSDM->LineEdit(), Qt::Key_A, Qt::ControlModifier);
            type(tc.code);
            d.edtQSMC->SetFocus();
            QTest::keyClick(d.edtQSMC->LineEdit(), Qt::Key_A, Qt::ControlModifier);
            type(tc.name);
            d.edtXWHY->SetFocus();
            QTest::keyClick(d.edtXWHY->LineEdit(), Qt::Key_A, Qt::ControlModifier);
            type(QStringLiteral("S7"));
            click(d.BBtnOK);
            // Has to be read before Ctrl+Y, which closes the dialog and sets a result.
            stayedOpen = d.isVisible() && d.ModalResult() == mrNone;
            kept = see(d);
            key(Qt::Key_Y, Qt::ControlModifier);
        });
        bool saved = false;
        if (tc.editId.isEmpty()) {
            Variant nodeId = QStringLiteral("unchanged");
            saved = AddBroker(tc.fund, nodeId);
            // A refused add must leave the caller's variable alone. This differs from an add that
            // succeeds without an id, where the variable becomes null.
            EXPECT_EQ(VarToStr(nodeId), QStringLiteral("unchanged"));
        } else {
            saved = EditBroker(Variant(tc.editId.toInt()));
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(shown.size(), 1u);
        // The caption tells whether the add or the edit was refused.
        EXPECT_EQ(shown[0].caption, QString::fromUtf16(tc.caption));
        EXPECT_EQ(shown[0].flags, 48);
        EXPECT_FALSE(shown[0].text.isEmpty());
        EXPECT_EQ(kept.qsdm, tc.code);
        EXPECT_EQ(kept.qsmc, tc.name);
        EXPECT_EQ(kept.xwhy, QStringLiteral("S7"));
        // The account set must survive the refusal along with the typed fields.
        EXPECT_EQ(kept.ztbh, tc.fund);
        const std::vector<TBrokerRecord> after = brokers(tc.fund);
        // The loop below reads before[i] for each index of after, so it must not start when the
        // sizes differ.
        ASSERT_EQ(after.size(), before.size());
        // Names are compared position by position, which catches a refused save that changed an
        // existing record while the count stayed the same.
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].vc_qsmc, before[i].vc_qsmc);
    }
}

// ---- Edit mode -----------------------------------------------------------------------------

TEST_F(EditDialog, EditLoadsTheRecordAndSavesTheChange)
{
    // Uses the second broker of set 2, so the demo data must hold at least two there.
    const TBrokerRecord original = brokers(QStringLiteral("2"))[1];
    Seen loaded;
    onShow([&](TFrmETFQSXXSZ_Edit &d) {
        loaded = see(d);
        d.edtQSMC->SetFocus();
        // End puts the cursor behind the loaded name, so the typed text is added to it and does
        // not replace it.
        QTest::keyClick(d.edtQSMC->LineEdit(), Qt::Key_End);
        type(QStringLiteral("（改）"));
        key(Qt::Key_Return);
        EXPECT_TRUE(d.edtXWHY->Focused());
        click(d.BBtnOK);
    });
    // True here tells the caller that something was saved; an OK without a change returns false.
    ASSERT_TRUE(EditBroker(Variant(original.L_ID.toInt())));
    EXPECT_EQ(loaded.title, QStringLiteral("ETF券商信息设置－编辑"));
    EXPECT_EQ(loaded.desc, QStringLiteral("维护ETF券商信息设置"));
    EXPECT_EQ(loaded.ztbh, QStringLiteral("2"));
    EXPECT_EQ(loaded.qsdm, original.vc_qsdm);
    EXPECT_EQ(loaded.qsmc, original.vc_qsmc);
    EXPECT_EQ(loaded.xwhy, original.vc_xwhy);
    EXPECT_EQ(loaded.bfjzh, original.vc_bfjzh);
    EXPECT_EQ(loaded.qshylx, original.l_qshylx);

    const std::optional<TBrokerRecord> now = broker(QStringLiteral("2"), original.vc_qsdm);
    ASSERT_TRUE(now);
    // The same id shows that the existing row was updated and no second one was stored under this
    // code.
    EXPECT_EQ(now->L_ID, original.L_ID);
    EXPECT_EQ(now->vc_qsmc, original.vc_qsmc + QStringLiteral("（改）"));
    EXPECT_EQ(now->vc_xwhy, original.vc_xwhy);
    EXPECT_TRUE(shown.empty());
}

// Two accountants edit the same broker: the one who saves second is told, keeps his dialog
// and his typing, and the first one's change stays.
TEST_F(EditDialog, ASaveOverAChangeMadeSinceLoadingIsRefusedAndTheDialogStaysOpen)
{
    // Read before the dialog opens; the other user's edit is built from this copy, with just the
    // name changed.
    const TBrokerRecord original = brokers(QStringLiteral("2"))[1];
    bool stayedOpen = false;
    onShow([&](TFrmETFQSXXSZ_Edit &d) {
        // Meanwhile, on another machine.
        kxserver::RequestServer other(databasePath(), QStringLiteral("clerk"));
        TBrokerRecord changed = original;
        changed.vc_qsmc = QStringLiteral("另一位会计的修改");
        QByteArray answer;
        QString error;
        // Must run inside the script, after the dialog has loaded its copy; done earlier, the
        // dialog would load the new name and see no conflict. It calls the second server directly,
        // so the dialog's own transport stays as it is.
        ASSERT_EQ(other.execute("ETFQSXXSZ_Edit", BuildSaveParams(changed), answer, error), 1)
            << error.toStdString();

        d.edtQSMC->SetFocus();
        QTest::keyClick(d.edtQSMC->LineEdit(), Qt::Key_End);
        type(QStringLiteral("（改）"));
        click(d.BBtnOK);
        // The refusal has to leave the result at mrNone; Cancel then ends the dialog, and
        // EditBroker returns false.
        stayedOpen = d.isVisible() && d.ModalResult() == mrNone;
        click(d.BBtnCancel);
    });
    EXPECT_FALSE(EditBroker(Variant(original.L_ID.toInt())));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("该记录已被其他用户修改，请刷新后重试"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("修改ETF券商信息设置记录"));
    const std::optional<TBrokerRecord> now = broker(QStringLiteral("2"), original.vc_qsdm);
    ASSERT_TRUE(now);
    // The stored name is the one from the other server, so the refused save wrote nothing over it.
    EXPECT_EQ(now->vc_qsmc, QStringLiteral("另一位会计的修改"));
}

// F2 then Enter, or an OK after typing a change back: nothing changed, so nothing is sent,
// the record keeps its version and a colleague's open edit of it still goes through.
TEST_F(EditDialog, AnOkThatChangesNothingSendsNoEditAndRaisesNoVersion)
{
    const struct
    {
        const char *how;
        std::function<void(TFrmETFQSXXSZ_Edit &)> act;
    } cases[] = {
        {"nothing touched", [](TFrmETFQSXXSZ_Edit &) {}},
        {"typed and typed back",
         [](TFrmETFQSXXSZ_Edit &d) {
             QTest::keyClick(d.edtQSMC->LineEdit(), Qt::Key_End);
             type(QStringLiteral("改"));
             key(Qt::Key_Backspace);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Loaded through the item request because the row version is needed for the comparison.
        // Each case loads it again, since the colleague's edit at the end of the previous one
        // changed the record.
        const TBrokerRecord original = item(brokers(QStringLiteral("2"))[1].L_ID);
        ASSERT_FALSE(original.row_version.isEmpty());
        QString first;
        // Starts as true, so the check below fails if the script never ran.
        bool enterSaved = true;
        onShow([&](TFrmETFQSXXSZ_Edit &d) {
            // Asked before SetFocus below, which would hide where the dialog put the focus by
            // itself.
            first = d.ActiveControl() ? d.ActiveControl()->Name() : QString();
            d.edtQSDM->SetFocus();
            key(Qt::Key_Return);
            // True if Enter closed the dialog or failed to move on to the name box. Passing it
            // also puts the focus there, which the second case relies on for its typing.
            enterSaved = d.ModalResult() != mrNone || !d.edtQSMC->Focused();
            c.act(d);
            click(d.BBtnOK);
        });
        // OK was pressed, yet the result is false, because the return value reports a stored
        // change and not the button used.
        EXPECT_FALSE(EditBroker(Variant(original.L_ID.toInt()))) << "nothing to refresh";
        EXPECT_EQ(first, QStringLiteral("edtQSDM")) << "the dialog opens on the broker code";
        EXPECT_FALSE(enterSaved) << "Enter moved on";
        EXPECT_TRUE(shown.empty());
        // An edit that had been sent would have raised the version, even with the same values in
        // it.
        EXPECT_EQ(item(original.L_ID).row_version, original.row_version);

        kxserver::RequestServer colleague(databasePath(), QStringLiteral("clerk"));
        TBrokerRecord changed = original;
        // A leading X makes the seat differ from the stored one: X01 becomes XX01. Cutting the old
        // text to 10 characters keeps the result within 11.
        changed.vc_xwhy = QStringLiteral("X%1").arg(original.vc_xwhy.left(10));
        QByteArray answer;
        QString error;
        // The colleague still sends the version read before the dialog opened. The result 1 shows
        // that it is still the current one.
        EXPECT_EQ(colleague.execute("ETFQSXXSZ_Edit", BuildSaveParams(changed), answer, error), 1)
            << error.toStdString();
    }
}

// Needs no fixture, since it tests just the text that BuildSaveParams makes from a record.
TEST(EditParams, TheRowVersionTravelsAfterTheRecordsOwnAttributesWhenKnown)
{
    // The last member, row_version, is left empty, and then no version attribute may appear at
    // all.
    TBrokerRecord r{"12", "1", "1001", "名称", "X01", "", "2", {}};
    EXPECT_FALSE(BuildSaveParams(r).contains("version"));
    r.row_version = "7";
    // Includes the closing mark, so version must be the last attribute and follow directly after
    // qshylx.
    EXPECT_TRUE(BuildSaveParams(r).contains("qshylx=\"2\" version=\"7\"/>"))
        << BuildSaveParams(r).toStdString();
}

TEST_F(EditDialog, AFailedLoadIsReportedAndTheDialogOpensEmpty)
{
    const struct
    {
        const char *what;
        bool withTransport;
    } cases[] = {{"no such record", true}, {"no server at all", false}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        shown.clear();
        kxlib::RequestTransport saved;
        // With an empty transport there is nothing to send requests to. The real one is kept in
        // `saved` and must go back before the next test step that needs the server.
        if (!tc.withTransport)
            saved = kxlib::SetRequestTransport({});
        Seen opened;
        bool wasShown = false;
        onShow([&](TFrmETFQSXXSZ_Edit &d) {
            wasShown = true;
            opened = see(d);
            click(d.BBtnCancel);
        });
        // An id that the demo data does not hold. The dialog is shown all the same, and cancelling
        // it gives false.
        EXPECT_FALSE(EditBroker(Variant(987654)));
        // Skipped in the other case, where `saved` was never filled and would leave the session
        // without a transport.
        if (!tc.withTransport)
            kxlib::SetRequestTransport(std::move(saved));
        EXPECT_TRUE(wasShown);
        // No exact count is asked for, just that a box came up; the checks below read the last
        // one.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().caption, QStringLiteral("获取ETF券商信息设置"));
        EXPECT_EQ(shown.back().flags, 48);
        EXPECT_TRUE(opened.qsdm.isEmpty() && opened.qsmc.isEmpty() && opened.xwhy.isEmpty() &&
                    opened.bfjzh.isEmpty() && opened.qshylx.isEmpty());
    }
}

// ---- View mode -----------------------------------------------------------------------------

TEST_F(EditDialog, ViewShowsTheRecordReadOnlyAndOnlyCloses)
{
    const TBrokerRecord record = brokers(QStringLiteral("1"))[2];
    // Three ways to leave view mode: the button, Escape and Ctrl+Y. Each gets a freshly opened
    // dialog and must end in mrCancel.
    const std::vector<std::function<void(TFrmETFQSXXSZ_Edit &)>> closers = {
        [](TFrmETFQSXXSZ_Edit &d) { click(d.BBtnCancel); },
        [](TFrmETFQSXXSZ_Edit &) { key(Qt::Key_Escape); },
        [](TFrmETFQSXXSZ_Edit &) { key(Qt::Key_Y, Qt::ControlModifier); },
    };
    for (size_t i = 0; i < closers.size(); ++i) {
        SCOPED_TRACE(i);
        Seen viewed;
        bool readOnly = false, greyed = false;
        onShow([&](TFrmETFQSXXSZ_Edit &d) {
            viewed = see(d);
            readOnly = d.edtQSDM->ReadOnly() && d.edtQSMC->ReadOnly() && d.cbbZtbh->ReadOnly() &&
                       d.cbQshylx->ReadOnly();
            // The three colour bytes are equal, so the order of red and blue in the number makes
            // no difference.
            greyed = d.edtQSMC->Color() == 0xF0F0F0;
            // The inner line edit gets the focus directly, so the keys that follow really reach
            // the box that must ignore them.
            d.edtQSMC->LineEdit()->setFocus();
            type(QStringLiteral("X"));
            key(Qt::Key_Delete);
            key(Qt::Key_Return);
            EXPECT_EQ(d.edtQSMC->Text(), record.vc_qsmc);
            // Enter must not close the dialog either, so the result is still open when the closer
            // runs.
            EXPECT_EQ(d.ModalResult(), mrNone);
            closers[i](d);
            EXPECT_EQ(d.ModalResult(), mrCancel);
        });
        EXPECT_FALSE(ViewBroker(Variant(record.L_ID.toInt())));
        EXPECT_EQ(viewed.title, QStringLiteral("ETF券商信息设置－查看"));
        EXPECT_EQ(viewed.desc, QStringLiteral("查看ETF券商信息设置"));
        EXPECT_FALSE(viewed.okVisible);
        EXPECT_EQ(viewed.cancelCaption, QStringLiteral("关闭"));
        EXPECT_EQ(viewed.qsdm, record.vc_qsdm);
        EXPECT_EQ(viewed.qsmc, record.vc_qsmc);
        EXPECT_EQ(viewed.ztbh, QStringLiteral("1"));
        EXPECT_TRUE(readOnly);
        EXPECT_TRUE(greyed);
    }
    // Read again from the database after all three rounds, to show that the keys sent to the box
    // did not reach the stored record.
    EXPECT_EQ(broker(QStringLiteral("1"), record.vc_qsdm)->vc_qsmc, record.vc_qsmc);
    EXPECT_TRUE(shown.empty());
}

TEST_F(EditDialog, ViewInputsLookReadOnly)
{
    const TBrokerRecord record = brokers(QStringLiteral("1"))[2];
    onShow([&](TFrmETFQSXXSZ_Edit &d) {
        // The same grey as in the colour check of the test above, here compared with the pixels
        // actually drawn.
        const QColor grey(0xF0, 0xF0, 0xF0);
        // The edit boxes and the combos alike: the read-only colour, and no drop-down button
        // that would say the list can be opened.
        const QImage edit = d.edtQSMC->LineEdit()->grab().toImage();
        // Samples a point near the right edge at half height, where the background is expected and
        // not the text.
        EXPECT_EQ(edit.pixelColor(edit.width() - 4, edit.height() / 2), grey);
        for (TCustomComboBox *c : {static_cast<TCustomComboBox *>(d.cbbZtbh),
                                   static_cast<TCustomComboBox *>(d.cbQshylx)}) {
            SCOPED_TRACE(c->Name().toStdString());
            QComboBox *w = c->ComboWidget();
            const QImage img = w->grab().toImage();
            QStyleOptionComboBox opt;
            // initFrom copies just the general widget state, so whether the combo is editable is
            // set by hand before the style is asked where the arrow would be.
            opt.initFrom(w);
            opt.editable = w->isEditable();
            const QRect arrow =
                w->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, w);
            // An empty rectangle would give the loop nothing to look at, and the test would pass
            // without checking a pixel.
            ASSERT_FALSE(arrow.isEmpty());
            // Walks the middle row of the arrow's area without its first and last column: for an
            // area from 100 to 119 it checks 101 to 118. A drawn arrow or button face would show
            // as another colour.
            for (int x = arrow.left() + 1; x < arrow.right(); ++x)
                ASSERT_EQ(img.pixelColor(x, arrow.center().y()), grey) << "x " << x;
            // The value must still be readable, so a combo that is simply drawn blank does not
            // pass.
            EXPECT_FALSE(w->currentText().isEmpty());
        }
        click(d.BBtnCancel);
    });
    EXPECT_FALSE(ViewBroker(Variant(record.L_ID.toInt())));
}

// ---- Ownership -----------------------------------------------------------------------------

TEST_F(EditDialog, TheDialogIsFreedWhenItsShowingThrows)
{
    const TBrokerRecord record = brokers(QStringLiteral("1")).front();
    // One opener for each mode, because each has to free its dialog by itself when showing it
    // fails.
    const std::vector<std::function<bool()>> openers = {
        [] {
            Variant id;
            return AddBroker(QStringLiteral("1"), id);
        },
        [&] { return EditBroker(Variant(record.L_ID.toInt())); },
        [&] { return ViewBroker(Variant(record.L_ID.toInt())); },
    };
    for (size_t i = 0; i < openers.size(); ++i) {
        SCOPED_TRACE(i);
        TComponent *owner = nullptr;
        // Set directly and not through onShow, because this hook never returns normally. The
        // return type is written out since a lambda without a return statement would be taken as
        // returning void.
        TCustomForm::SetModalHook([&](TCustomForm *f) -> TModalResult {
            // Noted before the throw, because the form is expected to be gone when the owner is
            // checked.
            owner = f->Owner();
            EXPECT_EQ(openDialogs(), 1);
            throw std::runtime_error("host failure while the dialog shows");
        });
        // The exception has to pass through the opener to its caller, and the dialog must be freed
        // on the way; the count of 0 that follows proves the second part.
        EXPECT_THROW(openers[i](), std::runtime_error);
        EXPECT_EQ(openDialogs(), 0);
        // With Application as owner, a dialog the opener did not free would stay among its
        // components, which is where openDialogs() looks.
        EXPECT_EQ(owner, static_cast<TComponent *>(Application.get()));
    }
}

} // namespace
