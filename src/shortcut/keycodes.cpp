#include "shortcut/keycodes.h"

#include <QList>
#include <array>

namespace KeyCodes {
namespace {

struct Entry {
    quint32 keyCode;   // macOS virtual key code
    quint32 keysym;    // unshifted X keysym
    int qtKey;         // Qt::Key
    bool keypad;
    char16_t character; // what the key types without modifiers, 0 for nothing
};

// For printable ASCII the X keysym is the lower-case character and the Qt key the
// upper-case one, so those rows are written with characters.
constexpr Entry printable(quint32 keyCode, char lower, char upper)
{
    return Entry{keyCode, quint32(lower), int(upper), false, char16_t(lower)};
}

constexpr std::array table{
    printable(0x00, 'a', 'A'), printable(0x0B, 'b', 'B'), printable(0x08, 'c', 'C'),
    printable(0x02, 'd', 'D'), printable(0x0E, 'e', 'E'), printable(0x03, 'f', 'F'),
    printable(0x05, 'g', 'G'), printable(0x04, 'h', 'H'), printable(0x22, 'i', 'I'),
    printable(0x26, 'j', 'J'), printable(0x28, 'k', 'K'), printable(0x25, 'l', 'L'),
    printable(0x2E, 'm', 'M'), printable(0x2D, 'n', 'N'), printable(0x1F, 'o', 'O'),
    printable(0x23, 'p', 'P'), printable(0x0C, 'q', 'Q'), printable(0x0F, 'r', 'R'),
    printable(0x01, 's', 'S'), printable(0x11, 't', 'T'), printable(0x20, 'u', 'U'),
    printable(0x09, 'v', 'V'), printable(0x0D, 'w', 'W'), printable(0x07, 'x', 'X'),
    printable(0x10, 'y', 'Y'), printable(0x06, 'z', 'Z'),

    printable(0x1D, '0', '0'), printable(0x12, '1', '1'), printable(0x13, '2', '2'),
    printable(0x14, '3', '3'), printable(0x15, '4', '4'), printable(0x17, '5', '5'),
    printable(0x16, '6', '6'), printable(0x1A, '7', '7'), printable(0x1C, '8', '8'),
    printable(0x19, '9', '9'),

    printable(0x1B, '-', '-'), printable(0x18, '=', '='), printable(0x21, '[', '['),
    printable(0x1E, ']', ']'), printable(0x2A, '\\', '\\'), printable(0x29, ';', ';'),
    printable(0x27, '\'', '\''), printable(0x32, '`', '`'), printable(0x2B, ',', ','),
    printable(0x2F, '.', '.'), printable(0x2C, '/', '/'), printable(0x31, ' ', ' '),

    Entry{0x24, 0xff0d, Qt::Key_Return, false, u'\r'},
    Entry{0x30, 0xff09, Qt::Key_Tab, false, u'\t'},
    Entry{0x33, 0xff08, Qt::Key_Backspace, false, u'\b'},
    Entry{0x75, 0xffff, Qt::Key_Delete, false, u'\x7f'},
    Entry{0x35, 0xff1b, Qt::Key_Escape, false, u'\x1b'},
    Entry{0x72, 0xff63, Qt::Key_Insert, false, 0}, // Help on Apple keyboards
    Entry{0x73, 0xff50, Qt::Key_Home, false, 0},
    Entry{0x77, 0xff57, Qt::Key_End, false, 0},
    Entry{0x74, 0xff55, Qt::Key_PageUp, false, 0},
    Entry{0x79, 0xff56, Qt::Key_PageDown, false, 0},
    Entry{0x7B, 0xff51, Qt::Key_Left, false, 0},
    Entry{0x7E, 0xff52, Qt::Key_Up, false, 0},
    Entry{0x7C, 0xff53, Qt::Key_Right, false, 0},
    Entry{0x7D, 0xff54, Qt::Key_Down, false, 0},

    Entry{0x7A, 0xffbe, Qt::Key_F1, false, 0},  Entry{0x78, 0xffbf, Qt::Key_F2, false, 0},
    Entry{0x63, 0xffc0, Qt::Key_F3, false, 0},  Entry{0x76, 0xffc1, Qt::Key_F4, false, 0},
    Entry{0x60, 0xffc2, Qt::Key_F5, false, 0},  Entry{0x61, 0xffc3, Qt::Key_F6, false, 0},
    Entry{0x62, 0xffc4, Qt::Key_F7, false, 0},  Entry{0x64, 0xffc5, Qt::Key_F8, false, 0},
    Entry{0x65, 0xffc6, Qt::Key_F9, false, 0},  Entry{0x6D, 0xffc7, Qt::Key_F10, false, 0},
    Entry{0x67, 0xffc8, Qt::Key_F11, false, 0}, Entry{0x6F, 0xffc9, Qt::Key_F12, false, 0},

    Entry{0x52, 0xffb0, Qt::Key_0, true, u'0'}, Entry{0x53, 0xffb1, Qt::Key_1, true, u'1'},
    Entry{0x54, 0xffb2, Qt::Key_2, true, u'2'}, Entry{0x55, 0xffb3, Qt::Key_3, true, u'3'},
    Entry{0x56, 0xffb4, Qt::Key_4, true, u'4'}, Entry{0x57, 0xffb5, Qt::Key_5, true, u'5'},
    Entry{0x58, 0xffb6, Qt::Key_6, true, u'6'}, Entry{0x59, 0xffb7, Qt::Key_7, true, u'7'},
    Entry{0x5B, 0xffb8, Qt::Key_8, true, u'8'}, Entry{0x5C, 0xffb9, Qt::Key_9, true, u'9'},
    Entry{0x41, 0xffae, Qt::Key_Period, true, u'.'},
    Entry{0x43, 0xffaa, Qt::Key_Asterisk, true, u'*'},
    Entry{0x45, 0xffab, Qt::Key_Plus, true, u'+'},
    Entry{0x4B, 0xffaf, Qt::Key_Slash, true, u'/'},
    Entry{0x4E, 0xffad, Qt::Key_Minus, true, u'-'},
    Entry{0x51, 0xffbd, Qt::Key_Equal, true, u'='},
    Entry{0x4C, 0xff8d, Qt::Key_Enter, true, u'\r'},
};

// What shift turns the US layout's keys into: the character (which is both the X
// keysym and the Qt key) and the key that types it.
struct Shifted {
    char16_t character;
    quint32 keyCode;
};

constexpr std::array<Shifted, 21> shiftedTable{{
    {u'!', 0x12}, {u'@', 0x13}, {u'#', 0x14}, {u'$', 0x15}, {u'%', 0x17}, {u'^', 0x16},
    {u'&', 0x1A}, {u'*', 0x1C}, {u'(', 0x19}, {u')', 0x1D}, {u'_', 0x1B}, {u'+', 0x18},
    {u'{', 0x21}, {u'}', 0x1E}, {u'|', 0x2A}, {u':', 0x29}, {u'"', 0x27}, {u'~', 0x32},
    {u'<', 0x2B}, {u'>', 0x2F}, {u'?', 0x2C},
}};

const Entry *entryFor(quint32 keyCode)
{
    for (const Entry &entry : table) {
        if (entry.keyCode == keyCode)
            return &entry;
    }
    return nullptr;
}

std::optional<quint32> shiftedKeyCode(quint32 character)
{
    for (const Shifted &shifted : shiftedTable) {
        if (shifted.character == character)
            return shifted.keyCode;
    }
    return std::nullopt;
}

std::optional<quint32> fromQtKeyExactly(int key, bool keypad)
{
    for (const Entry &entry : table) {
        if (entry.qtKey == key && entry.keypad == keypad)
            return entry.keyCode;
    }
    return std::nullopt;
}

} // namespace

std::optional<quint32> keysym(quint32 keyCode)
{
    if (const Entry *entry = entryFor(keyCode))
        return entry->keysym;
    return std::nullopt;
}

std::optional<quint32> fromKeysym(quint32 keysym)
{
    // Upper-case Latin letters are the shifted keysyms of the letter keys.
    if (keysym >= 'A' && keysym <= 'Z')
        keysym += 'a' - 'A';
    for (const Entry &entry : table) {
        if (entry.keysym == keysym)
            return entry.keyCode;
    }
    return shiftedKeyCode(keysym);
}

std::optional<QtKey> qtKey(quint32 keyCode)
{
    if (const Entry *entry = entryFor(keyCode))
        return QtKey{Qt::Key(entry->qtKey), entry->keypad};
    return std::nullopt;
}

std::optional<quint32> fromQtKey(Qt::Key key, bool keypad)
{
    if (const auto keyCode = fromQtKeyExactly(key, keypad))
        return keyCode;
    if (key == Qt::Key_Backtab)
        return fromQtKeyExactly(Qt::Key_Tab, false);
    if (keypad) {
        if (const auto keyCode = fromQtKeyExactly(key, false))
            return keyCode;
    }
    if (!keypad)
        return shiftedKeyCode(quint32(key));
    return std::nullopt;
}

QString characters(quint32 keyCode)
{
    const Entry *entry = entryFor(keyCode);
    if (!entry || entry->character == 0)
        return QString();
    return QString(QChar(entry->character));
}

QList<quint32> allKeyCodes()
{
    QList<quint32> result;
    result.reserve(qsizetype(table.size()));
    for (const Entry &entry : table)
        result.append(entry.keyCode);
    return result;
}

} // namespace KeyCodes
