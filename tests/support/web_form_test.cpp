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
