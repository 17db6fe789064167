#include "hostlib/HostSession.h"

namespace kxlib {

namespace {

// One per process, in the library that host and module share, as the request transport.
THostSession &sessionSlot()
{
    static THostSession session;
    return session;
}

} // namespace

void SetHostSession(const THostSession &session)
{
    sessionSlot() = session;
}

const THostSession &CurrentHostSession()
{
    return sessionSlot();
}

} // namespace kxlib
