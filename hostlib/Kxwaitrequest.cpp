#include "hostlib/Kxwaitrequest.h"

#include "hostlib/KxHostFuncs.h"
#include "hostlib/LibProc.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/ExtCtrls.h"
#include "runtime/ui/StdCtrls.h"

#include <QEventLoop>
#include <QFont>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace kxlib {

using namespace kxrt;

namespace {

QPointer<TkxWaitRequestForm> &shownForm()
{
    static QPointer<TkxWaitRequestForm> form;
    return form;
}

// The host's dialog colours, as every dialog of the module gets them; nothing without the
// host's skin library.
void skin(TCustomForm *form)
{
    if (auto fn = reinterpret_cast<TSkinDialogForm>(GetLibProcAddress(
            QString::fromLatin1(KxSkinLib), QString::fromLatin1(SkinDialogFormName))))
        fn(form, 0);
}

} // namespace

TkxWaitRequestForm::TkxWaitRequestForm(TComponent *owner)
    : TForm(owner)
{
    DefineForm();
    DoCreate();
}

// The form definition: the base dialog's header strip with its description and rule, the
// text, the footer with the one button.
void TkxWaitRequestForm::DefineForm()
{
    SetName(QStringLiteral("kxWaitRequestForm"));
    SetCaption(QStringLiteral("请稍候"));
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetClientWidth(320);
    SetClientHeight(130);
    SetColor(clBtnFace);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);

    PanelHead = new TPanel(this);
    PanelHead->SetName(QStringLiteral("PanelHead"));
    PanelHead->SetParent(this);
    PanelHead->SetBounds(0, 0, 320, 25);
    PanelHead->SetAlign(alTop);
    PanelHead->SetBevelOuter(bvNone);
    PanelHead->SetBevelInner(bvNone);
    PanelHead->SetCaption(QString());

    LabelDesc = new TLabel(this);
    LabelDesc->SetName(QStringLiteral("LabelDesc"));
    LabelDesc->SetParent(PanelHead);
    LabelDesc->SetBounds(16, 6, 200, 12);
    LabelDesc->SetCaption(QStringLiteral("等待服务器应答"));
    LabelDesc->SetTransparent(true);

    lblSubTitleBottomLine = new TLabel(this);
    lblSubTitleBottomLine->SetName(QStringLiteral("lblSubTitleBottomLine"));
    lblSubTitleBottomLine->SetParent(PanelHead);
    lblSubTitleBottomLine->SetAutoSize(false);
    lblSubTitleBottomLine->SetCaption(QString());
    lblSubTitleBottomLine->SetBounds(0, 24, 320, 1);
    lblSubTitleBottomLine->SetAlign(alBottom);
    lblSubTitleBottomLine->SetColor(clMedGray);

    LabelWait = new TLabel(this);
    LabelWait->SetName(QStringLiteral("LabelWait"));
    LabelWait->SetParent(this);
    LabelWait->SetAutoSize(false);
    LabelWait->SetBounds(16, 40, 288, 40);
    LabelWait->SetWordWrap(true);
    LabelWait->SetCaption(QString());

    PanelFoot = new TPanel(this);
    PanelFoot->SetName(QStringLiteral("PanelFoot"));
    PanelFoot->SetParent(this);
    PanelFoot->SetBounds(0, 89, 320, 41);
    PanelFoot->SetAlign(alBottom);
    PanelFoot->SetBevelOuter(bvNone);
    PanelFoot->SetBevelInner(bvNone);
    PanelFoot->SetCaption(QString());

    BBtnCancel = new TBitBtn(this);
    BBtnCancel->SetName(QStringLiteral("BBtnCancel"));
    BBtnCancel->SetParent(PanelFoot);
    BBtnCancel->SetBounds(223, 8, 85, 25);
    BBtnCancel->SetAnchors(TAnchors(akTop) | akRight);
    BBtnCancel->SetCaption(QStringLiteral("取消"));
    BBtnCancel->SetCancel(true);
    BBtnCancel->SetModalResult(mrCancel);
}

void TkxWaitRequestForm::SetText(const QString &text)
{
    LabelWait->SetCaption(text);
}

QString TkxWaitRequestForm::Text() const
{
    return LabelWait->Caption();
}

TkxWaitRequestForm *WaitRequestWindow()
{
    return shownForm().data();
}

bool RunWhileWaiting(const QString &text, const std::function<void()> &work,
                     const std::function<void()> &cancel, int delayMs)
{
    if (!QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return true;
    }
    // Lives on this thread: the worker's "done" reaches it as a queued call, and dies with it
    // when the wait ends first, so that a late call finds nothing to run.
    QObject relay;
    std::atomic<bool> done = false;
    QEventLoop waiting;
    QPointer<TkxWaitRequestForm> form;
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(
            &relay,
            [&] {
                waiting.quit();
                if (form)
                    form->SetModalResult(mrOk);
            },
            Qt::QueuedConnection);
    });
    // Every way out waits for the worker: what it uses lives on this stack and the caller's.
    struct Join
    {
        std::thread &t;
        ~Join() { t.join(); }
    } join{worker};

    bool delayed = false;
    QTimer::singleShot(delayMs, &relay, [&] {
        delayed = true;
        waiting.quit();
    });
    // Paints and resizes go on; clicks and keys wait for the answer.
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    if (done)
        return true;
    bool cancelled = !delayed; // ended by the application's end, not by the timer
    if (!cancelled) {
        TkxWaitRequestForm dialog;
        dialog.SetText(text);
        skin(&dialog);
        form = &dialog;
        shownForm() = &dialog;
        const TModalResult result = done ? mrOk : dialog.ShowModal();
        shownForm() = nullptr;
        form = nullptr;
        cancelled = result != mrOk && !done;
    }
    if (cancelled)
        cancel();
    return !cancelled;
}

} // namespace kxlib
