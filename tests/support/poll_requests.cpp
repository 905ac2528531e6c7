#include "support/poll_requests.h"

#include <algorithm>

#include "core/form1.h"
#include "link/read_plot.h"

void ServeRequests(TForm1& form, std::initializer_list<std::atomic<bool>*> flags)
{
    PollPlan plan = form.MakePollPlan();
    for (PollPlan::Request& r : plan.requests) {
        if (std::find(flags.begin(), flags.end(), r.flag) == flags.end() || !r.flag->exchange(false)) continue;
        if (r.serve) r.serve();
        if (r.afterClear) r.afterClear();
    }
}
