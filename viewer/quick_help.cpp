#include "viewer/quick_help.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/prompt.h"
#include "settings/screen_fit.h"
#include "viewer/rtf_reader.h"

void renderRtf(const RtfDocument& rtf, QTextDocument& out)
{
    // One edit for the whole text: the document is laid out once at its end,
    // not again after each run, and keeps no undo steps for it.
    out.setUndoRedoEnabled(false);
    out.clear();
    QTextCursor cursor(&out);
    cursor.beginEditBlock();
    bool first = true;
    QTextCharFormat f;
    const RtfRun* shaped = nullptr;   // the run f was made for
    for (const RtfParagraph& p : rtf.paragraphs) {
        if (!first) cursor.insertBlock();
        first = false;
        for (const RtfRun& r : p.runs) {
            if (!shaped || !shaped->sameFormat(r)) {
                f = QTextCharFormat();
                f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
                f.setFontItalic(r.italic);
                f.setFontUnderline(r.underline);
                f.setFontPointSize(r.halfPoints / 2.0);
                if (r.colour.isValid()) f.setForeground(r.colour);
                shaped = &r;
            }
            QString text = r.text;
            text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
            cursor.insertText(text, f);
        }
    }
    cursor.endEditBlock();
}

TQuickHelp::TQuickHelp(Prompt* prompt, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint), prompt_(prompt)
{
    setObjectName(QStringLiteral("QuickHelp"));
    setWindowTitle(QStringLiteral("Quick Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Help = new QTextEdit(this);
    Help->setReadOnly(true);
    Help->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Help->setTabStopDistance(28);
    // The help is a document: a white page with black default text, so that
    // the colours the file gives its words read as the author chose them,
    // whatever the window style around it.
    Help->setObjectName(QStringLiteral("Help"));
    Help->setStyleSheet(QStringLiteral("QTextEdit#Help { background-color: #ffffff; color: #000000; "
                                       "selection-background-color: #6b4f99; selection-color: #ffffff; }"));
    layout->addWidget(Help, 1);
    auto* panel = new QWidget(this);
    panel->setFixedHeight(41);
    auto* row = new QHBoxLayout(panel);
    Ok = new QPushButton(QStringLiteral("Ok"), panel);
    Ok->setFixedSize(75, 25);
    Sot = new QCheckBox(QStringLiteral("Stay on top"), panel);
    Sot->setChecked(true);
    row->addWidget(Ok);
    row->addStretch(1);
    row->addWidget(Sot);
    layout->addWidget(panel);
    connect(Ok, &QPushButton::clicked, this, &QWidget::close);
    connect(Sot, &QCheckBox::clicked, this, &TQuickHelp::SotClick);
    move(85, 166);
    resize(834, 446);
}

void TQuickHelp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Where it was designed to stand, as far as the screen has room for it;
    // then where the user puts it.
    if (!event->spontaneous() && !placed_) {
        placed_ = true;
        keepOnScreen(*this);
    }
}

void TQuickHelp::SotClick(bool on)
{
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown) show();   // a changed window flag hides the window
}

void TQuickHelp::ShowHelpFile(const QString& path)
{
    QString file = path;
    if (QFileInfo(file).isRelative() && !QFileInfo::exists(file)) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(path);
        if (QFileInfo::exists(beside)) file = beside;
    }
    if (!QFileInfo::exists(file)) {
        Help->clear();
        Help->append(QStringLiteral("No help found. Check your help directory for file:") + path);
        return;
    }
    QFile f(file);
    QByteArray bytes;
    QString error;
    if (!f.open(QIODevice::ReadOnly)) error = f.errorString();
    else if (f.size() > kMaxRtfBytes) error = QStringLiteral("the file is too large");
    else {
        bytes = f.read(kMaxRtfBytes + 1);
        if (f.error() != QFileDevice::NoError) error = f.errorString();
    }
    RtfRead read;
    if (error.isEmpty()) {
        read = readRtf(bytes);
        if (!read.document) error = read.error;
    }
    if (!error.isEmpty()) {
        if (prompt_)
            prompt_->ask(QStringLiteral("Tessariscope"), QStringLiteral("Could not read the help file %1: %2.").arg(path, error),
                         PromptIcon::Error, PromptButtons::Ok);
        return;
    }
    renderRtf(*read.document, *Help->document());
    Help->moveCursor(QTextCursor::Start);
}
