// Whisper's speech hint written back on silence is dropped; the same words said
// on purpose are kept.

#include "hintecho.h"

#include <QTest>

class TestHintEcho final : public QObject {
    Q_OBJECT

private slots:
    void isEcho_data();
    void isEcho();
};

void TestHintEcho::isEcho_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("hint");
    QTest::addColumn<bool>("echo");

    const QStringList three{QStringLiteral("Kubernetes"), QStringLiteral("Jen Alvarez"), QStringLiteral("kubectl")};
    QTest::newRow("the whole hint") << "Kubernetes, Jen Alvarez, kubectl." << three << true;
    QTest::newRow("in another order and case") << "kubectl kubernetes JEN ALVAREZ" << three << true;
    QTest::newRow("part of the hint, two entries") << "Jen Alvarez, kubectl." << three << true;
    QTest::newRow("words of two entries") << "Alvarez kubectl" << three << true;
    QTest::newRow("one entry said alone") << "Kubernetes." << three << false;
    QTest::newRow("one entry said twice") << "Kubernetes. Kubernetes." << three << false;
    QTest::newRow("a phrase from one entry") << "Jen Alvarez." << three << false;
    QTest::newRow("one word of a phrase") << "Jen." << three << false;
    QTest::newRow("a word beside the hint") << "Kubernetes, Jen Alvarez, kubectl, please." << three << false;
    QTest::newRow("a sentence with listed words") << "Ask Jen about Kubernetes." << three << false;
    QTest::newRow("a word that contains a listed word") << "Kubernetes kubectls" << three << false;
    QTest::newRow("accents and apostrophes folded") << QStringLiteral("Zoë, O’Brien")
                                                    << QStringList{QStringLiteral("Zoe"), QStringLiteral("O'Brien")}
                                                    << true;
    QTest::newRow("a one-entry hint said") << "Kubernetes." << QStringList{QStringLiteral("Kubernetes")} << true;
    QTest::newRow("a one-entry hint with more") << "Kubernetes now." << QStringList{QStringLiteral("Kubernetes")}
                                                << false;
    QTest::newRow("a word shared by two entries, said once")
        << "Jen" << QStringList{QStringLiteral("Jen Alvarez"), QStringLiteral("Jen Smith")} << false;
    QTest::newRow("no hint") << "Kubernetes, kubectl." << QStringList() << false;
    QTest::newRow("punctuation only") << "..." << three << false;
}

void TestHintEcho::isEcho()
{
    QFETCH(QString, transcript);
    QFETCH(QStringList, hint);
    QFETCH(bool, echo);
    QCOMPARE(HintEcho::isEcho(transcript, hint), echo);
}

QTEST_GUILESS_MAIN(TestHintEcho)
#include "tst_hintecho.moc"
