#pragma once
#include <atomic>
#include <initializer_list>

class TForm1;

// What the polling thread does at its next cycle with these request flags:
// each one set is cleared and served by the thread's own handler, in the
// thread's order. Other flags are left alone.
void ServeRequests(TForm1& form, std::initializer_list<std::atomic<bool>*> flags);
