#pragma once

#include <functional>

// The broker record and the six server requests of the ETF broker settings. This unit is
// the one place where the request names, the parameter documents and the failure messages
// live; the list, the edit dialog and the main window only call it.
//
// Every request goes through the host's BussinessMethod. A failure is shown through
// kxMsgBox with the request's caption: the list request on every failure, the others only
// when the server gave an error text.

#include "runtime/data/Recordset.h"
#include "runtime/rtl/Variant.h"

#include <QString>
#include <QStringList>

namespace kxmod {

// Request names.
inline constexpr const char *ReqList = "ETFQSXXSZ_List";
inline constexpr const char *ReqItem = "ETFQSXXSZ_Item";
inline constexpr const char *ReqAdd = "ETFQSXXSZ_Add";
inline constexpr const char *ReqEdit = "ETFQSXXSZ_Edit";
inline constexpr const char *ReqDel = "ETFQSXXSZ_Del";
inline constexpr const char *ReqCopy = "ETFQSXXSZ_COPY";
inline constexpr const char *ReqImport = "ETFQSXXSZ_Import";

// One broker of one account set. Ids and codes are kept as the texts that travel in the
// parameter documents: an empty L_ID is a record the server has not stored yet, an empty
// l_ztbh a record without an account set (the server refuses it), an empty l_qshylx a
// blank membership type.
struct TBrokerRecord
{
    QString L_ID;     // record id, assigned by the server
    QString l_ztbh;   // account-set id
    QString vc_qsdm;  // broker code, 1..20 characters
    QString vc_qsmc;  // broker name, 1..100 characters
    QString vc_xwhy;  // seat member, 1..20 characters
    QString vc_bfjzh; // reserve-fund account, 0..20 characters
    QString l_qshylx; // key of the dictionary "券商会员类型"
    // The version of the row as the server last answered it; empty when unknown. An edit
    // that carries it is refused when someone else has changed the record since.
    QString row_version;
};

// ---- Parameter documents --------------------------------------------------------------------

// The account-set context: "<param/>" with FundID and FundName, in this order.
QString BuildFundParams(const QString &fundId, const QString &fundName);
// "ETFQSXXSZ_Item": "<Params/>" with id.
QString BuildItemParams(const QString &id);
// "ETFQSXXSZ_Add" and "ETFQSXXSZ_Edit": "<Param />" with id, FundID, qsdm, qsmc, xwhy, bfjzh
// and qshylx, in this order, all present even when empty; then `version` when the record's
// row version is known.
QString BuildSaveParams(const TBrokerRecord &record);
// "ETFQSXXSZ_Del": "<Params/>" with id = the quoted id list.
QString BuildDelParams(const QString &idList);
// "ETFQSXXSZ_COPY": the fixed pattern
//     <param FromFundID="%s" ToFundID="%s" l_id="%s" />
// with each value escaped as an XML attribute value, so that a quote or an ampersand in a
// value stays part of that value.
QString BuildCopyParams(const QString &fromFundId, const QString &toFundId, const QString &idList);

// Record ids as integers in decimal, each in single quotes, joined by commas: '12','15'.
// False, with `badId` set to the offending id's text, when an id is not a number.
bool BuildIntegerIdList(const kxrt::VariantArray &ids, QString &list, QString *badId = nullptr);
// Record ids as their texts, each in single quotes, joined by commas.
QString BuildTextIdList(const kxrt::VariantArray &ids);

// ---- Requests ---------------------------------------------------------------------------------

// "ETFQSXXSZ_List" with the account-set context document. `ok` is false after a failure
// (shown, even without an error text), with the server's code in `result`; on success the
// answer's recordset, or null when the answer holds none. `beforeRows` runs once the answer
// is there and before it becomes rows, so that the caller can let its old rows go then and
// keep them on a failure.
kxrt::RecordsetPtr ListBrokers(const QString &fundParams, bool &ok, int *result = nullptr,
                               const std::function<void()> &beforeRows = {});
// The list's failure says that its account set is gone for this user: a set that does not
// exist (or is no ETF set), no right to see it, an unknown user. Other failures (the
// database, the service, the network) say nothing about the set.
bool ListFailureDropsTheSet(int result);

// "ETFQSXXSZ_Item" for one record id; as ListBrokers, but a failure is shown only with an
// error text.
kxrt::RecordsetPtr LoadBroker(const QString &id, bool &ok);

// "ETFQSXXSZ_Add": stores a new record (its L_ID is sent empty whatever it holds). Returns the
// request's result; on success `newId`, when given, receives the id the server assigned, or an
// empty text when its answer names none.
int SaveNewBroker(const TBrokerRecord &record, QString *newId = nullptr);

// "ETFQSXXSZ_Edit": stores the record under its L_ID. Returns the request's result.
int SaveBroker(const TBrokerRecord &record);

// "ETFQSXXSZ_Del" for the given node ids. Returns the request's result; an id that is not a
// number is shown as a failure and nothing is sent (-1).
int DeleteBrokers(const kxrt::VariantArray &ids);

// One "ETFQSXXSZ_COPY" per target account set, in order, skipping the source itself and
// empty entries. Stops at the first failure that has an error text (shown); a failure without
// one goes on with the next target. Returns the last request's result, -1 when none was sent.
// `copiedTo`, when given, receives the targets whose request succeeded, in order.
int CopyBrokers(const QString &fromFundId, const QStringList &targets,
                const kxrt::VariantArray &ids, QStringList *copiedTo = nullptr);

// The broker in the recordset's current row (fields matched without regard to case; a missing
// field or Null reads as empty). False when there is no recordset or no current row.
bool ReadBroker(const kxrt::RecordsetPtr &recordset, TBrokerRecord &record);

// What an import wrote, as the server counted it.
struct TImportCounts
{
    int added = 0;
    int changed = 0;
    int skipped = 0;
};

// "ETFQSXXSZ_Import" with a parameter document of the import (kximport::ImportRequestParams).
// A failure shows the server's text captioned "导入ETF券商信息设置". Returns the result.
int ImportBrokerRows(const QString &params, TImportCounts &counts);

} // namespace kxmod
