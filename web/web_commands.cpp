// The password-protected commands of the commands page. The reply says only
// that the command was received; its outcome reaches the page later through
// the web message.
#include "web/web_commands.h"

#include <array>
#include <sodium.h>

#include "core/form1.h"
#include "core/text_codec.h"

namespace webcmd {

namespace {

// The piece that begins right after the 1-based position `after` and is
// `length` characters long, cut at the end of the text.
QByteArray piece(const QByteArray& text, qsizetype after, qsizetype length)
{
    if (length < 1 || after >= text.size()) return QByteArray();
    return text.mid(after, length);
}

} // namespace

CommandText cut(const QByteArray& formText)
{
    const qsizetype p1 = formText.indexOf('#') + 1;
    const qsizetype p2 = formText.indexOf('*') + 1;
    const qsizetype p3 = formText.indexOf('$') + 1;
    return {piece(formText, p1, p2 - p1 - 1), piece(formText, p2, p3 - p2 - 1)};
}

bool samePassword(const QByteArray& given, const QString& stored)
{
    static const bool ready = sodium_init() >= 0;
    if (!ready) return false;
    using Digest = std::array<unsigned char, crypto_generichash_BYTES>;
    auto digest = [](const QByteArray& text) {
        Digest d;
        crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(text.constData()),
                           size_t(text.size()), nullptr, 0);
        return d;
    };
    const Digest g = digest(given);
    const Digest utf8 = digest(stored.toUtf8());
    // The single-byte form only where it is the same text: a password with a
    // letter beyond Latin-1 has no such form (never "?" in its place).
    const std::optional<QByteArray> latin1Form = textcodec::latin1Bytes(stored);
    const Digest latin1 = digest(latin1Form.value_or(QByteArray()));
    // Both compared every time, so the time tells nothing either.
    const bool asLatin1 = sodium_memcmp(g.data(), latin1.data(), g.size()) == 0;
    const bool asUtf8 = sodium_memcmp(g.data(), utf8.data(), g.size()) == 0;
    return (latin1Form.has_value() & asLatin1) | asUtf8;
}

} // namespace webcmd

QByteArray TForm1::RunWebCommand(const QByteArray& formText, const QDateTime& requestTime)
{
    const webcmd::CommandText text = webcmd::cut(formText);
    const QString& stored = Dati.MainPassword;
    const QString& unlock = Dati.UnlockPassword;
    const bool accepted = !stored.isEmpty() && webcmd::samePassword(text.password, stored);
    const bool unlocks = !unlock.isEmpty() && webcmd::samePassword(text.password, unlock);
    QByteArray reply;

    // Counting: wrong passwords in a row lock the commands at the third.
    if (!accepted && !stored.isEmpty() && !PasswordLocked) {
        ++BadPasswordCount;
        if (BadPasswordCount >= 3) {
            PasswordLocked = true;
            PostWebMessage(QStringLiteral("*********Max password attempt reached*********GAME OVER"));
            reply = "Password disabled.";
            LogEvent(QStringLiteral("Max Attempt reached."));
        }
    }

    // Running.
    if (!PasswordLocked) {
        if (accepted) {
            BadPasswordCount = 0;
            reply = "Command " + text.command + " received at: " + dt::timeText(requestTime.time()).toLatin1();
            const QByteArray& cmd = text.command;
            // FromWeb holds only while the command runs: a button that answers
            // at once ("Inverter not connected.") writes the web message then.
            // A request it queues is marked as the web's, and the routine that
            // serves it reports there, whatever other commands come between.
            FromWeb = true;
            auto runButton = [this](const char* first, const char* line, void (TForm1::*click)(),
                                    PendingRequest& request) {
                PostWebMessage(QLatin1String(first));
                LogEvent(QLatin1String(line));
                (this->*click)();
                request.markForWeb();   // only when the click queued it
            };
            if (cmd == "ON") {
                runButton("Try to execute ON...", "WEB Command ON", &TForm1::Button9Click, RequestForceOn);
            } else if (cmd == "OFF") {
                runButton("Try to execute OFF...", "WEB Command OFF", &TForm1::Button10Click, RequestForceOff);
            } else if (cmd == "SBU") {
                runButton("Try to execute SBU...", "WEB Command SBU", &TForm1::Button5Click, RequestSetSbu);
            } else if (cmd == "SOL") {
                runButton("Try to execute SOL...", "WEB Command SOL", &TForm1::Button6Click, RequestSetSol);
            } else if (cmd == "UTI") {
                runButton("Try to execute UTI...", "WEB Command UTI", &TForm1::Button7Click, RequestSetUti);
            } else if (cmd == "LOG") {
                PostEventLogToWeb();
                LogEvent(QStringLiteral("WEB Command LOG"));
            } else if (cmd == "PCM") {
                // As the "PCM60" button: at once while nothing polls.
                runButton("Try to execute PCM60X connection...", "WEB Command PCM60X connection", &TForm1::PCMClick,
                          RequestPcmConnect);
            }
            FromWeb = false;
        } else {
            reply = "*Password not matching*";
            LogWebAccess(WebAccessLines::RefusedPassword);
            PostWebMessage(QStringLiteral("Command NOT executed."));
        }
    }

    // Unlocking.
    if (unlocks && PasswordLocked) {
        PasswordLocked = false;
        BadPasswordCount = 0;
        LogEvent(QStringLiteral("Password restored."));
        reply = "Password restored.";
    }
    return reply;
}

void TForm1::AnswerExeRequest(QByteArray& reply)
{
    // The EXE level that would allow it is never given a value, so the
    // answer is always the refusal.
    AppendParagraph(QByteArrayLiteral("Command EXE NOT executed"), reply);
}

void TForm1::AppendParagraph(const QByteArray& text, QByteArray& reply)
{
    reply += "<p align=\"left\"> " + text + " </p>";
}
