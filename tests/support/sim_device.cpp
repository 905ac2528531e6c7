/*
 * Keeps the simulated device's replies, pending faults and received commands behind one mutex, and
 * turns each written frame into timed reply pieces. answer records the command, wakes
 * waitForCommands, takes the first matching fault, looks up the payload and shapes the reply as
 * that fault says. The pseudo-terminal thread or the scripted backend then sends the pieces with
 * their delays.
 */
#include "support/sim_device.h"

#include <chrono>

#include "link/protocol.h"

SimDevice::SimDevice()
{
    replies_.insert("QPIGS", "230.0 50.0 230.0 50.0 0161 0102 003 393 52.50 001 075 0039 0002 120.5 52.40 00000 "
                             "00010110 00 00 00000 110");
    replies_.insert("QPIGS2", "02.1 118.0 00250");
    replies_.insert("QMOD", "L");
    replies_.insert("QPIRI", "230.0 21.7 230.0 50.0 21.7 5000 4000 48.0 46.0 42.0 56.4 54.0 2 02 030 0 2 3 9 01 0 0 "
                             "54.0 0 1");
    replies_.insert("QID", "92932004102453");
    replies_.insert("QPI", "PI30");
    replies_.insert("POP00", "ACK");
    replies_.insert("POP01", "ACK");
    replies_.insert("POP02", "ACK");
    replies_.insert("PBCV", "ACK");
    replies_.insert("PBDV", "ACK");
}

void SimDevice::setReply(const QByteArray& command, const QByteArray& payload)
{
    std::lock_guard<std::mutex> lock(m_);
    replies_.insert(command, payload);
}

void SimDevice::injectFault(Fault fault, int count, const QByteArray& command)
{
    std::lock_guard<std::mutex> lock(m_);
    faults_.push_back({fault, count, command});
}

void SimDevice::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_);
    faults_.clear();
}

QList<QByteArray> SimDevice::commands() const
{
    std::lock_guard<std::mutex> lock(m_);
    return commands_;
}

void SimDevice::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_);
    commands_.clear();
}

bool SimDevice::waitForCommands(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_);
    // Woken by answer's notify_all; the predicate guards against spurious wakeups and also counts
    // commands recorded before the call, so clearCommands first when only new ones should count.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= count; });
}

QByteArray SimDevice::frameReply(const QByteArray& payload)
{
    // The '(' is part of what buildFrame receives, so it belongs to the framed body.
    return protocol::buildFrame("(" + payload);
}

QByteArray SimDevice::payloadFor(const QByteArray& command) const
{
    std::lock_guard<std::mutex> lock(m_);
    // The exact command wins; otherwise a PBCV or PBDV carrying a value, e.g. "PBCV48.0", falls
    // back to its four-letter entry, and anything else, an empty command included, is answered
    // NAK.
    if (replies_.contains(command)) return replies_.value(command);
    const QByteArray head = command.left(4);
    if ((head == "PBCV" || head == "PBDV") && replies_.contains(head)) return replies_.value(head);
    return QByteArrayLiteral("NAK");
}

SimDevice::Fault SimDevice::takeFault(const QByteArray& command)
{
    std::lock_guard<std::mutex> lock(m_);
    // Faults are checked in injection order: the first one whose command is empty (any command) or
    // equal to this one is used, even when a later one names this command.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->command.isEmpty() && it->command != command) continue;
        const Fault f = it->fault;
        // Each match uses up one of its count and is erased at zero, so injectFault(f, 2) spoils
        // two replies; a count of 0 or less still spoils one. The return comes right after the
        // erase, so the erased iterator is not used again.
        if (--it->count <= 0) faults_.erase(it);
        return f;
    }
    return Fault::None;
}

QList<SimDevice::Piece> SimDevice::answer(const QByteArray& frame)
{
    // A frame is the command, two CRC bytes and CR, so dropping three bytes leaves the command:
    // "QPIGS" plus CRC plus CR gives "QPIGS". A frame shorter than three bytes counts as an empty
    // command.
    const QByteArray command = frame.size() >= 3 ? frame.left(frame.size() - 3) : QByteArray();
    {
        // Recorded before the fault is taken, so a command met with Silence still shows in
        // commands().
        std::lock_guard<std::mutex> lock(m_);
        commands_.append(command);
        cv_.notify_all();
    }
    const Fault fault = takeFault(command);
    const QByteArray payload = payloadFor(command);
    // Read once, so every piece of this reply uses the same delay even if a test changes it
    // meanwhile.
    const int delay = responseDelayMs_;
    QByteArray reply;
    switch (fault) {
    case Fault::None:
        reply = frameReply(payload);
        break;
    case Fault::Silence:
        return {};
    case Fault::BadCrc: {
        reply = frameReply(payload);
        // Flips the low bit of the byte just before CR. If that makes it CR, LF or '(', a further
        // XOR with 3 moves it off those framing bytes, e.g. 0x0C becomes 0x0D (CR) and then 0x0E,
        // so the frame still ends where expected.
        char& low = reply[reply.size() - 2];
        low = char(quint8(low) ^ 0x01);
        if (low == '\r' || low == '\n' || low == '(') low = char(quint8(low) ^ 0x03);
        break;
    }
    case Fault::UnadjustedCrc: {
        // The CRC is appended straight from rawCrc, high byte first, without going through
        // buildFrame, so whatever bytes it yields go out as they are.
        const QByteArray body = "(" + payload;
        const quint16 crc = protocol::rawCrc(body.constData(), int(body.size()));
        reply = body + char(crc >> 8) + char(crc & 0xFF) + '\r';
        break;
    }
    case Fault::Echo:
        reply = frame;
        break;
    case Fault::Nak:
        reply = frameReply("NAK");
        break;
    case Fault::Short:
        // Only the first three bytes of the framed reply, so no CR ever arrives.
        reply = frameReply(payload).left(3);
        break;
    case Fault::Overlong:
        // 300 extra digits after a space make the payload far longer than any default reply.
        reply = frameReply(payload + " " + QByteArray(300, '1'));
        break;
    case Fault::Babble:
        // One 0xFE byte after the response delay, sent again every 800 ms until the next frame is
        // written, which drops it.
        return {Piece{delay, QByteArray(1, '\xFE'), kBabbleEveryMs}};
    case Fault::Gap: {
        const QByteArray whole = frameReply(payload);
        const int half = int(whole.size()) / 2;
        // The frame is split at its midpoint, e.g. 41 bytes as 20 and 21, with gapMs_ of silence
        // between the halves.
        return {Piece{delay, whole.left(half)}, Piece{gapMs_, whole.mid(half)}};
    }
    }
    return {Piece{delay, reply}};
}
