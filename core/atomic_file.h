#pragma once
#include <QByteArray>
#include <QString>

// Writes a whole file beside its target and renames it over the target, so a
// power cut or a full disk never leaves half a file: on any failure the old
// file stays as it was. error (when given) says why it failed.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
