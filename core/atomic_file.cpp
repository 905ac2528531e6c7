#include "core/atomic_file.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when the open file is the target itself, not a temporary beside it.
bool writesInPlace(const QSaveFile& file, const QString& path)
{
    struct stat opened {}, target {};
    return ::fstat(file.handle(), &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &target) == 0 &&
           opened.st_dev == target.st_dev && opened.st_ino == target.st_ino;
}

bool write(const QString& path, const QByteArray& data, QString* error, bool inPlaceWhenNeeded)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(inPlaceWhenNeeded);
    // Unbuffered, so a short write (disk full, size limit) shows in the count
    // here: through Qt's buffer it would surface only in commit(), which then
    // renames the truncated file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error) *error = file.errorString();
        return false;
    }
    // Written in place, the file is already cut at the open: cancelling
    // cannot bring the old one back.
    const bool inPlace = inPlaceWhenNeeded && writesInPlace(file, path);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = inPlace ? reason + QStringLiteral(" (written in place, as its folder takes no new file: the file "
                                                       "may be cut)")
                             : reason;
        file.cancelWriting();
        return false;
    };
    if (file.write(data) != data.size() || ::fsync(file.handle()) != 0)
        return fail(file.error() != QFileDevice::NoError ? file.errorString()
                                                         : QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit()) return fail(file.errorString());
    return true;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    return write(path, data, error, false);
}

bool writeFileAtomicallyOrInPlace(const QString& path, const QByteArray& data, QString* error)
{
    return write(path, data, error, true);
}
