#pragma once
/// The completion request Scrivel sends and the answer it accepts, as pure
/// functions of bytes and text: where the request goes, what its body is, and
/// which response bodies count as an answer. The sending itself lives elsewhere.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace CleanupRequest {
/// The completion server's base address when "TARNIK_LLAMA" is absent.
inline const QString defaultEndpoint = QStringLiteral("http://127.0.0.1:11439");

/// endpoint + "/completion" when that text is a valid http URL with a host, else
/// none. User information in it is dropped: the request carries no credentials.
std::optional<QUrl> completionUrl(const QString &endpoint);

/// The request body: the template, a JSON object with a string member "prompt"
/// containing "{{TRANSCRIPT}}", with every placeholder replaced by the transcript
/// ending in exactly one line feed, and "n_predict" lowered to the transcript's
/// token limit (or added). None when the template is unusable.
std::optional<QByteArray> requestBody(const QByteArray &templateFile, const QString &transcript);

/// The trimmed "content" of a response body that is a JSON object whose
/// "stop_type" is not "limit", whose "truncated" is not true and whose "content"
/// is a string; none otherwise.
std::optional<QString> answerFromBody(const QByteArray &body);
}
