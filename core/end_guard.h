#pragma once
#include <utility>

// One end of the program at a time. An end waits for the polling thread
// while the event loop keeps running, so a further signal, a File > Close,
// the desktop's session save or the hang watchdog's reboot procedure can
// come in the middle of it: such a request finds the turn taken and must do
// nothing, or the saves, restores and mails would run twice and the end
// would last as long again. An end holds its turn while it runs and gives it
// back when it returns, so an end that lets the program go on (a session
// save, the reboot procedure) never keeps a later end from saving. A lost
// display alone cuts the end under way (takeOver()). GUI thread only.
class EndGuard {
public:
    class Turn {
    public:
        Turn() = default;   // the turn was taken: nothing is held
        Turn(Turn&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (guard_) guard_->held_ = false;
        }
        explicit operator bool() const { return guard_ != nullptr; }
        // The end ends the program: its turn is never given back, so a
        // request that is served before the event loop stops (a second
        // signal already in the pipe, a message box whose loop the end let
        // go) still finds an end under way.
        void keep()
        {
            if (guard_) guard_->over_ = true;
            guard_ = nullptr;
        }

    private:
        friend class EndGuard;
        explicit Turn(EndGuard* guard) : guard_(guard) {}
        EndGuard* guard_ = nullptr;
    };

    EndGuard() = default;
    EndGuard(const EndGuard&) = delete;
    EndGuard& operator=(const EndGuard&) = delete;

    // The turn, or an empty one while another end holds it.
    Turn begin()
    {
        if (held_) return {};
        held_ = true;
        return Turn(this);
    }
    // The turn for an end that the process's own exit forces (its display
    // is gone): an end under way is cut for good, since exit() never
    // returns to it, so its turn passes to this one before that end's save;
    // none once an end has done its last save.
    Turn takeOver()
    {
        if (over_) return {};
        held_ = true;
        return Turn(this);
    }
    bool underWay() const { return held_; }
    // An end has ended the program: its last save is behind it.
    bool over() const { return over_; }

private:
    bool held_ = false;
    bool over_ = false;
};
