#pragma once

// The host's own requests, which serve the account-set combo, the dictionaries, the
// database date and the form rights of the host libraries.

#include "server/RequestContext.h"

namespace kxserver {

int bookList(RequestContext &ctx);     // BookType -> id, name, kind, grant
int dictionary(RequestContext &ctx);   // Kind -> code, name
int databaseDate(RequestContext &ctx); // -> date
int formGrant(RequestContext &ctx);    // Form -> grant

} // namespace kxserver
