#include "hostlib/Kxwaitrequest.h"

#include "hostlib/KxHostFuncs.h"
#include "hostlib/LibProc.h"
#include "runtime/ui/Buttons.h"
#include "runtime/ui/Forms.h"
#include "runtime/ui/StdCtrls.h"

#include <QEventLoop>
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
    : TkxDialogForm(owner)
{
    DefineForm();
    DoCreate();
}

// The form definition: the frame at the wait window's size, its description, the text, and
// 取消 without 确定, since there is nothing to confirm.
void TkxWaitRequestForm::DefineForm()
{
    SetName(QStringLiteral("kxWaitRequestForm"));
    SetCaption(QStringLiteral("请稍候"));
    SetClientWidth(320);
    SetClientHeight(130);
    PlaceFooterButtons();

    LabelDesc->SetCaption(QStringLiteral("等待服务器应答"));
    BBtnOK->SetVisible(false);
    BBtnOK->SetEnabled(false);

    LabelWait = new TLabel(this);
    LabelWait->SetName(QStringLiteral("LabelWait"));
    LabelWait->SetParent(this);
    LabelWait->SetAutoSize(false);
    LabelWait->SetBounds(16, 40, 288, 40);
    LabelWait->SetWordWrap(true);
    LabelWait->SetCaption(QString());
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

    // The idle pass may run while this waits, when what the actions look at (the rows of a
    // list being read) is still as before: once more after the wait, so that they see the
    // answer. Armed on every way out; it runs when the caller's handler has returned to the
    // event loop, or at the end of the caller's next wait.
    struct IdleAfter
    {
        ~IdleAfter() { Application->ScheduleIdle(); }
    } idleAfter;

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
