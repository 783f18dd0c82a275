#pragma once
/// Tells which of many words occur anywhere in one text as a contiguous run of
/// bytes, in a single pass over the text (an Aho-Corasick automaton over the
/// words). Lets the novel-word guard test every answer word against the whole
/// transcript in time linear in both, where a search per word would be quadratic.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace WordFinder {
/// found[i] is true when words[i] occurs in text. An empty word always occurs.
QList<bool> occurring(const QList<QByteArray> &words, QByteArrayView text);
}
