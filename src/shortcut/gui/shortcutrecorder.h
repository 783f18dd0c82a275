#pragma once
/// The setup window's shortcut row: the current dictation shortcut as key caps, a
/// button to record a new one by pressing it, and a Reset to the default. While
/// recording it takes every key press of its own window (nothing typed reaches the
/// window) and hands a usable combination to the callback it was given, which decides
/// whether the shortcut changes; the row shows whatever setShortcut() tells it.

#include "shortcut/shortcut.h"

#include <QWidget>
#include <functional>
#include <optional>

class Keycaps;
class QKeyEvent;
class QLabel;
class QPushButton;

class ShortcutRecorder final : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(const Shortcut &shortcut, std::function<void(const Shortcut &)> setShortcut,
                     QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_recording; }
    QString hint() const { return m_hint; }

    /// The shortcut of a key press: its key code, the modifiers held (shift only
    /// next to another one) and the key's name; none when the key has no name or no
    /// control, alt or super is held.
    static std::optional<Shortcut> shortcutFor(const QKeyEvent &event);

public slots:
    /// Shows `shortcut` as the current one (after the model changed it).
    void setShortcut(const Shortcut &shortcut);
    void startRecording();
    void stopRecording();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool isInMyWindow(QObject *object) const;
    void recordKey(const QKeyEvent &event);
    void refresh();

    Shortcut m_shortcut;
    std::function<void(const Shortcut &)> m_setShortcut;
    bool m_recording = false;
    QString m_hint;

    Keycaps *m_keycaps;
    QLabel *m_hintLabel;
    QPushButton *m_resetButton;
    QPushButton *m_mainButton;
};
