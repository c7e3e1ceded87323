// One program per user and data folder: a later start reaches the first
// through its local socket and asks it to come forward.
#include "app/singleinstance.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TEST(SingleInstance, ALaterStartForTheSameFolderAsksTheFirstToComeForward)
{
    TempAppDir dir;
    TempAppDir otherDir;
    SingleInstance first(dir.path());
    ASSERT_FALSE(first.AskRunningInstance()); // nobody runs: it listens now
    QSignalSpy asked(&first, &SingleInstance::ActivationRequested);

    SingleInstance second(dir.path());
    EXPECT_TRUE(second.AskRunningInstance());
    EXPECT_TRUE(asked.wait(5000) || asked.count() == 1);
    EXPECT_EQ(asked.count(), 1);

    // Another data folder is another database: a program of its own.
    SingleInstance elsewhere(otherDir.path());
    EXPECT_FALSE(elsewhere.AskRunningInstance());
    EXPECT_NE(SingleInstance::ServerName(dir.path()), SingleInstance::ServerName(otherDir.path()));
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceDoesNotStopTheNextStart)
{
    TempAppDir dir;
    const QString name = SingleInstance::ServerName(dir.path());
    // What a killed instance leaves: the socket file, with nobody behind it.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

    SingleInstance next(dir.path());
    EXPECT_FALSE(next.AskRunningInstance());
    SingleInstance later(dir.path());
    EXPECT_TRUE(later.AskRunningInstance());
}
