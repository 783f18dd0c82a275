// The token limit and the wait for one transcript: how they follow its length and
// the served model's speed, and the floor and ceiling that bound the wait.

#include "answerbudget.h"
#include "cleanuprequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using AnswerBudget::Speed;
using MaybeSpeed = std::optional<Speed>;
// Lets std::optional<Speed> be a QTest data column; QCOMPARE on two of them also needs Speed to
// compare with ==.
Q_DECLARE_METATYPE(MaybeSpeed)

namespace {

// A transcript of this many bytes of plain ASCII words.
QString transcriptOf(int bytes)
{
    // Appends "word " until long enough, then cuts, so the result has exactly bytes characters,
    // all ASCII, hence bytes UTF-8 bytes; 24 gives "word word word word word" with no trailing
    // space.
    QString text;
    while (text.size() < bytes)
        text += QStringLiteral("word ");
    return text.left(bytes);
}

} // namespace

class TestAnswerBudget final : public QObject {
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void requestTokenLimit_data();
    void requestTokenLimit();
    void parseSpeed_data();
    void parseSpeed();
    void waitMs_data();
    void waitMs();
};

// The expected values fit estimate = ceil(UTF-8 bytes / 4) and limit = 3 × estimate + 32: four
// bytes give 1 and 35, five give 2 and 38, 200 give 50 and 182.
void TestAnswerBudget::tokens_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<int>("estimate");
    QTest::addColumn<int>("limit");

    QTest::newRow("one letter") << "t" << 1 << 35;
    QTest::newRow("four bytes") << "abcd" << 1 << 35;
    QTest::newRow("five bytes") << "abcde" << 2 << 38;
    // Counted in UTF-8 bytes, so text in other scripts is not undercounted.
    QTest::newRow("accented") << QStringLiteral("café") << 2 << 38;
    // café is five UTF-8 bytes since é takes two, hence 2; the seven CJK characters take three
    // bytes each, 21 bytes, so ceil(21 / 4) = 6 and 3 × 6 + 32 = 50.
    QTest::newRow("CJK") << QStringLiteral("会議は正午です") << 6 << 50;
    QTest::newRow("40 words") << transcriptOf(200) << 50 << 182;
    // 750 bytes give 187.5, rounded up to 188, and 3 × 188 + 32 = 596.
    QTest::newRow("150 words") << transcriptOf(750) << 188 << 596;
}

void TestAnswerBudget::tokens()
{
    QFETCH(QString, transcript);
    QFETCH(int, estimate);
    QFETCH(int, limit);

    QCOMPARE(AnswerBudget::estimatedTokens(transcript), estimate);
    QCOMPARE(AnswerBudget::tokenLimit(transcript), limit);
}

// "hello world" is 11 bytes, estimate 3, limit 41. The expected n_predict is the smaller of 41 and
// the template's own numeric limit, and 41 when the template has none, has -1 or has a string.
void TestAnswerBudget::requestTokenLimit_data()
{
    QTest::addColumn<QByteArray>("templateFile");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QJsonValue>("nPredict");

    QTest::newRow("template's 512 lowered") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}","n_predict":512})")
                                           << "hello world" << QJsonValue(41);
    QTest::newRow("lower template limit kept") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}","n_predict":8})")
                                               << "hello world" << QJsonValue(8);
    QTest::newRow("limit equal to the template's") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}","n_predict":41})")
                                                   << "hello world" << QJsonValue(41);
    QTest::newRow("no limit in the template") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}"})") << "hello world"
                                              << QJsonValue(41);
    QTest::newRow("unbounded template (-1)") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}","n_predict":-1})")
                                             << "hello world" << QJsonValue(41);
    QTest::newRow("limit not a number") << QByteArray(R"({"prompt":"{{TRANSCRIPT}}","n_predict":"64"})")
                                        << "hello world" << QJsonValue(41);
    // 750 bytes would allow 596 tokens, so here the template's 256 is the smaller and stays.
    QTest::newRow("long transcript still capped by the template")
        << QByteArray(R"({"prompt":"{{TRANSCRIPT}}","n_predict":256})") << transcriptOf(750) << QJsonValue(256);
}

void TestAnswerBudget::requestTokenLimit()
{
    QFETCH(QByteArray, templateFile);
    QFETCH(QString, transcript);
    QFETCH(QJsonValue, nPredict);

    // requestBody must yield a body for every row; only its n_predict field is compared.
    const std::optional<QByteArray> body = CleanupRequest::requestBody(templateFile, transcript);
    QVERIFY(body);
    QCOMPARE(QJsonDocument::fromJson(*body).object().value(QStringLiteral("n_predict")), nPredict);
}

void TestAnswerBudget::parseSpeed_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<MaybeSpeed>("speed");

    QTest::newRow("whole numbers") << "16 60" << MaybeSpeed(Speed{16, 60});
    QTest::newRow("decimals") << "16.5 60.25" << MaybeSpeed(Speed{16.5, 60.25});
    // speedText is expected to write one decimal place, so 7.26 comes back from parseSpeed as 7.3.
    QTest::newRow("as written by Tarnik") << AnswerBudget::speedText(Speed{7.26, 31}) << MaybeSpeed(Speed{7.3, 31});
    // Only two finite, positive numbers with a point as decimal mark and exactly one space between
    // them parse; the rows below each break one of these and expect no speed.
    QTest::newRow("empty") << "" << MaybeSpeed();
    QTest::newRow("one number") << "16" << MaybeSpeed();
    QTest::newRow("three numbers") << "16 60 1" << MaybeSpeed();
    QTest::newRow("two spaces") << "16  60" << MaybeSpeed();
    QTest::newRow("zero") << "0 60" << MaybeSpeed();
    QTest::newRow("negative") << "16 -60" << MaybeSpeed();
    QTest::newRow("not a number") << "fast slow" << MaybeSpeed();
    QTest::newRow("infinite") << "inf 60" << MaybeSpeed();
    QTest::newRow("NaN") << "nan 60" << MaybeSpeed();
    QTest::newRow("decimal comma") << "16,5 60" << MaybeSpeed();
}

void TestAnswerBudget::parseSpeed()
{
    QFETCH(QString, value);
    QFETCH(MaybeSpeed, speed);
    QCOMPARE(AnswerBudget::parseSpeed(value), speed);
}

// The rows fit wait = ((tokens + 16) / second speed + tokens / first speed) × 2 + 1 s, in
// milliseconds rounded up, then held between floorMs and ceilingMs.
void TestAnswerBudget::waitMs_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<MaybeSpeed>("speed");
    QTest::addColumn<int>("wait");

    // 240 bytes: 60 tokens; at 16 and 60 tokens/s the answer is expected in 76/60 + 60/16
    // = 5.02 s, so twice that and a second: 11.04 s.
    QTest::newRow("60 tokens at the measured speed") << transcriptOf(240) << MaybeSpeed(Speed{16, 60}) << 11034;
    // Halving both speeds doubles the expected time: (76/30 + 60/8) × 2 + 1 = 21.067 s.
    QTest::newRow("the same at half the speed") << transcriptOf(240) << MaybeSpeed(Speed{8, 30}) << 21067;
    // 480 bytes are 120 tokens: (136/60 + 120/16) × 2 + 1 = 20.533 s, rounded up to 20534.
    QTest::newRow("longer transcript waits longer") << transcriptOf(480) << MaybeSpeed(Speed{16, 60}) << 20534;
    // 11 bytes, 3 tokens: (19/1000 + 3/100) × 2 + 1 ≈ 1.1 s, which the row expects to be raised to
    // floorMs.
    QTest::newRow("short transcript on a fast model: the floor") << "hello world" << MaybeSpeed(Speed{100, 1000})
                                                                 << AnswerBudget::floorMs;
    // 24 bytes, 6 tokens: (22/20 + 6/4) * 2 + 1 = 6.2 s.
    QTest::newRow("no measurement: a slow model assumed") << transcriptOf(24) << MaybeSpeed() << 6200;
    // (76/5 + 60/1) × 2 + 1 = 151.4 s, expected to be cut to ceilingMs.
    QTest::newRow("very slow model: the ceiling") << transcriptOf(240) << MaybeSpeed(Speed{1, 5})
                                                  << AnswerBudget::ceilingMs;
    // 188 tokens at the assumed 4 and 20 tokens/s: (204/20 + 188/4) × 2 + 1 = 115.4 s, also
    // expected at ceilingMs.
    QTest::newRow("150 words with no measurement: the ceiling") << transcriptOf(750) << MaybeSpeed()
                                                                << AnswerBudget::ceilingMs;
    // Dividing by 1e-300 gives about 1e302 seconds, far past the range of int; the row expects the
    // ceiling rather than a wrapped or undefined result.
    QTest::newRow("tiny speeds do not overflow") << transcriptOf(240) << MaybeSpeed(Speed{1e-300, 1e-300})
                                                 << AnswerBudget::ceilingMs;
}

void TestAnswerBudget::waitMs()
{
    QFETCH(QString, transcript);
    QFETCH(MaybeSpeed, speed);
    QFETCH(int, wait);
    QCOMPARE(AnswerBudget::waitMs(transcript, speed), wait);
}

// Runs the slots with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAnswerBudget)
#include "tst_answerbudget.moc"
