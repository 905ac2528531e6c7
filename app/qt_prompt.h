#pragma once
#include "core/prompt.h"

// Message boxes of the program: questions wait for the answer; notices are
// shown without holding up the caller.
class QtPrompt : public Prompt {
public:
    PromptAnswer ask(const QString& caption, const QString& text, PromptIcon icon, PromptButtons buttons) override;
    void notify(const QString& caption, const QString& text, PromptIcon icon) override;
};
