#pragma once
#include <initializer_list>

class TForm1;
class PendingRequest;

// What the polling thread does at its next cycle with these requests: each
// one queued is served by the thread's own handler and cleared, in the
// thread's order. Other requests are left alone.
void ServeRequests(TForm1& form, std::initializer_list<PendingRequest*> requests);
