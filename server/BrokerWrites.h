#pragma once

// "ETFQSXXSZ_Add", "_Edit", "_Del" and "_COPY". Each runs in one write transaction: it
// either does all that it was asked or nothing.

#include "server/RequestContext.h"

namespace kxserver {

int addBroker(RequestContext &ctx); // answers one row with the new L_ID
int editBroker(RequestContext &ctx);
int deleteBrokers(RequestContext &ctx); // result: the number of records deleted
int copyBrokers(RequestContext &ctx);   // result: the number of records copied

} // namespace kxserver
