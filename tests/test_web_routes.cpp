// The web site's routes over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include "support/web_form_test.h"

namespace {

// The content type expected on every reply that has a body; a reply with an empty body must carry
// no content type at all.
const QByteArray kHtml = "text/html; charset=ISO-8859-1";

// Each web table gets short, distinct lines, so a reply body shows which table answered the
// request.
class WebRoutes : public WebFormTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it provides the form whose tables are filled next.
        WebFormTest::SetUp();
        WebTables& w = form->Web;
        w.MainPage.fill({"m0", "m1"});
        w.GraphicsPage.fill({"g0", "g1"});
        w.ChartScript.fill({"cs"});
        w.CanvasTextScript.fill({"ct"});
        w.ExCanvasScript.fill({"ex"});
        w.ChartGaugesScript.fill({"cg"});
        w.ChartExtrasScript.fill({"ce"});
        w.GaugeTemplatesScript.fill({"gt"});
        w.GaugesPage.fill({"ga0", "ga1"});
        w.DateFormatScript.fill({"df"});
        w.HistoricalPage.fill({"hi"});
        w.CommandsPage.fill({"co"});
    }
};

TEST_F(WebRoutes, EveryRouteAnswersItsTableOrNothing)
{
    // An empty body means the route answers nothing. A null logLine means no log line is expected,
    // except on "/" and "/Main".
    struct Case {
        const char* method;
        const char* path;
        const char* body;   // expected reply body
        const char* logLine;
    } cases[] = {
        {"GET", "/Graphics", "g0\ng1\n", nullptr},
        {"GET", "/Gauges", "ga0\nga1\n\n", "Access gauges page."},
        {"GET", "/SetPage", "co\n\n", "Access commands page."},
        {"GET", "/teeDate", "df\n\n", nullptr},
        {"GET", "/DataLog", "hi\n\n", "Access Historical page."},
        {"GET", "/chart.js", "cs\n", nullptr},
        {"GET", "/excanvas_text.js", "ex\n", nullptr},
        {"GET", "/canvas.text.js", "ct\n", nullptr},
        {"GET", "/chart-gauges.js", "cg\n\n", nullptr},
        {"GET", "/chart-extras.js", "ce\n\n", nullptr},
        {"GET", "/chart-gauge-templates.js", "gt\n", nullptr},
        {"GET", "/", "m0\nm1\n", nullptr},
        {"GET", "/Main", "m0\nm1\n", nullptr},
        {"GET", "/Graphics?x=1&y=2", "g0\ng1\n", nullptr},   // the query is not part of the document
        {"GET", "/Graph%69cs", "g0\ng1\n", nullptr},          // the document is percent-decoded
        {"GET", "/main", "", nullptr},
        {"GET", "/Main/", "", nullptr},
        {"GET", "/graphics", "", nullptr},
        {"GET", "/MessageLog", "", nullptr},
        {"GET", "/src/excanvas/excanvas_text.js", "", nullptr},
        {"GET", "/nothing/here", "", nullptr},
        {"POST", "/Graphics", "", nullptr},
        {"POST", "/DataLast", "", nullptr},
        {"HEAD", "/Graphics", "", nullptr},
        {"HEAD", "/", "", nullptr},
        {"PUT", "/Graphics", "", nullptr},
        {"DELETE", "/", "", nullptr},
        {"OPTIONS", "/Gauges", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The log is cleared for each case, so the line count checked below belongs to this
        // request alone.
        form->Memo1.clear();
        // A Content-Length of zero frames every method, POST and PUT included, as a whole request
        // with no body.
        const QByteArray request = QByteArray(c.method) + ' ' + c.path +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
        const HttpReply r = pumpedExchange(port, request);
        // Without a complete reply there is no status or body to compare, so the raw bytes are
        // printed instead.
        ASSERT_TRUE(r.complete) << r.raw.toStdString();
        // Unknown paths and methods are still answered 200; only the body tells them apart from
        // served routes.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, QByteArray(c.body));
        if (*c.body) {
            EXPECT_EQ(r.headers.value("content-type"), kHtml);
        } else {
            // An empty answer still states its length as 0, so a keep-alive client knows the reply
            // has ended.
            EXPECT_FALSE(r.headers.contains("content-type"));
            EXPECT_EQ(r.headers.value("content-length"), "0");
        }
        if (c.logLine) {
            ASSERT_EQ(form->Memo1.lines().size(), 1);
            EXPECT_TRUE(form->Memo1.lines()[0].contains(QLatin1String(c.logLine)));
        } else if (QByteArray(c.path) != "/" && QByteArray(c.path) != "/Main") {
            EXPECT_TRUE(form->Memo1.lines().isEmpty());   // only the main page is counted
        }
    }
}

TEST_F(WebRoutes, MainPageServesTheTableAsItStandsNow)
{
    // Replacing the second line shows the page is built from the table at request time, not copied
    // at startup.
    form->Web.MainPage.setLine(1, "52.10 V");
    EXPECT_EQ(get("/").body, QByteArray("m0\n52.10 V\n"));
}

TEST_F(WebRoutes, AFailureInsideTheHandlerIsA500WithItsMessageAndTheServerGoesOn)
{
    // Stepping the history before any day was chosen has no day to move.
    const HttpReply back = get("/Back");
    ASSERT_TRUE(back.complete);
    EXPECT_EQ(back.status, 500);
    EXPECT_EQ(back.body, QByteArray("No valid history day selected"));
    // A hand-edited event log whose client count is no number.
    form->Memo1.setLines({"14/03/2026 10:00:00[ipstart]127.0.0.1[ipend] requested webpage [CS]x1[CE]"});
    const HttpReply main = get("/");
    EXPECT_EQ(main.status, 500);
    // The exception's message becomes the 500 body, word for word.
    EXPECT_EQ(main.body, QByteArray("'x1' is not a valid integer value"));
    // The failed request adds no log line of its own.
    EXPECT_EQ(form->Memo1.lines().size(), 1);
    // A later request on another route is still answered normally.
    EXPECT_EQ(get("/Graphics").status, 200);
}

TEST_F(WebRoutes, PostsAreToldApartByTheirFormText)
{
    // The password "pw" is what lets the LOG command below be accepted.
    form->Dati.MainPassword = QStringLiteral("pw");
    // A form text holding "T1=exe" is the EXE request, whatever the document.
    EXPECT_EQ(post("/ExecCommand", "#ON*T1=exe$").body, QByteArray("<p align=\"left\"> Command EXE NOT executed </p>"));
    // Only the body of a form post is form text: another content type posts
    // an empty command text, which has no password.
    EXPECT_EQ(post("/ExecCommand", "#LOG*pw$", "text/plain").body, QByteArray("*Password not matching*"));
    // A form content type that carries a charset parameter still makes the body count as form
    // text.
    EXPECT_EQ(post("/ExecCommand", "#LOG*pw$", "application/x-www-form-urlencoded; charset=UTF-8").body,
              QByteArray("Command LOG received at: 12:00:00"));
    // Any other document answers a form post with an empty body; the command is not handled there.
    EXPECT_EQ(post("/Other", "#LOG*pw$").body, QByteArray());
}

} // namespace
