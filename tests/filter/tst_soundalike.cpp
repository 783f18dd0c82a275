// When a run of transcript words sounds like a listed word: cases of every kind a
// list holds (names, jargon, phrases, short words), and the near words that must
// not pass for them (other words, words inside words, plurals, other names).

#include "soundalike.h"
#include "spokenwords.h"

#include <QTest>

class TestSoundAlike final : public QObject {
    Q_OBJECT

private slots:
    void soundsAlike_data();
    void soundsAlike();
    void key_data();
    void key();
    void distance_data();
    void distance();
};

void TestSoundAlike::soundsAlike_data()
{
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("span"); // transcript words
    QTest::addColumn<bool>("alike");

    // Jargon the recogniser splits into everyday words.
    QTest::newRow("Kubernetes: cooper netties") << "Kubernetes" << "cooper netties" << true;
    QTest::newRow("kubectl: cube cuddle") << "kubectl" << "cube cuddle" << true;
    QTest::newRow("PostgreSQL: postgres sequel") << "PostgreSQL" << "postgres sequel" << true;
    QTest::newRow("Terraform: tera form") << "Terraform" << "tera form" << true;
    QTest::newRow("Grafana: gravana") << "Grafana" << "gravana" << true;
    QTest::newRow("Vercel: versel") << "Vercel" << "versel" << true;
    QTest::newRow("Redis: reddis") << "Redis" << "reddis" << true;
    QTest::newRow("Elixir: elixer") << "Elixir" << "elixer" << true;
    QTest::newRow("Kafka: caf ka") << "Kafka" << "caf ka" << true;
    QTest::newRow("Docker: dock her") << "Docker" << "dock her" << true;
    // Names.
    QTest::newRow("Katherine: catherine") << "Katherine" << "catherine" << true;
    QTest::newRow("McAllister: mack alister") << "McAllister" << "mack alister" << true;
    QTest::newRow("Mariam: maryam") << "Mariam" << "maryam" << true;
    QTest::newRow("Tarnik: tar nick") << "Tarnik" << "tar nick" << true;
    // Phrases.
    QTest::newRow("Jen Alvarez: jen alvares") << "Jen Alvarez" << "jen alvares" << true;
    QTest::newRow("Jen Alvarez: gen alvarez") << "Jen Alvarez" << "gen alvarez" << true;
    // Short words: the vowels must match as well.
    QTest::newRow("Jen: gen") << "Jen" << "gen" << true;
    QTest::newRow("Jen: jenn") << "Jen" << "jenn" << true;
    QTest::newRow("Jira: gira") << "Jira" << "gira" << true;
    QTest::newRow("OAuth: oh auth") << "OAuth" << "oh auth" << true;
    QTest::newRow("Anya: ania, a vowel apart") << "Anya" << "ania" << false;

    // Near words that are other words.
    QTest::newRow("Kubernetes: governess") << "Kubernetes" << "governess" << false;
    QTest::newRow("Kubernetes: cuban eighties") << "Kubernetes" << "cuban eighties" << false;
    QTest::newRow("Postgres: progress") << "Postgres" << "progress" << false;
    QTest::newRow("Terraform: transform") << "Terraform" << "transform" << false;
    QTest::newRow("Grafana: guardian") << "Grafana" << "guardian" << false;
    QTest::newRow("Figma: figure") << "Figma" << "figure" << false;
    QTest::newRow("Slack: slap") << "Slack" << "slap" << false;
    QTest::newRow("Helm: help") << "Helm" << "help" << false;
    QTest::newRow("Vercel: vessel") << "Vercel" << "vessel" << false;
    QTest::newRow("Redis: radish") << "Redis" << "radish" << false;
    QTest::newRow("Tarnik: tarmac") << "Tarnik" << "tarmac" << false;
    QTest::newRow("Ansible: answerable") << "Ansible" << "answerable" << false;
    QTest::newRow("Ansible: and sible") << "Ansible" << "and sible" << false;
    QTest::newRow("Ollama: alarm") << "Ollama" << "alarm" << false;
    // Other names.
    QTest::newRow("Alvarez: alvarado") << "Alvarez" << "alvarado" << false;
    QTest::newRow("Mariam: marian") << "Mariam" << "marian" << false;
    QTest::newRow("Jen: jan") << "Jen" << "jan" << false;
    QTest::newRow("Jen: then") << "Jen" << "then" << false;
    QTest::newRow("Jen: gem") << "Jen" << "gem" << false;
    QTest::newRow("Priya: prior") << "Priya" << "prior" << false;
    QTest::newRow("Sarah: sierra") << "Sarah" << "sierra" << false;
    QTest::newRow("Jira: jury") << "Jira" << "jury" << false;
    QTest::newRow("Deno: demo") << "Deno" << "demo" << false;
    QTest::newRow("Qt: cute") << "Qt" << "cute" << false;
    // Words inside other words, plurals and prefixes are other words.
    QTest::newRow("Rust: trust") << "Rust" << "trust" << false;
    QTest::newRow("Rust: rusty") << "Rust" << "rusty" << false;
    QTest::newRow("Rusty: rust") << "Rusty" << "rust" << false;
    QTest::newRow("Jen: jenkins") << "Jen" << "jenkins" << false;
    QTest::newRow("Docker: dockers") << "Docker" << "dockers" << false;
    QTest::newRow("Svelte: svelt") << "Svelte" << "svelt" << false;
    QTest::newRow("Docker: the docker") << "Docker" << "the docker" << false;
    // The word itself, or its pieces run together, is the word; the sound does not matter.
    QTest::newRow("the same word") << "Kubernetes" << "kubernetes" << true;
    // Many small words that happen to share the sounds.
    QTest::newRow("Kubernetes: keep her in its") << "Kubernetes" << "keep her in its" << false;
    // Digits and other scripts never sound alike.
    QTest::newRow("digits") << "Web3" << "web three" << false;
    QTest::newRow("digits in the span") << "Kafka" << "caf 4" << false;
    QTest::newRow("other script") << QStringLiteral("Москва") << QStringLiteral("моска") << false;
}

void TestSoundAlike::soundsAlike()
{
    QFETCH(QString, listed);
    QFETCH(QString, span);
    QFETCH(bool, alike);

    const QString listedJoined = SpokenWords::joined(listed);
    const QString spanJoined = SpokenWords::joined(span);
    const int listedWords = int(SpokenWords::words(listed).size());
    const int spanWords = int(SpokenWords::words(span).size());
    const SoundAlike::Key listedKey = SoundAlike::keyOfWords(listed);
    const SoundAlike::Key spanKey = SoundAlike::keyOfWords(span);
    QVERIFY2(SoundAlike::soundsAlike(listedJoined, listedKey, listedWords, spanJoined, spanKey, spanWords) == alike,
             qPrintable(QStringLiteral("%1 %2 / %3 %4").arg(QString::fromLatin1(listedKey.consonants),
                                                            QString::fromLatin1(listedKey.sound),
                                                            QString::fromLatin1(spanKey.consonants),
                                                            QString::fromLatin1(spanKey.sound))));
}

void TestSoundAlike::key_data()
{
    QTest::addColumn<QString>("folded");
    QTest::addColumn<QByteArray>("sound");
    QTest::addColumn<QByteArray>("consonants");
    QTest::addColumn<QByteArray>("spelled");

    QTest::newRow("vowel runs are one mark") << "coopernetties" << QByteArray("KaPaRNaTaS") << QByteArray("KPRNTS")
                                             << QByteArray("KoPeRNeTieS");
    QTest::newRow("soft and hard c, g") << "cigage" << QByteArray("SaKaJa") << QByteArray("SKJ") << QByteArray("SiKaJe");
    QTest::newRow("digraphs") << "phishthatch" << QByteArray("FaX0aTX") << QByteArray("FX0TX")
                              << QByteArray("FiX0aTX");
    QTest::newRow("silent h, w, gh") << "whightow" << QByteArray("aTa") << QByteArray("AT") << QByteArray("iTo");
    QTest::newRow("x is k s") << "nginx" << QByteArray("NJaNKS") << QByteArray("NJNKS") << QByteArray("NJiNKS");
    QTest::newRow("leading vowel kept") << "engine" << QByteArray("aNJaNa") << QByteArray("ANJN") << QByteArray("eNJiNe");
    QTest::newRow("repeats merge") << "jenn" << QByteArray("JaN") << QByteArray("JN") << QByteArray("JeN");
    QTest::newRow("repeat across a vowel stays") << "kafka" << QByteArray("KaFKa") << QByteArray("KFK")
                                                 << QByteArray("KaFKa");
}

void TestSoundAlike::key()
{
    QFETCH(QString, folded);
    QFETCH(QByteArray, sound);
    QFETCH(QByteArray, consonants);
    QFETCH(QByteArray, spelled);

    const SoundAlike::Key key = SoundAlike::key(folded);
    QVERIFY(key.usable);
    QCOMPARE(key.sound, sound);
    QCOMPARE(key.consonants, consonants);
    QCOMPARE(key.spelled, spelled);
}

void TestSoundAlike::distance_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("distance");

    QTest::newRow("equal") << QByteArray("abc") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray("abc") << 3;
    QTest::newRow("substitution") << QByteArray("abc") << QByteArray("axc") << 1;
    QTest::newRow("insertion and deletion") << QByteArray("kitten") << QByteArray("sitting") << 3;
}

void TestSoundAlike::distance()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, distance);
    QCOMPARE(SoundAlike::distance(a, b), distance);
    QCOMPARE(SoundAlike::distance(b, a), distance);
}

QTEST_GUILESS_MAIN(TestSoundAlike)
#include "tst_soundalike.moc"
