#pragma once
#include <QString>
#include <optional>
#include <sodium.h>

// Where the per-user key lives when the program is not told otherwise:
// $XDG_CONFIG_HOME/brackenmoor/secret.key, or ~/.config/brackenmoor/secret.key
// when that variable is unset or not an absolute path.
QString defaultKeyPath();

// Protects the passwords kept in the settings file: libsodium secretbox under a
// random key of this user, kept in its own file (mode 0600, folder 0700).
// A protected value is Base64 of a fixed prefix, the nonce and the sealed
// text; anything else is an older plain value and is taken as it stands.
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

private:
    bool loadKey(bool createWhenMissing);

    QString keyPath_;
    unsigned char key_[crypto_secretbox_KEYBYTES];
    bool haveKey_ = false;
};
