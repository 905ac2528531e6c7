/*
 * Fixtures for web route tests: the form's server starts on port 0, so the system picks a free
 * port, which is read back for get and post. WebRowsTest lends the form two grids.
 */
#include "support/web_form_test.h"

void WebFormTest::SetUp()
{
    TempDirTest::SetUp();
    form = std::make_unique<TForm1>(fp.platform());
    QString error;
    ASSERT_TRUE(form->StartWebServer(0, &error, true)) << error.toStdString();
    port = form->WebServerPort();
    ASSERT_NE(port, 0);
}

void WebFormTest::TearDown()
{
    form.reset();
    TempDirTest::TearDown();
}

bool WebFormTest::logged(const QString& text) const
{
    for (const QString& line : form->Memo1.lines())
        if (line.contains(text)) return true;
    return false;
}

void WebRowsTest::SetUp()
{
    WebFormTest::SetUp();
    basic.setSize(16, 1);
    computed.setSize(10, 1);
    form->WebBasicRows = &basic;
    form->WebComputedRows = &computed;
}

void WebRowsTest::record(const QString& time, const QString& battery, const QString& solar)
{
    // The last row is always the empty one: with one row, r is 0 and the grid grows to 2.
    const int r = basic.RowCount() - 1;
    basic.setCell(0, r, time);
    basic.setCell(5, r, battery);
    basic.setRowCount(r + 2);
    computed.setCell(0, r, time);
    computed.setCell(2, r, solar);
    computed.setRowCount(r + 2);
}
