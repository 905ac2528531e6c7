#include "support/test_env.h"
#include <QDir>

void TempDirTest::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
}

void TempDirTest::TearDown() { QDir::setCurrent(previous_); }

QString TempDirTest::path(const QString& relative) const { return QDir(dir_.path()).absoluteFilePath(relative); }
