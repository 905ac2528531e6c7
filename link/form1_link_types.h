#pragma once
// What the link block of TForm1 needs to be declared.
#include <functional>
#include <memory>
#include <vector>

#include "link/gui_call_queue.h"
#include "link/link_exchange.h"
