#pragma once
#include <QString>

#include "core/form1.h"

// The connection state a test table names by the button's caption.
inline TForm1::LinkState linkStateNamed(const QString& caption)
{
    if (caption == QLatin1String("Disconnect")) return TForm1::LinkState::Inverter;
    if (caption == QLatin1String("PCM dis.")) return TForm1::LinkState::ChargerOnly;
    return TForm1::LinkState::Idle;
}
