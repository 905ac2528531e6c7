#pragma once
#include <QWidget>

class QCheckBox;
class QPushButton;
class QTextEdit;
class QTextDocument;
class Prompt;
struct RtfDocument;

// Fills a text document with a read rich-text document.
void renderRtf(const RtfDocument& rtf, QTextDocument& out);

// "Quick Help": a help text read from a rich-text file, on top of the other
// windows while "Stay on top" is ticked.
class TQuickHelp : public QWidget {
    Q_OBJECT
public:
    explicit TQuickHelp(Prompt* prompt, QWidget* owner = nullptr);

    // Shows the file (a relative path counts from the working folder, then
    // from the program's folder). A missing file gives a one-line note in the
    // window; one that cannot be read gives a message and leaves the text.
    void ShowHelpFile(const QString& path);
    void SotClick(bool on);

    QTextEdit* Help = nullptr;
    QPushButton* Ok = nullptr;
    QCheckBox* Sot = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Prompt* prompt_;
    bool placed_ = false;
};
