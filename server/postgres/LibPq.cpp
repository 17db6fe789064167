// The PostgreSQL client library, opened on the first connection to PostgreSQL instead of at
// the program's start (runtime/rtl/LazyLibrary.h): libpq brings Kerberos, LDAP and SASL with
// it, which a host on an SQLite file never uses and would otherwise load before its window.
// Only the functions the store calls are here; another one is a link error until it is
// added. Without the library every call fails as libpq's own failures do, and the
// connection's error text says why.

#include "runtime/rtl/LazyLibrary.h"

#include <libpq-fe.h>

namespace {

// Every forward below goes through this one object. As a function-local static it is constructed
// by the first call that reaches it, and C++ makes that construction happen once even when several
// threads connect at the same moment. At namespace scope it would be constructed during the
// program's start instead, in no fixed order against the statics of other source files.
kxrt::LazyLibrary &libpq()
{
    // The 5 is the major version of libpq's binary interface. The types and enum values compiled
    // in from libpq-fe.h have to agree with the library found at run time, so the name asks for
    // that version and not for a plain libpq.so, which is usually installed only with the
    // development files.
    static kxrt::LazyLibrary library("libpq.so.5");
    return library;
}

// Stands in for the text of PQerrorMessage and PQresultErrorMessage, so that captureError() has a
// reason to report where there is no connection or result to ask.
char *noLibrary()
{
    // The cast only fits libpq's char * return type. The text still belongs to the library object:
    // a caller may read or copy it, as captureError() does with QString::fromUtf8, but must not
    // write to it or free it.
    return const_cast<char *>(libpq().error());
}

// An array because a string literal does not convert to the char * that PQgetvalue and PQcmdTuples
// return. It must not be a null pointer: the statement class passes these results straight to
// std::strtod and std::atoll, which do not accept one. Both forwards share it, so nobody may write
// to it.
char empty[] = "";

} // namespace

extern "C" {

// The last argument is the value for a missing library, and it must be what that function's
// callers take as failure. The PQsend functions give 0, but PQflush and PQputCopyData give -1:
// flushOutput() reads 0 as everything sent, and offerCopy() would try again on it. PQisBusy gives
// 0 so that loops waiting for input end, and the null from PQgetResult then ends the reading.
// PQconninfoParse also clears *errmsg, which connect() reads and hands to PQfreemem after a
// failure; open() passes no errmsg, hence the test.
KX_LAZY_FORWARD(libpq(), PGconn *, PQconnectStartParams,
                (const char *const *keywords, const char *const *values, int expandDbname),
                (keywords, values, expandDbname), nullptr)
KX_LAZY_FORWARD(libpq(), PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn),
                PGRES_POLLING_FAILED)
KX_LAZY_FORWARD(libpq(), void, PQfinish, (PGconn * conn), (conn), void())
KX_LAZY_FORWARD(libpq(), PQconninfoOption *, PQconninfoParse, (const char *conninfo, char **errmsg),
                (conninfo, errmsg), ((errmsg ? *errmsg = nullptr : nullptr), nullptr))
KX_LAZY_FORWARD(libpq(), void, PQconninfoFree, (PQconninfoOption * options), (options), void())
KX_LAZY_FORWARD(libpq(), ConnStatusType, PQstatus, (const PGconn *conn), (conn), CONNECTION_BAD)
KX_LAZY_FORWARD(libpq(), PGTransactionStatusType, PQtransactionStatus, (const PGconn *conn), (conn),
                PQTRANS_UNKNOWN)
KX_LAZY_FORWARD(libpq(), char *, PQerrorMessage, (const PGconn *conn), (conn), noLibrary())
KX_LAZY_FORWARD(libpq(), int, PQsocket, (const PGconn *conn), (conn), -1)
KX_LAZY_FORWARD(libpq(), int, PQbackendPID, (const PGconn *conn), (conn), 0)
KX_LAZY_FORWARD(libpq(), int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg), -1)
KX_LAZY_FORWARD(libpq(), PQnoticeProcessor, PQsetNoticeProcessor,
                (PGconn * conn, PQnoticeProcessor proc, void *arg), (conn, proc, arg), nullptr)
KX_LAZY_FORWARD(libpq(), PGcancel *, PQgetCancel, (PGconn * conn), (conn), nullptr)
KX_LAZY_FORWARD(libpq(), void, PQfreeCancel, (PGcancel * cancel), (cancel), void())
KX_LAZY_FORWARD(libpq(), int, PQcancel, (PGcancel * cancel, char *errbuf, int errbufsize),
                (cancel, errbuf, errbufsize), 0)
KX_LAZY_FORWARD(libpq(), int, PQsendQuery, (PGconn * conn, const char *query), (conn, query), 0)
KX_LAZY_FORWARD(libpq(), int, PQsendQueryParams,
                (PGconn * conn, const char *command, int nParams, const Oid *paramTypes,
                 const char *const *paramValues, const int *paramLengths, const int *paramFormats,
                 int resultFormat),
                (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                 resultFormat),
                0)
KX_LAZY_FORWARD(libpq(), int, PQsendPrepare,
                (PGconn * conn, const char *stmtName, const char *query, int nParams,
                 const Oid *paramTypes),
                (conn, stmtName, query, nParams, paramTypes), 0)
KX_LAZY_FORWARD(libpq(), int, PQsendQueryPrepared,
                (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues,
                 const int *paramLengths, const int *paramFormats, int resultFormat),
                (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat), 0)
KX_LAZY_FORWARD(libpq(), int, PQputCopyData, (PGconn * conn, const char *buffer, int nbytes),
                (conn, buffer, nbytes), -1)
KX_LAZY_FORWARD(libpq(), int, PQputCopyEnd, (PGconn * conn, const char *errormsg), (conn, errormsg),
                -1)
KX_LAZY_FORWARD(libpq(), int, PQflush, (PGconn * conn), (conn), -1)
KX_LAZY_FORWARD(libpq(), int, PQenterPipelineMode, (PGconn * conn), (conn), 0)
KX_LAZY_FORWARD(libpq(), int, PQexitPipelineMode, (PGconn * conn), (conn), 0)
KX_LAZY_FORWARD(libpq(), int, PQpipelineSync, (PGconn * conn), (conn), 0)
KX_LAZY_FORWARD(libpq(), int, PQconsumeInput, (PGconn * conn), (conn), 0)
KX_LAZY_FORWARD(libpq(), int, PQisBusy, (PGconn * conn), (conn), 0)
KX_LAZY_FORWARD(libpq(), PGresult *, PQgetResult, (PGconn * conn), (conn), nullptr)
KX_LAZY_FORWARD(libpq(), void, PQclear, (PGresult * res), (res), void())
KX_LAZY_FORWARD(libpq(), void, PQfreemem, (void *ptr), (ptr), void())
KX_LAZY_FORWARD(libpq(), ExecStatusType, PQresultStatus, (const PGresult *res), (res),
                PGRES_FATAL_ERROR)
KX_LAZY_FORWARD(libpq(), char *, PQresultErrorMessage, (const PGresult *res), (res), noLibrary())
KX_LAZY_FORWARD(libpq(), char *, PQresultErrorField, (const PGresult *res, int fieldcode),
                (res, fieldcode), nullptr)
KX_LAZY_FORWARD(libpq(), int, PQntuples, (const PGresult *res), (res), 0)
KX_LAZY_FORWARD(libpq(), char *, PQgetvalue, (const PGresult *res, int row, int column),
                (res, row, column), empty)
KX_LAZY_FORWARD(libpq(), int, PQgetlength, (const PGresult *res, int row, int column),
                (res, row, column), 0)
KX_LAZY_FORWARD(libpq(), int, PQgetisnull, (const PGresult *res, int row, int column),
                (res, row, column), 1)
KX_LAZY_FORWARD(libpq(), char *, PQcmdTuples, (PGresult * res), (res), empty)

} // extern "C"
