#pragma once
#include <QIcon>

// The program's icon (a sun over a battery), drawn rather than shipped.
QIcon appIcon();
