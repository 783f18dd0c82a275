// Runs of the built scrivel against the completion-server double: the answer used,
// refused by each guard, or silently replaced by the transcript; the pause marker,
// the template failures, unusable input and addresses, and the state file.

#include "cannedhttpserver.h"
#include "llamadouble.h"
#include "scrivelworkspace.h"
#include "scrivelprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Request template written to the workspace in init; scrivel replaces {{TRANSCRIPT}} in its
// prompt, and answerUsed compares the whole sent body with this object after that substitution, so
// any edit here must be matched in answerUsed's expected prompt.
const QByteArray templateJson = R"({"prompt":"<|im_start|>system\nTidy the text.<|im_end|>\n<|im_start|>user\n{{TRANSCRIPT}}<|im_end|>\n<|im_start|>assistant\n","n_predict":512,"temperature":0,"stop":["<|im_end|>"]})";
// Exact standard error line for every unusable template; templateFailure and closedOutput compare
// it byte for byte, trailing newline included.
const QByteArray templateLine = "Scrivel: no cleanup request template; typing the raw transcript\n";

// Bytes that are not a JSON object parse to an empty object, so a malformed body makes a
// comparison fail instead of throwing.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Truncates, so rewriting the template replaces init's contents entirely; a QVERIFY failure here
// returns only from this helper, and the caller goes on with the failure already recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// QTest calls init before and cleanup after every test function and every data row, so each row
// gets its own workspace, double and runtime directory.
class TestScrivelRun final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answerUsed();
    void transcriptReachesPromptTidied();
    void guards_data();
    void guards();
    void silentFallback_data();
    void silentFallback();
    void oddResponses_data();
    void oddResponses();
    void unreachableServer();
    void unusableEndpoint_data();
    void unusableEndpoint();
    void pauseMarker_data();
    void pauseMarker();
    void relativeRuntimeDirectory();
    void noRuntimeDirectory();
    void missingRuntimeDirectory();
    void templateFailure_data();
    void templateFailure();
    void unusableInput_data();
    void unusableInput();
    void stateFileWhileAsking();
    void closedOutput();

private:
    // scrivel with the three variables pointing at the double, the template and the runtime directory.
    std::unique_ptr<ScrivelProcess> scrivel();
    void startDouble(const QJsonObject &control);
    void verifyNoStateFile();

    // Owns the double, the runtime directory, the template file and the temporary directory; the
    // raw pointers below borrow from it and are cleared in cleanup before it is destroyed.
    std::unique_ptr<ScrivelWorkspace> m_space;
    // Short names into the workspace.
    LlamaDouble *m_double = nullptr;
    QString m_runtime;
    QString m_template;
    // filePath on it names entries in the workspace's temporary directory: the relative template
    // paths of templateFailure, the dangling link target of pauseMarker, and the missing and cwd
    // directories.
    QTemporaryDir *m_dir = nullptr;
};

void TestScrivelRun::init()
{
    // A failed QVERIFY in init fails the row before its test body runs.
    m_space = std::make_unique<ScrivelWorkspace>(templateJson);
    QVERIFY(m_space->valid());
    m_double = m_space->server.get();
    m_runtime = m_space->runtime;
    m_template = m_space->templatePath;
    m_dir = &m_space->dir;
}

void TestScrivelRun::cleanup()
{
    // Cleared before the reset so no pointer into the destroyed workspace survives into the next
    // row.
    m_double = nullptr;
    m_dir = nullptr;
    m_space.reset();
}

std::unique_ptr<ScrivelProcess> TestScrivelRun::scrivel()
{
    // A new process for every call; tests that need another value set the same variable again on
    // the returned process, as oddResponses and unreachableServer do for TARNIK_LLAMA.
    auto process = std::make_unique<ScrivelProcess>();
    process->setEnvironment(QStringLiteral("TARNIK_LLAMA"), m_double->endpoint());
    process->setEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), m_double->keyFile());
    process->setEnvironment(QStringLiteral("TARNIK_PROMPT"), m_template);
    process->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    return process;
}

void TestScrivelRun::startDouble(const QJsonObject &control)
{
    // Like writeFile, a failure here returns only from the helper; the caller's run still goes
    // ahead against a double that is not serving.
    QVERIFY2(m_double->start(control), "the completion-server double did not start");
}

void TestScrivelRun::verifyNoStateFile()
{
    // Checked after runs that have ended: whatever the outcome, scrivel must have removed the
    // state file by the time it exits.
    QVERIFY(!QFile::exists(m_runtime + QStringLiteral("/cleanup-state")));
    // Nor a temporary file left beside it.
    QCOMPARE(QDir(m_runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden).filter(
                 QStringLiteral("cleanup-state")),
             QStringList());
}

void TestScrivelRun::answerUsed()
{
    // The answer's surrounding newline and spaces are trimmed, giving "Hello, world." with no
    // newline added after it.
    startDouble({{QStringLiteral("content"), QStringLiteral("\n  Hello, world.  \n")}});
    auto run = scrivel();
    QVERIFY(run->run("hello world"));

    QCOMPARE(run->out, QByteArray("Hello, world."));
    QCOMPARE(run->err, QByteArray());
    QVERIFY(run->exitedNormally);
    QCOMPARE(run->exitCode, 0);
    verifyNoStateFile();

    // One request and no more: a usable answer is not asked for twice.
    const QList<QJsonObject> requests = m_double->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(requests.at(0).value(QStringLiteral("path")).toString(), QStringLiteral("/completion"));
    // Starting from the whole template means temperature and stop are also checked to pass through
    // unchanged; the transcript, given without a newline, reaches the prompt with one added before
    // <|im_end|>.
    QJsonObject expected = json(templateJson);
    expected.insert(QStringLiteral("prompt"),
                    QStringLiteral("<|im_start|>system\nTidy the text.<|im_end|>\n<|im_start|>user\nhello "
                                   "world\n<|im_end|>\n<|im_start|>assistant\n"));
    // The template's 512 lowered to what "hello world" needs: 3 tokens, three times that and 32.
    expected.insert(QStringLiteral("n_predict"), 41);
    QCOMPARE(json(requests.at(0).value(QStringLiteral("body")).toString().toUtf8()), expected);
}

void TestScrivelRun::transcriptReachesPromptTidied()
{
    startDouble({}); // echoes the transcript from the prompt
    auto run = scrivel();
    // The special token is removed and the second sentence, differing only in case, is dropped,
    // leaving "Thank you." plus one newline in the prompt; the echoed answer is then printed
    // without that newline.
    QVERIFY(run->run("Thank you. <|endoftext|>thank you.\n\n\n"));

    QCOMPARE(run->out, QByteArray("Thank you."));
    QCOMPARE(run->err, QByteArray());
    const QList<QJsonObject> requests = m_double->requests();
    QCOMPARE(requests.size(), 1);
    const QString prompt =
        json(requests.at(0).value(QStringLiteral("body")).toString().toUtf8()).value(QStringLiteral("prompt")).toString();
    QVERIFY2(prompt.contains(QStringLiteral("user\nThank you.\n<|im_end|>")), qPrintable(prompt));
}

void TestScrivelRun::guards_data()
{
    // One row per answer: where a guard refuses, standard output is the transcript unchanged and
    // standard error names the guard; where the answer passes, standard error is empty.
    QTest::addColumn<QByteArray>("transcript");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // Of the answer's 10 words, 6 are absent from the input: quarterly, financial, to, and, and
    // the two names.
    QTest::newRow("words refused")
        << QByteArray("please send the report") << "Please send the quarterly financial report to Margaret and Bob."
        << QByteArray("please send the report")
        << QByteArray("Scrivel: output had 6 of 10 words not in the input; typing the raw transcript\n");
    // The time 5:30 counts as a single number, and having said five does not account for it.
    QTest::newRow("numbers refused") << QByteArray("meet me at five") << "Meet me at 5:30." << QByteArray("meet me at five")
                                     << QByteArray("Scrivel: output had 1 numbers not in the input; typing the raw "
                                                   "transcript\n");
    // The three digit groups count as three separate numbers.
    QTest::newRow("every unsaid number counted")
        << QByteArray("call me") << "Call me: 555 123 4567." << QByteArray("call me")
        << QByteArray("Scrivel: output had 3 numbers not in the input; typing the raw transcript\n");
    // The total of 5 includes 42, while the 4 counted as new are the other words; only the words
    // line is printed, although the number is unsaid as well.
    QTest::newRow("only the words line when both refuse")
        << QByteArray("hello there") << "Zebra yak quail ox 42." << QByteArray("hello there")
        << QByteArray("Scrivel: output had 4 of 5 words not in the input; typing the raw transcript\n");
    // With this row and the next the limit is bracketed: 4 new words of 16 (25%) pass, 4 of 15
    // (about 26.7%) are refused.
    QTest::newRow("four new words among sixteen")
        << QByteArray("one two three four five six seven eight nine ten eleven twelve")
        << "One two three four five six seven eight nine ten eleven twelve alpha beta gamma delta."
        << QByteArray("One two three four five six seven eight nine ten eleven twelve alpha beta gamma delta.")
        << QByteArray();
    QTest::newRow("four new words among fifteen")
        << QByteArray("one two three four five six seven eight nine ten eleven")
        << "One two three four five six seven eight nine ten eleven alpha beta gamma delta."
        << QByteArray("one two three four five six seven eight nine ten eleven")
        << QByteArray("Scrivel: output had 4 of 15 words not in the input; typing the raw transcript\n");
    // 1,000 is read as one value on each side and matches, instead of being split at the comma.
    QTest::newRow("thousands separator on both sides")
        << QByteArray("we need 1,000 chairs") << "We need 1,000 chairs." << QByteArray("We need 1,000 chairs.")
        << QByteArray();
    // Each typed value without a said one, and each said value dropped, counts.
    QTest::newRow("value changed") << QByteArray("give her zero point zero five millilitres") << "Give her 0.5 millilitres."
                                   << QByteArray("give her zero point zero five millilitres")
                                   << QByteArray("Scrivel: output changed 2 numbers the speaker said; typing the raw "
                                                 "transcript\n");
    // The sign and the time of day both count: minus twelve typed as 12 and six am typed as 6 p.m.
    // together make 3.
    QTest::newRow("values changed, each counted") << QByteArray("it was minus twelve at six am") << "It was 12 at 6 p.m."
                                                  << QByteArray("it was minus twelve at six am")
                                                  << QByteArray("Scrivel: output changed 3 numbers the speaker said; "
                                                                "typing the raw transcript\n");
    // Spoken forms converted correctly pass: half past nine as 9:30 and a dozen as 12.
    QTest::newRow("honest conversion") << QByteArray("meet at half past nine with a dozen eggs")
                                       << "Meet at 9:30 with 12 eggs." << QByteArray("Meet at 9:30 with 12 eggs.")
                                       << QByteArray();
    QTest::newRow("spoken year") << QByteArray("born in nineteen eighty four") << "Born in 1984."
                                 << QByteArray("Born in 1984.") << QByteArray();
    // café and München are matched with the unaccented cafe and munich that were said, and the
    // printed answer is their UTF-8 encoding.
    QTest::newRow("non-ASCII answer") << QByteArray("the cafe in munich") << QStringLiteral("The café in München.")
                                      << QStringLiteral("The café in München.").toUtf8() << QByteArray();
}

void TestScrivelRun::guards()
{
    QFETCH(QByteArray, transcript);
    QFETCH(QString, content);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    startDouble({{QStringLiteral("content"), content}});
    auto run = scrivel();
    // Every row, accepted or refused, ends with status 0 after exactly one request.
    QVERIFY(run->run(transcript));
    QCOMPARE(run->out, out);
    QCOMPARE(run->err, err);
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(m_double->requests().size(), 1);
    verifyNoStateFile();
}

void TestScrivelRun::silentFallback_data()
{
    // Each control makes the double's answer unusable in a way scrivel reports nowhere, unlike the
    // refusals of guards.
    QTest::addColumn<QJsonObject>("control");

    const QString content = QStringLiteral("The meeting is at noon.");
    // The content itself would pass the guards; only the reported stop at the token limit makes it
    // unusable.
    QTest::newRow("stopped at the token limit")
        << QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("stopType"), QStringLiteral("limit")}};
    QTest::newRow("truncated") << QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("truncated"), true}};
    QTest::newRow("blank content") << QJsonObject{{QStringLiteral("content"), QStringLiteral("  \n \t ")}};
    QTest::newRow("empty content") << QJsonObject{{QStringLiteral("content"), QString()}};
    QTest::newRow("status 500") << QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("status"), 500}};
    QTest::newRow("status 503") << QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("status"), 503}};
    QTest::newRow("status 404") << QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("status"), 404}};
    // Even 201, a success status, leads to the transcript being typed.
    QTest::newRow("status 201") << QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("status"), 201}};
}

void TestScrivelRun::silentFallback()
{
    QFETCH(QJsonObject, control);

    startDouble(control);
    auto run = scrivel();
    QVERIFY(run->run("the meeting is at noon\n"));
    // The transcript comes out byte for byte, its trailing newline kept, with nothing on standard
    // error.
    QCOMPARE(run->out, QByteArray("the meeting is at noon\n"));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(m_double->requests().size(), 1);
    verifyNoStateFile();
}

void TestScrivelRun::oddResponses_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("out");

    // Builds a well-formed response whose Content-Length matches the body, so each later row
    // differs from a good reply only in the way its name gives.
    const auto reply = [](const QByteArray &status, const QByteArray &body) {
        return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    const QByteArray transcript = "the meeting is at noon";
    // Control row: if this one fails, the fault is in the canned server, not in scrivel's handling
    // of odd replies.
    QTest::newRow("an answer, to show the server works")
        << reply("200 OK", R"({"content":"The meeting is at noon."})") << QByteArray("The meeting is at noon.");
    QTest::newRow("no body") << reply("200 OK", {}) << transcript;
    QTest::newRow("body not JSON") << reply("200 OK", "The meeting is at noon.") << transcript;
    QTest::newRow("body an array") << reply("200 OK", R"([{"content":"The meeting is at noon."}])") << transcript;
    QTest::newRow("no content") << reply("200 OK", R"({"stop_type":"eos","truncated":false})") << transcript;
    QTest::newRow("content not a string") << reply("200 OK", R"({"content":["The meeting is at noon."]})")
                                          << transcript;
    // 50000 opening and 50000 closing brackets; the run must still exit normally and type the
    // transcript.
    QTest::newRow("deeply nested body") << reply("200 OK", R"({"content":"Noon.","x":)" + QByteArray(50000, '[')
                                                               + QByteArray(50000, ']') + "}")
                                        << transcript;
    // Announces 100 bytes but sends far fewer before the connection closes.
    QTest::newRow("body cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"content\":\"The")
                                  << transcript;
    QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n") << transcript;
    // An empty canned response: the connection closes with no bytes sent.
    QTest::newRow("closed without a word") << QByteArray() << transcript;
}

void TestScrivelRun::oddResponses()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, out);

    CannedHttpServer server(response);
    QVERIFY(server.listen());
    auto run = scrivel();
    // Replaces the double's address set by scrivel(), so the request goes to the canned server
    // instead.
    run->setEnvironment(QStringLiteral("TARNIK_LLAMA"), server.endpoint());
    run->start("the meeting is at noon");
    // qWaitFor keeps this thread's event loop turning for up to 30 s while waiting for scrivel to
    // end.
    QVERIFY(QTest::qWaitFor([&] { return !run->running(); }, 30000));
    QVERIFY(run->finish());

    QCOMPARE(run->out, out);
    QCOMPARE(run->err, QByteArray());
    QVERIFY(run->exitedNormally);
    QCOMPARE(run->exitCode, 0);
    // The HTTP client may send again on a connection closed without a response.
    QVERIFY(server.requests() >= 1);
    verifyNoStateFile();
}

void TestScrivelRun::unreachableServer()
{
    // A port that was free a moment ago and that nothing listens on.
    auto run = scrivel();
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    // The connection is refused, and this is a silent fallback: no error line is printed.
    run->setEnvironment(QStringLiteral("TARNIK_LLAMA"), QStringLiteral("http://127.0.0.1:") + QString::number(port));
    QVERIFY(run->run("nobody is listening"));
    QCOMPARE(run->out, QByteArray("nobody is listening"));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    verifyNoStateFile();
}

void TestScrivelRun::unusableEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("empty") << QString();
    QTest::newRow("not an address") << "llama";
    QTest::newRow("no scheme") << "127.0.0.1:11439";
    QTest::newRow("other scheme") << "https://127.0.0.1:11439";
    // 99999 is above the largest TCP port, 65535.
    QTest::newRow("port out of range") << "http://127.0.0.1:99999";
    QTest::newRow("no host") << "http://";
    // A space between host and port makes the address unusable rather than being trimmed.
    QTest::newRow("space inside") << "http://127.0.0.1 :11439";
}

void TestScrivelRun::unusableEndpoint()
{
    QFETCH(QString, endpoint);

    auto run = scrivel();
    run->setEnvironment(QStringLiteral("TARNIK_LLAMA"), endpoint);
    // The numbers and words in this transcript come out untouched, so nothing is converted when no
    // request can be made.
    QVERIFY(run->run("five oh five, 42 times"));
    QCOMPARE(run->out, QByteArray("five oh five, 42 times"));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    verifyNoStateFile();
}

void TestScrivelRun::pauseMarker_data()
{
    QTest::addColumn<QString>("kind");

    // The marker pauses cleanup whatever kind of entry it is, even a symbolic link whose target
    // does not exist.
    QTest::newRow("empty file") << "file";
    QTest::newRow("directory") << "directory";
    QTest::newRow("dangling symbolic link") << "link";
}

void TestScrivelRun::pauseMarker()
{
    QFETCH(QString, kind);

    startDouble({{QStringLiteral("content"), QStringLiteral("Cleaned.")}});
    const QString marker = m_runtime + QStringLiteral("/cleanup-paused");
    if (kind == u"file")
        writeFile(marker, {});
    else if (kind == u"directory")
        QVERIFY(QDir().mkdir(marker));
    else
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), marker));

    auto run = scrivel();
    QVERIFY(run->run("Thank you. Thank you.\n"));
    // Paused, scrivel still tidies locally: the repeated sentence and the trailing newline are
    // gone without any request.
    QCOMPARE(run->out, QByteArray("Thank you."));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(m_double->requests().size(), 0);
    verifyNoStateFile();
}

void TestScrivelRun::relativeRuntimeDirectory()
{
    startDouble({{QStringLiteral("content"), QStringLiteral("Cleaned.")}});
    writeFile(m_runtime + QStringLiteral("/cleanup-paused"), {});

    auto run = scrivel();
    run->setWorkingDirectory(m_dir->path());
    // A relative runtime directory, with the working directory set to the workspace's temporary
    // directory; the expectation is the raw words typed and no request.
    run->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("run"));
    QVERIFY(run->run("raw words"));
    QCOMPARE(run->out, QByteArray("raw words"));
    QCOMPARE(m_double->requests().size(), 0);
}

void TestScrivelRun::noRuntimeDirectory()
{
    startDouble({{QStringLiteral("content"), QStringLiteral("Cleaned words.")}});
    writeFile(m_runtime + QStringLiteral("/cleanup-paused"), {});
    const QString workingDirectory = m_dir->filePath(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(workingDirectory));

    // Built by hand rather than with scrivel() so that XDG_RUNTIME_DIR is not set on it; the
    // marker written above is therefore not seen and the request goes out.
    ScrivelProcess run;
    run.setEnvironment(QStringLiteral("TARNIK_LLAMA"), m_double->endpoint());
    run.setEnvironment(QStringLiteral("TARNIK_LLAMA_KEY_FILE"), m_double->keyFile());
    run.setEnvironment(QStringLiteral("TARNIK_PROMPT"), m_template);
    run.setWorkingDirectory(workingDirectory);
    QVERIFY(run.run("cleaned words"));
    QCOMPARE(run.out, QByteArray("Cleaned words."));
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(m_double->requests().size(), 1);
    // The working directory stays empty, so the state file is not written there in place of the
    // missing runtime directory.
    QCOMPARE(QDir(workingDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestScrivelRun::missingRuntimeDirectory()
{
    // The state file cannot be written or removed: the run goes on unaffected.
    startDouble({{QStringLiteral("content"), QStringLiteral("Cleaned words.")}});
    auto run = scrivel();
    run->setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->filePath(QStringLiteral("missing")));
    QVERIFY(run->run("cleaned words"));
    QCOMPARE(run->out, QByteArray("Cleaned words."));
    QCOMPARE(run->err, QByteArray());
    QCOMPARE(run->exitCode, 0);
    // scrivel does not create the runtime directory it was given.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing"))));
}

void TestScrivelRun::templateFailure_data()
{
    QTest::addColumn<QString>("path");         // relative to the test directory; "-" leaves the variable out
    QTest::addColumn<QByteArray>("contents");  // written to cleanup.json

    // With "-" and the empty path the contents written below are never read.
    QTest::newRow("variable absent") << "-" << templateJson;
    QTest::newRow("variable empty") << "" << templateJson;
    QTest::newRow("no such file") << "missing.json" << templateJson;
    // Names a directory rather than a file.
    QTest::newRow("a directory") << "run" << templateJson;
    QTest::newRow("not JSON") << "cleanup.json" << QByteArray("{prompt: {{TRANSCRIPT}}}");
    QTest::newRow("top level is an array") << "cleanup.json" << QByteArray(R"([{"prompt":"{{TRANSCRIPT}}"}])");
    QTest::newRow("no prompt") << "cleanup.json" << QByteArray(R"({"n_predict":5})");
    QTest::newRow("prompt not a string") << "cleanup.json" << QByteArray(R"({"prompt":7})");
    QTest::newRow("no placeholder") << "cleanup.json" << QByteArray(R"({"prompt":"Tidy this."})");
}

void TestScrivelRun::templateFailure()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, contents);

    startDouble({{QStringLiteral("content"), QStringLiteral("Cleaned.")}});
    writeFile(m_template, contents);
    auto run = scrivel();
    // "-" removes the variable; the empty string is set as it is rather than joined to the
    // directory, so the variable is present but empty.
    if (path == u"-")
        run->unsetEnvironment(QStringLiteral("TARNIK_PROMPT"));
    else
        run->setEnvironment(QStringLiteral("TARNIK_PROMPT"), path.isEmpty() ? path : m_dir->filePath(path));

    // Every template failure ends the same way: one error line, the raw transcript with its
    // newline, status 0 and no request.
    QVERIFY(run->run("raw words\n"));
    QCOMPARE(run->out, QByteArray("raw words\n"));
    QCOMPARE(run->err, templateLine);
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(m_double->requests().size(), 0);
    verifyNoStateFile();
}

void TestScrivelRun::unusableInput_data()
{
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("white space only") << QByteArray("  \n\n \t\r\n");
    // A no-break space and an ideographic space, given as UTF-8 bytes.
    QTest::newRow("Unicode white space only") << QByteArray("\u00a0\u3000\n");
    // The explicit length keeps the NUL byte and the one after it, which the C-string constructor
    // would stop at.
    QTest::newRow("control characters only") << QByteArray("\x1b\x07\x7f\x00\x01", 5);
    QTest::newRow("only a special token") << QByteArray("<|endoftext|>\n");
    QTest::newRow("only think tags") << QByteArray("<think> </think>");
}

void TestScrivelRun::unusableInput()
{
    QFETCH(QByteArray, input);

    // The double is started so that a request, if one were made, would be recorded and counted
    // below.
    startDouble({{QStringLiteral("content"), QStringLiteral("Cleaned.")}});
    auto run = scrivel();
    QVERIFY(run->run(input));
    QCOMPARE(run->out, QByteArray());
    QCOMPARE(run->err, QByteArray());
    QVERIFY(run->exitedNormally);
    QCOMPARE(run->exitCode, 0);
    QCOMPARE(m_double->requests().size(), 0);
    verifyNoStateFile();
}

void TestScrivelRun::stateFileWhileAsking()
{
    // The 3000 ms delay keeps the request outstanding long enough for the state file to be seen.
    startDouble({{QStringLiteral("content"), QStringLiteral("Done.")}, {QStringLiteral("delayMs"), 3000}});
    auto run = scrivel();
    run->start("done");

    const QString state = m_runtime + QStringLiteral("/cleanup-state");
    const QDeadlineTimer deadline(20000);
    // Polls every 20 ms until the file appears, scrivel ends, or 20 s pass; in the last two cases
    // the open below fails with the message given.
    while (!QFile::exists(state) && run->running() && !deadline.hasExpired())
        QThread::msleep(20);
    QFile file(state);
    QVERIFY2(file.open(QIODevice::ReadOnly), "no cleanup-state while the request was outstanding");
    QCOMPARE(file.readAll(), QByteArray("cleaning"));
    // Neither other-read nor other-write is set on the state file.
    QCOMPARE(QFileInfo(state).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    QVERIFY(run->finish());
    QCOMPARE(run->out, QByteArray("Done."));
    QCOMPARE(run->err, QByteArray());
    verifyNoStateFile();
}

void TestScrivelRun::closedOutput()
{
    // The reader of standard output went away before scrivel wrote: still status 0.
    int fds[2];
    // The read end is closed at once, so anything written to the write end finds no reader.
    QCOMPARE(::pipe(fds), 0);
    ::close(fds[0]);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without TARNIK_PROMPT the template cannot be used, so scrivel prints templateLine and writes
    // the raw transcript to the closed pipe; without XDG_RUNTIME_DIR the runtime directory of the
    // user running the tests is left alone.
    environment.remove(QStringLiteral("TARNIK_PROMPT"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    // Runs in the child before scrivel starts: standard output becomes the reader-less pipe, and
    // SIGPIPE is set to its default, under which such a write ends the process by signal, so the
    // normal exit asserted below depends on scrivel coping with it.
    process.setChildProcessModifier([fd = fds[1]] {
        ::dup2(fd, STDOUT_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
    });
    process.start(QStringLiteral(SCRIVEL_PATH), {});
    process.write("a transcript nobody reads");
    process.closeWriteChannel();
    // The parent keeps its copy of the write end open until the child has ended, because the child
    // duplicates that descriptor when it starts.
    const bool ended = process.waitForFinished(30000);
    ::close(fds[1]);
    QVERIFY(ended);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), templateLine);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestScrivelRun)
#include "tst_scrivelrun.moc"
