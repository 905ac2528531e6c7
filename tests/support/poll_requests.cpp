/*
 * Builds the form's poll plan and hands to ReadPlot::Serve only the planned requests whose flag is
 * among the given ones, in the plan's order.
 */
#include "support/poll_requests.h"

#include <algorithm>

#include "core/form1.h"
#include "link/read_plot.h"

void ServeRequests(TForm1& form, std::initializer_list<PendingRequest*> requests)
{
    PollPlan plan = form.MakePollPlan();
    for (PollPlan::Request& r : plan.requests)
        if (std::find(requests.begin(), requests.end(), r.flag) != requests.end()) ReadPlot::Serve(r);
}
