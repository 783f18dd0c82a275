#pragma once
/// What the last update check found, as the updates section, the tray's "Check for
/// Updates…" window and the delegate show it: the newest version and its download
/// address, "up to date", or the sentence that says why the feed could not be read.

#include <QMetaType>
#include <QString>
#include <QUrl>

struct UpdateOutcome {
    enum class Kind {
        None,             // no check has finished yet
        Checking,
        UpdateAvailable,  // version (and download, when the feed gives a web address)
        UpToDate,
        Failed,           // message says why
    };

    Kind kind = Kind::None;
    QString version;
    QUrl download;
    QString title;
    /// The sentence to show for this outcome.
    QString message;
};

Q_DECLARE_METATYPE(UpdateOutcome)
