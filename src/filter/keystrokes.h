#pragma once
/// What Scrivel lets the speech engine type. The engine types every character it is
/// given into the focused window, and there a control character or a line break is
/// a key press: in a terminal a line break is Enter, an escape sequence moves the
/// cursor or clears the screen. So a printed text carries no control character, and
/// an answer breaks lines only where the cleanup lays out a list or splits
/// paragraphs: after a sentence, a list item or a letter's salutation (then with a
/// blank line), before the next line's first word, with at most one blank line
/// between, never before the answer's first word or after its last. An answer that
/// breaks a line anywhere else is refused.

#include <QString>

namespace Keystrokes {

/// `text` with every line break (CR LF, CR, VT, FF, NEL, the Unicode line and
/// paragraph separators) written as one line feed, and every other control
/// character removed but the tab; the bidirectional embeddings, overrides and
/// isolates go too, since they make a line read otherwise than it is typed.
QString typeable(const QString &text);

/// Whether a typeable answer's line breaks all lay out a list or paragraphs, and the
/// answer as it is then typed: spaces and tabs at the end of a line dropped, and a
/// tab anywhere but in a list item's indent or after its marker typed as a space.
struct Layout {
    bool fits = true;
    QString text;
};
Layout laidOut(const QString &answer);

/// Every line break, with the spaces and tabs around it, as one space, and every tab
/// as a space: for text typed where Enter and Tab would act, such as a terminal.
QString onOneLine(const QString &text);

} // namespace Keystrokes
