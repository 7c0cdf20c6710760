#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Tests open real file dialogs, whose history Qt keeps in the configuration folder: a test run must keep it, and
// every other thing remembered under the home folder, out of the user's own.
TEST(PrivateHome, TestsRunOutsideTheUsersHomeAndConfiguration)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const QString userHome = QDir(QString::fromLocal8Bit(user->pw_dir)).canonicalPath();
    const struct {
        const char* name;
        QStandardPaths::StandardLocation location;
    } cases[] = {
        { "home", QStandardPaths::HomeLocation },
        { "configuration", QStandardPaths::GenericConfigLocation },
        { "cache", QStandardPaths::GenericCacheLocation },
        { "data", QStandardPaths::GenericDataLocation },
    };
    for (const auto& c : cases) {
        const QString path = QDir(QStandardPaths::writableLocation(c.location)).absolutePath();
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(path.isEmpty());
        EXPECT_FALSE(path == userHome || path.startsWith(userHome + QLatin1Char('/')))
            << qPrintable(path) << " is in the user's home " << qPrintable(userHome);
    }
}

} // namespace
