/*
 * Shows a plain text editor in the test process as the window dictation types into, and forces the
 * X input focus onto it.
 */
#include "textwindow.h"

#include "x11windows.h"

#include <QPlainTextEdit>
#include <QTest>

TextWindow::TextWindow() : m_editor(std::make_unique<QPlainTextEdit>())
{
    m_editor->setWindowTitle(QStringLiteral("Dictation target"));
    m_editor->setGeometry(100, 100, 640, 240);
}

TextWindow::~TextWindow() = default;

bool TextWindow::focus()
{
    if (!m_editor->isVisible()) {
        m_editor->show();
        if (!QTest::qWaitForWindowExposed(m_editor.get(), 10000))
            return false;
    }
    m_editor->activateWindow();
    m_editor->setFocus();
    // The display runs no window manager, so the focus is set directly as well.
    const X11Windows display;
    // Retries up to 50 times, 100 ms apart, for about five seconds before reporting failure.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (display.focus(quint32(m_editor->winId())))
            return true;
        QTest::qWait(100);
    }
    return false;
}

QString TextWindow::text() const
{
    return m_editor->toPlainText();
}

void TextWindow::clear()
{
    m_editor->clear();
}

// winId is narrowed to the 32-bit X window id.
quint32 TextWindow::windowId() const
{
    return quint32(m_editor->winId());
}
