#pragma once

// "ETFQSXXSZ_List" and "ETFQSXXSZ_Item": broker records as an ADO XML rowset.

#include "server/AnswerWriter.h"
#include "server/RequestContext.h"

namespace kxserver {

int listBrokers(RequestContext &ctx); // FundID -> the account set's brokers, by code
int brokerItem(RequestContext &ctx);  // id -> one broker

// The columns of both answers, in the order of the SELECTs that feed them.
AnswerColumns brokerColumns();

} // namespace kxserver
