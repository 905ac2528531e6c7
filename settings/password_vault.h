#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <sodium.h>

// Where the per-user key lives when the program is not told otherwise:
// $XDG_CONFIG_HOME/brackenmoor/secret.key, or ~/.config/brackenmoor/secret.key
// when that variable is unset or not an absolute path.
QString defaultKeyPath();

// What a look at the key file and its folder found, for the caller's event
// log (the vault has none).
struct KeyFileFindings {
    bool checked = false;   // the key file was opened and read (else nothing was looked at)
    // Modes set back to private: each one is news.
    QStringList changed;
    // What was left as it is (a file of another user, a mode that cannot be
    // set): found again at every look until someone puts it right.
    QStringList standing;
};

// Protects the passwords kept in the settings file: libsodium secretbox under a
// random key of this user, kept in its own file (mode 0600, folder 0700).
// A protected value is Base64 of a fixed prefix, the nonce and the sealed
// text; anything else is an older plain value and is taken as it stands.
//
// Whenever it reads the key, the vault looks at the file it opened (a link
// is judged by the file it leads to) and at the key path's folder: the group
// and other bits of one that others can reach are cleared (0644 becomes 0600,
// a folder's 0755 0700), on a file or folder of another user too when the
// program runs as root, which leaves its owner as it is. For a link it also
// looks at the folder of the file the link leads to, and tells when others
// can write it, but never changes it: that may be any folder of the system.
// A key of another user is used all the same, since refusing it would lose
// every stored password, and findings() says who can read it.
class PasswordVault {
public:
    explicit PasswordVault(const QString& keyPath);
    ~PasswordVault();
    PasswordVault(const PasswordVault&) = delete;
    PasswordVault& operator=(const PasswordVault&) = delete;

    // The most UTF-8 bytes of a password whose protected form takes at most
    // maxStoredLength characters.
    static int maxPasswordBytes(int maxStoredLength);

    // The protected form of password, at most maxStoredLength characters (a
    // password too long for that is cut first, to the whole characters that
    // fit maxPasswordBytes); empty for an empty password.
    // Creates the key when there is none. Nothing when no key can be had.
    std::optional<QString> protect(const QString& password, int maxStoredLength);

    struct Revealed {
        QString password;
        bool failed = false;   // a protected value that could not be opened: password is empty
    };
    // The password behind a stored value. Never creates a key.
    Revealed reveal(const QString& stored);

    // What the last read of the key found about its file and folder.
    const KeyFileFindings& findings() const { return findings_; }

private:
    bool loadKey(bool createWhenMissing);

    QString keyPath_;
    unsigned char key_[crypto_secretbox_KEYBYTES];
    bool haveKey_ = false;
    KeyFileFindings findings_;
};
