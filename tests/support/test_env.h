#pragma once
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Each test runs in a fresh temporary working folder (logs and settings go
// there) and the folder is removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString path(const QString& relative) const;
    QTemporaryDir dir_;
    QString previous_;
};
