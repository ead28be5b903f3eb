#include "platform/os/os.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace arb;

#ifndef Q_OS_WIN
TEST(KeyboardLayout, KeepsTheNameLastLoaded) {
    const QString before = os::activeKeyboardLayoutName();
    EXPECT_TRUE(os::loadKeyboardLayout(QStringLiteral("00000419")));
    EXPECT_EQ(os::activeKeyboardLayoutName(), QStringLiteral("00000419"));
    EXPECT_TRUE(os::loadKeyboardLayout(before));
    EXPECT_EQ(os::activeKeyboardLayoutName(), before);
}
#endif

TEST(ProgramFolder, IsTheExecutablesFolderWithTrailingSlash) {
    const QString folder = os::programFolder();
    ASSERT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_EQ(QDir(folder).absolutePath(),
              QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_EQ(os::besideProgram(QStringLiteral("x.ini")), folder + QStringLiteral("x.ini"));
    EXPECT_TRUE(os::programFilePath().startsWith(folder));
}
