#pragma once

class TForm1;

// The polling thread. Filled in by the link layer.
class ReadPlot {
public:
    ReadPlot(TForm1& form, bool createSuspended) : form_(form) { (void)createSuspended; }
private:
    TForm1& form_;
};
