#include "hostlib/Dllinterface.h"

#include <exception>

namespace kxlib {

namespace {

RequestTransport &transportSlot()
{
    static RequestTransport transport;
    return transport;
}

} // namespace

RequestTransport SetRequestTransport(RequestTransport transport)
{
    RequestTransport previous = std::move(transportSlot());
    transportSlot() = std::move(transport);
    return previous;
}

const RequestTransport &CurrentRequestTransport()
{
    return transportSlot();
}

int BussinessMethod(const QString &name, const QString &params, kxrt::Variant &answer,
                    QString &error)
{
    answer = kxrt::Variant();
    error.clear();
    // A copy, so that a transport that replaces itself while it runs stays alive.
    const RequestTransport transport = transportSlot();
    if (!transport) {
        error = QStringLiteral("未设置服务器请求通道，无法执行请求“%1”").arg(name);
        return -1;
    }
    QByteArray bytes;
    int result = -1;
    try {
        result = transport(name, params, bytes, error);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("请求“%1”执行失败").arg(name);
        return -1;
    } catch (...) {
        error = QStringLiteral("请求“%1”执行失败：未知错误").arg(name);
        return -1;
    }
    if (!bytes.isEmpty())
        answer = kxrt::Variant::fromBytes(bytes);
    return result;
}

kxrt::Variant GetVarValue(const TVarRec &item)
{
    return item.value();
}

} // namespace kxlib
