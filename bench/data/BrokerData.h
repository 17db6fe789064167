#pragma once

#include "runtime/data/Recordset.h"

#include <QByteArray>
#include <QString>

namespace kxbench {

// Broker records as the list request answers them, made up but shaped like real ones: ids,
// account sets, six-digit codes, Chinese names of which about half hold "证券", seat numbers,
// reserve accounts (some empty) and a membership type (some Null). Row i is the same on every
// call, so that runs compare.
struct BrokerRow
{
    qint64 id;
    qint64 ztbh;
    QString qsdm;
    QString qsmc;
    QString xwhy;
    QString bfjzh; // empty: Null
    qint64 qshylx; // < 0: Null
};

BrokerRow brokerRow(int i);

// A broker name as real lists hold them, nearly every one distinct: long names with long
// beginnings in common, which a sort cannot tell apart by their first characters. A third
// like "券商123456证券股份有限公司" (a shared head, a number, a shared tail), a third with
// their first 8 characters from a few company names and a branch after them
// ("国泰君安证券股份有限公司上海分公司第12营业部"), a third a firm, a city and a branch
// ("中信证券北京朝阳门第345营业部"). Row i is the same on every call.
QString realisticBrokerName(int i);

// Which names the rows carry: the short ones of brokerRow (about 12,000 distinct values of
// at most 11 characters) or realisticBrokerName's.
enum class BrokerNames { Short, Realistic };

// The "ETFQSXXSZ_List" answer of n rows in the ADO XML form the server writes.
QByteArray brokerAnswer(int rows);

// The same rows straight into a recordset (no XML), for benchmarks of what comes after.
kxrt::RecordsetPtr brokerRecordset(int rows, BrokerNames names = BrokerNames::Short);

} // namespace kxbench
