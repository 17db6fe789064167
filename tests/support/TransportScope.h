#pragma once

// Installs a request transport for one test (or one part of it) and puts the previous one back
// when it goes, whatever assertion ended the test.

#include "hostlib/Dllinterface.h"

#include <utility>

namespace kxtest {

class TransportScope
{
public:
    explicit TransportScope(kxlib::RequestTransport t)
        : m_previous(kxlib::SetRequestTransport(std::move(t)))
    {}
    ~TransportScope() { kxlib::SetRequestTransport(std::move(m_previous)); }
    TransportScope(const TransportScope &) = delete;
    TransportScope &operator=(const TransportScope &) = delete;

private:
    kxlib::RequestTransport m_previous;
};

} // namespace kxtest
