#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <sys/types.h>

#include "support/xvfb_child.h"

// Root passes every permission check, so what a plain user meets (a file it
// may not read, a folder it may not write, a key of root's) is tried in a
// child: this test program again, as user and group `id`, running only the
// tests that `filter` names, with `extra` added to its environment.
inline constexpr uid_t kNobody = 65534;
ChildRun RunChildAsUser(const QString& filter, uid_t id, const QProcessEnvironment& extra = {});

// The full name of the running test ("Suite.Name"), to run it again in a child.
QString CurrentTestName();

// Whether any user may run this test program: every folder on its path
// searchable by others (a build under root's own 0700 home is not).
bool OthersCanRunThisProgram();

// Runs the running test again as user "nobody" and expects it to pass there;
// skips the test when nobody else may run this program.
void ExpectPassesAsNobody(const QProcessEnvironment& extra = {});
