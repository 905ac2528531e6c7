#include "settings/password_vault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/text_codec.h"

#include <fcntl.h>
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
    QFile file(keyPath_);
    if (!file.exists()) {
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
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.read(crypto_secretbox_KEYBYTES + 1);
    const bool ok = bytes.size() == int(crypto_secretbox_KEYBYTES);
    if (ok) memcpy(key_, bytes.constData(), sizeof key_);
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
