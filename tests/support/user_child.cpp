/*
 * Runs the current test again in a child process of this same program under another user id, so
 * that checks root would pass are met as a plain user. RunChildAsUser builds the child's
 * environment, drops privileges between fork and exec, and collects the merged output and exit
 * code. ExpectPassesAsNobody ties it to the running test, and skips first when the executable's
 * path is closed to other users.
 */
#include "support/user_child.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <grp.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

ChildRun RunChildAsUser(const QString& filter, uid_t id, const QProcessEnvironment& extra)
{
    ChildRun run;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));   // root's: not this user's to use
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.insert(extra);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QStringLiteral("/"));
    // The order matters: supplementary groups and the group are dropped while the process is still
    // root, since after setuid it may no longer change them. Any failure ends the child with 126
    // before the test program starts.
    child.setChildProcessModifier([id] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(126);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(120000);
    run.output = child.readAll();
    if (finished) {
        run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    } else {
        child.kill();
        child.waitForFinished(5000);
        run.error = QStringLiteral("the child did not end");
    }
    return run;
}

QString CurrentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
}

bool OthersCanRunThisProgram()
{
    // Climbs from the executable to "/", and each folder needs the others' search bit.
    // QFileInfo("/").absolutePath() is "/" itself, so the loop ends there.
    for (QString at = QCoreApplication::applicationFilePath();; at = QFileInfo(at).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(at).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (at == QLatin1String("/")) return true;
    }
}

void ExpectPassesAsNobody(const QProcessEnvironment& extra)
{
    if (!OthersCanRunThisProgram()) GTEST_SKIP() << "other users may not run this test program from its folder";
    const ChildRun run = RunChildAsUser(CurrentTestName(), kNobody, extra);
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Ran, not skipped or filtered away.
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("[  SKIPPED ]")) << run.output.toStdString();
}
