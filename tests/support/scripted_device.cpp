#include "support/scripted_device.h"

#include <QByteArray>
#include <QThread>
#include <algorithm>
#include <deque>

#include "support/fakes.h"

namespace {

constexpr double kByteMs2400 = 10 * 1000.0 / 2400;

class ScriptedBackend : public CommBackend {
public:
    explicit ScriptedBackend(ScriptedInverter& device) : device_(device) {}

    int Read(char* buffer, int capacity, int quietMs, int deadlineMs, const CommInterrupt& interrupt) override
    {
        if (device_.takeHang()) {
            while (!interrupt.requested()) QThread::msleep(5);
            return 0;
        }
        int stored = 0;
        double lineMs = quietMs;   // the silence that ends the read
        auto store = [&](const QByteArray& bytes) {
            const int keep = std::min<int>(int(bytes.size()), capacity - stored);
            if (keep > 0) {
                std::copy(bytes.constData(), bytes.constData() + keep, buffer + stored);
                stored += keep;
            }
        };
        while (!pending_.empty() && !interrupt.requested()) {
            SimDevice::Piece& piece = pending_.front();
            // A pause of the quiet time ends the read (before the first byte
            // too: a reply later than that misses this read).
            if (piece.delayMs > 0 && piece.delayMs >= quietMs) {
                piece.delayMs = 0;   // it comes in after this read ended
                break;
            }
            if (piece.repeatMs > 0 && piece.repeatMs < quietMs) {
                // Never quiet: the bytes that came before the deadline, then
                // the read is cut there. The device goes on until the next frame.
                const double sinceStart = lineMs - quietMs;
                for (double at = sinceStart + piece.delayMs; at < deadlineMs; at += piece.repeatMs) store(piece.bytes);
                pass(std::max<double>(sinceStart, deadlineMs));
                piece.delayMs = 0;
                return kReadCut;
            }
            lineMs += piece.delayMs + piece.bytes.size() * kByteMs2400;
            store(piece.bytes);
            if (piece.repeatMs > 0) {
                piece.delayMs = piece.repeatMs;   // the next one ends this read
                continue;
            }
            pending_.pop_front();
        }
        pass(lineMs);
        return stored;
    }

    int Write(const char* data, int n, quint32&) override
    {
        pass(n * kByteMs2400);
        written_.append(data, n);
        int cr;
        while ((cr = written_.indexOf('\r')) >= 0) {
            const QByteArray frame = written_.left(cr + 1);
            written_.remove(0, cr + 1);
            // A frame ends what the device kept sending.
            while (!pending_.empty() && pending_.back().repeatMs > 0) pending_.pop_back();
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
    void pass(double ms)
    {
        FakeClock* clock = device_.lineClock();
        if (!clock) return;
        owedMs_ += ms;
        const qint64 whole = qint64(owedMs_);
        owedMs_ -= double(whole);
        clock->pass(whole);
    }

    ScriptedInverter& device_;
    double owedMs_ = 0;
    QByteArray written_;                    // the start of a frame whose CR has not come yet
    std::deque<SimDevice::Piece> pending_;  // what the device has sent and nobody read yet
};

} // namespace

std::unique_ptr<CommBackend> ScriptedInverter::backend()
{
    return std::make_unique<ScriptedBackend>(*this);
}
