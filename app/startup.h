#pragma once

class QApplication;
class Rebooter;

// The program's entry: the application, the window style, the forms in order,
// the message loop. An exception that escapes start-up is shown in a box.
// The PC's restart is given: the real one is never linked into a test.
int runBrackenmoor(int argc, char** argv, Rebooter& rebooter);
// The same inside an application object that exists already; returns the
// exit code once the windows and the form are gone.
int runProgram(QApplication& app, Rebooter& rebooter);
