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

// The same, with the day's recorded rows in two grids of the test's own that
// the live data routes read.
class WebRowsTest : public WebFormTest {
protected:
    void SetUp() override;
    // Records one row in both lists as the recorder does: fill the empty last
    // row (time, battery voltage; time, solar power), then add a new one.
    void record(const QString& time, const QString& battery, const QString& solar);
    StringGrid basic, computed;
};
