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

// The "ETFQSXXSZ_List" answer of n rows in the ADO XML form the server writes.
QByteArray brokerAnswer(int rows);

// The same rows straight into a recordset (no XML), for benchmarks of what comes after.
kxrt::RecordsetPtr brokerRecordset(int rows);

} // namespace kxbench
