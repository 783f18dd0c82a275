// The setup window's vocabulary section on a real vocabulary file in a temporary
// folder: the rows and problems it shows, adding (button and Enter), editing in
// place and removing, each keeping the comments and every other line; refusals shown
// under the field with the file untouched; a file changed by hand showing up; and
// "Open in Editor" with and without an editor.

#include "setup/vocabularyrows.h"
#include "setup/vocabularysection.h"
#include "store/vocabularyfile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 5000;

QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

/// Replaces the file as an editor's save does: a new file renamed over the old one.
bool saveAsAnEditorDoes(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QStringList rowTexts(const QString &text)
{
    QStringList texts;
    for (const VocabularyRow &row : VocabularyRows::fromText(text))
        texts << row.text;
    return texts;
}

/// A vocabulary file with `text` in a temporary folder, and the section on it.
struct Section {
    explicit Section(const QString &text)
    {
        if (!text.isNull()) {
            QFile out(path());
            if (out.open(QIODevice::WriteOnly))
                out.write(text.toUtf8());
        }
        file = std::make_unique<VocabularyFile>(path());
        section = std::make_unique<VocabularySection>(*file);
        section->openUrl = [this](const QUrl &url) {
            opened << url;
            return editorOpens;
        };
    }
    QString path() const { return dir.path() + QStringLiteral("/Tarnik/vocabulary.txt"); }
    bool makeFolder() const { return QDir().mkpath(dir.path() + QStringLiteral("/Tarnik")); }
    int row(const QString &text) const { return listTexts(section->list()).indexOf(text); }

    QTemporaryDir dir;
    bool folder = makeFolder();
    bool editorOpens = true;
    QList<QUrl> opened;
    std::unique_ptr<VocabularyFile> file;
    std::unique_ptr<VocabularySection> section;
};

const QString kList = QStringLiteral("# Names at work\n"
                                     "Kubernetes\n"
                                     "\n"
                                     "jen alvarez, jenn alvarez -> Jen Alvarez\n"
                                     "# tools\n"
                                     "cube cuddle -> kubectl\n");

} // namespace

class TestVocabularySection final : public QObject {
    Q_OBJECT

private slots:
    void rowsFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QList<bool>>("broken");

        QTest::newRow("empty") << QString() << QList<int>{} << QList<bool>{};
        QTest::newRow("comments and blank lines make no row")
            << QStringLiteral("# a\n\n   \n# b\n") << QList<int>{} << QList<bool>{};
        QTest::newRow("entries keep their line numbers") << kList << QList<int>{2, 4, 6} << QList<bool>{false, false, false};
        // The same spelling twice is one entry to the engine but two lines to edit.
        QTest::newRow("same spelling on two lines")
            << QStringLiteral("jen -> Jen\n# x\njenn -> Jen\n") << QList<int>{1, 3} << QList<bool>{false, false};
        QTest::newRow("a broken line is a row of its own")
            << QStringLiteral("Kubernetes\nheard -> \nkubectl\n") << QList<int>{1, 2, 3}
            << QList<bool>{false, true, false};
        QTest::newRow("windows line ends") << QStringLiteral("Kubernetes\r\nkubectl\r\n") << QList<int>{1, 2}
                                           << QList<bool>{false, false};
    }

    void rowsFromText()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, lines);
        QFETCH(QList<bool>, broken);
        const QList<VocabularyRow> rows = VocabularyRows::fromText(text);
        QList<int> gotLines;
        QList<bool> gotBroken;
        for (const VocabularyRow &row : rows) {
            gotLines << row.line;
            gotBroken << row.broken;
            QVERIFY2(!row.text.contains(QLatin1Char('\r')), qPrintable(row.text));
        }
        QCOMPARE(gotLines, lines);
        QCOMPARE(gotBroken, broken);
    }

    // The list shows each entry line as its line; problems and the hint line follow
    // the file.
    void showsTheFile()
    {
        Section s(kList + QStringLiteral("heard -> \n"));
        VocabularySection &section = *s.section;
        QCOMPARE(listTexts(section.list()),
                 QStringList({"Kubernetes", "jen alvarez, jenn alvarez -> Jen Alvarez", "cube cuddle -> kubectl",
                              "heard ->"}));
        // The broken line (7) is a problem, named with its line, and its row is marked.
        const QList<VocabularyProblem> problems = s.file->problems();
        QVERIFY(!problems.isEmpty());
        QVERIFY(section.problems()->isVisibleTo(&section));
        QVERIFY(section.problems()->text().contains(QStringLiteral("Line 7: ")));
        for (const VocabularyProblem &problem : problems)
            QVERIFY(section.problems()->text().contains(problem.sentence));
        QCOMPARE(section.list()->item(3)->foreground().color(), QColor(0xd0, 0x2b, 0x2b));
        QVERIFY(!section.list()->item(3)->toolTip().isEmpty());
        QVERIFY(section.list()->item(0)->toolTip().isEmpty());
        QCOMPARE(section.hintSummary()->text(), s.file->hintSummary());
        QVERIFY(!section.hintSummary()->text().isEmpty());
        // Nothing selected: nothing to edit or remove; nothing typed: nothing to add.
        QVERIFY(!section.editButton()->isEnabled());
        QVERIFY(!section.removeButton()->isEnabled());
        QVERIFY(!section.addButton()->isEnabled());
        section.field()->setText(QStringLiteral("  "));
        QVERIFY(!section.addButton()->isEnabled());
        section.field()->setText(QStringLiteral("Kubernetes"));
        QVERIFY(section.addButton()->isEnabled());
        QVERIFY(section.fieldError()->isHidden());
    }

    // An entry the speech engine cannot take is listed, marked, and explained.
    void refusedEntryIsExplained()
    {
        // The spelling holds its own heard form: a second pass of the engine would grow it.
        Section s(QStringLiteral("Kubernetes\nkube -> kube system\n"));
        const QList<VocabularyProblem> problems = s.file->problems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].line, 2);
        QCOMPARE(s.section->problems()->text(), problems[0].sentence);
        QVERIFY(problems[0].sentence.startsWith(QStringLiteral("Line 2: ")));
        QCOMPARE(s.section->list()->item(1)->toolTip(), problems[0].sentence);
        QCOMPARE(s.section->list()->item(1)->foreground().color(), QColor(0xd0, 0x2b, 0x2b));
    }

    void edits_data()
    {
        QTest::addColumn<QString>("how");     // "button", "enter", "edit", "remove", "delete key"
        QTest::addColumn<QString>("row");     // the row edited or removed
        QTest::addColumn<QString>("line");    // the text typed
        QTest::addColumn<QString>("result");  // the file afterwards; the same as before for a refusal
        QTest::addColumn<bool>("refused");

        QTest::newRow("add with the button")
            << "button" << QString() << "Jen Alvarez" << kList + QStringLiteral("Jen Alvarez\n") << false;
        QTest::newRow("add with Enter") << "enter" << QString() << "cooper netties -> Kubernetes"
                                        << kList + QStringLiteral("cooper netties -> Kubernetes\n") << false;
        QTest::newRow("add a broken line") << "enter" << QString() << "heard ->" << kList << true;
        QTest::newRow("add an entry over the length limit")
            << "button" << QString() << QString(41, QLatin1Char('x')) << kList << true;
        QTest::newRow("edit in place") << "edit" << "Kubernetes" << "cooper netties -> Kubernetes"
                                       << QString(kList).replace(QStringLiteral("\nKubernetes\n"),
                                                                 QStringLiteral("\ncooper netties -> Kubernetes\n"))
                                       << false;
        QTest::newRow("edit to a broken line") << "edit" << "cube cuddle -> kubectl" << "-> kubectl" << kList << true;
        QTest::newRow("remove with the button")
            << "remove" << "jen alvarez, jenn alvarez -> Jen Alvarez" << QString()
            << QString(kList).remove(QStringLiteral("jen alvarez, jenn alvarez -> Jen Alvarez\n")) << false;
        QTest::newRow("remove with the Delete key") << "delete key" << "cube cuddle -> kubectl" << QString()
                                                    << QString(kList).remove(QStringLiteral("cube cuddle -> kubectl\n"))
                                                    << false;
    }

    void edits()
    {
        QFETCH(QString, how);
        QFETCH(QString, row);
        QFETCH(QString, line);
        QFETCH(QString, result);
        QFETCH(bool, refused);

        Section s(kList);
        VocabularySection &section = *s.section;
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section, 10000));
        const QStringList before = listTexts(section.list());

        if (how == QLatin1String("button") || how == QLatin1String("enter")) {
            section.field()->setText(line);
            if (how == QLatin1String("button"))
                QTest::mouseClick(section.addButton(), Qt::LeftButton);
            else
                QTest::keyClick(section.field(), Qt::Key_Return);
        } else {
            const int index = s.row(row);
            QVERIFY(index >= 0);
            section.list()->setCurrentRow(index);
            QVERIFY(section.editButton()->isEnabled());
            QVERIFY(section.removeButton()->isEnabled());
            if (how == QLatin1String("edit")) {
                QTest::mouseClick(section.editButton(), Qt::LeftButton);
                QLineEdit *editor = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((editor = section.list()->viewport()->findChild<QLineEdit *>()), kWaitMs);
                QCOMPARE(editor->text(), row);
                editor->selectAll();
                QTest::keyClicks(editor, line);
                QTest::keyClick(editor, Qt::Key_Return);
            } else if (how == QLatin1String("remove")) {
                QTest::mouseClick(section.removeButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(section.list(), Qt::Key_Delete);
            }
        }

        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(section.fieldError()->isVisibleTo(&section), kWaitMs);
            const QString error = section.fieldError()->text();
            QVERIFY2(error.endsWith(QLatin1Char('.')), qPrintable(error));
            QCOMPARE(readAll(s.path()), kList);
            // The row shows its old text again; a refused addition stays in the field.
            QTRY_COMPARE_WITH_TIMEOUT(listTexts(section.list()), before, kWaitMs);
            if (row.isEmpty())
                QCOMPARE(section.field()->text(), line);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(readAll(s.path()), result, kWaitMs);
            QCOMPARE(listTexts(section.list()), rowTexts(result));
            QVERIFY(section.fieldError()->isHidden());
            if (row.isEmpty()) {
                QVERIFY(section.field()->text().isEmpty());
                // The new entry is the selected row.
                QCOMPARE(section.list()->currentItem()->text(), line);
            }
        }
    }

    // Two lines with the same spelling are two rows; removing one leaves the other.
    void sameSpellingOnTwoLines()
    {
        Section s(QStringLiteral("jen -> Jen\n# keep me\njenn -> Jen\n"));
        QCOMPARE(listTexts(s.section->list()), QStringList({"jen -> Jen", "jenn -> Jen"}));
        s.section->list()->setCurrentRow(0);
        s.section->removeSelected();
        QCOMPARE(readAll(s.path()), QStringLiteral("# keep me\njenn -> Jen\n"));
        QCOMPARE(listTexts(s.section->list()), QStringList({"jenn -> Jen"}));
    }

    // A file saved by hand elsewhere shows up without reopening anything.
    void handEditShowsUp()
    {
        Section s(kList);
        s.section->show();
        s.section->field()->setText(QStringLiteral("half typed"));
        QVERIFY(saveAsAnEditorDoes(s.path(), QStringLiteral("# mine\nKubernetes\nheard ->\n")));
        QTRY_COMPARE_WITH_TIMEOUT(listTexts(s.section->list()), QStringList({"Kubernetes", "heard ->"}), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(s.section->problems()->text().contains(QStringLiteral("Line 3: ")), kWaitMs);
        QCOMPARE(s.section->hintSummary()->text(), s.file->hintSummary());
        // What the user was typing is left alone.
        QCOMPARE(s.section->field()->text(), QStringLiteral("half typed"));

        // And again once the problem is fixed by hand.
        QVERIFY(saveAsAnEditorDoes(s.path(), QStringLiteral("# mine\nKubernetes\n")));
        QTRY_VERIFY_WITH_TIMEOUT(s.section->problems()->isHidden(), kWaitMs);
        QCOMPARE(listTexts(s.section->list()), QStringList({"Kubernetes"}));
    }

    // A removal right after a hand edit the window has not read yet would hit the
    // wrong line: it is refused with a sentence and the list shows the new file.
    void removalAfterAnUnseenHandEdit()
    {
        Section s(kList);
        s.section->list()->setCurrentRow(s.row(QStringLiteral("cube cuddle -> kubectl")));
        const QString byHand = QStringLiteral("New first line\n") + kList;
        QVERIFY(saveAsAnEditorDoes(s.path(), byHand));
        s.section->removeSelected();
        QVERIFY(s.section->fieldError()->isVisibleTo(s.section.get()));
        QVERIFY(s.section->fieldError()->text().endsWith(QLatin1Char('.')));
        QCOMPARE(readAll(s.path()), byHand);
        QCOMPARE(listTexts(s.section->list()), rowTexts(byHand));
    }

    void openInEditor_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("editorOpens");

        QTest::newRow("an editor opens the file") << true << true;
        QTest::newRow("no file yet: it is created first") << false << true;
        QTest::newRow("no editor: the window says where the file is") << true << false;
    }

    void openInEditor()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, editorOpens);

        Section s(fileExists ? kList : QString());
        QCOMPARE(QFileInfo::exists(s.path()), fileExists);
        s.editorOpens = editorOpens;
        QTest::mouseClick(s.section->openButton(), Qt::LeftButton);
        QCOMPARE(s.opened, QList<QUrl>{QUrl::fromLocalFile(s.path())});
        QVERIFY(QFileInfo::exists(s.path()));
        if (fileExists)
            QCOMPARE(readAll(s.path()), kList);
        QCOMPARE(s.section->openNote()->isHidden(), editorOpens);
        if (!editorOpens) {
            const QString note = s.section->openNote()->text();
            QVERIFY2(note.contains(s.path()) && note.endsWith(QLatin1Char('.')), qPrintable(note));
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestVocabularySection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vocabularysection.moc"
