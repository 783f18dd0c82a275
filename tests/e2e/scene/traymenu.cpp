/*
 * Drives a program's tray menu with real input. openMenu right-clicks the icon through xdotool and
 * polls until a mapped override-redirect popup of the process appears. The menu is then grabbed
 * from the screen, and its text rows are found as bands of pixels whose grey level is far from the
 * background's. rowCentre turns a row index, counted from the top or, when negative, from the
 * bottom, into a root-coordinate point, and clickAt moves there, waits and left-clicks. For a
 * submenu, the opener row is picked by isolated ink at its right edge and hovered, and the second
 * popup is awaited before its own rows are grabbed and clicked.
 */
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

/// The menu's background: its most common colour.
QRgb backgroundOf(const QImage &menu)
{
    // Pixels are counted by RGB with alpha masked off. On a null image nothing is counted and 0 is
    // returned.
    QHash<QRgb, int> counts;
    for (int y = 0; y < menu.height(); ++y)
        for (int x = 0; x < menu.width(); ++x)
            ++counts[menu.pixel(x, y) & 0xffffff];
    QRgb background = 0;
    int most = -1;
    // When two colours tie, the result is whichever the hash visits first, and that order is
    // unspecified.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    return background;
}

/// The rows of a menu picture that hold ink (text), as bands [first, last].
QList<QPair<int, int>> inkBands(const QImage &menu)
{
    const QRgb background = backgroundOf(menu);
    QList<QPair<int, int>> bands;
    // Clear of the frame and of a highlight's edges.
    for (int y = 3; y < menu.height() - 3; ++y) {
        // A row holds ink when any pixel at least 6 in from each side differs from the
        // background's grey level by more than 90 of 255.
        bool ink = false;
        for (int x = 6; x < menu.width() - 6 && !ink; ++x)
            ink = std::abs(qGray(menu.pixel(x, y)) - qGray(background)) > 90;
        if (!ink)
            continue;
        // Ink rows at most one blank row apart join one band. A band ending at y=10 takes ink at
        // y=12 (10 >= 12-2), but ink at y=13 starts a new band, so gaps inside letters do not
        // split a line.
        if (!bands.isEmpty() && bands.last().second >= y - 2)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

// Builds one line per window for error messages: hex id, geometry, mapped state, override-redirect
// flag, quoted title and comma-joined type names.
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

// Index -1 makes rowCentre pick the bottom band.
bool TrayMenu::chooseLastEntry(const X11Windows &display, const QRect &icon, qint64 pid, QImage *picture,
                               QString *error)
{
    return chooseEntry(display, icon, pid, -1, picture, error);
}

namespace {

/// Opens the menu of `pid` from its icon and waits for it to be painted.
std::optional<TopWindow> openMenu(const X11Windows &display, const QRect &icon, qint64 pid, QString *error)
{
    if (icon.isEmpty()) {
        *error = QStringLiteral("the tray icon has no size");
        return std::nullopt;
    }
    // Button 3 is the right button.
    if (!XDoTool::click(icon.center(), 3)) {
        *error = QStringLiteral("xdotool could not click the tray icon");
        return std::nullopt;
    }
    std::optional<TopWindow> menu;
    // Polls every 25 ms for up to 10 s. On timeout, the error lists every window of the process
    // with the icon's position.
    const QDeadlineTimer deadline(10000);
    while (!(menu = display.popupMenuOf(pid))) {
        if (deadline.hasExpired()) {
            *error = QStringLiteral("the tray menu did not open; the program's windows:\n%1\nicon at %2,%3")
                         .arg(describe(display.windowsOf(pid)))
                         .arg(icon.x())
                         .arg(icon.y());
            return std::nullopt;
        }
        QTest::qWait(25);
    }
    QTest::qWait(300);  // painted
    return menu;
}

/// The middle of row `index` (negative: from the bottom) of a menu, in root coordinates.
std::optional<QPoint> rowCentre(const TopWindow &menu, const QList<QPair<int, int>> &rows, int index, QString *error)
{
    // Negative indices count from the end. With 5 rows, -1 gives row 4, while -6 gives -1, which
    // the range check below rejects.
    const qsizetype row = index >= 0 ? index : rows.size() + index;
    if (row < 0 || row >= rows.size()) {
        *error = QStringLiteral("the menu shows %1 rows of text, none at %2").arg(rows.size()).arg(index);
        return std::nullopt;
    }
    // The point is a third of the way across the menu, at the band's middle height. A band 40..52
    // in a menu at (100,200) that is 180 wide gives (160, 246).
    return menu.geometry.topLeft() + QPoint(menu.geometry.width() / 3, (rows[row].first + rows[row].second) / 2);
}

bool clickAt(const QPoint &at, QString *error)
{
    if (!XDoTool::moveTo(at)) {
        *error = QStringLiteral("xdotool could not move the pointer onto the menu");
        return false;
    }
    // Waits 200 ms with the event loop running between reaching the entry and pressing on it.
    QTest::qWait(200);
    if (!XDoTool::click(at, 1)) {
        *error = QStringLiteral("xdotool could not click the menu's entry");
        return false;
    }
    return true;
}

/// The first row that opens a submenu: ink at its right edge (the arrow) with a wide
/// empty stretch before it, where other entries' text runs on.
qsizetype submenuRow(const QImage &menu, const QList<QPair<int, int>> &rows)
{
    const QRgb background = backgroundOf(menu);
    const auto ink = [&](int x, int y) { return std::abs(qGray(menu.pixel(x, y)) - qGray(background)) > 90; };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        int rightmost = -1;
        // Scans columns from 6 to 29 pixels in from the right edge, right to left, for the first
        // ink in this row's band. A row with none there cannot be an opener.
        for (int x = menu.width() - 6; x > menu.width() - 30 && rightmost < 0; --x)
            for (int y = rows[i].first; y <= rows[i].second && rightmost < 0; ++y)
                if (ink(x, y))
                    rightmost = x;
        if (rightmost < 0)
            continue;
        int gap = 0;
        // Counts blank columns leftward, starting 12 left of that ink to step past the arrow's own
        // width. The count stops at the first inked column or at x=7.
        for (int x = rightmost - 12; x > 6; --x, ++gap) {
            bool any = false;
            for (int y = rows[i].first; y <= rows[i].second && !any; ++y)
                any = ink(x, y);
            if (any)
                break;
        }
        // 40 or more blank columns mean the edge ink stands apart from the row's text. A label
        // long enough to reach the edge leaves a smaller gap.
        if (gap >= 40)
            return i;
    }
    // Returns -1 when no row qualifies.
    return -1;
}

} // namespace

bool TrayMenu::chooseEntry(const X11Windows &display, const QRect &icon, qint64 pid, int index, QImage *picture,
                           QString *error)
{
    const std::optional<TopWindow> menu = openMenu(display, icon, pid, error);
    if (!menu)
        return false;
    *picture = display.grab(menu->geometry);
    const QList<QPair<int, int>> rows = inkBands(*picture);
    // Fewer than three text bands is reported as not the expected menu, before any click.
    if (rows.size() < 3) {
        *error = QStringLiteral("the tray menu shows %1 rows of text, not the expected entries").arg(rows.size());
        return false;
    }
    const std::optional<QPoint> entry = rowCentre(*menu, rows, index, error);
    // clickAt runs only when rowCentre found the row. Either call fills error on failure.
    return entry && clickAt(*entry, error);
}

bool TrayMenu::chooseSubmenuEntry(const X11Windows &display, const QRect &icon, qint64 pid, int index,
                                  QString *error)
{
    const std::optional<TopWindow> menu = openMenu(display, icon, pid, error);
    if (!menu)
        return false;
    const QImage picture = display.grab(menu->geometry);
    const QList<QPair<int, int>> rows = inkBands(picture);
    const qsizetype row = submenuRow(picture, rows);
    if (row < 0) {
        *error = QStringLiteral("the tray menu shows no entry with a submenu");
        return false;
    }
    const std::optional<QPoint> opener = rowCentre(*menu, rows, int(row), error);
    if (!opener || !XDoTool::moveTo(*opener)) {
        *error = QStringLiteral("xdotool could not move the pointer onto the submenu's entry");
        return false;
    }
    // The submenu is a second popup of the same program.
    std::optional<TopWindow> submenu;
    // Polls every 50 ms for up to 5 s. Within one pass a later match overwrites an earlier one, so
    // the topmost qualifying window in windowsOf's bottom-to-top list is kept.
    const QDeadlineTimer deadline(5000);
    while (!submenu && !deadline.hasExpired()) {
        QTest::qWait(50);
        for (const TopWindow &window : display.windowsOf(pid)) {
            if (window.mapped && window.overrideRedirect && window.id != menu->id
                && !window.types.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")))
                submenu = window;
        }
    }
    if (!submenu) {
        *error = QStringLiteral("the submenu did not open");
        return false;
    }
    QTest::qWait(300);  // painted
    const std::optional<QPoint> entry =
        rowCentre(*submenu, inkBands(display.grab(submenu->geometry)), index, error);
    // Along the opener's row first, so the pointer does not cross other entries.
    return entry && XDoTool::moveTo(QPoint(entry->x(), opener->y())) && clickAt(*entry, error);
}
