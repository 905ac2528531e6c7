#pragma once
// What the link block of TForm1 needs to be declared.
#include <functional>
#include <memory>
#include <vector>

#include "link/gui_call_queue.h"
#include "link/link_exchange.h"

// How a transaction's device half ended; its GUI half publishes the outcome
// in one synchronised call, so no reader ever sees a transaction half done.
enum class ExchangePath {
    Test,           // test mode: the values are simulated
    NotConnected,   // the inverter is not connected (charger only, or a search)
    Device,         // the frames went to the inverter
    Skipped         // the program closes, or a disconnect sends its restores: nothing is published
};

struct GeneralStatusExchange {
    ExchangePath path = ExchangePath::NotConnected;
    LinkReply status;                       // QPIGS
    enum class Second { None, Simulated, Asked } second = Second::None;
    LinkReply secondReply;                  // QPIGS2, when asked
};

struct ModeExchange {
    ExchangePath path = ExchangePath::NotConnected;
    LinkReply reply;                        // QMOD
};

// The charger's poll: NotConnected when no charger was polled.
struct PcmStatusExchange {
    ExchangePath path = ExchangePath::NotConnected;
    LinkReply reply;                        // QPIGS on the charger link
};
