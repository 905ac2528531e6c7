#include "support/scripted_device.h"

#include <QByteArray>
#include <algorithm>
#include <deque>

namespace {

class ScriptedBackend : public CommBackend {
public:
    explicit ScriptedBackend(SimDevice& device) : device_(device) {}

    int Read(char* buffer, int capacity, int quietMs, const CommInterrupt& interrupt) override
    {
        int stored = 0;
        while (!pending_.empty() && !interrupt.requested()) {
            SimDevice::Piece& piece = pending_.front();
            // A pause of the quiet time ends the read (before the first byte
            // too: a reply later than that misses this read).
            if (piece.delayMs > 0 && piece.delayMs >= quietMs) {
                piece.delayMs = 0;   // it comes in after this read ended
                break;
            }
            const int keep = std::min<int>(int(piece.bytes.size()), capacity - stored);
            if (keep > 0) {
                std::copy(piece.bytes.constData(), piece.bytes.constData() + keep, buffer + stored);
                stored += keep;
            }
            pending_.pop_front();
        }
        return stored;
    }

    int Write(const char* data, int n, quint32&) override
    {
        written_.append(data, n);
        int cr;
        while ((cr = written_.indexOf('\r')) >= 0) {
            const QByteArray frame = written_.left(cr + 1);
            written_.remove(0, cr + 1);
            for (SimDevice::Piece& piece : device_.answer(frame)) pending_.push_back(std::move(piece));
        }
        return n;
    }

    void Purge() override
    {
        pending_.clear();
        written_.clear();
    }

private:
    SimDevice& device_;
    QByteArray written_;                    // the start of a frame whose CR has not come yet
    std::deque<SimDevice::Piece> pending_;  // what the device has sent and nobody read yet
};

} // namespace

std::unique_ptr<CommBackend> ScriptedInverter::backend()
{
    return std::make_unique<ScriptedBackend>(*this);
}
