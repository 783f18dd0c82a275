// The value check: every number of a cleanup answer must have a value the
// speaker said, in the form it is written in. Each kind of form has honest
// conversions that pass and value changes that are refused, judged as Scrivel
// judges an answer: by the digit check and the value check together.

#include "changednumberguard.h"
#include "numberverdict.h"

#include <QTest>

// Table-driven verdicts on transcript and answer pairs, transcripts checked against themselves,
// the order of reported values, the digit runs a transcript yields, and a bound on values from
// long spoken runs.
class TestChangedNumberGuard final : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void againstItself_data();
    void againstItself();
    void changedInOrder();
    void saidDigitRuns_data();
    void saidDigitRuns();
    void longSpokenRunsStayBounded();
};

// Each row pairs a transcript with a cleanup answer; refused is what refusedByNumberChecks must
// return, so a row holds only when the digit check and the value check together give that verdict.
// Rows come in groups on one transcript: honest rewrites that pass next to small value changes
// that must be refused.
void TestChangedNumberGuard::verdicts_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("refused");

    // Dropping the zero after the point turns 0.05 into 0.5, ten times the said dose, so it must
    // be refused; the next row keeps both zeros and passes.
    QTest::newRow("give her zero point zero five millilitre -> Give her 0.5 millilitres.") << QStringLiteral("give her zero point zero five millilitres") << QStringLiteral("Give her 0.5 millilitres.") << true;
    QTest::newRow("give her zero point zero five millilitre -> Give her 0.05 millilitres.") << QStringLiteral("give her zero point zero five millilitres") << QStringLiteral("Give her 0.05 millilitres.") << false;
    // The spoken oh after the point is a zero digit: 2.08 passes, while 2.8 loses that zero and is
    // refused.
    QTest::newRow("the rate fell to two point oh eight -> The rate fell to 2.8.") << QStringLiteral("the rate fell to two point oh eight") << QStringLiteral("The rate fell to 2.8.") << true;
    QTest::newRow("the rate fell to two point oh eight -> The rate fell to 2.08.") << QStringLiteral("the rate fell to two point oh eight") << QStringLiteral("The rate fell to 2.08.") << false;
    // Every digit of 2.4 was said, yet its value differs from 4.2, so the checks together must
    // still refuse it; the digits in the said order pass.
    QTest::newRow("set it to four point two -> Set it to 2.4.") << QStringLiteral("set it to four point two") << QStringLiteral("Set it to 2.4.") << true;
    QTest::newRow("set it to four point two -> Set it to 4.2.") << QStringLiteral("set it to four point two") << QStringLiteral("Set it to 4.2.") << false;
    // The sign belongs to the value: dropping minus is refused, and both the ASCII hyphen and the
    // Unicode minus sign in the next two rows are accepted as the said minus.
    QTest::newRow("it was minus twelve at night -> It was 12 at night.") << QStringLiteral("it was minus twelve at night") << QStringLiteral("It was 12 at night.") << true;
    QTest::newRow("it was minus twelve at night -> It was -12 at night.") << QStringLiteral("it was minus twelve at night") << QStringLiteral("It was -12 at night.") << false;
    QTest::newRow("it was minus twelve at night -> It was −12 at night.") << QStringLiteral("it was minus twelve at night") << QStringLiteral("It was −12 at night.") << false;
    // An explicit plus must not turn into a minus; +6 with its sign kept passes.
    QTest::newRow("the gain is plus six -> The gain is -6.") << QStringLiteral("the gain is plus six") << QStringLiteral("The gain is -6.") << true;
    QTest::newRow("the gain is plus six -> The gain is +6.") << QStringLiteral("the gain is plus six") << QStringLiteral("The gain is +6.") << false;
    // The scale word is part of the value: million to billion is refused, while the same value as
    // 3 million or as 3,000,000 with digit groups passes.
    QTest::newRow("about three million people -> About 3 billion people.") << QStringLiteral("about three million people") << QStringLiteral("About 3 billion people.") << true;
    QTest::newRow("about three million people -> About 3 million people.") << QStringLiteral("about three million people") << QStringLiteral("About 3 million people.") << false;
    QTest::newRow("about three million people -> About 3,000,000 people.") << QStringLiteral("about three million people") << QStringLiteral("About 3,000,000 people.") << false;
    // A number word in the answer is judged like digits: seventy is not the said seven and is
    // refused, while 7 passes.
    QTest::newRow("we need seven chairs -> We need seventy chairs.") << QStringLiteral("we need seven chairs") << QStringLiteral("We need seventy chairs.") << true;
    QTest::newRow("we need seven chairs -> We need 7 chairs.") << QStringLiteral("we need seven chairs") << QStringLiteral("We need 7 chairs.") << false;
    // The half of the day is checked: am must not become p.m., while a.m. and AM are both accepted
    // spellings of the said am.
    QTest::newRow("send it by six thirty am -> Send it by 6:30 p.m.") << QStringLiteral("send it by six thirty am") << QStringLiteral("Send it by 6:30 p.m.") << true;
    QTest::newRow("send it by six thirty am -> Send it by 6:30 a.m.") << QStringLiteral("send it by six thirty am") << QStringLiteral("Send it by 6:30 a.m.") << false;
    QTest::newRow("send it by six thirty am -> Send it by 6:30 AM.") << QStringLiteral("send it by six thirty am") << QStringLiteral("Send it by 6:30 AM.") << false;
    // The unit carries the value: milligrams written as g is refused, as mg passes.
    QTest::newRow("the tablet is ten milligrams -> The tablet is 10 g.") << QStringLiteral("the tablet is ten milligrams") << QStringLiteral("The tablet is 10 g.") << true;
    QTest::newRow("the tablet is ten milligrams -> The tablet is 10 mg.") << QStringLiteral("the tablet is ten milligrams") << QStringLiteral("The tablet is 10 mg.") << false;
    // 20,00 is refused for twenty thousand, while 20,000 and 20k both pass.
    QTest::newRow("the budget is twenty thousand -> The budget is 20,00.") << QStringLiteral("the budget is twenty thousand") << QStringLiteral("The budget is 20,00.") << true;
    QTest::newRow("the budget is twenty thousand -> The budget is 20,000.") << QStringLiteral("the budget is twenty thousand") << QStringLiteral("The budget is 20,000.") << false;
    QTest::newRow("the budget is twenty thousand -> The budget is 20k.") << QStringLiteral("the budget is twenty thousand") << QStringLiteral("The budget is 20k.") << false;
    // Splitting sixty two into 60 and 2 is refused; the joined value 62 passes.
    QTest::newRow("sixty two dollars -> $60 2") << QStringLiteral("sixty two dollars") << QStringLiteral("$60 2") << true;
    QTest::newRow("sixty two dollars -> $62") << QStringLiteral("sixty two dollars") << QStringLiteral("$62") << false;
    // Spoken idioms that give a value without number digits pass in written form: half past nine
    // as 9:30, a dozen as 12, three quarters as 3/4, noon as 12:00, one point two million as
    // 1,200,000, a decade as 1960s, triple nine as 999 and a power of ten as 100,000.
    QTest::newRow("meet at half past nine -> Meet at 9:30.") << QStringLiteral("meet at half past nine") << QStringLiteral("Meet at 9:30.") << false;
    QTest::newRow("buy a dozen eggs -> Buy 12 eggs.") << QStringLiteral("buy a dozen eggs") << QStringLiteral("Buy 12 eggs.") << false;
    QTest::newRow("three quarters of them -> 3/4 of them") << QStringLiteral("three quarters of them") << QStringLiteral("3/4 of them") << false;
    QTest::newRow("lunch at noon -> Lunch at 12:00.") << QStringLiteral("lunch at noon") << QStringLiteral("Lunch at 12:00.") << false;
    QTest::newRow("one point two million -> 1,200,000") << QStringLiteral("one point two million") << QStringLiteral("1,200,000") << false;
    QTest::newRow("the nineteen sixties -> the 1960s") << QStringLiteral("the nineteen sixties") << QStringLiteral("the 1960s") << false;
    QTest::newRow("dial triple nine -> Dial 999.") << QStringLiteral("dial triple nine") << QStringLiteral("Dial 999.") << false;
    QTest::newRow("ten to the fifth -> 100,000") << QStringLiteral("ten to the fifth") << QStringLiteral("100,000") << false;
    // Cents are not dollars: $99 is a hundred times the said amount and is refused, while 99¢
    // passes here and $0.99 passes further down.
    QTest::newRow("ninety nine cents -> $99") << QStringLiteral("ninety nine cents") << QStringLiteral("$99") << true;
    QTest::newRow("ninety nine cents -> 99¢") << QStringLiteral("ninety nine cents") << QStringLiteral("99¢") << false;
    // A spoken phone number with oh as zero passes with its dashes; the next row expects 555-199
    // to pass as well.
    QTest::newRow("five five five oh one nine nine -> 555-0199") << QStringLiteral("five five five oh one nine nine") << QStringLiteral("555-0199") << false;
    QTest::newRow("five five five oh one nine nine -> 555-199") << QStringLiteral("five five five oh one nine nine") << QStringLiteral("555-199") << false;
    // double repeats the next digit and a leading oh keeps its zero, so 007 and 02139 pass.
    QTest::newRow("double oh seven -> 007") << QStringLiteral("double oh seven") << QStringLiteral("007") << false;
    QTest::newRow("oh two one three nine -> 02139") << QStringLiteral("oh two one three nine") << QStringLiteral("02139") << false;
    // Version numbers are read part by part: 2.1.3 matches, 2.10.3 changes the middle part and is
    // refused, and two point ten on its own is 2.10.
    QTest::newRow("version two point one point three -> version 2.1.3") << QStringLiteral("version two point one point three") << QStringLiteral("version 2.1.3") << false;
    QTest::newRow("version two point one point three -> version 2.10.3") << QStringLiteral("version two point one point three") << QStringLiteral("version 2.10.3") << true;
    QTest::newRow("version two point ten -> version 2.10") << QStringLiteral("version two point ten") << QStringLiteral("version 2.10") << false;
    // Multiples and fractions combine with the number before them: half a dozen is 6 and two dozen
    // 24, and two and a half passes as 2 1/2, 2.5 or 2½ but is refused as 3.5.
    QTest::newRow("half a dozen eggs -> 6 eggs") << QStringLiteral("half a dozen eggs") << QStringLiteral("6 eggs") << false;
    QTest::newRow("two dozen -> 24") << QStringLiteral("two dozen") << QStringLiteral("24") << false;
    QTest::newRow("two and a half -> 2 1/2") << QStringLiteral("two and a half") << QStringLiteral("2 1/2") << false;
    QTest::newRow("two and a half -> 2.5") << QStringLiteral("two and a half") << QStringLiteral("2.5") << false;
    QTest::newRow("two and a half -> 2½") << QStringLiteral("two and a half") << QStringLiteral("2½") << false;
    QTest::newRow("two and a half -> 3.5") << QStringLiteral("two and a half") << QStringLiteral("3.5") << true;
    // Fraction words give the denominator: two thirds passes as 2/3, and an eighth passes both as
    // 1/8 and as its decimal 0.125.
    QTest::newRow("two thirds -> 2/3") << QStringLiteral("two thirds") << QStringLiteral("2/3") << false;
    QTest::newRow("an eighth -> 1/8") << QStringLiteral("an eighth") << QStringLiteral("1/8") << false;
    QTest::newRow("an eighth -> 0.125") << QStringLiteral("an eighth") << QStringLiteral("0.125") << false;
    // to counts back from the hour: quarter to ten is 9:45, so 10:45 is refused, and twenty to six
    // passes as 5:40.
    QTest::newRow("quarter to ten -> 9:45") << QStringLiteral("quarter to ten") << QStringLiteral("9:45") << false;
    QTest::newRow("quarter to ten -> 10:45") << QStringLiteral("quarter to ten") << QStringLiteral("10:45") << true;
    QTest::newRow("twenty to six -> 5:40") << QStringLiteral("twenty to six") << QStringLiteral("5:40") << false;
    // o'clock means zero minutes, so five o'clock passes as 5:00.
    QTest::newRow("five o'clock -> 5:00") << QStringLiteral("five o'clock") << QStringLiteral("5:00") << false;
    // seven pm passes in twelve-hour form and as 19:00 in 24-hour form, but as a.m. is refused.
    QTest::newRow("seven pm -> 7 p.m.") << QStringLiteral("seven pm") << QStringLiteral("7 p.m.") << false;
    QTest::newRow("seven pm -> 19:00") << QStringLiteral("seven pm") << QStringLiteral("19:00") << false;
    QTest::newRow("seven pm -> 7 a.m.") << QStringLiteral("seven pm") << QStringLiteral("7 a.m.") << true;
    // Percent digits are compared as a value: 15% is refused for fifty percent though both digits
    // 5 and 0 relate to it.
    QTest::newRow("fifty percent -> 50%") << QStringLiteral("fifty percent") << QStringLiteral("50%") << false;
    QTest::newRow("fifty percent -> 15%") << QStringLiteral("fifty percent") << QStringLiteral("15%") << true;
    // Negative powers of ten pass with a caret or with a times sign and superscript digits; in e
    // notation the exponent must match, so 1e-6 is refused for one e minus five.
    QTest::newRow("ten to the minus three -> 10^-3") << QStringLiteral("ten to the minus three") << QStringLiteral("10^-3") << false;
    QTest::newRow("ten to the minus three -> 1×10⁻³") << QStringLiteral("ten to the minus three") << QStringLiteral("1×10⁻³") << false;
    QTest::newRow("one e minus five -> 1e-5") << QStringLiteral("one e minus five") << QStringLiteral("1e-5") << false;
    QTest::newRow("one e minus five -> 1e-6") << QStringLiteral("one e minus five") << QStringLiteral("1e-6") << true;
    // A decade said without its century passes as 90s or 1990s, but 1980s is refused.
    QTest::newRow("the nineties -> the 90s") << QStringLiteral("the nineties") << QStringLiteral("the 90s") << false;
    QTest::newRow("the nineties -> the 1990s") << QStringLiteral("the nineties") << QStringLiteral("the 1990s") << false;
    QTest::newRow("the nineties -> the 1980s") << QStringLiteral("the nineties") << QStringLiteral("the 1980s") << true;
    // A spoken hour and minutes pass as 3:30, 3.30 or the bare 330; a changed hour, 4:30, is
    // refused.
    QTest::newRow("three thirty -> 3:30") << QStringLiteral("three thirty") << QStringLiteral("3:30") << false;
    QTest::newRow("three thirty -> 3.30") << QStringLiteral("three thirty") << QStringLiteral("3.30") << false;
    QTest::newRow("three thirty -> 330") << QStringLiteral("three thirty") << QStringLiteral("330") << false;
    QTest::newRow("three thirty -> 4:30") << QStringLiteral("three thirty") << QStringLiteral("4:30") << true;
    // Digits already in the transcript may gain a colon between them.
    QTest::newRow("3 30 -> 3:30") << QStringLiteral("3 30") << QStringLiteral("3:30") << false;
    // Arithmetic words may become symbols; 5, 3 and 2 pass since each was said.
    QTest::newRow("5 minus 3 equals 2 -> 5 - 3 = 2") << QStringLiteral("5 minus 3 equals 2") << QStringLiteral("5 - 3 = 2") << false;
    // A unit the speaker did not say counts as a change: 20° passes, but adding C is refused
    // unless celsius was said, as in the row after.
    QTest::newRow("it is twenty degrees -> It is 20°.") << QStringLiteral("it is twenty degrees") << QStringLiteral("It is 20°.") << false;
    QTest::newRow("it is twenty degrees -> It is 20°C.") << QStringLiteral("it is twenty degrees") << QStringLiteral("It is 20°C.") << true;
    QTest::newRow("it is twenty degrees celsius -> It is 20°C.") << QStringLiteral("it is twenty degrees celsius") << QStringLiteral("It is 20°C.") << false;
    // Number words said in a row join into one value: twenty five is 25 and nineteen eighty four
    // is 1984.
    QTest::newRow("twenty five -> 25") << QStringLiteral("twenty five") << QStringLiteral("25") << false;
    QTest::newRow("nineteen eighty four -> 1984") << QStringLiteral("nineteen eighty four") << QStringLiteral("1984") << false;
    // List numbers counting 1, 2 from the first line pass though no number was said; 2 and 3 pass
    // only when the transcript said two and three, and are refused for apples pears.
    QTest::newRow("milk eggs -> 1. Milk\n2. Eggs") << QStringLiteral("milk eggs") << QStringLiteral("1. Milk\n2. Eggs") << false;
    QTest::newRow("two apples three pears -> 2. Apples\n3. Pears") << QStringLiteral("two apples three pears") << QStringLiteral("2. Apples\n3. Pears") << false;
    QTest::newRow("apples pears -> 2. Apples\n3. Pears") << QStringLiteral("apples pears") << QStringLiteral("2. Apples\n3. Pears") << true;
    // Zeros alone pass even with no number said, but leading zeros on a said number are refused:
    // 0042 for forty two.
    QTest::newRow("nothing -> 0, 00 and 000") << QStringLiteral("nothing") << QStringLiteral("0, 00 and 000") << false;
    QTest::newRow("forty two -> 0042") << QStringLiteral("forty two") << QStringLiteral("0042") << true;
    // Digits written in the transcript pass unchanged, even the 3 that sits inside mp3.
    QTest::newRow("room 101 -> 101") << QStringLiteral("room 101") << QStringLiteral("101") << false;
    QTest::newRow("an mp3 file -> 3") << QStringLiteral("an mp3 file") << QStringLiteral("3") << false;
    // A trailing .0 adds no value, so version 2.0 passes for version two.
    QTest::newRow("version two -> version 2.0") << QStringLiteral("version two") << QStringLiteral("version 2.0") << false;
    // Ordinals pass with their suffix: first as 1st, twenty first as 21st.
    QTest::newRow("the first -> 1st") << QStringLiteral("the first") << QStringLiteral("1st") << false;
    QTest::newRow("twenty first -> 21st") << QStringLiteral("twenty first") << QStringLiteral("21st") << false;
    // Both ways of saying a year pass as 2024, and the and inside one hundred and five does not
    // split it from 105.
    QTest::newRow("two thousand and twenty four -> 2024") << QStringLiteral("two thousand and twenty four") << QStringLiteral("2024") << false;
    QTest::newRow("twenty twenty four -> 2024") << QStringLiteral("twenty twenty four") << QStringLiteral("2024") << false;
    QTest::newRow("one hundred and five -> 105") << QStringLiteral("one hundred and five") << QStringLiteral("105") << false;
    // The comma groups thousands: 1,000 passes for a thousand, while 1.000, with a point in its
    // place, is refused.
    QTest::newRow("a thousand -> 1,000") << QStringLiteral("a thousand") << QStringLiteral("1,000") << false;
    QTest::newRow("a thousand -> 1.000") << QStringLiteral("a thousand") << QStringLiteral("1.000") << true;
    // The point is the decimal mark: 1,5 is refused for one point five and 1.5 passes.
    QTest::newRow("one point five -> 1,5") << QStringLiteral("one point five") << QStringLiteral("1,5") << true;
    QTest::newRow("one point five -> 1.5") << QStringLiteral("one point five") << QStringLiteral("1.5") << false;
    // The clock idiom is checked inside a sentence: 2:30 passes, changed minutes (2:15) or a
    // changed hour (3:30) are refused.
    QTest::newRow("the meeting is at half past two tomorrow -> The meeting is at 2:30 tomorro") << QStringLiteral("the meeting is at half past two tomorrow") << QStringLiteral("The meeting is at 2:30 tomorrow.") << false;
    QTest::newRow("the meeting is at half past two tomorrow -> The meeting is at 2:15 tomorro") << QStringLiteral("the meeting is at half past two tomorrow") << QStringLiteral("The meeting is at 2:15 tomorrow.") << true;
    QTest::newRow("the meeting is at half past two tomorrow -> The meeting is at 3:30 tomorro") << QStringLiteral("the meeting is at half past two tomorrow") << QStringLiteral("The meeting is at 3:30 tomorrow.") << true;
    // A quarter past is fifteen minutes, so 11:45 is refused.
    QTest::newRow("call me at a quarter past eleven -> Call me at 11:15.") << QStringLiteral("call me at a quarter past eleven") << QStringLiteral("Call me at 11:15.") << false;
    QTest::newRow("call me at a quarter past eleven -> Call me at 11:45.") << QStringLiteral("call me at a quarter past eleven") << QStringLiteral("Call me at 11:45.") << true;
    // nine o'clock passes as 9:00 and as 9 o'clock; 10 o'clock is refused.
    QTest::newRow("we start at nine o'clock sharp -> We start at 9:00 sharp.") << QStringLiteral("we start at nine o'clock sharp") << QStringLiteral("We start at 9:00 sharp.") << false;
    QTest::newRow("we start at nine o'clock sharp -> We start at 9 o'clock sharp.") << QStringLiteral("we start at nine o'clock sharp") << QStringLiteral("We start at 9 o'clock sharp.") << false;
    QTest::newRow("we start at nine o'clock sharp -> We start at 10 o'clock sharp.") << QStringLiteral("we start at nine o'clock sharp") << QStringLiteral("We start at 10 o'clock sharp.") << true;
    // A time with pm passes as 10:15 p.m. or as 22:15; 10:50, with the minutes' digits swapped, is
    // refused.
    QTest::newRow("the train leaves at ten fifteen pm -> The train leaves at 10:15 p.m.") << QStringLiteral("the train leaves at ten fifteen pm") << QStringLiteral("The train leaves at 10:15 p.m.") << false;
    QTest::newRow("the train leaves at ten fifteen pm -> The train leaves at 22:15.") << QStringLiteral("the train leaves at ten fifteen pm") << QStringLiteral("The train leaves at 22:15.") << false;
    QTest::newRow("the train leaves at ten fifteen pm -> The train leaves at 10:50 p.m.") << QStringLiteral("the train leaves at ten fifteen pm") << QStringLiteral("The train leaves at 10:50 p.m.") << true;
    // in the evening fixes the afternoon half, so 7 p.m. passes and 7 a.m. is refused.
    QTest::newRow("dinner at seven in the evening -> Dinner at 7 p.m.") << QStringLiteral("dinner at seven in the evening") << QStringLiteral("Dinner at 7 p.m.") << false;
    QTest::newRow("dinner at seven in the evening -> Dinner at 7 a.m.") << QStringLiteral("dinner at seven in the evening") << QStringLiteral("Dinner at 7 a.m.") << true;
    // midnight passes as 12:00 a.m. or 00:00 and is refused as 12:00 p.m.
    QTest::newRow("the flight is at midnight -> The flight is at 12:00 a.m.") << QStringLiteral("the flight is at midnight") << QStringLiteral("The flight is at 12:00 a.m.") << false;
    QTest::newRow("the flight is at midnight -> The flight is at 00:00.") << QStringLiteral("the flight is at midnight") << QStringLiteral("The flight is at 00:00.") << false;
    QTest::newRow("the flight is at midnight -> The flight is at 12:00 p.m.") << QStringLiteral("the flight is at midnight") << QStringLiteral("The flight is at 12:00 p.m.") << true;
    // A price said as two numbers passes as one decimal amount: three fifty as 3.50, three dollars
    // fifty as $3.50.
    QTest::newRow("it costs three fifty -> It costs 3.50.") << QStringLiteral("it costs three fifty") << QStringLiteral("It costs 3.50.") << false;
    QTest::newRow("it costs three dollars fifty -> It costs $3.50.") << QStringLiteral("it costs three dollars fifty") << QStringLiteral("It costs $3.50.") << false;
    // Twenty cents after the dollars is .20; $5.02 is two cents and is refused.
    QTest::newRow("it costs five dollars and twenty cents -> It costs $5.20.") << QStringLiteral("it costs five dollars and twenty cents") << QStringLiteral("It costs $5.20.") << false;
    QTest::newRow("it costs five dollars and twenty cents -> It costs $5.02.") << QStringLiteral("it costs five dollars and twenty cents") << QStringLiteral("It costs $5.02.") << true;
    // bucks counts as dollars: $20 passes, $200 is refused.
    QTest::newRow("twenty bucks -> $20") << QStringLiteral("twenty bucks") << QStringLiteral("$20") << false;
    QTest::newRow("twenty bucks -> $200") << QStringLiteral("twenty bucks") << QStringLiteral("$200") << true;
    // A fraction before a scale word is scaled with it: 2.5 million and 2,500,000 pass, 25 million
    // is refused.
    QTest::newRow("about two and a half million users -> About 2.5 million users.") << QStringLiteral("about two and a half million users") << QStringLiteral("About 2.5 million users.") << false;
    QTest::newRow("about two and a half million users -> About 2,500,000 users.") << QStringLiteral("about two and a half million users") << QStringLiteral("About 2,500,000 users.") << false;
    QTest::newRow("about two and a half million users -> About 25 million users.") << QStringLiteral("about two and a half million users") << QStringLiteral("About 25 million users.") << true;
    // per cent as two words passes as % like percent.
    QTest::newRow("we grew by fifteen percent -> We grew by 15%.") << QStringLiteral("we grew by fifteen percent") << QStringLiteral("We grew by 15%.") << false;
    QTest::newRow("we grew by fifteen percent -> We grew by 50%.") << QStringLiteral("we grew by fifteen percent") << QStringLiteral("We grew by 50%.") << true;
    QTest::newRow("we grew by fifteen per cent -> We grew by 15%.") << QStringLiteral("we grew by fifteen per cent") << QStringLiteral("We grew by 15%.") << false;
    // Dropping minus is refused; negative is read like minus, and a Unicode minus sign with a
    // degree mark passes.
    QTest::newRow("the temperature was minus five -> The temperature was -5.") << QStringLiteral("the temperature was minus five") << QStringLiteral("The temperature was -5.") << false;
    QTest::newRow("the temperature was minus five -> The temperature was 5.") << QStringLiteral("the temperature was minus five") << QStringLiteral("The temperature was 5.") << true;
    QTest::newRow("the temperature was negative five degree -> The temperature was −5°.") << QStringLiteral("the temperature was negative five degrees") << QStringLiteral("The temperature was −5°.") << false;
    // A unit prefix changes the value: gigabytes as MB, kilometers as m and seconds as min are
    // refused, while the matching abbreviation passes.
    QTest::newRow("the file is about two gigabytes -> The file is about 2 GB.") << QStringLiteral("the file is about two gigabytes") << QStringLiteral("The file is about 2 GB.") << false;
    QTest::newRow("the file is about two gigabytes -> The file is about 2 MB.") << QStringLiteral("the file is about two gigabytes") << QStringLiteral("The file is about 2 MB.") << true;
    QTest::newRow("run five kilometers -> Run 5 km.") << QStringLiteral("run five kilometers") << QStringLiteral("Run 5 km.") << false;
    QTest::newRow("run five kilometers -> Run 5 m.") << QStringLiteral("run five kilometers") << QStringLiteral("Run 5 m.") << true;
    QTest::newRow("wait thirty seconds -> Wait 30 s.") << QStringLiteral("wait thirty seconds") << QStringLiteral("Wait 30 s.") << false;
    QTest::newRow("wait thirty seconds -> Wait 30 min.") << QStringLiteral("wait thirty seconds") << QStringLiteral("Wait 30 min.") << true;
    // 250 mg passes; grams, or 25 for two hundred fifty, is refused, and micrograms pass as µg but
    // not as mg.
    QTest::newRow("take two hundred fifty milligrams -> Take 250 mg.") << QStringLiteral("take two hundred fifty milligrams") << QStringLiteral("Take 250 mg.") << false;
    QTest::newRow("take two hundred fifty milligrams -> Take 250 g.") << QStringLiteral("take two hundred fifty milligrams") << QStringLiteral("Take 250 g.") << true;
    QTest::newRow("take two hundred fifty milligrams -> Take 25 mg.") << QStringLiteral("take two hundred fifty milligrams") << QStringLiteral("Take 25 mg.") << true;
    QTest::newRow("take two hundred fifty micrograms -> Take 250 µg.") << QStringLiteral("take two hundred fifty micrograms") << QStringLiteral("Take 250 µg.") << false;
    QTest::newRow("take two hundred fifty micrograms -> Take 250 mg.") << QStringLiteral("take two hundred fifty micrograms") << QStringLiteral("Take 250 mg.") << true;
    // milliseconds pass as ms; 200 s is refused.
    QTest::newRow("the page loads in two hundred millisecon -> The page loads in 200 ms.") << QStringLiteral("the page loads in two hundred milliseconds") << QStringLiteral("The page loads in 200 ms.") << false;
    QTest::newRow("the page loads in two hundred millisecon -> The page loads in 200 s.") << QStringLiteral("the page loads in two hundred milliseconds") << QStringLiteral("The page loads in 200 s.") << true;
    // A year's digits must stay in order and whole: 1929 swaps two and 1990 drops the last word.
    QTest::newRow("she was born in nineteen ninety two -> She was born in 1992.") << QStringLiteral("she was born in nineteen ninety two") << QStringLiteral("She was born in 1992.") << false;
    QTest::newRow("she was born in nineteen ninety two -> She was born in 1929.") << QStringLiteral("she was born in nineteen ninety two") << QStringLiteral("She was born in 1929.") << true;
    QTest::newRow("she was born in nineteen ninety two -> She was born in 1990.") << QStringLiteral("she was born in nineteen ninety two") << QStringLiteral("She was born in 1990.") << true;
    // A spoken phone number joins into its digits: 555-1234 passes, 555-1243 with two swapped is
    // refused, and a zip code is judged the same way.
    QTest::newRow("my number is five five five one two thre -> My number is 555-1234.") << QStringLiteral("my number is five five five one two three four") << QStringLiteral("My number is 555-1234.") << false;
    QTest::newRow("my number is five five five one two thre -> My number is 555-1243.") << QStringLiteral("my number is five five five one two three four") << QStringLiteral("My number is 555-1243.") << true;
    QTest::newRow("the zip code is oh two one three nine -> The zip code is 02139.") << QStringLiteral("the zip code is oh two one three nine") << QStringLiteral("The zip code is 02139.") << false;
    QTest::newRow("the zip code is oh two one three nine -> The zip code is 02193.") << QStringLiteral("the zip code is oh two one three nine") << QStringLiteral("The zip code is 02193.") << true;
    // a dozen is exactly 12; 10 and 13 are both refused.
    QTest::newRow("invite a dozen people -> Invite 12 people.") << QStringLiteral("invite a dozen people") << QStringLiteral("Invite 12 people.") << false;
    QTest::newRow("invite a dozen people -> Invite 10 people.") << QStringLiteral("invite a dozen people") << QStringLiteral("Invite 10 people.") << true;
    QTest::newRow("invite a dozen people -> Invite 13 people.") << QStringLiteral("invite a dozen people") << QStringLiteral("Invite 13 people.") << true;
    // half a cup passes as 1/2 or ½, a half cup as 1/2, and a quarter cup as 1/4 but not as 1/3.
    QTest::newRow("add half a cup of sugar -> Add 1/2 a cup of sugar.") << QStringLiteral("add half a cup of sugar") << QStringLiteral("Add 1/2 a cup of sugar.") << false;
    QTest::newRow("add half a cup of sugar -> Add ½ a cup of sugar.") << QStringLiteral("add half a cup of sugar") << QStringLiteral("Add ½ a cup of sugar.") << false;
    QTest::newRow("add a half cup of sugar -> Add 1/2 cup of sugar.") << QStringLiteral("add a half cup of sugar") << QStringLiteral("Add 1/2 cup of sugar.") << false;
    QTest::newRow("add a quarter cup of sugar -> Add 1/4 cup of sugar.") << QStringLiteral("add a quarter cup of sugar") << QStringLiteral("Add 1/4 cup of sugar.") << false;
    QTest::newRow("add a quarter cup of sugar -> Add 1/3 cup of sugar.") << QStringLiteral("add a quarter cup of sugar") << QStringLiteral("Add 1/3 cup of sugar.") << true;
    // three quarters passes as 3/4 or 0.75 and is refused as 3/8.
    QTest::newRow("add three quarters of a cup -> Add 3/4 of a cup.") << QStringLiteral("add three quarters of a cup") << QStringLiteral("Add 3/4 of a cup.") << false;
    QTest::newRow("add three quarters of a cup -> Add 0.75 of a cup.") << QStringLiteral("add three quarters of a cup") << QStringLiteral("Add 0.75 of a cup.") << false;
    QTest::newRow("add three quarters of a cup -> Add 3/8 of a cup.") << QStringLiteral("add three quarters of a cup") << QStringLiteral("Add 3/8 of a cup.") << true;
    // one and a half passes as 1.5 or 1 1/2 and is refused as 1.25.
    QTest::newRow("one and a half hours -> 1.5 hours") << QStringLiteral("one and a half hours") << QStringLiteral("1.5 hours") << false;
    QTest::newRow("one and a half hours -> 1 1/2 hours") << QStringLiteral("one and a half hours") << QStringLiteral("1 1/2 hours") << false;
    QTest::newRow("one and a half hours -> 1.25 hours") << QStringLiteral("one and a half hours") << QStringLiteral("1.25 hours") << true;
    // e notation keeps its exponent: 1e-9 is refused for one e minus six, and ten to the sixth
    // passes as 10^6 or 1,000,000 but not as 10^9.
    QTest::newRow("the probability is one e minus six -> The probability is 1e-6.") << QStringLiteral("the probability is one e minus six") << QStringLiteral("The probability is 1e-6.") << false;
    QTest::newRow("the probability is one e minus six -> The probability is 1e-9.") << QStringLiteral("the probability is one e minus six") << QStringLiteral("The probability is 1e-9.") << true;
    QTest::newRow("about ten to the sixth cells -> About 10^6 cells.") << QStringLiteral("about ten to the sixth cells") << QStringLiteral("About 10^6 cells.") << false;
    QTest::newRow("about ten to the sixth cells -> About 1,000,000 cells.") << QStringLiteral("about ten to the sixth cells") << QStringLiteral("About 1,000,000 cells.") << false;
    QTest::newRow("about ten to the sixth cells -> About 10^9 cells.") << QStringLiteral("about ten to the sixth cells") << QStringLiteral("About 10^9 cells.") << true;
    // A factor times a power passes with × and either a caret or a superscript exponent; an
    // exponent of 9 for eighth is refused.
    QTest::newRow("about two times ten to the eighth -> About 2×10^8.") << QStringLiteral("about two times ten to the eighth") << QStringLiteral("About 2×10^8.") << false;
    QTest::newRow("about two times ten to the eighth -> About 2 × 10⁸.") << QStringLiteral("about two times ten to the eighth") << QStringLiteral("About 2 × 10⁸.") << false;
    QTest::newRow("about two times ten to the eighth -> About 2×10^9.") << QStringLiteral("about two times ten to the eighth") << QStringLiteral("About 2×10^9.") << true;
    // A decade must keep its tens: 1960s is refused for eighties, while an apostrophe before 70s
    // is allowed.
    QTest::newRow("it was the nineteen eighties -> It was the 1980s.") << QStringLiteral("it was the nineteen eighties") << QStringLiteral("It was the 1980s.") << false;
    QTest::newRow("it was the nineteen eighties -> It was the 1960s.") << QStringLiteral("it was the nineteen eighties") << QStringLiteral("It was the 1960s.") << true;
    QTest::newRow("in the seventies -> In the '70s.") << QStringLiteral("in the seventies") << QStringLiteral("In the '70s.") << false;
    QTest::newRow("in the seventies -> In the 70s.") << QStringLiteral("in the seventies") << QStringLiteral("In the 70s.") << false;
    // Decades of age follow the same rule: 40s passes, 50s is refused.
    QTest::newRow("she is in her forties -> She is in her 40s.") << QStringLiteral("she is in her forties") << QStringLiteral("She is in her 40s.") << false;
    QTest::newRow("she is in her forties -> She is in her 50s.") << QStringLiteral("she is in her forties") << QStringLiteral("She is in her 50s.") << true;
    // Version parts keep their digits in order: 3.12 passes, 3.21 is refused, and 2.4.10 for two
    // point four point one is refused.
    QTest::newRow("upgrade to version three point twelve -> Upgrade to version 3.12.") << QStringLiteral("upgrade to version three point twelve") << QStringLiteral("Upgrade to version 3.12.") << false;
    QTest::newRow("upgrade to version three point twelve -> Upgrade to version 3.21.") << QStringLiteral("upgrade to version three point twelve") << QStringLiteral("Upgrade to version 3.21.") << true;
    QTest::newRow("upgrade to version two point four point  -> Upgrade to version 2.4.1.") << QStringLiteral("upgrade to version two point four point one") << QStringLiteral("Upgrade to version 2.4.1.") << false;
    QTest::newRow("upgrade to version two point four point  -> Upgrade to version 2.4.10.") << QStringLiteral("upgrade to version two point four point one") << QStringLiteral("Upgrade to version 2.4.10.") << true;
    // star before digits passes as *, with the digits 6 and 9 kept.
    QTest::newRow("press star six nine -> Press *69.") << QStringLiteral("press star six nine") << QStringLiteral("Press *69.") << false;
    // the twenty second passes as 22nd or as June 22; 23rd is refused.
    QTest::newRow("it is the twenty second of june -> It is the 22nd of June.") << QStringLiteral("it is the twenty second of june") << QStringLiteral("It is the 22nd of June.") << false;
    QTest::newRow("it is the twenty second of june -> It is the 23rd of June.") << QStringLiteral("it is the twenty second of june") << QStringLiteral("It is the 23rd of June.") << true;
    QTest::newRow("it is the twenty second of june -> It is June 22.") << QStringLiteral("it is the twenty second of june") << QStringLiteral("It is June 22.") << false;
    // third passes as 3rd and is refused as 1st.
    QTest::newRow("he finished third -> He finished 3rd.") << QStringLiteral("he finished third") << QStringLiteral("He finished 3rd.") << false;
    QTest::newRow("he finished third -> He finished 1st.") << QStringLiteral("he finished third") << QStringLiteral("He finished 1st.") << true;
    // Zero cents add no value, so $62.00 passes, and ninety nine cents also passes as $0.99.
    QTest::newRow("sixty two dollars -> $62.00") << QStringLiteral("sixty two dollars") << QStringLiteral("$62.00") << false;
    QTest::newRow("ninety nine cents -> $0.99") << QStringLiteral("ninety nine cents") << QStringLiteral("$0.99") << false;
    // Number words may stay words: seven passes unchanged, while seventeen for seven, fifty for
    // five and three billion for three million are refused as with digits.
    QTest::newRow("we need seven chairs -> We need seven chairs.") << QStringLiteral("we need seven chairs") << QStringLiteral("We need seven chairs.") << false;
    QTest::newRow("we need seven chairs -> We need seventeen chairs.") << QStringLiteral("we need seven chairs") << QStringLiteral("We need seventeen chairs.") << true;
    QTest::newRow("about five people -> About fifty people.") << QStringLiteral("about five people") << QStringLiteral("About fifty people.") << true;
    QTest::newRow("about three million people -> About three billion people.") << QStringLiteral("about three million people") << QStringLiteral("About three billion people.") << true;
    // Words and digits stand for each other both ways: twelve stays Twelve, and 12 said as digits
    // passes as Twelve.
    QTest::newRow("twelve people came -> Twelve people came.") << QStringLiteral("twelve people came") << QStringLiteral("Twelve people came.") << false;
    QTest::newRow("12 people came -> Twelve people came.") << QStringLiteral("12 people came") << QStringLiteral("Twelve people came.") << false;
    // A score keeps both numbers: 3-2 passes, 3-1 is refused; a page range likewise keeps both
    // ends.
    QTest::newRow("the score was three two -> The score was 3-2.") << QStringLiteral("the score was three two") << QStringLiteral("The score was 3-2.") << false;
    QTest::newRow("the score was three two -> The score was 3-1.") << QStringLiteral("the score was three two") << QStringLiteral("The score was 3-1.") << true;
    QTest::newRow("pages ten to twenty -> Pages 10-20.") << QStringLiteral("pages ten to twenty") << QStringLiteral("Pages 10-20.") << false;
    QTest::newRow("pages ten to twenty -> Pages 10-25.") << QStringLiteral("pages ten to twenty") << QStringLiteral("Pages 10-25.") << true;
    // double oh seven passes as 007 and, with one zero fewer, as 07; 008 is refused.
    QTest::newRow("agent double oh seven -> Agent 007.") << QStringLiteral("agent double oh seven") << QStringLiteral("Agent 007.") << false;
    QTest::newRow("agent double oh seven -> Agent 07.") << QStringLiteral("agent double oh seven") << QStringLiteral("Agent 07.") << false;
    QTest::newRow("agent double oh seven -> Agent 008.") << QStringLiteral("agent double oh seven") << QStringLiteral("Agent 008.") << true;
    // Reordered digits are refused: 424 for four four two.
    QTest::newRow("the code is four four two -> The code is 442.") << QStringLiteral("the code is four four two") << QStringLiteral("The code is 442.") << false;
    QTest::newRow("the code is four four two -> The code is 424.") << QStringLiteral("the code is four four two") << QStringLiteral("The code is 424.") << true;
    // A currency sign the speaker did not say is refused; with dollars said it passes, while 15
    // for one point five or million for billion is refused.
    QTest::newRow("the budget is one point five billion -> The budget is $1.5 billion.") << QStringLiteral("the budget is one point five billion") << QStringLiteral("The budget is $1.5 billion.") << true;
    QTest::newRow("the budget is one point five billion dol -> The budget is $1.5 billion.") << QStringLiteral("the budget is one point five billion dollars") << QStringLiteral("The budget is $1.5 billion.") << false;
    QTest::newRow("the budget is one point five billion dol -> The budget is $15 billion.") << QStringLiteral("the budget is one point five billion dollars") << QStringLiteral("The budget is $15 billion.") << true;
    QTest::newRow("the budget is one point five billion dol -> The budget is $1.5 million.") << QStringLiteral("the budget is one point five billion dollars") << QStringLiteral("The budget is $1.5 million.") << true;
    // A space may group thousands: 20 000 passes.
    QTest::newRow("twenty thousand -> 20 000") << QStringLiteral("twenty thousand") << QStringLiteral("20 000") << false;
    // The scale word must match: 2,000 is refused for two hundred.
    QTest::newRow("the room holds two hundred -> The room holds 200.") << QStringLiteral("the room holds two hundred") << QStringLiteral("The room holds 200.") << false;
    QTest::newRow("the room holds two hundred -> The room holds 2,000.") << QStringLiteral("the room holds two hundred") << QStringLiteral("The room holds 2,000.") << true;
    // Minutes that were not said are refused: 5:30 for five, while 5 and 5:00 pass.
    QTest::newRow("meet me at five -> Meet me at 5:30.") << QStringLiteral("meet me at five") << QStringLiteral("Meet me at 5:30.") << true;
    QTest::newRow("meet me at five -> Meet me at 5.") << QStringLiteral("meet me at five") << QStringLiteral("Meet me at 5.") << false;
    QTest::newRow("meet me at five -> Meet me at 5:00.") << QStringLiteral("meet me at five") << QStringLiteral("Meet me at 5:00.") << false;
    // Arithmetic is judged by value: 5 was not said, so 2 + 2 = 5 is refused.
    QTest::newRow("two plus two is four -> 2 + 2 = 4") << QStringLiteral("two plus two is four") << QStringLiteral("2 + 2 = 4") << false;
    QTest::newRow("two plus two is four -> 2 + 2 = 5") << QStringLiteral("two plus two is four") << QStringLiteral("2 + 2 = 5") << true;
    // seconds to minutes is refused like any change of unit.
    QTest::newRow("set the timer for ninety seconds -> Set the timer for 90 seconds.") << QStringLiteral("set the timer for ninety seconds") << QStringLiteral("Set the timer for 90 seconds.") << false;
    QTest::newRow("set the timer for ninety seconds -> Set the timer for 90 minutes.") << QStringLiteral("set the timer for ninety seconds") << QStringLiteral("Set the timer for 90 minutes.") << true;
    // pounds of weight pass as lbs and are refused as kg; pounds after a price pass as £50.
    QTest::newRow("i weigh one hundred sixty pounds -> I weigh 160 lbs.") << QStringLiteral("i weigh one hundred sixty pounds") << QStringLiteral("I weigh 160 lbs.") << false;
    QTest::newRow("i weigh one hundred sixty pounds -> I weigh 160 kg.") << QStringLiteral("i weigh one hundred sixty pounds") << QStringLiteral("I weigh 160 kg.") << true;
    QTest::newRow("it costs fifty pounds -> It costs £50.") << QStringLiteral("it costs fifty pounds") << QStringLiteral("It costs £50.") << false;
    // The currency must match: euros pass as € and are refused as $.
    QTest::newRow("it costs fifty euros -> It costs €50.") << QStringLiteral("it costs fifty euros") << QStringLiteral("It costs €50.") << false;
    QTest::newRow("it costs fifty euros -> It costs $50.") << QStringLiteral("it costs fifty euros") << QStringLiteral("It costs $50.") << true;
    // A said am must stay am, and an a.m. that was not said is refused, as at eight becoming at 8
    // a.m. shows.
    QTest::newRow("eight am tomorrow -> 8 a.m. tomorrow") << QStringLiteral("eight am tomorrow") << QStringLiteral("8 a.m. tomorrow") << false;
    QTest::newRow("eight am tomorrow -> 8 p.m. tomorrow") << QStringLiteral("eight am tomorrow") << QStringLiteral("8 p.m. tomorrow") << true;
    QTest::newRow("at eight -> at 8 a.m.") << QStringLiteral("at eight") << QStringLiteral("at 8 a.m.") << true;
    // Words that are not numbers, like couple or one of, pass unchanged, but changing the said two
    // to 3 is refused.
    QTest::newRow("a couple of minutes -> a couple of minutes") << QStringLiteral("a couple of minutes") << QStringLiteral("a couple of minutes") << false;
    QTest::newRow("one of them -> One of them") << QStringLiteral("one of them") << QStringLiteral("One of them") << false;
    QTest::newRow("the first two items -> The first 2 items") << QStringLiteral("the first two items") << QStringLiteral("The first 2 items") << false;
    QTest::newRow("the first two items -> The first 3 items") << QStringLiteral("the first two items") << QStringLiteral("The first 3 items") << true;
    // A point with no digit before it passes as 0.5 or .5, and nought also reads as zero; the bare
    // 5 is refused.
    QTest::newRow("point five -> 0.5") << QStringLiteral("point five") << QStringLiteral("0.5") << false;
    QTest::newRow("point five -> .5") << QStringLiteral("point five") << QStringLiteral(".5") << false;
    QTest::newRow("point five -> 5") << QStringLiteral("point five") << QStringLiteral("5") << true;
    QTest::newRow("nought point five -> 0.5") << QStringLiteral("nought point five") << QStringLiteral("0.5") << false;
    // an hour and a half is 1.5 hours; 2.5 is refused.
    QTest::newRow("an hour and a half -> 1.5 hours") << QStringLiteral("an hour and a half") << QStringLiteral("1.5 hours") << false;
    QTest::newRow("an hour and a half -> 2.5 hours") << QStringLiteral("an hour and a half") << QStringLiteral("2.5 hours") << true;
    // A decade in digits may become words: nineties passes for 1990s, eighties is refused.
    QTest::newRow("in the 1990s -> in the nineties") << QStringLiteral("in the 1990s") << QStringLiteral("in the nineties") << false;
    QTest::newRow("in the 1990s -> in the eighties") << QStringLiteral("in the 1990s") << QStringLiteral("in the eighties") << true;
    // Numbers said together pass with a slash or colon between them: 24/7, 50/50, 16:9.
    QTest::newRow("twenty four seven -> 24/7") << QStringLiteral("twenty four seven") << QStringLiteral("24/7") << false;
    QTest::newRow("fifty fifty -> 50/50") << QStringLiteral("fifty fifty") << QStringLiteral("50/50") << false;
    QTest::newRow("sixteen by nine -> 16:9") << QStringLiteral("sixteen by nine") << QStringLiteral("16:9") << false;
    // Numbers in names keep their digits: COVID-19, Windows 11 and Room 204, where oh is the zero.
    QTest::newRow("covid nineteen -> COVID-19") << QStringLiteral("covid nineteen") << QStringLiteral("COVID-19") << false;
    QTest::newRow("windows eleven -> Windows 11") << QStringLiteral("windows eleven") << QStringLiteral("Windows 11") << false;
    QTest::newRow("room two oh four -> Room 204") << QStringLiteral("room two oh four") << QStringLiteral("Room 204") << false;
    // Percentages with a half or a decimal pass when the value matches.
    QTest::newRow("seven and a half percent -> 7.5%") << QStringLiteral("seven and a half percent") << QStringLiteral("7.5%") << false;
    QTest::newRow("ninety nine point nine percent -> 99.9%") << QStringLiteral("ninety nine point nine percent") << QStringLiteral("99.9%") << false;
    // Long decimals must keep their digit order: 3.14195 is refused.
    QTest::newRow("three point one four one five nine -> 3.14159") << QStringLiteral("three point one four one five nine") << QStringLiteral("3.14159") << false;
    QTest::newRow("three point one four one five nine -> 3.14195") << QStringLiteral("three point one four one five nine") << QStringLiteral("3.14195") << true;
    // two hundred and fifty thousand is 250,000; 205,000 is refused.
    QTest::newRow("two hundred and fifty thousand -> 250,000") << QStringLiteral("two hundred and fifty thousand") << QStringLiteral("250,000") << false;
    QTest::newRow("two hundred and fifty thousand -> 205,000") << QStringLiteral("two hundred and fifty thousand") << QStringLiteral("205,000") << true;
    // a hundred bucks is $100, noon passes as 12 p.m. and midnight as 12 a.m.
    QTest::newRow("a hundred bucks -> $100") << QStringLiteral("a hundred bucks") << QStringLiteral("$100") << false;
    QTest::newRow("at noon -> at 12 p.m.") << QStringLiteral("at noon") << QStringLiteral("at 12 p.m.") << false;
    QTest::newRow("at midnight -> at 12 a.m.") << QStringLiteral("at midnight") << QStringLiteral("at 12 a.m.") << false;
    // k after a number passes as K, and twelve thirty as 12:30.
    QTest::newRow("five k run -> 5K run") << QStringLiteral("five k run") << QStringLiteral("5K run") << false;
    QTest::newRow("twelve thirty -> 12:30") << QStringLiteral("twelve thirty") << QStringLiteral("12:30") << false;
    // Ordinal centuries pass both ways, and 21 said as digits passes as twenty-one, while
    // twenty-two is refused.
    QTest::newRow("the twenty first century -> the 21st century") << QStringLiteral("the twenty first century") << QStringLiteral("the 21st century") << false;
    QTest::newRow("the 21st century -> the twenty-first century") << QStringLiteral("the 21st century") << QStringLiteral("the twenty-first century") << false;
    QTest::newRow("21 people -> twenty-one people") << QStringLiteral("21 people") << QStringLiteral("twenty-one people") << false;
    QTest::newRow("21 people -> twenty-two people") << QStringLiteral("21 people") << QStringLiteral("twenty-two people") << true;
    // Feet and inches pass as 6'2", and a run of numbers may gain commas between them.
    QTest::newRow("he is six foot two -> He is 6'2\"") << QStringLiteral("he is six foot two") << QStringLiteral("He is 6'2\"") << false;
    QTest::newRow("one two three -> 1, 2, 3") << QStringLiteral("one two three") << QStringLiteral("1, 2, 3") << false;
    // nine to five passes as 9 to 5 or 9-5, and three to one as the ratio 3:1.
    QTest::newRow("it's nine to five -> It's 9 to 5.") << QStringLiteral("it's nine to five") << QStringLiteral("It's 9 to 5.") << false;
    QTest::newRow("it's nine to five -> It's 9-5.") << QStringLiteral("it's nine to five") << QStringLiteral("It's 9-5.") << false;
    QTest::newRow("the ratio is three to one -> The ratio is 3:1.") << QStringLiteral("the ratio is three to one") << QStringLiteral("The ratio is 3:1.") << false;
    // A 40-digit number in the transcript passes unchanged, and changing only its last digit is
    // refused although the first 39 digits agree.
    QTest::newRow("a 40-digit number 1234567890123456789012 -> 123456789012345678901234567890") << QStringLiteral("a 40-digit number 1234567890123456789012345678901234567890") << QStringLiteral("A 40-digit number: 1234567890123456789012345678901234567890") << false;
    QTest::newRow("a 40-digit number 1234567890123456789012 -> 123456789012345678901234567890 #2") << QStringLiteral("a 40-digit number 1234567890123456789012345678901234567890") << QStringLiteral("1234567890123456789012345678901234567891") << true;
    // One times ten hundreds is 10^20; 7766279631452241920 is 10^20 reduced modulo 2^64, so the
    // row expects refusal where a 64-bit value that wrapped would have matched.
    QTest::newRow("ten hundreds do not wrap into a match") << QStringLiteral("one hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred") << QStringLiteral("7766279631452241920") << true;
    // Nineteen hundreds after one make 10^38, which must not match 1.
    QTest::newRow("one hundred hundred hundred hundred hund -> 1") << QStringLiteral("one hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred") << QStringLiteral("1") << true;
    // minus point five keeps its sign: -0.5 passes, 0.5 is refused.
    QTest::newRow("minus point five -> -0.5") << QStringLiteral("minus point five") << QStringLiteral("-0.5") << false;
    QTest::newRow("minus point five -> 0.5") << QStringLiteral("minus point five") << QStringLiteral("0.5") << true;
    // plus or minus passes as ±, and the number after it is still checked: 6% is refused.
    QTest::newRow("plus or minus five percent -> ±5%") << QStringLiteral("plus or minus five percent") << QStringLiteral("±5%") << false;
    QTest::newRow("plus or minus five percent -> ±6%") << QStringLiteral("plus or minus five percent") << QStringLiteral("±6%") << true;
    // twice is 2: 2 times passes, 3 times is refused.
    QTest::newRow("it happened twice -> it happened 2 times") << QStringLiteral("it happened twice") << QStringLiteral("it happened 2 times") << false;
    QTest::newRow("it happened twice -> it happened 3 times") << QStringLiteral("it happened twice") << QStringLiteral("it happened 3 times") << true;
    // Version parts are compared as said: two point one is 2.1 and not 2.10, two point ten is 2.10
    // and not 2.1, and v may be joined to the digits.
    QTest::newRow("upgrade to version two point one -> Upgrade to version 2.1.") << QStringLiteral("upgrade to version two point one") << QStringLiteral("Upgrade to version 2.1.") << false;
    QTest::newRow("upgrade to version two point one -> Upgrade to version 2.10.") << QStringLiteral("upgrade to version two point one") << QStringLiteral("Upgrade to version 2.10.") << true;
    QTest::newRow("upgrade to version two point ten -> Upgrade to version 2.10.") << QStringLiteral("upgrade to version two point ten") << QStringLiteral("Upgrade to version 2.10.") << false;
    QTest::newRow("upgrade to version two point ten -> Upgrade to version 2.1.") << QStringLiteral("upgrade to version two point ten") << QStringLiteral("Upgrade to version 2.1.") << true;
    QTest::newRow("upgrade to v two point one -> Upgrade to v2.1.") << QStringLiteral("upgrade to v two point one") << QStringLiteral("Upgrade to v2.1.") << false;
    // A trailing zero after the point may be dropped or added: 0.5 passes for zero point five zero
    // and 0.50 for zero point five.
    QTest::newRow("the dose is zero point five zero -> The dose is 0.5.") << QStringLiteral("the dose is zero point five zero") << QStringLiteral("The dose is 0.5.") << false;
    QTest::newRow("the dose is zero point five -> The dose is 0.50.") << QStringLiteral("the dose is zero point five") << QStringLiteral("The dose is 0.50.") << false;
    // Morning and evening fix the half of the day for a.m. and p.m., and hundreds said after an
    // hour pass as clock times, such as 18:00 and 09:00.
    QTest::newRow("nine o'clock in the morning -> 9 a.m.") << QStringLiteral("nine o'clock in the morning") << QStringLiteral("9 a.m.") << false;
    QTest::newRow("seven thirty in the evening -> 7:30 p.m.") << QStringLiteral("seven thirty in the evening") << QStringLiteral("7:30 p.m.") << false;
    QTest::newRow("eighteen hundred hours -> 18:00") << QStringLiteral("eighteen hundred hours") << QStringLiteral("18:00") << false;
    QTest::newRow("oh nine hundred -> 09:00") << QStringLiteral("oh nine hundred") << QStringLiteral("09:00") << false;
    // twenty oh five is the year 2005 and three point oh is 3.0.
    QTest::newRow("twenty oh five -> 2005") << QStringLiteral("twenty oh five") << QStringLiteral("2005") << false;
    QTest::newRow("three point oh -> 3.0") << QStringLiteral("three point oh") << QStringLiteral("3.0") << false;
    // twenty twenty readings pass as 2020s and as the year in May 1, 2024.
    QTest::newRow("the twenty twenties -> the 2020s") << QStringLiteral("the twenty twenties") << QStringLiteral("the 2020s") << false;
    QTest::newRow("may first twenty twenty four -> May 1, 2024") << QStringLiteral("may first twenty twenty four") << QStringLiteral("May 1, 2024") << false;
    // k after a decimal passes as 1.5k, and fifty after ten pounds passes as the pence in £10.50.
    QTest::newRow("one point five k -> 1.5k") << QStringLiteral("one point five k") << QStringLiteral("1.5k") << false;
    QTest::newRow("ten pounds fifty -> £10.50") << QStringLiteral("ten pounds fifty") << QStringLiteral("£10.50") << false;
    // Mixed fractions pass as 2 3/4 or 2.75, one half as 1/2, and past and to give 9:10 and 8:55.
    QTest::newRow("two and three quarters -> 2 3/4") << QStringLiteral("two and three quarters") << QStringLiteral("2 3/4") << false;
    QTest::newRow("two and three quarters -> 2.75") << QStringLiteral("two and three quarters") << QStringLiteral("2.75") << false;
    QTest::newRow("one half -> 1/2") << QStringLiteral("one half") << QStringLiteral("1/2") << false;
    QTest::newRow("ten past nine -> 9:10") << QStringLiteral("ten past nine") << QStringLiteral("9:10") << false;
    QTest::newRow("five to nine -> 8:55") << QStringLiteral("five to nine") << QStringLiteral("8:55") << false;
    // four fifty reads as 4:50, so 4:15 is refused.
    QTest::newRow("four fifty -> 4:15") << QStringLiteral("four fifty") << QStringLiteral("4:15") << true;
    // Abbreviated units written out bring no number and pass.
    QTest::newRow("wait a few mins -> Wait a few minutes.") << QStringLiteral("wait a few mins") << QStringLiteral("Wait a few minutes.") << false;
    QTest::newRow("it takes a few hrs -> It takes a few hours.") << QStringLiteral("it takes a few hrs") << QStringLiteral("It takes a few hours.") << false;
    // A half of the day that was not said is refused, while tomorrow morning lets 8 a.m. pass and
    // in the afternoon lets 5:30 p.m. pass.
    QTest::newRow("i am leaving at six -> I am leaving at 6 a.m.") << QStringLiteral("i am leaving at six") << QStringLiteral("I am leaving at 6 a.m.") << true;
    QTest::newRow("tomorrow morning at eight -> 8 a.m. tomorrow") << QStringLiteral("tomorrow morning at eight") << QStringLiteral("8 a.m. tomorrow") << false;
    QTest::newRow("at five thirty in the afternoon -> at 5:30 p.m.") << QStringLiteral("at five thirty in the afternoon") << QStringLiteral("at 5:30 p.m.") << false;
    // Answers in words are judged too: past becoming to is refused, while adding the article a
    // passes.
    QTest::newRow("quarter past nine -> quarter to nine") << QStringLiteral("quarter past nine") << QStringLiteral("quarter to nine") << true;
    QTest::newRow("quarter past nine -> a quarter past nine") << QStringLiteral("quarter past nine") << QStringLiteral("a quarter past nine") << false;
    // zero point zero five in words is refused for zero point five; the unchanged words pass.
    QTest::newRow("zero point five -> zero point zero five") << QStringLiteral("zero point five") << QStringLiteral("zero point zero five") << true;
    QTest::newRow("zero point five -> zero point five") << QStringLiteral("zero point five") << QStringLiteral("zero point five") << false;
    // in the evening adds a half of the day that was not said and is refused, while 10:30 passes.
    QTest::newRow("half past ten -> half past ten in the evening") << QStringLiteral("half past ten") << QStringLiteral("half past ten in the evening") << true;
    QTest::newRow("half past ten -> 10:30") << QStringLiteral("half past ten") << QStringLiteral("10:30") << false;
    // nineteen eighty four is the whole year 1984, so 19.84 is refused.
    QTest::newRow("nineteen eighty four -> 19.84") << QStringLiteral("nineteen eighty four") << QStringLiteral("19.84") << true;
    // nine ninety nine dollars passes as $9.99.
    QTest::newRow("nine ninety nine dollars -> $9.99") << QStringLiteral("nine ninety nine dollars") << QStringLiteral("$9.99") << false;
    // A mixed fraction passes from words to digits and from digits to words.
    QTest::newRow("two and a half cups -> 2 1/2 cups") << QStringLiteral("two and a half cups") << QStringLiteral("2 1/2 cups") << false;
    QTest::newRow("2 1/2 cups -> two and a half cups") << QStringLiteral("2 1/2 cups") << QStringLiteral("two and a half cups") << false;
    // From digits to words the rows expect refusal for 9:30 as half past nine and for 0.5 as a
    // half, but not for 3/4 as three quarters.
    QTest::newRow("9:30 -> half past nine") << QStringLiteral("9:30") << QStringLiteral("half past nine") << true;
    QTest::newRow("0.5 -> a half") << QStringLiteral("0.5") << QStringLiteral("a half") << true;
    QTest::newRow("3/4 -> three quarters") << QStringLiteral("3/4") << QStringLiteral("three quarters") << false;
    // One fraction word replaced by another is refused.
    QTest::newRow("one third -> one half") << QStringLiteral("one third") << QStringLiteral("one half") << true;
    QTest::newRow("a half -> a quarter") << QStringLiteral("a half") << QStringLiteral("a quarter") << true;
    // A pause parts a number from the fraction word after it: two things said.
    QTest::newRow("we have three, quarters -> We have 3/4.") << QStringLiteral("we have three, quarters") << QStringLiteral("We have 3/4.") << true;
    // With the comma, three and quarters are two things, so the answer's 2 3/4 has no said value
    // to match and is refused.
    QTest::newRow("two and three, quarters -> 2 3/4") << QStringLiteral("two and three, quarters") << QStringLiteral("2 3/4") << true;
    // The half scales with million only when no comma stands before million.
    QTest::newRow("two and a half million -> 2,500,000") << QStringLiteral("two and a half million") << QStringLiteral("2,500,000") << false;
    QTest::newRow("two and a half, million -> 2,500,000") << QStringLiteral("two and a half, million") << QStringLiteral("2,500,000") << true;
    // A comma and a line break after two keep it apart from ninth, so 2 and 9 May both pass.
    QTest::newRow("two, a line break, ninth of may -> 2, 9 May") << QStringLiteral("two,\nninth of may") << QStringLiteral("2, 9 May") << false;
    // The word a fraction takes is no day of a date as well.
    QTest::newRow("one third of march two -> 1/3 of March 2") << QStringLiteral("one third of march two") << QStringLiteral("1/3 of March 2") << false;
    // With third taken by the fraction, two is March's day, so 3 is refused.
    QTest::newRow("one third of march two -> 1/3 of March 3") << QStringLiteral("one third of march two") << QStringLiteral("1/3 of March 3") << true;
    // Dropping of March is refused, while keeping it passes.
    QTest::newRow("one fifth of march -> 1/5") << QStringLiteral("one fifth of march") << QStringLiteral("1/5") << true;
    QTest::newRow("one fifth of march -> 1/5 of March") << QStringLiteral("one fifth of march") << QStringLiteral("1/5 of March") << false;
    // a third passes in words or as 1/3, while the bare 3 or a fifth is refused.
    QTest::newRow("a third of the budget -> A third of the budget.") << QStringLiteral("a third of the budget") << QStringLiteral("A third of the budget.") << false;
    QTest::newRow("a third of the budget -> 1/3 of the budget") << QStringLiteral("a third of the budget") << QStringLiteral("1/3 of the budget") << false;
    QTest::newRow("a third of the budget -> 3 of the budget") << QStringLiteral("a third of the budget") << QStringLiteral("3 of the budget") << true;
    QTest::newRow("a third of the budget -> a fifth of the budget") << QStringLiteral("a third of the budget") << QStringLiteral("a fifth of the budget") << true;
    // A time written with a half of the day it cannot have is still read.
    QTest::newRow("15:30 pm") << QStringLiteral("at 15:30 pm") << QStringLiteral("at 15:30") << false;
    // 51 is no clock time, so route 51 pm passes unchanged.
    QTest::newRow("51 pm is no time") << QStringLiteral("route 51 pm") << QStringLiteral("route 51 pm") << false;

    // List numbers are formatting only while they count 1, 2, 3 down the lines.
    QTest::newRow("list that counts") << QStringLiteral("milk eggs bread") << QStringLiteral("1. Milk\n2. Eggs\n3. Bread") << false;
    // A list may start again at 1 after a blank line, with 1. or 1) as its mark.
    QTest::newRow("list that starts again") << QStringLiteral("milk eggs") << QStringLiteral("1. Milk\n\n1) Eggs") << false;
    // Skipping to 4 breaks the count, so 4 is judged as a number, and unsaid, it is refused.
    QTest::newRow("list that skips a number") << QStringLiteral("milk eggs bread") << QStringLiteral("1. Milk\n2. Eggs\n4. Bread") << true;
    // These repeat the earlier quantity rows under the list rule: 2 and 3 pass only when said.
    QTest::newRow("quantities as list numbers") << QStringLiteral("two apples three pears") << QStringLiteral("2. Apples\n3. Pears") << false;
    QTest::newRow("invented quantities as list numbers") << QStringLiteral("apples pears") << QStringLiteral("2. Apples\n3. Pears") << true;
}

void TestChangedNumberGuard::verdicts()
{
    QFETCH(QString, transcript);
    QFETCH(QString, answer);
    QFETCH(bool, refused);
    // Both checks run as refusedByNumberChecks runs them, with the answer first and the transcript
    // second.
    QCOMPARE(refusedByNumberChecks(answer, transcript), refused);
}

// Each transcript is checked against itself, so every value read from it must be found again on
// the said side and an empty list is expected; the rows cover spoken and written forms, dates,
// units, signs and strings found by fuzzing.
void TestChangedNumberGuard::againstItself_data()
{
    QTest::addColumn<QString>("transcript");

    QTest::newRow("spoken forms") << QStringLiteral("minus twelve at half past nine pm, three quarters of a dozen, ten to the sixth, "
                                                    "the nineteen sixties, double oh seven, two point oh eight, five minus three");
    QTest::newRow("written forms") << QStringLiteral("-12 at 9:30 p.m., 3/4 of 12, 10^6, 1e-5, 1×10⁻³, the 1960s, '90s, 007, 2.08, "
                                                     "2.1.3, 20 000, 1,200,000, $5, 50%, 10mg, 22nd, 2½, 2 1/2, 1,5, 10,00");
    // Signs written before digits, and minus between two numbers, must read the same both times.
    QTest::newRow("signs before digits") << QStringLiteral("minus 12 and negative 5 but 7 minus 2");
    QTest::newRow("list numbers") << QStringLiteral("2. apples\n3. pears\n1. milk");
    // Strings that are no valid time of day, such as 6:70 or 15:30 pm, must still read the same on
    // both sides.
    QTest::newRow("no time of day") << QStringLiteral("the score 6:70, route 51 pm, 15:30 pm, 0:30 am");
    QTest::newRow("dates, multiples, units, clocks") << QStringLiteral(
        "a dollar fifty on the ninth of may twenty twenty seven at half six, five past midnight, eight k, three dozen, "
        "fifty kilometres an hour, seven fifteen a m, ten dot zero dot zero dot one, four to five hundred, room six, "
        "twelve chairs, utc plus two, a million and a half, seventy five cents, once or twice, a couple of days, monday");
    QTest::newRow("the same written") << QStringLiteral(
        "$1.50 on 9 May 2027 at 6:30, 12:05 a.m., 8k, 36, 50 km/h, 7:15 a.m., 10.0.0.1, 400–500, room 6, 12 chairs, "
        "UTC+2, GMT-3, 1.5 million, $0.75, 2027-03-14, 3/14/2027, 14/03, Monday, 5 grand, 2bn");
    // Fuzzer-found strings mix digits, signs, units and month words in odd orders; each must give
    // the same values both times it is read.
    QTest::newRow("digits the fuzzer found") << QStringLiteral("zero zero five, 20 00, $5 at$6:30 a.m., a thousand. fifteen, five e nineteen s, three quarters, mg ten, 9 June ft 6, zero point zeroth 2, $2027-03-14..m, won plus 9 June, the sixth, point zero five, 1,200,0march, ten to the sixth, a double three quarters");
    QTest::newRow("signs the fuzzer found") << QStringLiteral("minus 0085, minus 1960s, plus or minus 22nd, version 2.10 pm");
    QTest::newRow("a date in digits before a month word") << QStringLiteral("2024-03-04 march 1, 4054-3-4march1");
    QTest::newRow("a power of ten after a sign") << QStringLiteral("minus twelve e eight, negative two times ten to the third");
    QTest::newRow("a fraction of a large number") << QStringLiteral("a million three ninth, two million and a ninth");
    // A fraction word that could be a day of a month, with and without a pause before it, must be
    // read the same both times.
    QTest::newRow("a fraction word that is a day") << QStringLiteral("one third of march two, two and a ninth of may two");
    QTest::newRow("a day after a pause") << QStringLiteral("two,\nninth of may two");
    QTest::newRow("a fraction said with an article") << QStringLiteral("we spent a third of the budget, an eighth, an hour and a half, a quarter to six, half a third, "
                                                                       "a thirds and an ninth, a of and a fifth");
    QTest::newRow("an ordinal before and") << QStringLiteral("the ninth and a fifth, the third and three quarters");
    QTest::newRow("a fraction after a month") << QStringLiteral("march one third, may two and three quarters, june three and a ninth, a ninth past two");
    QTest::newRow("a number before a month") << QStringLiteral("a million three march one, half million two march two");
    // Fractions before a scale word, with and without a comma before the scale, must give the same
    // values on both sides.
    QTest::newRow("a fraction before a scale") << QStringLiteral("twenty and three quarters million, two and a quarter, million, two and a third million, one and a half k");
}

void TestChangedNumberGuard::againstItself()
{
    QFETCH(QString, transcript);
    // changedNumbers here takes the text as both answer and transcript.
    QCOMPARE(ChangedNumberGuard::changedNumbers(transcript, transcript), QStringList());
}

// Expected: 20, since ten was said; pm, which was not said, while 7:30 matches seven thirty;
// seventy; and 20 again, since a repeated value is listed each time it occurs; then ten and seven,
// said but missing from the answer.
void TestChangedNumberGuard::changedInOrder()
{
    // The answer's values first, then the said values it dropped.
    QCOMPARE(ChangedNumberGuard::changedNumbers(QStringLiteral("Take 20 mg at 7:30 p.m., seventy times, 20 mg"),
                                                QStringLiteral("take ten milligrams at seven thirty, then seven times")),
             (QStringList{QStringLiteral("20"), QStringLiteral("pm"), QStringLiteral("seventy"), QStringLiteral("20"),
                          QStringLiteral("ten"), QStringLiteral("seven")}));
}

// Each row names runs that must be among said(transcript).digitRuns; other runs may be there too,
// since only contains is checked.
void TestChangedNumberGuard::saidDigitRuns_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QStringList>("runs");

    QTest::newRow("multiple") << QStringLiteral("a dozen") << QStringList{QStringLiteral("12")};
    QTest::newRow("clock words") << QStringLiteral("half past nine") << QStringList{QStringLiteral("9"), QStringLiteral("30")};
    // three quarters yields its numerator, its denominator and 75, the digits of 0.75.
    QTest::newRow("fraction") << QStringLiteral("three quarters") << QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("75")};
    // ten to the fifth yields the full 100000 and the exponent 5.
    QTest::newRow("power") << QStringLiteral("ten to the fifth") << QStringList{QStringLiteral("100000"), QStringLiteral("5")};
    // the sixties yields both 1960 and 60.
    QTest::newRow("decade") << QStringLiteral("the sixties") << QStringList{QStringLiteral("1960"), QStringLiteral("60")};
    QTest::newRow("double digits") << QStringLiteral("triple nine") << QStringList{QStringLiteral("999")};
}

void TestChangedNumberGuard::saidDigitRuns()
{
    QFETCH(QString, transcript);
    QFETCH(QStringList, runs);
    const QSet<QString> said = ChangedNumberGuard::said(transcript).digitRuns;
    for (const QString &run : runs)
        QVERIFY2(said.contains(run), qPrintable(run));
}

// Numbers spoken one after another join into stretches of at most 16 digits, so
// a long run of spoken digits adds a bounded number of values per digit.
void TestChangedNumberGuard::longSpokenRunsStayBounded()
{
    // 2000 sevens then a three, so the run is far longer than one stretch can hold.
    QStringList words;
    for (int i = 0; i < 2000; ++i)
        words.append(QStringLiteral("seven"));
    words.append(QStringLiteral("three"));
    const ChangedNumberGuard::Said said = ChangedNumberGuard::said(words.join(u' '));
    // At most 40 values whatever the run's length.
    QVERIFY(said.values.size() <= 40);
    // n:77773 is the last four sevens and the three read as one value.
    QVERIFY(said.values.contains(QStringLiteral("n:77773")));
    // Twenty sevens is more than one stretch can hold, so no value of twenty digits may appear.
    QVERIFY(!said.values.contains(QStringLiteral("n:") + QString(20, u'7')));
}

// Runs the slots with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestChangedNumberGuard)
#include "tst_changednumberguard.moc"
