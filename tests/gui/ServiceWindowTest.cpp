// The window host as a department runs it: kxhost --server against a real kxserver, signed in
// through its dialog with the keyboard, as a person does.

#include "tests/gui/GuiFixture.h"
#include "tests/gui/ServiceSession.h"

using namespace kxgui;

namespace {

const QByteArray ClerkPassword = "clerk-window-1";

} // namespace

TEST_F(RealWindow, TheWindowHostSignsInToTheServiceAndWorksAsTheSignedInUser)
{
    ServiceSession service(dir.filePath("service"));
    ASSERT_TRUE(service.start({.store = database, .password = ClerkPassword}));
    const QString url = service.url();

    ASSERT_TRUE(SignIn(url, "clerk", ClerkPassword));
    x.settle();
    Shot("signed-in");
    x.key("alt+F4");
    EXPECT_TRUE(HostEndsCleanly());

    EXPECT_TRUE(service.stop());
    const QByteArray log = service.accessLog();
    EXPECT_TRUE(log.contains("user=clerk request=signin status=200")) << log.toStdString();
    EXPECT_TRUE(log.contains("user=clerk request=ETFQSXXSZ_List status=200 result=0"))
        << "the list was read as the clerk: " << log.toStdString();
    const QByteArray ini = readFile(home + "/.config/kxhost/kxhost.ini");
    EXPECT_TRUE(ini.contains("User=clerk")) << ini.toStdString();
    EXPECT_TRUE(ini.contains(url.toUtf8())) << ini.toStdString();
    EXPECT_FALSE(ini.contains(ClerkPassword)) << "never the password";
}
