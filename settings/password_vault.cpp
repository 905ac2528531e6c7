#include "settings/password_vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/text_codec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Looks at an open key file or folder: one that others can reach is set back
// to `own`. What belongs to another user is never changed (only root could,
// and the owner could undo it), nor is a mode that cannot be set: both are
// told, and the key is used all the same.
void keepPrivate(int fd, const QString& path, bool folder, mode_t own, KeyFileFindings& findings)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const mode_t mode = st.st_mode & 07777;
    const bool open = (mode & 077) != 0;
    const QString what = folder ? QStringLiteral("Key folder") : QStringLiteral("Key file");
    if (st.st_uid != ::geteuid()) {
        // A folder of another user that no one else can reach holds no news
        // worth a line; a key file of another user always does: its owner
        // can read the key.
        if (folder && !open) return;
        findings.standing << QStringLiteral("%1 %2 (mode %3) belongs to user %4, not to this user, %5, so it is left "
                                            "as it is: the key is used all the same, since the stored passwords "
                                            "cannot be read without it, but %6. Give it to this user (chown) to end this.")
                                 .arg(what, path, modeText(mode), userText(st.st_uid), userText(::geteuid()),
                                      folder ? QStringLiteral("that user can replace the key in it")
                                             : QStringLiteral("that user can read the key"));
        return;
    }
    if (!open) return;
    if (::fchmod(fd, own) == 0) {
        findings.changed << QStringLiteral("%1 %2 could be read by other users (mode %3): set to %4.")
                                .arg(what, path, modeText(mode), modeText(own));
        return;
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    findings.standing << QStringLiteral("%1 %2 can be read by other users (mode %3) and cannot be set to %4 (%5): "
                                        "the key is used all the same, since the stored passwords cannot be read "
                                        "without it.")
                             .arg(what, path, modeText(mode), modeText(own), reason);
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
            if (!QDir().mkpath(folder)) return false;
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        keepPrivate(fd, keyPath_, false, 0600, findings_);
        const QString folder = QFileInfo(keyPath_).absolutePath();
        const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            keepPrivate(folderFd, folder, true, 0700, findings_);
            ::close(folderFd);
        }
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
