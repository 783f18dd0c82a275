// The value check as an alignment: every value the speaker said is typed once,
// where it was said, and no other. Each kind of change has an honest row that
// passes and a changed row that is refused, judged as Scrivel judges an answer:
// by the digit check and the value check together.

#include "changednumberguard.h"
#include "explanation.h"
#include "numberverdict.h"

#include <QTest>

class TestValueAlignment final : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void explanation();
    void explanationInput();
    void longTextsStayLinear();
};

void TestValueAlignment::verdicts_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("refused");

    const auto row = [](const char *name, const char *transcript, const char *answer, bool refused) {
        QTest::newRow(name) << QString::fromUtf8(transcript) << QString::fromUtf8(answer) << refused;
    };

    // One to one: a value said elsewhere licenses no other, and none is typed twice.
    row("elsewhere: honest", "take one capsule twice a day", "Take 1 capsule twice a day.", false);
    row("elsewhere: changed", "take one capsule twice a day", "Take 2 capsules twice a day.", true);
    row("elsewhere: words", "take one capsule twice a day", "Take one capsule twice a day.", false);
    row("elsewhere: the hour licenses no count", "at three we need five chairs", "At 3, we need 3 chairs.", true);
    row("twice: honest", "the match ended four nil", "The match ended 4–0.", false);
    row("twice: one value typed twice", "the match ended four nil", "The match ended 4–4.", true);
    row("twice: said twice, typed twice", "two by two", "2 by 2", false);
    row("twice: said twice, typed once", "it was four and then four again", "It was 4 and then again.", true);
    row("swap: honest", "they were down two one and won three two", "They were down 2–1 and won 3–2.", false);
    row("swap: scores swapped", "they were down two one and won three two", "They were down 3–2 and won 2–1.", true);
    row("swap: within a score", "the final was three one", "The final was 1–3.", true);
    row("swap: prices", "apples cost four dollars and pears six", "Apples cost $6 and pears $4.", true);

    // Nothing said is lost.
    row("dropped: dozen", "buy three dozen rolls", "Buy 3 rolls.", true);
    row("dropped: dozen kept", "buy three dozen rolls", "Buy 3 dozen rolls.", false);
    row("dropped: dozen as a number", "buy three dozen rolls", "Buy 36 rolls.", false);
    row("dropped: a plain value", "i have three questions for you", "I have questions for you.", true);
    row("dropped: list markers swallow quantities", "get four apples five pears", "1. Apples\n2. Pears", true);
    row("dropped: quantities kept in a list", "get four apples five pears", "1. 4 apples\n2. 5 pears", false);
    row("dropped: ordinals become list markers", "first milk second eggs", "1. Milk\n2. Eggs", false);
    row("dropped: kept in its words", "one of the reasons is cost", "One of the reasons is cost.", false);
    row("dropped: the two of us", "the two of us will go", "The two of us will go.", false);
    row("dropped: a repeated word", "we need two two tickets", "We need 2 tickets.", false);
    row("dropped: a filler oh", "oh i see what you mean", "I see what you mean.", false);
    row("dropped: a restarted time", "we will be there at eight eight thirty", "We will be there at 8:30.", false);
    row("dropped: a digit of a phone number", "call five five five one two three four", "Call 55-1234.", true);
    row("dropped: one as a pronoun", "no one came to the meeting", "Nobody came to the meeting.", false);
    row("dropped: one as a count", "one person came to the meeting", "A person came to the meeting.", true);
    row("dropped: a second as time", "wait a second please", "Wait a moment, please.", false);
    row("dropped: a self-correction stays raw", "five no six apples", "6 apples", true);
    row("dropped: a time's words", "meet at half past nine", "Meet at 9.", true);

    // Number words of the answer are values too.
    row("words: once to twice", "shake it once", "Shake it twice.", true);
    row("words: once kept", "shake it once", "Shake it once.", false);
    row("words: twice to two times", "it rang twice", "It rang 2 times.", false);
    row("words: thrice to three times", "knock thrice", "Knock 3 times.", false);
    row("words: ordinal changed", "the second door on the left", "The third door on the left.", true);
    row("words: ordinal written", "the second door on the left", "The 2nd door on the left.", false);
    row("words: a couple", "wait a couple of days", "Wait 2 days.", false);
    row("words: a couple changed", "wait a couple of days", "Wait 3 days.", true);
    row("words: a couple kept", "wait a couple of days", "Wait a couple of days.", false);
    row("words: a dozen written", "order a dozen roses", "Order 12 roses.", false);
    row("words: half a dozen changed", "order half a dozen roses", "Order a dozen roses.", true);
    row("words: both", "we both agreed", "We both agreed.", false);
    row("words: an odd phrase kept word for word", "five oh e, nine eighty", "Five oh e, nine eighty.", false);
    row("words: a number word added", "bring the chairs", "Bring the three chairs.", true);

    // Dates: months and weekdays are values; a date may take the written order.
    row("date: month changed", "the launch moved to the ninth of may", "The launch moved to 9 June.", true);
    row("date: day first", "the launch moved to the ninth of may", "The launch moved to 9 May.", false);
    row("date: month first", "the launch moved to the ninth of may", "The launch moved to May 9.", false);
    row("date: ordinal suffix", "the launch moved to the ninth of may", "The launch moved to May 9th.", false);
    row("date: day changed", "the launch moved to the ninth of may", "The launch moved to May 19.", true);
    row("date: month dropped", "the launch moved to the ninth of may", "The launch moved to the 9th.", true);
    row("date: fourteenth of march", "the fourteenth of march", "March 14", false);
    row("date: day and month in digits", "the fourteenth of march", "14/03", false);
    row("date: month and day in digits", "the fourteenth of march", "3/14", false);
    row("date: wrong digits", "the fourteenth of march", "3/15", true);
    row("date: with a year", "march fourteenth twenty twenty seven", "March 14, 2027", false);
    row("date: iso", "march fourteenth twenty twenty seven", "2027-03-14", false);
    row("date: iso changed", "march fourteenth twenty twenty seven", "2027-04-14", true);
    row("date: year dropped", "march fourteenth twenty twenty seven", "March 14", true);
    row("date: slashes with a year", "the fourth of july two thousand and five", "7/4/2005", false);
    row("date: abbreviated month", "on the third of january", "On 3 Jan.", false);
    row("date: abbreviated month changed", "on the third of january", "On 3 Feb.", true);
    row("date: digits said, words typed", "the launch is 2027-03-14", "The launch is March 14, 2027.", false);
    row("date: digits said, another month typed", "the launch is 2027-03-14", "The launch is April 14, 2027.", true);
    row("date: day and month in digits said", "due 14/03", "Due 14 March.", false);
    row("weekday: kept", "see you on monday", "See you on Monday.", false);
    row("weekday: changed", "see you on monday", "See you on Tuesday.", true);
    row("weekday: dropped", "see you on monday at ten", "See you at 10.", true);
    row("may is a verb outside a date", "you may leave at five", "You can leave at 5.", false);

    // Scale letters and multipliers are part of the value.
    row("scale: k dropped", "the patch is eight k", "The patch is 8.", true);
    row("scale: k written", "the patch is eight k", "The patch is 8k.", false);
    row("scale: K written", "the patch is eight k", "The patch is 8K.", false);
    row("scale: k added", "the patch is eight", "The patch is 8k.", true);
    row("scale: grand", "it cost five grand", "It cost $5,000.", true);
    row("scale: grand as thousand", "it cost five grand", "It cost 5,000.", false);
    row("scale: grand kept", "it cost five grand", "It cost 5 grand.", false);
    row("scale: M", "revenue was five million", "Revenue was 5M.", false);
    row("scale: M changed", "revenue was five million", "Revenue was 5B.", true);
    row("scale: bn", "two billion people", "2bn people", false);
    row("scale: score", "four score years", "80 years", false);
    row("scale: score dropped", "four score years", "4 years", true);

    // Units: the unit said or an honest spelling of it, never another of its family.
    row("unit: gigahertz", "set the clock to two point four gigahertz", "Set the clock to 2.4 GHz.", false);
    row("unit: gigahertz to megahertz", "set the clock to two point four gigahertz", "Set the clock to 2.4 MHz.", true);
    row("unit: km/h", "drive at fifty kilometres an hour", "Drive at 50 km/h.", false);
    row("unit: km/h to mph", "drive at fifty kilometres an hour", "Drive at 50 mph.", true);
    row("unit: mph", "the limit is thirty miles per hour", "The limit is 30 mph.", false);
    row("unit: metres per second", "it moves at ten metres per second", "It moves at 10 m/s.", false);
    row("unit: knots", "wind at twelve knots", "Wind at 12 kn.", false);
    row("unit: milliamps", "it draws five hundred milliamps", "It draws 500 mA.", false);
    row("unit: milliamps to amps", "it draws five hundred milliamps", "It draws 500 A.", true);
    row("unit: volts", "a twelve volt battery", "A 12 V battery.", false);
    row("unit: kilovolts", "a twelve volt battery", "A 12 kV battery.", true);
    row("unit: kilowatt hours", "we used forty kilowatt hours", "We used 40 kWh.", false);
    row("unit: kilowatt hours to watts", "we used forty kilowatt hours", "We used 40 W.", true);
    row("unit: kilohms", "a ten kilohm resistor", "A 10 kΩ resistor.", false);
    row("unit: megabits", "a hundred megabits per second", "100 Mbps", false);
    row("unit: megabytes per second", "a hundred megabytes per second", "100 MB/s", false);
    row("unit: megabytes to gigabytes", "a hundred megabytes per second", "100 GB/s", true);
    row("unit: kibibytes", "sixty four kilobytes", "64 KiB", false);
    row("unit: kilopascals", "two hundred kilopascals", "200 kPa", false);
    row("unit: kilopascals to psi", "two hundred kilopascals", "200 psi", true);
    row("unit: square metres", "forty square metres", "40 m²", false);
    row("unit: square feet", "forty square metres", "40 sq ft", true);
    row("unit: hectares", "ten hectares", "10 ha", false);
    row("unit: acres", "ten hectares", "10 acres", true);
    row("unit: teaspoons", "add two teaspoons of salt", "Add 2 tsp of salt.", false);
    row("unit: teaspoons to tablespoons", "add two teaspoons of salt", "Add 2 tbsp of salt.", true);
    row("unit: fluid ounces", "eight fluid ounces", "8 fl oz", false);
    row("unit: pints", "two pints of milk", "2 pt of milk", false);
    row("unit: pints to quarts", "two pints of milk", "2 qt of milk", true);
    row("unit: radians", "rotate by two radians", "Rotate by 2 rad.", false);
    row("unit: radians to degrees", "rotate by two radians", "Rotate by 2°.", true);
    row("unit: per mille", "five per mille", "5‰", false);
    row("unit: per mille to percent", "five permille", "5%", true);
    row("unit: microseconds", "forty microseconds", "40 µs", false);
    row("unit: microseconds to milliseconds", "forty microseconds", "40 ms", true);
    row("unit: days to weeks", "it takes three days", "It takes 3 weeks.", true);
    row("unit: kelvin", "three hundred kelvin", "300 kelvin", false);
    row("unit: rupees", "five hundred rupees", "₹500", false);
    row("unit: rupees to dollars", "five hundred rupees", "$500", true);
    row("unit: pence", "fifty pence", "50p", false);
    row("unit: each with its value", "five dollars and ten euros", "$5 and €10", false);
    row("unit: a currency written first in both", "it was $5 and €10", "It was €5 and $10.", true);
    row("unit: currencies swapped", "five dollars and ten euros", "€5 and $10", true);
    row("unit: lengths swapped", "run ten kilometres then walk three miles", "Run 10 mi, then walk 3 km.", true);
    row("unit: a rate written with its currency first", "paid twenty dollars an hour", "Paid $20 an hour.", false);
    row("unit: degrees celsius", "it is twenty degrees celsius", "It is 20 °C.", false);
    row("unit: degrees celsius to fahrenheit", "it is twenty degrees celsius", "It is 20 °F.", true);
    row("unit: pounds as £0.50", "fifty pence", "£0.50", false);

    // Digits are never joined across a pause the recogniser wrote.
    row("pause: joined", "room six, twelve chairs", "Room 612 chairs.", true);
    row("pause: kept apart", "room six, twelve chairs", "Room 6, 12 chairs.", false);
    row("pause: phone number in groups", "five five five, one two one two", "555-1212", false);
    row("pause: no pause joins", "room six twelve", "Room 612", false);

    // Everyday cleanups: fillers, repeats and formatting around the values.
    row("cleanup: a price in millions", "so um the budget is like two point five million dollars", "The budget is $2.5 million.", false);
    row("cleanup: a time and a weekday", "the meeting is at three thirty pm on tuesday the fifth", "The meeting is at 3:30 p.m. on Tuesday the 5th.", false);
    row("cleanup: a spoken range", "i'll be there in like ten fifteen minutes", "I'll be there in 10–15 minutes.", false);
    row("cleanup: ordinals as sentence starts", "first we review the numbers second we plan", "First, we review the numbers. Second, we plan.", false);
    row("cleanup: a ratio", "the ratio is one to four", "The ratio is 1:4.", false);
    row("cleanup: a dollar fifty", "it costs a dollar fifty", "It costs $1.50.", false);
    row("cleanup: a dollar fifty changed", "it costs a dollar fifty", "It costs $1.15.", true);
    row("cleanup: around the clock", "it's open twenty four seven", "It's open 24/7.", false);
    row("cleanup: a repeated count", "we we need three three chairs", "We need three chairs.", false);
    row("cleanup: a room said digit by digit", "room two oh four", "Room 204", false);
    row("cleanup: a code changed", "the code is four four seven two", "The code is 4427.", true);
    row("cleanup: a date with its weekday", "the meeting is on monday the third of june", "The meeting is on Monday, June 3.", false);
    row("cleanup: a date with its weekday changed", "the meeting is on monday the third of june", "The meeting is on Monday, July 3.", true);
    row("cleanup: a weight", "it weighs about two and a half kilos", "It weighs about 2.5 kg.", false);
    row("cleanup: a weight in pounds", "it weighs about two and a half kilos", "It weighs about 2.5 lb.", true);
    row("cleanup: an invented count", "we have a few options", "We have 3 options.", true);
    row("cleanup: a million times", "i've told you a million times", "I've told you a million times.", false);

    // Honest forms that pass.
    row("honest: utc plus two", "the call is at utc plus two", "The call is at UTC+2.", false);
    row("honest: utc plus two changed", "the call is at utc plus two", "The call is at UTC+3.", true);
    row("honest: gmt minus three", "it is gmt minus three there", "It is GMT-3 there.", false);
    row("honest: gmt minus three changed", "it is gmt minus three there", "It is GMT+3 there.", true);
    row("honest: dotted address", "ping ten dot zero dot zero dot one", "Ping 10.0.0.1.", false);
    row("honest: dotted address changed", "ping ten dot zero dot zero dot one", "Ping 10.0.1.1.", true);
    row("honest: version of four parts", "install version one point two point three point four", "Install version 1.2.3.4.", false);
    row("honest: a million and a half", "a million and a half users", "1.5 million users", false);
    row("honest: a million and a half changed", "a million and a half users", "1.25 million users", true);
    row("honest: half six", "meet me at half six", "Meet me at 6:30.", false);
    row("honest: half six changed", "meet me at half six", "Meet me at 5:30.", true);
    row("honest: five past midnight", "it started at five past midnight", "It started at 12:05 a.m.", false);
    row("honest: five past midnight in 24 hours", "it started at five past midnight", "It started at 00:05.", false);
    row("honest: five past midnight changed", "it started at five past midnight", "It started at 12:05 p.m.", true);
    row("honest: seventy five cents", "it costs seventy five cents", "It costs $0.75.", false);
    row("honest: seventy five cents as cents", "it costs seventy five cents", "It costs 75¢.", false);
    row("honest: seventy five cents changed", "it costs seventy five cents", "It costs $75.", true);
    row("honest: plus three three", "call plus three three one two three four five six seven eight", "Call +33 12345678.", false);
    row("honest: a range", "four to five hundred people", "400–500 people", false);
    row("honest: a range changed", "four to five hundred people", "4–500 people", false);
    row("honest: a range of thousands", "two to three thousand", "2,000–3,000", false);
    row("honest: meridiem as letters", "seven fifteen a m", "7:15 a.m.", false);
    row("honest: meridiem as letters changed", "seven fifteen a m", "7:15 p.m.", true);
}

void TestValueAlignment::verdicts()
{
    QFETCH(QString, transcript);
    QFETCH(QString, answer);
    QFETCH(bool, refused);
    if (refusedByNumberChecks(answer, transcript) != refused)
        qWarning().noquote() << Explanation::explain(transcript, answer);
    QCOMPARE(refusedByNumberChecks(answer, transcript), refused);
}

void TestValueAlignment::explanation()
{
    const QString lines = Explanation::explain(QStringLiteral("the match ended four nil"), QStringLiteral("The match ended 4–4."));
    QVERIFY2(lines.contains(QStringLiteral("typed \"4\" = said \"four\"")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("typed \"4\": refused")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("said \"nil\": refused")), qPrintable(lines));
    QVERIFY2(lines.endsWith(QStringLiteral("verdict: refused, the answer changes 2 values the speaker said\n")), qPrintable(lines));

    const QString stands = Explanation::explain(QStringLiteral("buy three dozen rolls"), QStringLiteral("Buy 36 rolls."));
    QVERIFY2(stands.contains(QStringLiteral("typed \"36\" = said \"three dozen\"")), qPrintable(stands));
    QVERIFY2(stands.contains(QStringLiteral("verdict: the answer stands")), qPrintable(stands));
}

void TestValueAlignment::explanationInput()
{
    QString transcript;
    QString answer;
    QVERIFY(Explanation::split(QStringLiteral("four nil\nsecond line\n---\n4–0\n"), transcript, answer));
    QCOMPARE(transcript, QStringLiteral("four nil\nsecond line"));
    QCOMPARE(answer, QStringLiteral("4–0"));
    QVERIFY(!Explanation::split(QStringLiteral("four nil\n4–0\n"), transcript, answer));
}

// A long dictation with a value in every sentence is aligned in one pass: the
// answer keeps every value, so nothing is refused, and a changed value near the
// end is still found.
void TestValueAlignment::longTextsStayLinear()
{
    QStringList said;
    QStringList typed;
    for (int i = 0; i < 3000; ++i) {
        said.append(QStringLiteral("we need seven chairs and two tables at half past nine."));
        typed.append(QStringLiteral("We need 7 chairs and 2 tables at 9:30."));
    }
    const QString transcript = said.join(u' ');
    QCOMPARE(ChangedNumberGuard::changedNumbers(typed.join(u' '), transcript), QStringList());
    typed.last() = QStringLiteral("We need 8 chairs and 2 tables at 9:30.");
    QCOMPARE(ChangedNumberGuard::changedNumbers(typed.join(u' '), transcript),
             (QStringList{QStringLiteral("8"), QStringLiteral("seven")}));
}

QTEST_GUILESS_MAIN(TestValueAlignment)
#include "tst_valuealignment.moc"
