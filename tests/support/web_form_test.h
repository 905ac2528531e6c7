#pragma once
#include <memory>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/http_test_client.h"
#include "support/test_env.h"

// A main form with its web server listening on 127.0.0.1 at a free port, in
// a fresh working folder, on a fake clock (14/03/2026 12:00:00).
class WebFormTest : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;
    HttpReply get(const QByteArray& path, const QHostAddress& from = QHostAddress()) { return pumpedGet(port, path, from); }
    HttpReply post(const QByteArray& path, const QByteArray& body,
                   const QByteArray& contentType = "application/x-www-form-urlencoded")
    {
        return pumpedPost(port, path, body, contentType);
    }
    // Whether any event-log line holds the text.
    bool logged(const QString& text) const;

    FakePlatform fp;
    std::unique_ptr<TForm1> form;
    quint16 port = 0;
};
