#pragma once

// The entered values of one broker record as the edit dialog sends them, and the checks
// that need no database.

#include "server/rules/BrokerRules.h"

#include <QString>

#include <optional>

namespace kxserver {

class RequestParams;

struct BrokerInput
{
    QString id;
    QString fundId;
    QString qsdm;   // broker code
    QString qsmc;   // broker name
    QString xwhy;   // seat member
    QString bfjzh;  // reserve-fund account
    QString qshylx; // membership-type key, empty for none

    // Texts are taken without surrounding blanks: "1001 " and "1001" are one broker code
    // to the accountant, and must be one to the duplicate check too.
    static BrokerInput fromParams(const RequestParams &params);
};

using kxrules::MaxBrokerCode;
using kxrules::MaxBrokerName;
using kxrules::MaxReserveAccount;
using kxrules::MaxSeatMember;

// The first failing rule in words for the user, or nullopt when the texts are fine (the
// shared rules, which the import's preview applies as well).
std::optional<QString> checkBrokerTexts(const BrokerInput &input);

} // namespace kxserver
