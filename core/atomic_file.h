#pragma once
#include <QByteArray>
#include <QString>

// Writes a whole file beside its target and renames it over the target, so a
// power cut or a full disk never leaves half a file: on any failure the old
// file stays as it was. error (when given) says why it failed. A file
// replaced by root keeps its owner and group.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// The same where it can be done. Where no file can be made beside the target
// (a folder this user may not write, holding a file this user may write), the
// target is written in place instead: not power-cut safe, and a write that
// fails there (a full disk) leaves the file cut, which error then says. Only
// for a file that would otherwise never be saved at all.
bool writeFileAtomicallyOrInPlace(const QString& path, const QByteArray& data, QString* error = nullptr);
