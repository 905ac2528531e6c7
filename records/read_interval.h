#pragma once

// How much of the time since the previous good status reading one step of the
// energies integrates. The polling thread's own exchanges and served requests
// belong to the interval (at 2400 baud a cycle alone outlasts five periods of
// the fastest polling), so the allowance is five periods plus that time. An
// interval beyond it is a gap in the readings (the link away, a parked
// thread): only one period of it is integrated, and the gap is reported once,
// however many readings it spans.
class ReadIntervalJudge {
public:
    struct Step {
        double seconds = 0;    // to integrate
        bool report = false;   // a new gap: log it
    };
    Step judge(double intervalSeconds, double periodSeconds, double busySeconds);

private:
    bool inGap_ = false;
};
