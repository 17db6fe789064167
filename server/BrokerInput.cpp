/*
 * Copies request parameters into a plain record and passes its four free texts to the shared
 * rules.
 */
#include "server/BrokerInput.h"

#include "server/RequestParams.h"

namespace kxserver {

BrokerInput BrokerInput::fromParams(const RequestParams &params)
{
    BrokerInput in;
    in.id = params.text("id").trimmed();
    in.fundId = params.text("FundID").trimmed();
    in.qsdm = params.text("qsdm").trimmed();
    in.qsmc = params.text("qsmc").trimmed();
    in.xwhy = params.text("xwhy").trimmed();
    in.bfjzh = params.text("bfjzh").trimmed();
    // Blanks alone trim to empty, which bindRecord writes as NULL.
    in.qshylx = params.text("qshylx").trimmed();
    return in;
}

std::optional<QString> checkBrokerTexts(const BrokerInput &input)
{
    // The id, set and membership type are left to the write handlers, which parse or look them up.
    return kxrules::checkBrokerTexts({input.qsdm, input.qsmc, input.xwhy, input.bfjzh});
}

} // namespace kxserver
