// The setup window and the model chooser against a supervisor on the engine
// doubles: every state of the window (first run, starting with and without a known
// fraction, ready, failed), the permission rows, the buttons, the first-start size
// following a tier change; the chooser's texts, its disabled tiers and its rows.
// Keeps screenshots of the window and the chooser for people to look at.

#include "supervisorfixture.h"

#include "catalogue/memorybudget.h"
#include "setup/enginesrow.h"
#include "setup/modelchooser.h"
#include "setup/modelchooserrow.h"
#include "setup/setuppalette.h"
#include "setup/setupview.h"
#include "setup/shortcutpathrow.h"
#include "setup/typingrow.h"
#include "setup/vocabularysection.h"
#include "shortcut/gui/shortcutrecorder.h"
#include "store/engines.h"
#include "store/modelstore.h"
#include "store/vocabularyfile.h"
#include "updates/updatecontroller.h"
#include "updates/updatessection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Upper bound in milliseconds for the QTRY waits on the supervisor's launches; a state that has
// not come true by then fails the check instead of hanging the run.
constexpr int kLaunchMs = 60000;

// Reads only the WindowText colour set in the label's palette, not rendered pixels; the tests
// compare it against green 0x1e9e4a for granted rows and red 0xd02b2b for failures.
QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

/// Sizes that read well in the window: 1.6 GB of speech model, 4 GB and 1 GB of
/// cleanup model. Nothing is launched with them.
void useRealisticSizes(SupervisorFixture &f)
{
    // The window's first-start sentence adds the speech model to the chosen tier's cleanup model:
    // 1.6 GB plus 4 GB gives "about 5.6 GB", and 1.6 GB plus the tiny tier's 1 GB gives "about 2.6
    // GB".
    f.values.spec.whisper.bytes = 1'600'000'000;
    f.values.spec.tiers[0].cleanup.bytes = 4'000'000'000;
    f.values.spec.tiers[1].cleanup.bytes = 1'000'000'000;
    // Assigns the edited big tier to the models' current tier after the spec changes, so the line
    // and the size the window reads agree with the 4 GB set just above.
    f.values.models->tier = f.values.spec.tiers[0];
}

// Grabs the widget as it is drawn now and saves it under the test output folder; the file type
// follows the name's extension. A QVERIFY failure here returns only from this helper, so the
// calling test still runs on.
void keepScreenshot(QWidget *widget, const QString &name)
{
    const QString directory = QStringLiteral(TEST_OUTPUT_DIR);
    // mkpath creates every missing parent and also succeeds when the folder already exists, so
    // repeated screenshots in one run are fine.
    QDir().mkpath(directory);
    QVERIFY(widget->grab().save(directory + QLatin1Char('/') + name));
}

// Bundles a SetupView with records of what it asked of the desktop. Members are built in
// declaration order, so the icon is copied and the counters exist before the view, whose callbacks
// reach them through this.
struct Window {
    // Pass show as false to change the view before it appears, as the vocabulary test does before
    // its first show.
    explicit Window(SupervisorFixture &f, bool show = true)
        : icon(installIcon(f)), view(f.model(), f.values, f.permissions, nullptr, [this] { ++privacyOpened; })
    {
        // Replaces the view's way out to the desktop: each URL is recorded and reported as opened,
        // so nothing launches on the tester's screen and tests compare the recorded list.
        view.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        if (show) {
            view.show();
            // Waits up to 10 s for the window to be exposed; on failure it only warns, so the test
            // goes on with a window that may not be mapped.
            if (!QTest::qWaitForWindowExposed(&view, 10000))
                qWarning("the setup window was not exposed");
        }
    }
    // Copies the icon from the source tree into the fixture's resources; the result ends up in
    // icon. QFile::copy does not overwrite an existing file and returns false then.
    static bool installIcon(SupervisorFixture &f)
    {
        const QString target = f.values.resources + QStringLiteral("/icons/tarnik.png");
        // The target's folder is made first because QFile::copy does not create directories.
        QDir().mkpath(QFileInfo(target).absolutePath());
        return QFile::copy(QStringLiteral(TARNIK_SOURCE_DIR "/resources/icons/tarnik.png"), target);
    }
    bool icon;
    int privacyOpened = 0;
    QList<QUrl> opened;
    // Declared last so it is constructed after icon, privacyOpened and opened, which its
    // constructor arguments and callbacks depend on.
    SetupView view;
};

} // namespace

// Each slot builds its own SupervisorFixture, so settings, files and permission answers never
// carry from one test to the next.
class TestSetupView final : public QObject {
    Q_OBJECT

private slots:
    void firstRun()
    {
        SupervisorFixture f;
        useRealisticSizes(f);
        // Both grants refused, so the first Start must ask for permissions instead of launching.
        f.permissions.microphone = false;
        f.permissions.accessibility = false;
        Window w(f);
        SetupView &view = w.view;

        QCOMPARE(view.width(), SetupView::kWidth);
        QCOMPARE(view.windowTitle(), QStringLiteral("Tarnik"));
        // With no tier chosen the line names the fixture's first tier.
        QCOMPARE(view.modelLine()->text(), QStringLiteral("Big Test model"));
        QCOMPARE(view.microphoneText()->text(), QStringLiteral("Microphone not granted"));
        QCOMPARE(view.accessibilityText()->text(),
                 QStringLiteral("Typing not granted (needed to type into other apps)"));
        // An ungranted row shows a hollow circle, and its glyph must not use the granted green.
        for (QLabel *glyph : {view.microphoneGlyph(), view.accessibilityGlyph()}) {
            QCOMPARE(glyph->text(), QStringLiteral("○"));
            QVERIFY(textColour(glyph) != QColor(0x1e, 0x9e, 0x4a));
        }
        QCOMPARE(view.firstStart()->text(),
                 QStringLiteral("First start downloads about 5.6 GB once and asks for permissions."));
        QVERIFY(view.firstStart()->wordWrap());
        // Before any start neither the fraction bar nor the busy indicator is shown.
        QVERIFY(!view.progressBar()->isVisible());
        QVERIFY(!view.busyIndicator()->isVisible());
        QCOMPARE(view.statusText()->text(), QStringLiteral("Welcome"));
        QCOMPARE(view.mainButton()->text(), QStringLiteral("Start"));
        QVERIFY(view.mainButton()->isEnabled());
        QVERIFY(view.mainButton()->isDefault());
        for (QPushButton *button :
             {view.changeButton(), view.permissionsButton(), view.privacyButton(), view.logButton()})
            QVERIFY(button->isEnabled());
        QCOMPARE(view.permissionsButton()->text(), QStringLiteral("Permissions"));
        QCOMPARE(view.privacyButton()->text(), QStringLiteral("Permission Help"));
        QCOMPARE(view.logButton()->text(), QStringLiteral("Open configuration and diagnostic log"));
        // The view was built without an updater, so it has no updates section.
        QVERIFY(!view.updatesSection());
        QCOMPARE(view.recorder()->isEnabled(), true);
        keepScreenshot(&view, QStringLiteral("setup-first-run.png"));

        // Start without the grants asks for them instead of starting.
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        // Start with missing grants only reports what is needed: the model stays idle and both
        // grants are requested, microphone first, then accessibility.
        QCOMPARE(view.statusText()->text(),
                 QStringLiteral("Allow Microphone and Typing; Start becomes available once both are granted."));
        QVERIFY(!f.model().busy());
        QCOMPARE(f.permissions.requests, QStringList({"microphone", "accessibility"}));

        // The rows follow the answers whenever the model says they may have changed.
        f.permissions.accessibility = true;
        // The signal is emitted by hand so the rows re-read the permissions object. Only Typing
        // changed, so its row turns green with a tick while Microphone stays not granted.
        emit f.model().permissionsChanged();
        QCOMPARE(view.accessibilityText()->text(), QStringLiteral("Typing granted"));
        QCOMPARE(view.accessibilityGlyph()->text(), QStringLiteral("✔"));
        QCOMPARE(textColour(view.accessibilityText()), QColor(0x1e, 0x9e, 0x4a));
        QCOMPARE(view.microphoneText()->text(), QStringLiteral("Microphone not granted"));
    }

    // The way the shortcut works, beside it: offered only where the desktop reports
    // the keys' release, stored as "shortcutMode", and following the model.
    void shortcutModeChooser_data()
    {
        // One row where the desktop reports key release, one where it does not; the chooser exists
        // in both and is only shown in the first.
        QTest::addColumn<bool>("offered");
        QTest::newRow("release reported") << true;
        QTest::newRow("no global shortcut here") << false;
    }
    void shortcutModeChooser()
    {
        QFETCH(bool, offered);
        SupervisorFixture f;
        f.model().holdOffered = offered;
        // The view is never shown; isVisibleTo answers whether the chooser would be visible once
        // the view is, which is enough to test hiding.
        SetupView view(f.model(), f.values, f.permissions, nullptr, [] {});
        QComboBox *chooser = view.shortcutModeChooser();
        QCOMPARE(chooser->isVisibleTo(&view), offered);
        // Both ways are listed even when the chooser is hidden, and the first, press to start and
        // finish, is selected by default.
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->itemText(0), QStringLiteral("Press to start and finish"));
        QCOMPARE(chooser->itemText(1), QStringLiteral("Hold to talk"));
        QCOMPARE(chooser->currentIndex(), 0);

        chooser->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to act like a user pick.
        emit chooser->activated(1);
        QCOMPARE(f.model().shortcutMode(), QStringLiteral("hold"));
        QCOMPARE(f.settings->value(QStringLiteral("shortcutMode")).toString(), QStringLiteral("hold"));
        // The mode "hold" is stored either way, but hold-to-talk is on only where it is offered:
        // in the "no global shortcut here" row, shortcutMode is "hold" while holdToTalk is false.
        QCOMPARE(f.model().holdToTalk(), offered);

        // The other direction: a mode set on the model moves the chooser back to the first item.
        f.model().setShortcutMode(QStringLiteral("toggle"));
        QCOMPARE(chooser->currentIndex(), 0);
    }

    // The line naming the shortcut's way, and on GNOME the button that adds Tarnik's
    // keybinding and takes it out again, with the sentence of a failure.
    void shortcutPathRow()
    {
        SupervisorFixture f;
        // Hold is not offered, so the chooser hides and the row's sentence about presses takes its
        // place.
        f.model().holdOffered = false;
        f.model().toggleCommand = QStringLiteral("/opt/tarnik --toggle");
        f.model().shortcutPathLine = QStringLiteral("Shortcut: GNOME keyboard shortcut.");
        QString failure;
        QStringList asked;
        // Records each request as "add" or "remove". With failure set it writes that sentence to
        // error and returns false without touching the keys; otherwise it sets the desktop keys to
        // Control-Alt-X on add and clears them on remove.
        f.model().setDesktopKey = [&](bool add, QString *error) {
            asked << (add ? "add" : "remove");
            if (!failure.isEmpty()) {
                *error = failure;
                return false;
            }
            f.model().setDesktopKeys(add ? QStringLiteral("Control-Alt-X") : QString());
            return true;
        };
        SetupView view(f.model(), f.values, f.permissions, nullptr, [] {});
        // The row has no accessor on the view, so it is found among the view's children.
        auto *row = view.findChild<ShortcutPathRow *>();
        QVERIFY(row);
        QCOMPARE(row->line()->text(), QStringLiteral("Shortcut: GNOME keyboard shortcut."));
        // Here the model has a desktop-key callback and the button exists; the test below has none
        // and gets no button.
        QPushButton *button = row->desktopKeyButton();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Add to GNOME keyboard shortcuts"));
        // Where holding cannot work the window says why in the chooser's place.
        QVERIFY(!view.shortcutModeChooser()->isVisibleTo(&view));
        bool pressesOnly = false;
        // The explanation has no accessor, so every label is scanned; any one label holding the
        // phrase passes.
        for (QLabel *label : view.findChildren<QLabel *>())
            pressesOnly |= label->text().contains(QLatin1String("reports presses only"));
        QVERIFY(pressesOnly);

        // Each click flips between adding and removing, and the ready line follows the desktop
        // keys: the named keys when one is set, the generic sentence for tarnik --toggle when none
        // is.
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Remove"));
        QCOMPARE(f.model().readyLine(), QStringLiteral("Ready · Control-Alt-X to dictate"));
        button->click();
        QCOMPARE(button->text(), QStringLiteral("Add to GNOME keyboard shortcuts"));
        QCOMPARE(f.model().readyLine(), QStringLiteral("Ready · your desktop's key for tarnik --toggle to dictate"));

        // With the callback refusing, the third click asked to add but the button still offers to
        // add, and the refusal sentence must appear in one of the row's labels.
        failure = QStringLiteral("GNOME did not take the new keyboard shortcut; add it in GNOME Settings instead.");
        button->click();
        QCOMPARE(asked, QStringList({"add", "remove", "add"}));
        QCOMPARE(button->text(), QStringLiteral("Add to GNOME keyboard shortcuts"));
        bool shown = false;
        for (QLabel *label : row->findChildren<QLabel *>())
            shown |= label->text() == failure && label->isVisibleTo(&view);
        QVERIFY(shown);
    }

    // Without a key to add, the row only names the way.
    void shortcutPathRowWithoutButton()
    {
        SupervisorFixture f;
        f.model().shortcutPathLine = QStringLiteral("Shortcut: X11 grab.");
        SetupView view(f.model(), f.values, f.permissions, nullptr, [] {});
        auto *row = view.findChild<ShortcutPathRow *>();
        QVERIFY(row);
        QVERIFY(!row->desktopKeyButton());
        QCOMPARE(row->line()->text(), QStringLiteral("Shortcut: X11 grab."));
    }

    // "Line breaks in cleaned text": on by default, stored as "lineBreaks", and the
    // mark Scrivel reads placed in the runtime directory at once, not at the next launch.
    void lineBreaksCheck()
    {
        SupervisorFixture f;
        // The runtime folder must exist because the mark file is written inside it as soon as the
        // box changes.
        QVERIFY(QDir().mkpath(f.values.runtime));
        const QString mark = f.values.runtime + QStringLiteral("/line-breaks-off");
        SetupView view(f.model(), f.values, f.permissions, nullptr, [] {});
        QCheckBox *check = view.lineBreaksCheck();
        QCOMPARE(check->text(), QStringLiteral("Line breaks in cleaned text"));
        QVERIFY(check->isVisibleTo(&view));
        // Line breaks default to on, so the check starts ticked and no mark exists.
        QVERIFY(check->isChecked());

        // Turning it off must update the model, store false under lineBreaks and write the mark
        // file immediately.
        check->click();
        QVERIFY(!f.model().lineBreaks());
        QCOMPARE(f.settings->value(QStringLiteral("lineBreaks")).toBool(), false);
        QVERIFY(QFileInfo::exists(mark));
        // Masking with the group and other read bits must leave nothing: the mark is not readable
        // by other users.
        QCOMPARE(QFileInfo(mark).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        // Turning line breaks back on through the model ticks the box again and deletes the mark.
        f.model().setLineBreaks(true);
        QVERIFY(check->isChecked());
        QVERIFY(!QFileInfo::exists(mark));
    }

    // The Typing row: hidden while the engine decides alone; with facts it says the
    // plan's sentence, red when nothing types, and its two settings reach the
    // supervisor (stored) and change the sentence at once.
    void typingRow()
    {
        SupervisorFixture f;
        SetupView view(f.model(), f.values, f.permissions, nullptr, [] {});
        TypingRow *row = view.typingRow();
        // No typing facts are provided yet, so the row stays hidden.
        QVERIFY(!row->isVisibleTo(&view));

        TypingPlan::Facts facts;
        facts.session = TypingPlan::Session::Wayland;
        facts.desktop = TypingPlan::Desktop::Kde;
        facts.keyboard = {QStringLiteral("de"), {}};
        // The lambda captures facts by reference, so the later edits to installed tools and uinput
        // are seen by the next checkTyping without setting the callback again.
        f.model().typingFacts = [&facts] { return std::optional(facts); };
        f.model().checkTyping();
        QVERIFY(row->isVisibleTo(&view));
        // Wayland on KDE with nothing installed: the sentence names the tools to install and the
        // clipboard fallback, shown in red, Try disabled and the clipboard box ticked by default.
        QCOMPARE(row->label()->text(),
                 QStringLiteral("Nothing can type into other windows on KDE here: install dotool or eitype. Until then "
                                "the words go to the clipboard, to paste with Ctrl+V."));
        QCOMPARE(row->label()->palette().color(QPalette::WindowText), SetupPalette::red());
        QVERIFY(!row->tryButton()->isEnabled());
        QVERIFY(row->clipboardCheck()->isChecked());

        facts.installed = {QStringLiteral("dotool")};
        facts.uinputWritable = true;
        f.model().checkTyping();
        // With dotool installed and uinput writable the plan types through dotool, and the "de"
        // keyboard is named as the German layout.
        QCOMPARE(row->label()->text(), QStringLiteral("Typing through dotool, German layout."));
        QVERIFY(row->tryButton()->isEnabled());

        row->modeChooser()->setCurrentIndex(1);
        // Index 1 is pasting; activated is emitted by hand because setCurrentIndex does not send
        // it. The plan then uses dotool first with the clipboard after it.
        emit row->modeChooser()->activated(1);
        QVERIFY(f.model().pasteWords());
        QCOMPARE(f.settings->value(QStringLiteral("typingPaste")).toBool(), true);
        QCOMPARE(row->label()->text(), QStringLiteral("Pasting through dotool, German layout."));
        QCOMPARE(f.model().typingPlan()->driverOrder, (QStringList{QStringLiteral("dotool"), QStringLiteral("clipboard")}));

        // Unticking the clipboard fallback stores false under typingClipboard and drops the
        // clipboard from the driver order, leaving dotool alone.
        row->clipboardCheck()->click();
        QVERIFY(!f.model().clipboardFallback());
        QCOMPARE(f.settings->value(QStringLiteral("typingClipboard")).toBool(), false);
        QCOMPARE(f.model().typingPlan()->driverOrder, QStringList{QStringLiteral("dotool")});
    }

    void buttons()
    {
        SupervisorFixture f;
        // The support folder does not exist yet, so the log button has to create it before opening
        // it.
        f.values.support = f.root() + QStringLiteral("/not-yet/Tarnik");
        Window w(f);

        // The Permissions button requests both grants in the same order as Start does without
        // them.
        QTest::mouseClick(w.view.permissionsButton(), Qt::LeftButton);
        QCOMPARE(f.permissions.requests, QStringList({"microphone", "accessibility"}));
        // The privacy button calls the callback given to the view, counted by Window.
        QTest::mouseClick(w.view.privacyButton(), Qt::LeftButton);
        QCOMPARE(w.privacyOpened, 1);

        // The log folder is created private when it does not exist yet, then opened.
        QTest::mouseClick(w.view.logButton(), Qt::LeftButton);
        QCOMPARE(w.opened, QList<QUrl>{QUrl::fromLocalFile(f.values.support)});
        const QFileInfo folder(f.values.support);
        QVERIFY(folder.isDir());
        // Every group and other bit must be clear and every owner bit set: the new folder is rwx
        // for its owner only.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(folder.permissions() & others, QFile::Permissions());
        QVERIFY(folder.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void startingWithoutFraction()
    {
        SupervisorFixture f;
        // The fixture's server is told to spend 10 s loading, long enough for the checks below to
        // run while the model is still loading.
        f.setServerControl({{"loadSeconds", 10}});
        Window w(f);
        f.model().start();
        // Polls until the status reports loading the big model, failing after kLaunchMs.
        QTRY_VERIFY_WITH_TIMEOUT(f.model().status().startsWith(QStringLiteral("Loading the Big Test model")),
                                 kLaunchMs);
        QVERIFY(w.view.busyIndicator()->isVisible());
        // A QProgressBar whose maximum is 0 draws as a busy indicator, which is how a load without
        // a known fraction is shown.
        QCOMPARE(w.view.busyIndicator()->maximum(), 0);
        QVERIFY(!w.view.progressBar()->isVisible());
        // The button keeps its Start text but is disabled for as long as the launch runs.
        QCOMPARE(w.view.mainButton()->text(), QStringLiteral("Start"));
        QVERIFY(!w.view.mainButton()->isEnabled());
        QCOMPARE(w.view.statusText()->text(), f.model().status());
        // Stopped so the launch does not outlive the test.
        f.model().stop();
    }

    void startingWithFraction()
    {
        SupervisorFixture f;
        // Without the speech model a download is needed; the fixture's slow curl keeps it running
        // long enough to watch the fraction grow.
        f.removeWhisper();
        f.useSleepingCurl();
        Window w(f);
        f.model().start();
        QTRY_VERIFY_WITH_TIMEOUT(f.model().progress() && *f.model().progress() > 0.4, kLaunchMs);
        QVERIFY(w.view.progressBar()->isVisible());
        QVERIFY(!w.view.busyIndicator()->isVisible());
        // The bar holds the fraction times 1000, rounded: a progress of 0.4567 shows as 457.
        QCOMPARE(w.view.progressBar()->value(), qRound(*f.model().progress() * 1000));
        QVERIFY(!w.view.mainButton()->isEnabled());
        f.model().stop();
        // After stop the bar hides and Start is enabled again only once the model is no longer
        // busy, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model().busy(), kLaunchMs);
        QVERIFY(!w.view.progressBar()->isVisible());
        QVERIFY(w.view.mainButton()->isEnabled());
    }

    void ready()
    {
        SupervisorFixture f;
        Window w(f);
        // The fixture grants both permissions by default, so this click launches; the wait ends
        // when the model reports ready.
        QTest::mouseClick(w.view.mainButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.model().ready(), kLaunchMs);
        QCOMPARE(w.view.mainButton()->text(), QStringLiteral("Ready"));
        QVERIFY(!w.view.mainButton()->isEnabled());
        // The ready line names the current shortcut.
        QCOMPARE(w.view.statusText()->text(), QStringLiteral("Ready · Control-Alt-X to dictate"));
        QCOMPARE(w.view.microphoneText()->text(), QStringLiteral("Microphone granted"));
        QCOMPARE(w.view.accessibilityText()->text(), QStringLiteral("Typing granted"));
        QVERIFY(!w.view.busyIndicator()->isVisible());
        QVERIFY(!w.view.progressBar()->isVisible());
        // Sizes that read well in the picture; the launch that verified the files is over.
        useRealisticSizes(f);
        w.view.refresh();
        keepScreenshot(&w.view, QStringLiteral("setup-ready.png"));

        // A new shortcut from the recorder reaches the model, and the row follows.
        const Shortcut space{49, Shortcut::Control | Shortcut::Alt, QStringLiteral("Space")};
        // Setting a new shortcut on the model rebuilds the ready line from the shortcut's name,
        // here Control-Alt-Space.
        f.model().setShortcut(space);
        QCOMPARE(w.view.statusText()->text(), QStringLiteral("Ready · Control-Alt-Space to dictate"));
    }

    void failedIsRedAndSelectable()
    {
        SupervisorFixture f;
        Window w(f);
        // Reports 1 MiB (1,048,576 bytes) of free memory, so start fails at once with no wait, and
        // the status ends by asking to close apps.
        f.model().availableMemory = [] { return std::optional<quint64>(1ull << 20); };
        f.model().start();
        QVERIFY(f.model().failed());
        QCOMPARE(w.view.statusText()->text(), f.model().status());
        QVERIFY(w.view.statusText()->text().endsWith(QStringLiteral("Close some apps and retry.")));
        // Failures are shown in red and can be selected with the mouse so the message can be
        // copied; Start stays enabled for a retry.
        QCOMPARE(textColour(w.view.statusText()), QColor(0xd0, 0x2b, 0x2b));
        QVERIFY(w.view.statusText()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(w.view.mainButton()->isEnabled());
        // Selecting and copying works on the shown text.
        w.view.statusText()->setSelection(0, 5);
        QCOMPARE(w.view.statusText()->selectedText(), f.model().status().left(5));
    }

    // The "Engines" row shows what the last lookup found. A user who installs the
    // missing engine and clicks Start again gets it found, and the row follows.
    void enginesRowFollowsTheLookup()
    {
        SupervisorFixture f;
        // PATH points at a folder that does not exist, so no engine can be found outside the
        // resources.
        f.setEnvironment("PATH", f.work() + QStringLiteral("/no-engines"));
        const QString voxtype = f.values.resources + QStringLiteral("/bin/voxtype");
        const QString server = f.values.resources + QStringLiteral("/llama/llama-server");
        // VoxType is moved out of the resources, then the lookup is redone so the values carry the
        // miss while llama-server is still found.
        QVERIFY(QFile::rename(voxtype, f.work() + QStringLiteral("/voxtype")));
        f.values.engines = Engines::find(QProcessEnvironment::systemEnvironment(), f.values.resources);
        Window w(f);
        QLabel *row = w.view.enginesRow()->label();
        // A missing engine is named as not found, a found one by its full path, and any miss turns
        // the row red.
        QCOMPARE(row->text(), QStringLiteral("Engines: VoxType not found · llama-server ") + server);
        QCOMPARE(textColour(row), QColor(0xd0, 0x2b, 0x2b));

        // Start fails because VoxType is missing, with a status that names it.
        QTest::mouseClick(w.view.mainButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.model().busy(), kLaunchMs);
        QVERIFY(w.view.statusText()->text().startsWith(QStringLiteral("VoxType (the speech engine) is not installed.")));

        // After VoxType is put back, the second Start finds it and reaches ready, so Start repeats
        // the lookup, and the row shows both paths and is no longer red.
        QVERIFY(QFile::rename(f.work() + QStringLiteral("/voxtype"), voxtype));
        QTest::mouseClick(w.view.mainButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f.model().ready(), kLaunchMs);
        QCOMPARE(row->text(), QStringLiteral("Engines: VoxType %1 · llama-server %2").arg(voxtype, server));
        QVERIFY(textColour(row) != QColor(0xd0, 0x2b, 0x2b));
    }

    void firstStartFollowsTheTier()
    {
        SupervisorFixture f;
        useRealisticSizes(f);
        Window w(f);
        QCOMPARE(w.view.firstStart()->text(),
                 QStringLiteral("First start downloads about 5.6 GB once and asks for permissions."));
        // Choosing tiny changes both lines: 1.6 GB of speech plus 1 GB of cleanup gives about 2.6
        // GB.
        f.model().choose(QStringLiteral("tiny"));
        QCOMPARE(w.view.modelLine()->text(), QStringLiteral("Tiny Test model"));
        QCOMPARE(w.view.firstStart()->text(),
                 QStringLiteral("First start downloads about 2.6 GB once and asks for permissions."));
        // No choice means automatic, which on this machine is the big tier again.
        f.model().choose(std::nullopt);
        QCOMPARE(w.view.modelLine()->text(), QStringLiteral("Big Test model"));
    }

    // With an updater the window ends with its section, and grows when a check's
    // outcome needs room.
    void updatesSection()
    {
        SupervisorFixture f;
        // The updater is built on this resources folder, which now holds a version string.
        QFile info(f.values.resources + QStringLiteral("/info.json"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(R"({"CFBundleShortVersionString": "1.0"})");
        info.close();
        QProcessEnvironment environment;
        // Nothing listens on the discard port: the check fails at once.
        environment.insert(QStringLiteral("TARNIK_APPCAST"), QStringLiteral("http://127.0.0.1:9/appcast.xml"));
        // Only TARNIK_APPCAST is set in this environment; the system environment is not passed on.
        UpdateController updates(f.values.resources, environment);
        // The logger drops every line so the check's messages do not fill the test output.
        updates.setLogger([](const QString &) {});
        QVERIFY(updates.start());

        SetupView view(f.model(), f.values, f.permissions, &updates, [] {});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 10000));
        QVERIFY(view.updatesSection());
        const int before = view.height();

        // The spy is made before checkNow so a fast failure's checkFinished is not missed.
        QSignalSpy finished(&updates, &UpdateController::checkFinished);
        updates.checkNow();
        QVERIFY(finished.wait(30000));
        // The window grows to show the outcome but never beyond its limit: with content 900 high
        // and a limit of 700 it ends at 700.
        QTRY_VERIFY_WITH_TIMEOUT(view.height() > before, 5000);
        QCOMPARE(view.height(), qMin(view.contentHeight(), view.heightLimit()));
    }

    // The vocabulary section, once attached, follows the log button; showing it scrolls
    // it into view and puts the focus into its field. The window is never taller than
    // its screen: what does not fit scrolls.
    void vocabularySection()
    {
        SupervisorFixture f;
        useRealisticSizes(f);
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/vocabulary.txt");
        QFile list(path);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Five lines: a comment, a plain word, two replacements and one with nothing after the
        // arrow; the section must list the four that are not comments.
        list.write("# My words\nKubernetes\njen alvarez -> Jen Alvarez\ncube cuddle -> kubectl\nheard ->\n");
        list.close();
        VocabularyFile file(path);
        // Not shown yet, so the section is attached before the first layout.
        Window w(f, false);
        SetupView &view = w.view;
        QVERIFY(!view.vocabularySection());
        view.attachVocabulary(file);
        VocabularySection *section = view.vocabularySection();
        QVERIFY(section);
        // A second attach of the same file must not add a second section.
        view.attachVocabulary(file);
        QCOMPARE(view.findChildren<VocabularySection *>().size(), 1);
        QCOMPARE(section->list()->count(), 4);

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, 10000));
        // The section sits below the log button and the width stays fixed.
        QVERIFY(section->y() > view.logButton()->y());
        QCOMPARE(view.width(), SetupView::kWidth);
        // Polls because the height settles after layout; it must equal the content height capped
        // by the limit.
        QTRY_COMPARE_WITH_TIMEOUT(view.height(), qMin(view.contentHeight(), view.heightLimit()), 5000);
        // The content widget is grabbed, not the window, so the picture is not clipped by the
        // scroll area.
        keepScreenshot(view.content(), QStringLiteral("setup-vocabulary-content.png"));

        QScrollBar *scroll = view.scrollArea()->verticalScrollBar();
        // Scrolled to the top first so showVocabulary has to move the view to reveal the section.
        scroll->setValue(0);
        view.showVocabulary();
        QWidget *viewport = view.scrollArea()->viewport();
        // Maps the section's top-left corner into viewport coordinates and passes only when the
        // whole section fits inside the viewport.
        auto sectionShown = [&] {
            const QRect shown(section->mapTo(viewport, QPoint(0, 0)), section->size());
            return viewport->rect().contains(shown);
        };
        QTRY_VERIFY_WITH_TIMEOUT(sectionShown(), 5000);
        // Scrolling is needed only when the content is taller than the limit, so the scroll value
        // is checked only then.
        if (view.contentHeight() > view.heightLimit())
            QVERIFY(scroll->value() > 0);
        QCOMPARE(view.focusWidget(), section->field());
        keepScreenshot(&view, QStringLiteral("setup-vocabulary.png"));

        // "Open in Editor" goes out through the window's own way to the desktop.
        QTest::mouseClick(section->openButton(), Qt::LeftButton);
        QCOMPARE(w.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    void requirementText_data()
    {
        QTest::addColumn<double>("needs");
        QTest::addColumn<double>("startsAt");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");

        // Memory equal to the tier's start gets no "best with" clause; bytes are written in
        // decimal gigabytes with one decimal, 4,920,000,000 as 4.9 GB.
        QTest::newRow("needs equal to the start") << 8.0 << 8.0 << qint64(4'920'000'000)
                                                  << " Needs 8 GB of memory; a 4.9 GB download.";
        QTest::newRow("needs above the start") << 9.0 << 8.0 << qint64(4'920'000'000)
                                               << " Needs 9 GB of memory; a 4.9 GB download.";
        // Only when the model needs less than the tier starts at does the text name the start,
        // "best with 16 GB or more".
        QTest::newRow("needs below the start names it")
            << 7.5 << 16.0 << qint64(4'920'000'000)
            << " Needs 7.5 GB of memory, best with 16 GB or more; a 4.9 GB download.";
        // Under one gigabyte the size switches to megabytes: 940,000,000 bytes shows as 940 MB,
        // and 3.0 as "3".
        QTest::newRow("a small model in MB") << 3.0 << 8.0 << qint64(940'000'000)
                                             << " Needs 3 GB of memory, best with 8 GB or more; a 940 MB download.";
    }

    void requirementText()
    {
        QFETCH(double, needs);
        QFETCH(double, startsAt);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // Only the start, the memory need and the size are set; the requirement text is built from
        // these three.
        ModelSpec::Tier tier;
        tier.startsAtGiB = startsAt;
        tier.cleanup.needsGiB = needs;
        tier.cleanup.bytes = bytes;
        QCOMPARE(ModelChooser::requirementText(tier), text);
    }

    void chooser()
    {
        SupervisorFixture f;
        useRealisticSizes(f);
        // A 6 GB machine: the big tier's model needs 7.5 GB, so only tiny can run.
        f.values.spec.tiers[0].cleanup.needsGiB = 7.5;
        // 6 << 30 bytes is 6 GiB, shown as "6 GB"; the big tier needs 7.5, so it is refused and
        // Automatic resolves to tiny.
        f.values.hardware.physicalBytes = 6ull << 30;
        Window w(f);

        QTest::mouseClick(w.view.changeButton(), Qt::LeftButton);
        ModelChooser *chooser = w.view.chooser();
        QVERIFY(chooser);
        QVERIFY(QTest::qWaitForWindowExposed(chooser, 10000));
        // The chooser is window-modal over the setup window and has its own fixed width.
        QCOMPARE(chooser->windowModality(), Qt::WindowModal);
        QCOMPARE(chooser->width(), ModelChooser::kWidth);
        QCOMPARE(chooser->heading()->text(), QStringLiteral("Cleanup model"));
        QVERIFY(chooser->heading()->font().bold());
        QVERIFY(chooser->explanation()->text().contains(QStringLiteral("on this computer tidies the transcript")));
        QCOMPARE(chooser->caption()->text(),
                 QStringLiteral("This computer: Test CPU, 6 GB of memory. Changing the model downloads it once "
                                "and restarts dictation."));
        QVERIFY(chooser->doneButton()->isDefault());

        // One Automatic row followed by one row per tier, big then tiny.
        const QList<ModelChooserRow *> rows = chooser->rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]->title()->text(), QStringLiteral("Automatic"));
        QCOMPARE(rows[0]->detail()->text(), QStringLiteral("Recommended. On this computer that is the Tiny Test model."));
        QVERIFY(rows[0]->isSelected());
        QVERIFY(rows[0]->isEnabled());
        // An enabled row has no graphics effect; the refused big tier gets an opacity effect of
        // 0.55 and is disabled.
        QVERIFY(!rows[0]->graphicsEffect());

        QCOMPARE(rows[1]->title()->text(), QStringLiteral("Big Test"));
        QCOMPARE(rows[1]->detail()->text(),
                 QStringLiteral("A test tier. Needs 7.5 GB of memory, best with 8 GB or more; a 4.0 GB download."));
        QVERIFY(rows[1]->refusal());
        QCOMPARE(rows[1]->refusal()->text(), QStringLiteral("Needs 7.5 GB of memory; this computer has 6 GB."));
        QVERIFY(!rows[1]->isEnabled());
        auto *faded = qobject_cast<QGraphicsOpacityEffect *>(rows[1]->graphicsEffect());
        QVERIFY(faded);
        QCOMPARE(faded->opacity(), 0.55);

        // The tiny tier's 1,000,000,000 bytes read as "1.0 GB" while its memory need reads "1 GB".
        QCOMPARE(rows[2]->detail()->text(),
                 QStringLiteral("A test tier. Needs 1 GB of memory, best with 2 GB or more; a 1.0 GB download."));
        QVERIFY(!rows[2]->refusal());
        QVERIFY(rows[2]->isEnabled());
        keepScreenshot(chooser, QStringLiteral("model-chooser.png"));

        // A click on the disabled tier does nothing.
        QTest::mouseClick(rows[1], Qt::LeftButton, {}, rows[1]->rect().center());
        QVERIFY(!f.model().choice());

        // Anywhere in a row chooses it; the sheet stays open and the mark moves.
        QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(rows[2]->width() - 5, rows[2]->height() - 5));
        QCOMPARE(f.model().choice(), std::optional<QString>(QStringLiteral("tiny")));
        QCOMPARE(f.settings->value(QStringLiteral("cleanupTier")).toString(), QStringLiteral("tiny"));
        QVERIFY(chooser->isVisible());
        QVERIFY(rows[2]->isSelected());
        QVERIFY(!rows[0]->isSelected());

        // Choosing Automatic clears the choice and removes cleanupTier from the settings instead
        // of storing a value.
        QTest::mouseClick(rows[0], Qt::LeftButton);
        QVERIFY(!f.model().choice());
        QVERIFY(!f.settings->contains(QStringLiteral("cleanupTier")));
        QVERIFY(rows[0]->isSelected());

        QTest::mouseClick(chooser->doneButton(), Qt::LeftButton);
        // After Done the chooser may be gone or only hidden, so either counts.
        QTRY_VERIFY_WITH_TIMEOUT(!w.view.chooser() || !w.view.chooser()->isVisible(), 5000);
    }

    // With the machine's speed known, each tier shows its wait; a tier that fits the
    // memory but is too slow for the budget says so and can still be chosen.
    void chooserShowsWaits()
    {
        SupervisorFixture f;
        useRealisticSizes(f);
        // At 80 GB/s a 40-word dictation takes about 8.8 s on the 4 GB model, 2.7 s on the 1 GB one.
        f.values.hardware.bandwidth = 80e9;
        ModelChooser chooser(f.model(), f.values);
        const QList<ModelChooserRow *> rows = chooser.rows();
        QCOMPARE(rows[0]->detail()->text(), QStringLiteral("Recommended. On this computer that is the Tiny Test model. "
                                                           "Here it takes about 3 s for a 40-word dictation."));
        QVERIFY(rows[1]->detail()->text().endsWith(
            QStringLiteral("a 4.0 GB download. Here it takes about 9 s for a 40-word dictation.")));
        QVERIFY(rows[1]->refusal());
        // The big tier fits the memory but is slower than the 3 s budget: it carries a refusal
        // line yet stays enabled and unfaded.
        QCOMPARE(rows[1]->refusal()->text(),
                 QStringLiteral("Takes about 9 s to tidy 40 words on this computer; the budget is 3 s."));
        QVERIFY(rows[1]->isEnabled());
        QVERIFY(!rows[1]->graphicsEffect());
        QVERIFY(!rows[2]->refusal());

        // It can still be chosen; currentSelection then returns the big tier with the flag set.
        rows[1]->click();
        QCOMPARE(f.model().choice(), std::optional<QString>(QStringLiteral("big")));
        QCOMPARE(currentSelection(f.values.spec, f.values.hardware, f.model().choice(), f.values.budgetSeconds),
                 std::optional<Selection>(Selection{f.values.spec.tiers[0], true}));
    }

    void chooserBelowEveryTier()
    {
        SupervisorFixture f;
        // With 1 GiB of memory the Automatic row says no model fits, yet it stays enabled.
        f.values.hardware.physicalBytes = 1ull << 30;
        ModelChooser chooser(f.model(), f.values);
        QCOMPARE(chooser.rows()[0]->detail()->text(), QStringLiteral("No model fits this computer."));
        QVERIFY(chooser.rows()[0]->isEnabled());
    }
};

int main(int argc, char **argv)
{
    // Without a display the widgets still work on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A full QApplication, not a GUI-less one, because the tests build and click widgets.
    QApplication app(argc, argv);
    TestSetupView test;
    // qExec returns 0 when every test passes and the number of failures otherwise, which becomes
    // the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setupview.moc"
