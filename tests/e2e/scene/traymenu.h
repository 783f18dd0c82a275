#pragma once
/// Using a program's tray menu as a person does: a right click on its icon in the
/// tray, then a click on the menu's last entry (Tarnik's "Quit Tarnik"). The entries
/// are found on the screen, as the rows of the open menu that hold text.

#include <QImage>
#include <QRect>
#include <QString>

class X11Windows;

namespace TrayMenu {

/// Opens the menu of the process `pid` from its icon at `icon` (root coordinates),
/// waits (bounded, event loop running) for it to be painted, keeps its picture in
/// `picture` and clicks its last entry. False with the reason in `error`.
bool chooseLastEntry(const X11Windows &display, const QRect &icon, qint64 pid, QImage *picture, QString *error);

} // namespace TrayMenu
