#pragma once

// One application object of type App for a test executable, made before its first test and
// destroyed after its last. Registered with ::testing::AddGlobalTestEnvironment, which owns it.

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace kxtest {

template <class App> class ApplicationEnvironment : public ::testing::Environment
{
public:
    enum class Platform { Offscreen, None };

    // Offscreen: a window-system application draws offscreen unless the caller chose a
    // platform. None: an application without windows.
    ApplicationEnvironment(const char *programName, Platform platform)
        : m_name(programName)
        , m_platform(platform)
    {}

    void SetUp() override
    {
        if (m_platform == Platform::Offscreen && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_argv[0] = m_name.data();
        m_app = std::make_unique<App>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    // The application keeps references to these for its whole life.
    QByteArray m_name;
    Platform m_platform;
    int m_argc = 1;
    char *m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<App> m_app;
};

} // namespace kxtest
