// Keeps characters out of a text field that a protein chain file cannot
// hold: its symbols are single Windows-1252 bytes.
#pragma once

#include <QValidator>

namespace zufall::window {

/// Accepts a text when Windows-1252 can hold every one of its characters;
/// refuses the input otherwise, so such a character never reaches the
/// field (rather than being written later as a substitute byte).
class Windows1252Validator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};

} // namespace zufall::window
