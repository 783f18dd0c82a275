#pragma once
/// The completion request Scrivel sends and the answer it accepts, as pure
/// functions of bytes and text: where the request goes, what its body is, and
/// which response bodies count as an answer. The sending itself lives elsewhere.

#include "listedwords.h"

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

/// Where a template takes the transcript, and (optionally) the listed words.
inline const QString transcriptSlot = QStringLiteral("{{TRANSCRIPT}}");
inline const QString vocabularySlot = QStringLiteral("{{VOCABULARY}}");

/// The prompt with every transcriptSlot replaced by `transcript` and every
/// vocabularySlot by `vocabulary`, in one pass: neither text is searched for the
/// other's slot.
QString substituted(const QString &prompt, const QString &transcript, const QString &vocabulary);

/// What the vocabulary slot holds for the listed words that concern a transcript:
/// nothing when none does, so the request is then the template's alone; otherwise
/// the spellings as quoted data, with the transcript's words for them, and the
/// instruction to write them exactly and to add none of them.
QString vocabularyText(const QList<ListedWords::Concerned> &concerned);

/// The request body: the template, a JSON object with a string member "prompt"
/// containing "{{TRANSCRIPT}}", with every placeholder replaced by the transcript
/// ending in exactly one line feed and every "{{VOCABULARY}}" by `vocabulary`, and
/// "n_predict" lowered to the transcript's token limit (or added). None when the
/// template is unusable.
std::optional<QByteArray> requestBody(const QByteArray &templateFile, const QString &transcript,
                                      const QString &vocabulary = QString());

/// The trimmed "content" of a response body that is a JSON object whose
/// "stop_type" is not "limit", whose "truncated" is not true and whose "content"
/// is a string; none otherwise.
std::optional<QString> answerFromBody(const QByteArray &body);
}
