/*
 * Asks for server, user and password and tries them through a function supplied by the caller. The
 * dialog closes as accepted only when that function returns a result of 0 or more; otherwise it
 * stays open with the error text, ready for another attempt. A successful server and user are
 * written to the ini file, from which readRememberedSignIn() supplies the starting values next
 * time.
 */
#include "host/SignInDialog.h"

#include "hostlib/Kxiniutils.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kxhost {

namespace {

const QString Section = QStringLiteral("Server");

} // namespace

SignInDialog::SignInDialog(const QString &server, const QString &user, const QString &reason,
                           SignInFunction signIn, QWidget *parent)
    : QDialog(parent)
    , m_signInFunction(std::move(signIn))
{
    setWindowTitle(QStringLiteral("登录服务器"));
    setObjectName(QStringLiteral("SignInDialog"));

    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(reason, this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setWordWrap(true);
    // Hidden while there is nothing to say, so an empty label takes no room; trySignIn() shows it
    // with the first error.
    m_message->setVisible(!reason.isEmpty());
    layout->addWidget(m_message);

    auto *form = new QFormLayout;
    // The three fields are created in the order they are filled in, which is also their default
    // tab order.
    m_server = new QLineEdit(server, this);
    m_server->setObjectName(QStringLiteral("edtServer"));
    m_server->setPlaceholderText(QStringLiteral("https://主机:端口"));
    // Wide enough for a whole address with its port.
    m_server->setMinimumWidth(m_server->fontMetrics().horizontalAdvance(
                                  QStringLiteral("https://kxserver.example.com:8443")) +
                              16);
    m_user = new QLineEdit(user, this);
    m_user->setObjectName(QStringLiteral("edtUser"));
    m_user->setMaxLength(64);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("服务器"), m_server);
    form->addRow(QStringLiteral("用户名"), m_user);
    form->addRow(QStringLiteral("密  码"), m_password);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    m_signIn = buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole);
    m_signIn->setObjectName(QStringLiteral("btnSignIn"));
    m_signIn->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    // The button is not tied to accept(), because only trySignIn() can decide whether the dialog
    // may close.
    connect(m_signIn, &QPushButton::clicked, this, &SignInDialog::trySignIn);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The first empty field takes the focus: the password when server and user are known.
    QLineEdit *first = m_server->text().isEmpty() ? m_server
                       : m_user->text().isEmpty() ? m_user
                                                  : m_password;
    first->setFocus();
}

// Surrounding blanks are dropped here and in user(), so a field of spaces counts as empty in
// trySignIn(). The password is taken exactly as typed.
QString SignInDialog::server() const
{
    return m_server->text().trimmed();
}

QString SignInDialog::user() const
{
    return m_user->text().trimmed();
}

// Reports the first missing field, or makes one attempt. An empty `error` after the checks means
// that all three fields are filled.
void SignInDialog::trySignIn()
{
    QString error;
    if (server().isEmpty())
        error = QStringLiteral("请输入服务器地址");
    else if (user().isEmpty())
        error = QStringLiteral("请输入用户名");
    else if (m_password->text().isEmpty())
        error = QStringLiteral("请输入密码");
    if (error.isEmpty()) {
        // Input is disabled during the call, so that a sign-in function that lets events run
        // cannot be started a second time from the button.
        setEnabled(false);
        const int result = m_signInFunction(server(), user(), m_password->text(), error);
        // Enabled again before the focus is set below, as a disabled field cannot take it.
        setEnabled(true);
        m_password->clear();
        if (result >= 0) {
            // Stored only after success, so a mistyped address or name does not replace one that
            // worked.
            rememberSignIn(server(), user());
            accept();
            return;
        }
    }
    m_message->setText(error);
    m_message->setVisible(true);
    m_password->setFocus();
}

// An ini file that cannot be read yields three empty strings, and the dialog then simply starts
// blank. The values are listed in the field order of RememberedSignIn: server, user, CA file.
RememberedSignIn readRememberedSignIn()
{
    try {
        kxlib::TkxIniFile ini;
        return {ini.ReadString(Section, QStringLiteral("URL"), QString()),
                ini.ReadString(Section, QStringLiteral("User"), QString()),
                ini.ReadString(Section, QStringLiteral("CAFile"), QString())};
    } catch (const std::exception &) {
        return {};
    }
}

// The CA file is read above but not written here, so its entry has to be set in the ini file by
// other means. An exception from the first write skips the second and leaves the completed sign-in
// unaffected.
void rememberSignIn(const QString &server, const QString &user)
{
    // A failed write only loses the convenience of a filled-in dialog next time.
    try {
        kxlib::TkxIniFile ini;
        ini.WriteString(Section, QStringLiteral("URL"), server);
        ini.WriteString(Section, QStringLiteral("User"), user);
    } catch (const std::exception &) {
    }
}

} // namespace kxhost
