#pragma once

// The program's entry: the application, the window style, the forms in order,
// the message loop. An exception that escapes start-up is shown in a box.
int runBrackenmoor(int argc, char** argv);
