#pragma once
/// The dictation shortcut: a key (stored as its macOS virtual key code, the format
/// the settings keep) with its modifier bits and display name; its names and symbols
/// for menus, status texts and key caps; and its persistence in the settings.
/// Qt Core only.

#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>
#include <optional>

struct Shortcut {
    // Modifier bits, as stored.
    static constexpr quint64 Control = 0x40000;
    static constexpr quint64 Alt = 0x80000;      // "option" in the stored format
    static constexpr quint64 Shift = 0x20000;
    static constexpr quint64 Super = 0x100000;   // "command" in the stored format

    quint32 keyCode = 7;
    quint64 modifiers = Control | Alt;
    QString key = QStringLiteral("X");

    bool operator==(const Shortcut &) const = default;

    /// Control-Alt-X.
    static Shortcut defaultShortcut() { return Shortcut{}; }

    /// (symbol, name) pairs: one per modifier present, in the order control, alt,
    /// shift, super, then the key itself with an empty name.
    QList<QPair<QString, QString>> keys() const;
    /// The symbols joined without separator, e.g. ⌃⎇X.
    QString symbols() const;
    /// The names capitalised (the key by its symbol) joined with "-", e.g. Control-Alt-X.
    QString name() const;
    /// The modifiers in the Carbon hotkey encoding (super 0x100, shift 0x200, alt 0x800,
    /// control 0x1000); every other bit is ignored.
    quint32 carbonModifiers() const;

    /// The display name of a key from its virtual key code and the characters it
    /// types without modifiers, or none when the key cannot be part of a shortcut.
    static std::optional<QString> name(quint32 keyCode, const QString &characters);

    /// The stored shortcut, or the default when none (or only part of one, or a value
    /// no key code or modifier set can have) is stored.
    static Shortcut load(const QSettings &settings);
    void save(QSettings &settings) const;
};
