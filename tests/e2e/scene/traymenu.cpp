#include "traymenu.h"

#include "x11windows.h"
#include "xdotool.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTest>
#include <optional>

namespace {

/// The rows of a menu picture that hold ink (text), as bands [first, last]; the
/// background is the picture's most common colour.
QList<QPair<int, int>> inkBands(const QImage &menu)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < menu.height(); ++y)
        for (int x = 0; x < menu.width(); ++x)
            ++counts[menu.pixel(x, y) & 0xffffff];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    QList<QPair<int, int>> bands;
    // Clear of the frame and of a highlight's edges.
    for (int y = 3; y < menu.height() - 3; ++y) {
        bool ink = false;
        for (int x = 6; x < menu.width() - 6 && !ink; ++x)
            ink = std::abs(qGray(menu.pixel(x, y)) - qGray(background)) > 90;
        if (!ink)
            continue;
        if (!bands.isEmpty() && bands.last().second >= y - 2)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

QString describe(const QList<TopWindow> &windows)
{
    QStringList lines;
    for (const TopWindow &w : windows)
        lines << QStringLiteral("0x%1 %2,%3 %4x%5 %6%7 \"%8\" %9")
                     .arg(w.id, 0, 16)
                     .arg(w.geometry.x()).arg(w.geometry.y()).arg(w.geometry.width()).arg(w.geometry.height())
                     .arg(w.mapped ? "mapped" : "unmapped", w.overrideRedirect ? " override-redirect" : "",
                          w.title, w.types.join(QLatin1Char(',')));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool TrayMenu::chooseLastEntry(const X11Windows &display, const QRect &icon, qint64 pid, QImage *picture,
                               QString *error)
{
    return chooseEntry(display, icon, pid, -1, picture, error);
}

bool TrayMenu::chooseEntry(const X11Windows &display, const QRect &icon, qint64 pid, int index, QImage *picture,
                           QString *error)
{
    if (icon.isEmpty()) {
        *error = QStringLiteral("the tray icon has no size");
        return false;
    }
    if (!XDoTool::click(icon.center(), 3)) {
        *error = QStringLiteral("xdotool could not click the tray icon");
        return false;
    }
    std::optional<TopWindow> menu;
    const QDeadlineTimer deadline(10000);
    while (!(menu = display.popupMenuOf(pid))) {
        if (deadline.hasExpired()) {
            *error = QStringLiteral("the tray menu did not open; the program's windows:\n%1\nicon at %2,%3")
                         .arg(describe(display.windowsOf(pid)))
                         .arg(icon.x())
                         .arg(icon.y());
            return false;
        }
        QTest::qWait(25);
    }
    QTest::qWait(300);  // painted
    *picture = display.grab(menu->geometry);
    const QList<QPair<int, int>> rows = inkBands(*picture);
    if (rows.size() < 3) {
        *error = QStringLiteral("the tray menu shows %1 rows of text, not the expected entries").arg(rows.size());
        return false;
    }
    const qsizetype row = index >= 0 ? index : rows.size() + index;
    if (row < 0 || row >= rows.size()) {
        *error = QStringLiteral("the tray menu shows %1 rows of text, none at %2").arg(rows.size()).arg(index);
        return false;
    }
    const QPoint entry = menu->geometry.topLeft()
                         + QPoint(menu->geometry.width() / 3, (rows[row].first + rows[row].second) / 2);
    if (!XDoTool::moveTo(entry)) {
        *error = QStringLiteral("xdotool could not move the pointer onto the menu");
        return false;
    }
    QTest::qWait(200);
    if (!XDoTool::click(entry, 1)) {
        *error = QStringLiteral("xdotool could not click the menu's entry %1").arg(index);
        return false;
    }
    return true;
}
