/*
 * Keeps one client for the current server and signs it in through a dialog. signIn shows the
 * dialog, whose attempts run signInTo, which makes a client or reuses the one it has; transport
 * forwards requests to that client and hands it signIn for a session that has ended. An attempt in
 * signIn must have made a client before the transport can send anything.
 */
#include "host/ServiceSignIn.h"

#include "hostlib/HostSession.h"
#include "hostlib/Kxwaitrequest.h"
#include "server/service/ServiceProtocol.h"

#include <QLineEdit>

namespace kxhost {

namespace {

ServiceSignIn::DialogHook &dialogHook()
{
    static ServiceSignIn::DialogHook hook;
    return hook;
}

} // namespace

ServiceSignIn::ServiceSignIn(const QString &server, const QString &caFile)
    : m_server(server)
    , m_caFile(caFile)
{
    // Arguments win over the ini file, field by field: a given server with an empty caFile still
    // takes the remembered caFile.
    const RememberedSignIn remembered = readRememberedSignIn();
    if (m_server.isEmpty())
        m_server = remembered.server;
    if (m_caFile.isEmpty())
        m_caFile = remembered.caFile;
}

void ServiceSignIn::setDialogHook(DialogHook hook)
{
    dialogHook() = std::move(hook);
}

int ServiceSignIn::signInTo(const QString &server, const QString &user, const QString &password,
                            QString &error)
{
    if (!m_client || m_client->url() != server) {
        ServiceEndpoint endpoint;
        endpoint.url = server;
        endpoint.caFile = m_caFile;
        m_client = std::make_unique<ServiceClient>(endpoint);
        // The window keeps painting while the service is waited for, and the user may stop
        // waiting (取消).
        m_client->setExchangeRunner([server](const std::function<void()> &exchange,
                                             const std::function<void()> &cancel) {
            return kxlib::RunWhileWaiting(
                QStringLiteral("正在等待服务器 %1 的应答，请稍候……").arg(server), exchange, cancel);
        });
    }
    if (!m_client->isUsable(error))
        return kxservice::protocol::ErrorService;
    const int result = m_client->signIn(user, password, error);
    if (result >= 0) {
        // Set only on success, so after a failed attempt the next dialog still offers the earlier
        // address.
        m_server = server;
        // The window shows who works where; a new sign-in may be another user.
        kxlib::SetHostSession({user, server});
    }
    return result;
}

bool ServiceSignIn::signIn(const QString &reason)
{
    const RememberedSignIn remembered = readRememberedSignIn();
    SignInDialog dialog(m_server, remembered.user, reason,
                        [this](const QString &server, const QString &user, const QString &password,
                               QString &error) { return signInTo(server, user, password, error); });
    // Asked again in the middle of a request, the client that sends it must stay.
    dialog.serverEdit()->setReadOnly(m_inRequest);
    const int result = dialogHook() ? dialogHook()(dialog) : dialog.exec();
    // Accepted alone is not enough, since a hook can return it without any sign-in having run.
    return result == QDialog::Accepted && m_client && m_client->isSignedIn();
}

kxlib::RequestTransport ServiceSignIn::transport()
{
    return [this](const QString &name, const QString &params, QByteArray &answer, QString &error) {
        if (!m_client) {
            error = QStringLiteral("尚未登录服务器");
            return int(kxservice::protocol::ErrorSession);
        }
        // Set again for each request because signInTo may have put another client in place since
        // the last one.
        m_client->onWriteInDoubt = [this] {
            if (onWriteInDoubt)
                onWriteInDoubt();
        };
        m_client->onSessionEnded = [this](const QString &why) {
            return signIn(why.isEmpty() ? QStringLiteral("请登录服务器") : why);
        };
        // signIn reads this flag to lock the server field: another address would make signInTo
        // destroy the client whose execute is still running.
        m_inRequest = true;
        const int result = m_client->execute(name, params, answer, error);
        m_inRequest = false;
        return result;
    };
}

} // namespace kxhost
