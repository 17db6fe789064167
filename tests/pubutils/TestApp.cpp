// One QApplication for the widget tests of this executable, and QStrings printed as text in
// failure messages.
#include "tests/pubutils/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "tst_pubutils";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// gtest owns registered environments.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace
