#pragma once
#include <QString>

class QApplication;

// The built-in window style "Amethyst Kamri": a Qt style sheet of our own.
QString amethystKamriStyleSheet();
inline const char* const kWindowStyleName = "Amethyst Kamri";

// Gives the application the program's look: the style sheet and the images
// it names. The program and every picture or size check of its windows use it.
void applyProgramLook(QApplication& app);
