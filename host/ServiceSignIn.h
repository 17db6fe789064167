#pragma once

// The window host as a client of kxserver: the client, and the sign-in dialog whenever a
// session is needed (at start, and when the service says the session has ended).

#include "host/ServiceClient.h"
#include "host/SignInDialog.h"

#include <functional>
#include <memory>

namespace kxhost {

class ServiceSignIn
{
public:
    // `server` may be empty: the ini file's remembered one is offered. `caFile` empty: the
    // ini file's, else the system's CAs.
    ServiceSignIn(const QString &server, const QString &caFile);

    // Shows the dialog until a sign-in succeeds (true) or the user cancels (false).
    bool signIn(const QString &reason);

    // Hands requests to the current client; asks for the password again when the session
    // ends, and sends the request once more after a new sign-in.
    kxlib::RequestTransport transport();

    // Tests answer the modal dialog here instead of its event loop; returns the dialog's
    // result. Null restores the real dialog.
    using DialogHook = std::function<int(SignInDialog &dialog)>;
    static void setDialogHook(DialogHook hook);

    // Called after a write whose outcome stays unknown (ServiceClient::onWriteInDoubt).
    std::function<void()> onWriteInDoubt;

private:
    int signInTo(const QString &server, const QString &user, const QString &password,
                 QString &error);

    QString m_server;
    QString m_caFile;
    std::unique_ptr<ServiceClient> m_client; // replaced when the user names another server
    bool m_inRequest = false;
};

} // namespace kxhost
