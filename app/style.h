#pragma once
#include <QString>

// The built-in window style "Amethyst Kamri": a Qt style sheet of our own.
QString amethystKamriStyleSheet();
inline const char* const kWindowStyleName = "Amethyst Kamri";
