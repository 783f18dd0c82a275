#include "shortcut/shortcut.h"

#include <QVariant>
#include <array>
#include <limits>

namespace {

struct Modifier {
    quint64 bit;
    const char16_t *symbol;
    const char16_t *name;
};

// Display order, whatever order the user pressed them in.
constexpr std::array<Modifier, 4> modifierTable{{
    {Shortcut::Control, u"⌃", u"control"},
    {Shortcut::Alt, u"⎇", u"alt"},
    {Shortcut::Shift, u"⇧", u"shift"},
    {Shortcut::Super, u"❖", u"super"},
}};

struct KeyName {
    quint32 keyCode;
    const char16_t *name;
};

// Keys whose characters are invisible or control characters get a name of their own.
constexpr std::array<KeyName, 26> keyNameTable{{
    {49, u"Space"}, {36, u"↩"},  {48, u"⇥"},  {51, u"⌫"},  {117, u"⌦"}, {53, u"⎋"},
    {123, u"←"},    {124, u"→"}, {126, u"↑"}, {125, u"↓"}, {115, u"↖"}, {119, u"↘"},
    {116, u"⇞"},    {121, u"⇟"}, {122, u"F1"}, {120, u"F2"}, {99, u"F3"}, {118, u"F4"},
    {96, u"F5"},    {97, u"F6"}, {98, u"F7"},  {100, u"F8"}, {101, u"F9"}, {109, u"F10"},
    {103, u"F11"},  {111, u"F12"},
}};

QString capitalised(const QString &word)
{
    if (word.isEmpty())
        return word;
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// An integer stored in the settings: a number, or (in the text-based formats) its digits.
std::optional<qint64> storedInteger(const QVariant &value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

QList<QPair<QString, QString>> Shortcut::keys() const
{
    QList<QPair<QString, QString>> result;
    for (const Modifier &modifier : modifierTable) {
        if (modifiers & modifier.bit)
            result.append({QString::fromUtf16(modifier.symbol), QString::fromUtf16(modifier.name)});
    }
    result.append({key, QString()});
    return result;
}

QString Shortcut::symbols() const
{
    QString result;
    for (const auto &[symbol, name] : keys())
        result += symbol;
    return result;
}

QString Shortcut::name() const
{
    QStringList parts;
    for (const auto &[symbol, name] : keys())
        parts.append(name.isEmpty() ? symbol : capitalised(name));
    return parts.join(QLatin1Char('-'));
}

quint32 Shortcut::carbonModifiers() const
{
    quint32 result = 0;
    if (modifiers & Super)
        result |= 0x100;
    if (modifiers & Shift)
        result |= 0x200;
    if (modifiers & Alt)
        result |= 0x800;
    if (modifiers & Control)
        result |= 0x1000;
    return result;
}

std::optional<QString> Shortcut::name(quint32 keyCode, const QString &characters)
{
    for (const KeyName &entry : keyNameTable) {
        if (entry.keyCode == keyCode)
            return QString::fromUtf16(entry.name);
    }
    if (characters.isEmpty())
        return std::nullopt;
    const QList<uint> scalars = characters.toUcs4();
    if (scalars.isEmpty() || QChar::category(char32_t(scalars.first())) == QChar::Other_Control)
        return std::nullopt;
    if (characters.trimmed().isEmpty())
        return std::nullopt;
    return characters.toUpper();
}

Shortcut Shortcut::load(const QSettings &settings)
{
    const QVariant key = settings.value(QStringLiteral("shortcutKey"));
    if (!key.isValid())
        return defaultShortcut();
    const QVariant keyCodeValue = settings.value(QStringLiteral("shortcutKeyCode"));
    if (!keyCodeValue.isValid())
        return defaultShortcut();

    // A value no key code or modifier set can have (hand-edited or damaged settings)
    // falls back to the default rather than producing a shortcut nobody can press.
    const std::optional<qint64> keyCode = storedInteger(keyCodeValue);
    if (!keyCode || *keyCode < 0 || *keyCode > std::numeric_limits<quint32>::max())
        return defaultShortcut();
    qint64 modifiers = 0;
    const QVariant modifiersValue = settings.value(QStringLiteral("shortcutModifiers"));
    if (modifiersValue.isValid()) {
        const std::optional<qint64> stored = storedInteger(modifiersValue);
        if (!stored || *stored < 0)
            return defaultShortcut();
        modifiers = *stored;
    }
    return Shortcut{quint32(*keyCode), quint64(modifiers), key.toString()};
}

void Shortcut::save(QSettings &settings) const
{
    settings.setValue(QStringLiteral("shortcutKeyCode"), qulonglong(keyCode));
    settings.setValue(QStringLiteral("shortcutModifiers"), qulonglong(modifiers));
    settings.setValue(QStringLiteral("shortcutKey"), key);
}
