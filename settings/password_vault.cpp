#include "settings/password_vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/text_codec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks a stored value as ours; the byte 0x01 keeps plain passwords from
// looking like one by accident.
const QByteArray kPrefix("BMPW\x01", 5);
constexpr int kOverhead = 5 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

QByteArray decodeProtected(const QString& stored)
{
    if (stored.isEmpty()) return QByteArray();
    // A plain password with letters beyond ASCII is no Base64 in UTF-8 either.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kOverhead || !decoded.decoded.startsWith(kPrefix))
        return QByteArray();
    return decoded.decoded;
}

bool writeNewKey(const QString& path, const unsigned char* key)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ssize_t done = 0;
    while (done < ssize_t(crypto_secretbox_KEYBYTES)) {
        const ssize_t n = ::write(fd, key + done, crypto_secretbox_KEYBYTES - size_t(done));
        if (n <= 0) break;
        done += n;
    }
    const bool ok = done == ssize_t(crypto_secretbox_KEYBYTES) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(native.constData());
    return ok;
}

QString modeText(mode_t mode) { return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0')); }

QString userText(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

QString groupText(gid_t gid)
{
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (gid %2)").arg(QString::fromLocal8Bit(found->gr_name)).arg(gid);
    return QStringLiteral("gid %1").arg(gid);
}

// Who besides this user can read a key file, or replace the key in a folder
// (write to it; in a sticky folder only an entry's owner can), by its mode
// and owner. Empty: no one.
QString whoElse(const struct stat& st, bool folder)
{
    const mode_t mode = st.st_mode & 07777;
    const bool sticky = folder && (mode & S_ISVTX);
    const bool owner = st.st_uid != ::geteuid();
    if ((mode & (folder ? 002 : 004)) && !sticky) return QStringLiteral("every user of the machine");
    QString group;
    if ((mode & (folder ? 020 : 040)) && !sticky) group = QStringLiteral("the users of group %1").arg(groupText(st.st_gid));
    if (!owner) return group;
    return group.isEmpty() ? QStringLiteral("that user") : QStringLiteral("that user and ") + group;
}

QString ownerLine(const QString& what, const QString& name, const struct stat& st, bool folder)
{
    // Root is told to run as the owner first: a key given to root is lost to its user.
    return QStringLiteral("%1 %2 (mode %3) belongs to user %4, not to this user, %5: the key is used all the same, "
                          "since the stored passwords cannot be read without it, but %6 %7. %8 to end this.")
        .arg(what, name, modeText(st.st_mode), userText(st.st_uid), userText(::geteuid()), whoElse(st, folder),
             folder ? QStringLiteral("can replace the key in it") : QStringLiteral("can read the key"),
             ::geteuid() == 0 ? QStringLiteral("Run the program as that user, or give it to root (chown),")
                              : QStringLiteral("Give it to this user (chown)"));
}

// Looks at an open key file or the key's own folder: group and other bits
// are cleared, also on a file of another user when this is root (its owner
// stays). What belongs to another user is told (its owner can read the key),
// and so is a mode that cannot be set; the key is used all the same.
void keepPrivate(int fd, const QString& name, bool folder, KeyFileFindings& findings)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const QString what = folder ? QStringLiteral("Key folder") : QStringLiteral("Key file");
    QString notSet;   // why bits others have stay
    if (st.st_mode & 077) {
        const mode_t before = st.st_mode;
        const mode_t closed = st.st_mode & 0700;
        if (::fchmod(fd, closed) == 0) {
            st.st_mode = (st.st_mode & ~mode_t(07777)) | closed;
            findings.changed << QStringLiteral("%1 %2 could be read by other users (mode %3): set to %4.")
                                    .arg(what, name, modeText(before), modeText(closed));
        } else {
            notSet = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    if (st.st_uid != ::geteuid()) {
        // A private folder of another user holds no news worth a line; a key
        // file of another user always does: its owner can read the key.
        if (!folder || (st.st_mode & 077)) findings.standing << ownerLine(what, name, st, folder);
        return;
    }
    if (!(st.st_mode & 077)) return;
    findings.standing << QStringLiteral("%1 %2 can be read by other users (mode %3) and cannot be set to %4 (%5): "
                                        "the key is used all the same, since the stored passwords cannot be read "
                                        "without it.")
                             .arg(what, name, modeText(st.st_mode), modeText(st.st_mode & 0700), notSet);
}

// Looks at the folder of the file a link to the key leads to: whoever may
// write it can put another key there. It is not the key's own folder (it may
// be any folder of the system), so it is told of, never changed.
void lookAtLinkedFolder(int fd, const QString& folder, const QString& link, KeyFileFindings& findings)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const QString who = whoElse(st, true);
    if (who.isEmpty()) return;
    const QString state = st.st_uid == ::geteuid() ? QStringLiteral("can be written by other users")
                                                   : QStringLiteral("belongs to user %1, not to this user, %2")
                                                         .arg(userText(st.st_uid), userText(::geteuid()));
    findings.standing << QStringLiteral("Key folder %1 (mode %2), where the link %3 leads, %4, so %5 can replace the "
                                        "key in it. It is not the key's own folder and is left as it is; the key is "
                                        "used all the same, since the stored passwords cannot be read without it. Keep "
                                        "the key in a folder that only this user can write to end this.")
                             .arg(folder, modeText(st.st_mode), link, state, who);
}

// The path of an open file, as the system found it (a link resolved).
QString openedPath(int fd)
{
    char buffer[4096];
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(proc.constData(), buffer, sizeof buffer);
    return n > 0 && size_t(n) < sizeof buffer ? QFile::decodeName(QByteArray(buffer, int(n))) : QString();
}

bool sameFile(int a, int b)
{
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int openFolder(const QString& folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Looks at the key file that was opened, at the key's folder and, when the
// key path is a link, at the folder of the file it leads to.
void lookAtKey(int fd, const QString& keyPath, KeyFileFindings& findings)
{
    struct stat link {};
    const bool linked = ::lstat(QFile::encodeName(keyPath).constData(), &link) == 0 && S_ISLNK(link.st_mode);
    QString target = openedPath(fd);
    if (target.isEmpty()) target = QFileInfo(keyPath).canonicalFilePath();
    // Name the file that is changed: for a link, the file it leads to.
    const QString name = linked && !target.isEmpty()
                             ? QStringLiteral("%1 (where the link %2 leads)").arg(target, keyPath)
                             : keyPath;
    keepPrivate(fd, name, false, findings);

    const QString folder = QFileInfo(keyPath).absolutePath();
    const int folderFd = openFolder(folder);
    if (folderFd >= 0) keepPrivate(folderFd, folder, true, findings);
    if (linked && !target.isEmpty()) {
        const QString targetFolder = QFileInfo(target).absolutePath();
        const int targetFd = openFolder(targetFolder);
        if (targetFd >= 0 && (folderFd < 0 || !sameFile(targetFd, folderFd)))
            lookAtLinkedFolder(targetFd, targetFolder, keyPath, findings);
        if (targetFd >= 0) ::close(targetFd);
    }
    if (folderFd >= 0) ::close(folderFd);
}

// Reads up to `size` bytes; fewer only at the file's end or on an error.
qsizetype readUpTo(int fd, char* into, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

} // namespace

QString defaultKeyPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/brackenmoor/secret.key");
}

PasswordVault::PasswordVault(const QString& keyPath) : keyPath_(keyPath) {}

PasswordVault::~PasswordVault()
{
    sodium_memzero(key_, sizeof key_);
}

bool PasswordVault::loadKey(bool createWhenMissing)
{
    if (haveKey_) return true;
    if (sodium_init() < 0 || keyPath_.isEmpty()) return false;
    if (!QFile::exists(keyPath_)) {
        if (!createWhenMissing) return false;
        const QString folder = QFileInfo(keyPath_).absolutePath();
        if (!QFileInfo::exists(folder)) {
            // Made private, never open to others for a moment.
            const QByteArray native = QFile::encodeName(folder);
            if (!QDir().mkpath(QFileInfo(folder).absolutePath())) return false;
            if (::mkdir(native.constData(), 0700) == 0)
                ::chmod(native.constData(), 0700);   // the umask may have taken the owner's bits
            else if (errno != EEXIST)
                return false;
        }
        unsigned char fresh[crypto_secretbox_KEYBYTES];
        crypto_secretbox_keygen(fresh);
        // Written or not (another process may have made it meanwhile), the
        // file on disk is the key from now on.
        writeNewKey(keyPath_, fresh);
        sodium_memzero(fresh, sizeof fresh);
    }
    // The key is read from the file that was opened, and that same file is
    // judged: a link, or a file swapped in meanwhile, cannot mislead the look.
    const int fd = ::open(QFile::encodeName(keyPath_).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    QByteArray bytes(crypto_secretbox_KEYBYTES + 1, Qt::Uninitialized);
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool ok = regular && readUpTo(fd, bytes.data(), bytes.size()) == qsizetype(crypto_secretbox_KEYBYTES);
    if (ok) {
        memcpy(key_, bytes.constData(), sizeof key_);
        findings_ = KeyFileFindings{};
        findings_.checked = true;
        lookAtKey(fd, keyPath_, findings_);
    }
    ::close(fd);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    haveKey_ = ok;
    return ok;
}

int PasswordVault::maxPasswordBytes(int maxStoredLength)
{
    // Base64 turns 3 bytes into 4 characters.
    return (maxStoredLength / 4) * 3 - kOverhead;
}

std::optional<QString> PasswordVault::protect(const QString& password, int maxStoredLength)
{
    if (password.isEmpty()) return QString();
    if (!loadKey(true)) return std::nullopt;

    const QString fits = textcodec::leftUtf8(password, maxPasswordBytes(maxStoredLength));
    QByteArray plain = fits.toUtf8();
    QByteArray blob(kOverhead + plain.size(), Qt::Uninitialized);
    memcpy(blob.data(), kPrefix.constData(), size_t(kPrefix.size()));
    auto* nonce = reinterpret_cast<unsigned char*>(blob.data() + kPrefix.size());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), nonce, key_);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return QString::fromLatin1(blob.toBase64());
}

PasswordVault::Revealed PasswordVault::reveal(const QString& stored)
{
    Revealed result;
    const QByteArray blob = decodeProtected(stored);
    if (blob.isEmpty()) {
        result.password = stored;   // an older plain value
        return result;
    }
    result.failed = true;
    if (!loadKey(false)) return result;
    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData() + kPrefix.size());
    const auto* sealed = nonce + crypto_secretbox_NONCEBYTES;
    const size_t sealedLength = size_t(blob.size() - kPrefix.size() - crypto_secretbox_NONCEBYTES);
    QByteArray plain(int(sealedLength - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), sealed, sealedLength, nonce, key_) != 0)
        return result;
    result.password = QString::fromUtf8(plain);
    result.failed = false;
    sodium_memzero(plain.data(), size_t(plain.size()));
    return result;
}
