#pragma once
#include <QPointer>
#include <deque>

#include "core/prompt.h"

class QMessageBox;
class QWidget;

// Message boxes of the program: questions wait for the answer; notices are
// shown without holding up the caller. A notice is modal to its owner window
// (the whole program before there is one) but never runs an event loop of
// its own, so every end (a signal, File > Close, a lost display) still runs.
// One notice box at a time: the next waits until the open one is closed, and
// a notice the open or a waiting box already gives is not given twice.
class QtPrompt : public Prompt {
public:
    QtPrompt() = default;
    QtPrompt(const QtPrompt&) = delete;
    QtPrompt& operator=(const QtPrompt&) = delete;
    ~QtPrompt() override;

    // The window the notices belong to, once it exists.
    void setOwner(QWidget* window);

    PromptAnswer ask(const QString& caption, const QString& text, PromptIcon icon, PromptButtons buttons) override;
    void notify(const QString& caption, const QString& text, PromptIcon icon) override;

    // The notice box on screen, if any (tests).
    QMessageBox* openNotice() const { return open_; }

private:
    struct Notice {
        QString caption, text;
        PromptIcon icon;
        bool operator==(const Notice& o) const { return caption == o.caption && text == o.text && icon == o.icon; }
    };
    void showNext();

    QPointer<QWidget> owner_;
    QPointer<QMessageBox> open_;
    Notice openNotice_{};
    std::deque<Notice> waiting_;
};
