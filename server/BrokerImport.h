#pragma once

// "ETFQSXXSZ_Import": many broker records of one account set in one request, as an import
// from a file sends them. All of them are written or none: one transaction, every record
// checked by the rules of Add before anything is written.
//
//   <Param FundID="3" existing="update|skip">
//     <row qsdm="000123" qsmc="华泰证券" xwhy="X1" bfjzh="" qshylx="1"/> ...
//   </Param>
//
// A record whose code the account set holds already updates that record (existing="update")
// or is left alone ("skip"); one that equals the stored record is left alone either way.
// The answer is one row: added, changed, skipped. The result is added + changed.

#include "server/RequestContext.h"

namespace kxserver {

int importBrokers(RequestContext &ctx);

// Records changed by one statement: enough to save the round trips to a database server,
// few enough for every engine's limit on parameters. New records go in by the engine's bulk
// path (Database::appendRows), not by statements.
inline constexpr int ImportUpdateBatch = 512;

} // namespace kxserver
