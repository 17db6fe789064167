#pragma once

// Who the host is signed in as, and where: set by a host that works against kxserver once a
// sign-in succeeded, read by module code that shows it. Empty on one machine, where the host
// runs the requests itself.

#include <QString>

namespace kxlib {

struct THostSession
{
    QString user;   // the login the service accepted
    QString server; // the service's address as the user named it
    bool IsRemote() const { return !server.isEmpty(); }
};

void SetHostSession(const THostSession &session);
const THostSession &CurrentHostSession();

} // namespace kxlib
