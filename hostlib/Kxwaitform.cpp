#include "hostlib/Kxwaitform.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace kxlib {

namespace {

class TkxWaitForm : public QDialog
{
public:
    explicit TkxWaitForm(QWidget *parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setObjectName(u"kxWaitForm"_qs);
        setWindowTitle(u"请稍候"_qs);
        setModal(false);
        setAttribute(Qt::WA_DeleteOnClose, false);
        FLabel = new QLabel(this); // owned by the dialog
        FLabel->setObjectName(u"lblWait"_qs);
        FLabel->setAlignment(Qt::AlignCenter);
        FLabel->setWordWrap(true);
        FLabel->setMinimumWidth(260);
        auto *layout = new QVBoxLayout(this); // owned by the dialog
        layout->setContentsMargins(24, 18, 24, 18);
        layout->addWidget(FLabel);
    }

    void SetText(const QString &text) { FLabel->setText(text); }
    QString Text() const { return FLabel->text(); }

private:
    QLabel *FLabel = nullptr;
};

// Null when none is shown; a window freed with its parent leaves it null too.
QPointer<TkxWaitForm> &current()
{
    static QPointer<TkxWaitForm> form;
    return form;
}

} // namespace

void ShowWaitForm(const QString &text)
{
    QPointer<TkxWaitForm> &form = current();
    if (!form) {
        // Over the active window, so that it is centred there and goes with it.
        form = new TkxWaitForm(QApplication::activeWindow());
    }
    form->SetText(text);
    form->adjustSize();
    if (!form->isVisible())
        form->show();
    form->raise();
    // The caller keeps the event loop busy next: paint now, not when it comes back.
    form->repaint();
}

void CloseWaitForm()
{
    QPointer<TkxWaitForm> &form = current();
    if (!form)
        return;
    TkxWaitForm *f = form.data();
    form.clear();
    f->hide();
    delete f;
}

QWidget *WaitFormWindow()
{
    return current().data();
}

QString WaitFormText()
{
    return current() ? current()->Text() : QString();
}

} // namespace kxlib
