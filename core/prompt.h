#pragma once
#include <QString>

// Message boxes and questions. The program's own one shows Qt boxes; tests
// answer them and never block.
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, YesNo, OkCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class Prompt {
public:
    virtual ~Prompt() = default;
    // A question: waits for the answer.
    virtual PromptAnswer ask(const QString& caption, const QString& text, PromptIcon icon,
                             PromptButtons buttons) = 0;
    // A notice: shown without holding up the caller (an unattended start never
    // waits on a box that nobody will answer).
    virtual void notify(const QString& caption, const QString& text, PromptIcon icon) = 0;
};
