/*
 * Keeps "Auto Reconnect" forced off while reading on request and holds the user's own choice
 * aside: settle for a record going live, enter and leave at run time, stored for the file.
 */
#include "settings/read_on_request_rule.h"

void ReadOnRequestRule::settle(TDati& record, bool& userAutoReConnect)
{
    if (!record.ReqByWeb) {
        userAutoReConnect = record.AutoReConnect;
        return;
    }
    if (record.AutoReConnect) userAutoReConnect = true;
    record.AutoReConnect = false;
}

bool ReadOnRequestRule::enter(TDati& record)
{
    // The value before the forced off is returned, for the caller to keep and hand back to leave.
    const bool was = record.AutoReConnect;
    record.AutoReConnect = false;
    return was;
}

void ReadOnRequestRule::leave(TDati& record, bool userAutoReConnect)
{
    // A tick given in the working copy while the mode was on stays.
    if (userAutoReConnect) record.AutoReConnect = true;
}

bool ReadOnRequestRule::stored(const TDati& record, bool userAutoReConnect)
{
    return record.ReqByWeb ? userAutoReConnect : record.AutoReConnect;
}
