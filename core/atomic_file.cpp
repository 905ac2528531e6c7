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

// A file replaced by root (a start with sudo, a service that binds port 80)
// stays its user's: the new file takes the old one's owner and group, so the
// next start as that user can still read it and write it. The temporary file
// has root's; only root may give a file away. A file that is made stays root's.
void keepOwner(const QSaveFile& file, const struct stat& old)
{
    if (::geteuid() != 0) return;
    struct stat made {};
    if (::fstat(file.handle(), &made) != 0 || (made.st_uid == old.st_uid && made.st_gid == old.st_gid)) return;
    // A file system without owners (vfat) refuses: the file is written all the same.
    [[maybe_unused]] const int refused = ::fchown(file.handle(), old.st_uid, old.st_gid);
}

bool write(const QString& path, const QByteArray& data, QString* error, bool inPlaceWhenNeeded)
{
    struct stat old {};
    const bool replaces = ::stat(QFile::encodeName(path).constData(), &old) == 0;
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
    if (replaces) keepOwner(file, old);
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
