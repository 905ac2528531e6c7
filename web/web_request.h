#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>

// What the request handler reads of one HTTP request.
struct WebRequest {
    QByteArray method;     // "GET", "POST", "HEAD", ...; empty for a method the server does not know
    QString document;      // the path without its query, percent-decoded
    QByteArray formText;   // body of an application/x-www-form-urlencoded POST, as received; else empty
    QString peer;          // the client's IP address as text
};

// A failure that ends a request: the server answers 500 with its message.
class WebFailure : public std::runtime_error {
public:
    explicit WebFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};
