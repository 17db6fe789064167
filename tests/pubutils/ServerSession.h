#pragma once

// The embedded server on a fresh demo database in a temporary folder, installed as the
// host's request transport for one user while the session lives. Header-only, shared by the
// controls and the helper tests.

#include "hostlib/Dllinterface.h"
#include "server/RequestServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kxtest {

class ServerSession
{
public:
    ServerSession()
        : FDir(kxtest::TempRoot() + "/controls-XXXXXX")
    {}
    ServerSession(const ServerSession &) = delete;
    ServerSession &operator=(const ServerSession &) = delete;
    ~ServerSession() { kxlib::SetRequestTransport(std::move(FPrevious)); }

    // Serves `user` from now on (the same database file for every user).
    void login(const QString &user)
    {
        FServer = std::make_unique<kxserver::RequestServer>(FDir.filePath("kx.sqlite"), user,
                                                            kxserver::ServerOptions::demo());
        ASSERT_TRUE(FServer->isOpen()) << FServer->openError().toStdString();
        kxlib::RequestTransport previous = kxlib::SetRequestTransport(FServer->transport());
        if (!FInstalled)
            FPrevious = std::move(previous);
        FInstalled = true;
    }
    // No transport at all: every request fails.
    void logout() { kxlib::SetRequestTransport({}); }
    kxserver::RequestServer &server() { return *FServer; }
    // The database file, for another user working on it at the same time.
    QString databasePath() const { return FDir.filePath("kx.sqlite"); }

private:
    QTemporaryDir FDir;
    std::unique_ptr<kxserver::RequestServer> FServer;
    kxlib::RequestTransport FPrevious;
    bool FInstalled = false;
};

} // namespace kxtest
