#pragma once
/// The window dictation types into: a plain text editor in the test process, shown on
/// the test display and given the X input focus. Read it back while the event loop
/// runs (QTRY_*), since typed keys arrive as X events.

#include <QString>
#include <memory>

class QPlainTextEdit;

class TextWindow final {
public:
    TextWindow();
    ~TextWindow();

    /// Shows the window (once) and gives it the keyboard and the X input focus;
    /// true once the X server reports the focus on it.
    bool focus();
    QString text() const;
    void clear();
    quint32 windowId() const;
    QPlainTextEdit *editor() const { return m_editor.get(); }

private:
    std::unique_ptr<QPlainTextEdit> m_editor;
};
