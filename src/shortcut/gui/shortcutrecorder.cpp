#include "shortcut/gui/shortcutrecorder.h"

#include "overlay/keycaps.h"
#include "shortcut/keycodes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

namespace {

constexpr quint64 recordedModifiers = Shortcut::Control | Shortcut::Alt | Shortcut::Shift | Shortcut::Super;
constexpr quint64 commandModifiers = Shortcut::Control | Shortcut::Alt | Shortcut::Super;

quint64 modifierBits(Qt::KeyboardModifiers modifiers)
{
    quint64 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= Shortcut::Control;
    if (modifiers & Qt::AltModifier)
        bits |= Shortcut::Alt;
    if (modifiers & Qt::ShiftModifier)
        bits |= Shortcut::Shift;
    // Qt reports the Super (Windows) key as Meta on X11 and Wayland.
    if (modifiers & Qt::MetaModifier)
        bits |= Shortcut::Super;
    return bits;
}

// Modifier and lock keys send key presses of their own in Qt; they are part of a
// combination being pressed, never its key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

QPixmap keyboardSymbol(const QWidget *widget)
{
    const int side = widget->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, widget);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("input-keyboard"));
    return icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), widget->devicePixelRatioF());
}

} // namespace

ShortcutRecorder::ShortcutRecorder(const Shortcut &shortcut, std::function<void(const Shortcut &)> setShortcut,
                                   QWidget *parent)
    : QWidget(parent),
      m_shortcut(shortcut),
      m_setShortcut(std::move(setShortcut)),
      m_keycaps(new Keycaps(shortcut, 26, this)),
      m_hintLabel(new QLabel(this)),
      m_resetButton(new QPushButton(tr("Reset"), this)),
      m_mainButton(new QPushButton(this))
{
    auto *symbol = new QLabel(this);
    const QPixmap pixmap = keyboardSymbol(this);
    if (pixmap.isNull())
        symbol->setText(QStringLiteral("⌨")); // no icon theme: the keyboard glyph instead
    else
        symbol->setPixmap(pixmap);
    symbol->setAccessibleName(tr("Keyboard shortcut"));

    QFont hintFont = m_hintLabel->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 12.0 / 13.0);
    m_hintLabel->setFont(hintFont);
    m_hintLabel->setForegroundRole(QPalette::PlaceholderText);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_keycaps, 0, Qt::AlignVCenter);
    layout->addWidget(new QLabel(tr("to start and finish"), this), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(m_hintLabel, 0, Qt::AlignVCenter);
    layout->addWidget(m_resetButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_mainButton, 0, Qt::AlignVCenter);

    connect(m_resetButton, &QPushButton::clicked, this, [this] {
        if (m_setShortcut)
            m_setShortcut(Shortcut::defaultShortcut());
    });
    connect(m_mainButton, &QPushButton::clicked, this, [this] {
        if (m_recording)
            stopRecording();
        else
            startRecording();
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    stopRecording();
}

void ShortcutRecorder::setShortcut(const Shortcut &shortcut)
{
    m_shortcut = shortcut;
    m_keycaps->setShortcut(shortcut);
    refresh();
}

void ShortcutRecorder::startRecording()
{
    m_hint.clear();
    if (!m_recording) {
        m_recording = true;
        qApp->installEventFilter(this);
    }
    refresh();
}

void ShortcutRecorder::stopRecording()
{
    // The hint stays: it explains the last refused key until the next recording.
    if (m_recording) {
        m_recording = false;
        qApp->removeEventFilter(this);
    }
    refresh();
}

void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    // A closed window cannot show that it is still recording, nor be typed into.
    stopRecording();
    QWidget::hideEvent(event);
}

bool ShortcutRecorder::isInMyWindow(QObject *object) const
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->window() == window();
    if (auto *handle = qobject_cast<QWindow *>(object))
        return handle == window()->windowHandle();
    return false;
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_recording || !isInMyWindow(watched))
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted, so no menu or button shortcut of the window fires: the key press
        // comes here instead.
        event->accept();
        return true;
    case QEvent::KeyPress:
        recordKey(*static_cast<QKeyEvent *>(event));
        return true;
    default:
        return false;
    }
}

std::optional<Shortcut> ShortcutRecorder::shortcutFor(const QKeyEvent &event)
{
    const quint64 modifiers = modifierBits(event.modifiers());
    if (!(modifiers & commandModifiers))
        return std::nullopt;
    const std::optional<quint32> keyCode =
        KeyCodes::fromQtKey(Qt::Key(event.key()), event.modifiers() & Qt::KeypadModifier);
    if (!keyCode)
        return std::nullopt;
    const std::optional<QString> name = Shortcut::name(*keyCode, KeyCodes::characters(*keyCode));
    if (!name)
        return std::nullopt;
    return Shortcut{*keyCode, modifiers & recordedModifiers, *name};
}

void ShortcutRecorder::recordKey(const QKeyEvent &event)
{
    if (isModifierKey(event.key()))
        return;
    if (event.key() == Qt::Key_Escape && modifierBits(event.modifiers()) == 0) {
        stopRecording();
        return;
    }
    if (const std::optional<Shortcut> shortcut = shortcutFor(event)) {
        stopRecording();
        if (m_setShortcut)
            m_setShortcut(*shortcut);
        return;
    }
    m_hint = tr("Hold Control, Alt, or Super with a key");
    refresh();
}

void ShortcutRecorder::refresh()
{
    m_hintLabel->setText(m_hint);
    m_hintLabel->setVisible(!m_hint.isEmpty());
    m_resetButton->setVisible(!m_recording && m_shortcut != Shortcut::defaultShortcut());
    m_mainButton->setText(m_recording ? tr("Press keys… (Esc cancels)") : tr("Change…"));
}
