/*
 * Turns the inverter simulator into a charger by replacing entries of its reply table in the
 * constructor.
 */
#include "support/sim_charger.h"

SimCharger::SimCharger()
{
    setReply("QPI", "PI34");
    setReply("QPIGS", kStatus);
    for (const char* command : {"QPIGS2", "QMOD", "QPIRI", "QID", "POP00", "POP01", "POP02", "PBCV", "PBDV"})
        setReply(command, "NAK");
}
