#pragma once

// Result codes of the server's requests. The host only distinguishes >= 0 from < 0; the
// kinds of failure are told apart for scripts that call kxhost --request and for tests.

namespace kxserver {

enum ResultCode : int {
    ResultOk = 0,
    ErrorBadParams = -1, // malformed or invalid parameters
    ErrorNoRight = -2,   // the user may not do this on that account set
    ErrorNotFound = -3,  // an id names no record
    ErrorConflict = -4,  // a broker code exists already in the account set
    ErrorDatabase = -5,  // cannot open, locked past the timeout, disk full, read-only ...
    ErrorUnknownRequest = -6,
    ErrorUnknownUser = -7,
    // -8 to -10 belong to the network service (service/ServiceProtocol.h).
    ErrorStale = -11, // the record was changed by someone else since it was loaded
};

// Rights bits on an account set or a form.
enum RightBits : int {
    RightEdit = 1,
    RightDelete = 2,
    RightAll = RightEdit | RightDelete,
};

} // namespace kxserver
