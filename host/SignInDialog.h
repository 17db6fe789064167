#pragma once

// The window host's sign-in to kxserver: server address, user name and password. The server
// and the user name are remembered in the host's ini file (section "Server"); the password
// never leaves the dialog except to the sign-in call, and is cleared after every attempt.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kxhost {

class SignInDialog : public QDialog
{
    Q_OBJECT

public:
    // Signs in; >= 0 on success, else < 0 with a text. Called with the dialog open.
    using SignInFunction = std::function<int(const QString &server, const QString &user,
                                             const QString &password, QString &error)>;

    // `reason` is shown above the fields (why the password is asked again), may be empty.
    SignInDialog(const QString &server, const QString &user, const QString &reason,
                 SignInFunction signIn, QWidget *parent = nullptr);

    QString server() const;
    QString user() const;
    QLineEdit *serverEdit() const { return m_server; }
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }
    QPushButton *signInButton() const { return m_signIn; }
    QLabel *messageLabel() const { return m_message; }

private:
    void trySignIn();

    SignInFunction m_signInFunction;
    QLineEdit *m_server = nullptr; // owned by the dialog, as every child below
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_signIn = nullptr;
    QLabel *m_message = nullptr;
};

// The remembered server and user of the host's ini file.
struct RememberedSignIn
{
    QString server;
    QString user;
    QString caFile;
};
RememberedSignIn readRememberedSignIn();
void rememberSignIn(const QString &server, const QString &user);

} // namespace kxhost
