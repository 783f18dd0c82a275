#pragma once
/// Using a program's tray menu as a person does: a right click on its icon in the
/// tray, then a click on one of its entries (the last is Tarnik's "Quit Tarnik", the
/// first its "Start / finish dictation"). The entries are found on the screen, as the
/// rows of the open menu that hold text.

#include <QImage>
#include <QRect>
#include <QString>

class X11Windows;

namespace TrayMenu {

/// Opens the menu of the process `pid` from its icon at `icon` (root coordinates),
/// waits (bounded, event loop running) for it to be painted, keeps its picture in
/// `picture` and clicks its last entry. False with the reason in `error`.
bool chooseLastEntry(const X11Windows &display, const QRect &icon, qint64 pid, QImage *picture, QString *error);

/// The same for the entry `index` rows from the top (0 is the first), or, when
/// negative, -`index` rows from the bottom (-1 is the last).
bool chooseEntry(const X11Windows &display, const QRect &icon, qint64 pid, int index, QImage *picture,
                 QString *error);

/// Opens the menu, moves onto its first entry with a submenu (Tarnik's "Recent") and
/// clicks the submenu's entry `index`, counted as in chooseEntry.
bool chooseSubmenuEntry(const X11Windows &display, const QRect &icon, qint64 pid, int index, QString *error);

} // namespace TrayMenu
