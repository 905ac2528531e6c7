#pragma once
#include <QString>

// The reply to one threshold command ("PBDV" / "PBCV").
enum class ThresholdReply {
    NotSent,    // not connected, a value too short, or the write failed: the inverter got nothing
    Refused,    // a whole "(NAK": the inverter kept its value
    Lost,       // the frame went out, but no whole answer came back
    Accepted,   // "(ACK" (or test mode, which simulates it)
};
// Whether the inverter may now hold the value sent.
inline bool mayHaveTaken(ThresholdReply r) { return r == ThresholdReply::Lost || r == ThresholdReply::Accepted; }

// The inverter's two battery thresholds as Force ON and ForceOFF change them:
// the values to write back (taken once, before the first force, from a
// rating reply read while nothing was forced), which threshold may still hold
// a forced value, which restores are due, and the inverter they belong to (by
// serial number), and the retries of a restore that failed. The force
// commands, the 8-second restore, the connect, the close, the shutdown save and
// the reboot procedure all ask this one record.
//
// A restore that got no reply or a refusal leaves the inverter on the forced
// value while the link is often healthy again within seconds: it is tried
// again, the first time after the next answered cycle, then once the minute
// since the last try has passed, until a restore is accepted or a new force of
// that threshold (which brings its own restore) may have replaced the value.
class ForcedThresholds {
public:
    enum Kind { On = 0, Off = 1 };   // On: re-discharge voltage "PBDV"; Off: re-charge voltage "PBCV"
    static constexpr Kind kKinds[2] = {On, Off};

    // A good rating reply of the inverter `serial`. It counts only while no
    // threshold is forced: read during a force it holds the forced value.
    // Another inverter, with nothing forced, starts the record over.
    void noteRating(const QString& serial, const QString& on, const QString& off);
    // A force may go out to the inverter `serial`: its rating was read while
    // nothing was forced, and nothing forced on another inverter waits.
    bool mayForce(const QString& serial) const;
    // The force frame is about to go out; the first force takes the originals.
    void forceSending(Kind kind, const QString& serial);
    // The force's outcome: a threshold the inverter may have taken stays
    // forced until a restore is accepted, and its earlier retries end (its own
    // restore follows).
    void forceEnded(Kind kind, bool mayHaveTaken);
    // Every threshold forced since the last restore is due for its restore;
    // while the link closes, one whose restore went out since is not.
    void restoreFallsDue();
    // A restore went out: accepted, the threshold is back; otherwise it may
    // still be forced and is no longer due, and retries follow: the first
    // may go at the next answered cycle, a later one after the minute. An
    // end's restore that fails counts as a try like any other.
    void restoreServed(Kind kind, bool accepted);
    // The end could not send the restore of a forced threshold (no link,
    // another inverter): reported as a failed restore is, so that a run that
    // goes on treats its next restore as a retry.
    void notSentAtEnd(Kind kind);
    // The minute since the last failed try has passed.
    void retryMinutePassed();
    // The retries that may go now fall due; true when any did.
    bool retryFallsDue();
    // The program ends (close, shutdown save, reboot procedure) or a person
    // disconnects: the restores now go out whatever a force's 8 s, and no
    // retry falls due meanwhile.
    // What was reported stays: the end's restores run before anyone knows
    // whether the run goes on (a reboot procedure whose restart is refused or
    // disabled), and then the next connection's restore is a retry, with no
    // new warning. A connection takes the run up again. A restore that went
    // out since the link began to close (an end during a disconnect's
    // restores) is not sent again before that connection.
    void endOfRun();
    void connectedAgain() { ending_ = false; }
    bool ending() const { return ending_; }
    bool triedWhileEnding(Kind kind) const { return ending_ && endTried_[kind]; }

    bool forced(Kind kind) const { return state_[kind] != State::Clean; }
    bool anyForced() const { return forced(On) || forced(Off); }
    bool due(Kind kind) const { return due_[kind]; }
    // A restore of it failed and is being tried again (reported once, also
    // across ends).
    bool retrying(Kind kind) const { return retry_[kind] != Retry::None; }
    bool belongsTo(const QString& serial) const { return serial == serial_; }
    // The value a restore writes back; empty before the first force.
    QString original(Kind kind) const { return original_[kind]; }

private:
    enum class State { Clean, Sending, Forced };
    enum class Retry { None, Open, Waiting };   // Waiting: for the minute since the last try
    State state_[2] = {State::Clean, State::Clean};
    bool due_[2] = {false, false};
    Retry retry_[2] = {Retry::None, Retry::None};
    bool ending_ = false;
    bool endTried_[2] = {false, false};   // a restore went out since ending_ was set
    QString rating_[2];     // the last good rating read while nothing was forced
    QString original_[2];   // taken at the first force, kept for the run
    QString serial_;        // the inverter of the rating, the originals and the forces
};
