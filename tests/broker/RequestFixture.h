#pragma once

// A fake transport that records the requests sent and fails them on demand, and a message
// box hook that records what would have been shown.

#include "hostlib/Dllinterface.h"
#include "hostlib/Kxwinutils.h"
#include "tests/support/ShownBoxes.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

struct Sent
{
    QString name, params;
};

class RequestFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previousTransport = kxlib::SetRequestTransport(
            [this](const QString &name, const QString &params, QByteArray &answer, QString &error) {
                sent.push_back({name, params});
                if (const std::optional<QString> failure = failureFor(params)) {
                    error = *failure;
                    return -1;
                }
                answer = answerBytes;
                return 1;
            });
    }
    void TearDown() override { kxlib::SetRequestTransport(std::move(m_previousTransport)); }

    void reset()
    {
        sent.clear();
        boxes.clear();
        failures.clear();
        failWith.reset();
    }

    std::vector<Sent> sent;
    kxtest::ShownBoxes boxes;
    std::optional<QString> failWith;     // every request fails with this text ("" = silently)
    std::map<QString, QString> failures; // copy target account set -> its error text
    QByteArray answerBytes;              // the answer of a successful request

private:
    std::optional<QString> failureFor(const QString &params) const
    {
        for (const auto &[target, text] : failures) {
            if (params.contains(QStringLiteral("ToFundID=\"%1\"").arg(target)))
                return text;
        }
        return failWith;
    }

    kxlib::RequestTransport m_previousTransport;
};
