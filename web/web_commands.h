#pragma once
#include <QByteArray>
#include <QString>

namespace webcmd {

// The command and the password of a command text "#command*password$":
// the texts between the first "#" and the first "*", and between the first
// "*" and the first "$" (a missing "#" starts the command at the text's
// start, a missing "*" leaves the command empty and starts the password at
// the start, a missing "$" leaves the password empty).
struct CommandText {
    QByteArray command;
    QByteArray password;
};
CommandText cut(const QByteArray& formText);

// Whether the given password equals the stored one, in a time that depends
// on neither text (both are hashed and the digests compared in constant time).
// The stored one is accepted in UTF-8, the form a browser sends a letter
// beyond ASCII in, and in its Latin-1 bytes (older browsers and pages) when
// every character of it is in Latin-1.
bool samePassword(const QByteArray& given, const QString& stored);

} // namespace webcmd
