#include "wordfinder.h"

#include <array>
#include <vector>

namespace {

constexpr int root = 0;
constexpr int none = -1;

// One node of the word trie. Children form a sibling list: the alphabet of folded
// words is small, and a list keeps memory linear in the words' total length.
struct Node {
    int firstChild = none;
    int nextSibling = none;
    int fail = root;
    char byte = 0;
    bool reached = false;
};

class Automaton {
public:
    explicit Automaton(const QList<QByteArray> &words)
    {
        m_rootChildren.fill(none);
        m_nodes.emplace_back();
        m_ends.reserve(words.size());
        for (const QByteArray &word : words) {
            int node = root;
            for (char byte : word) {
                int next = child(node, byte);
                if (next == none) {
                    next = int(m_nodes.size());
                    Node added;
                    added.byte = byte;
                    added.nextSibling = m_nodes[node].firstChild;
                    m_nodes.push_back(added);
                    m_nodes[node].firstChild = next;
                    if (node == root)
                        m_rootChildren[uchar(byte)] = next;
                }
                node = next;
            }
            m_ends.push_back(node);
        }
        linkFailures();
    }

    QList<bool> occurring(QByteArrayView text)
    {
        int state = root;
        m_nodes[root].reached = true;
        for (char byte : text) {
            int next = child(state, byte);
            while (next == none && state != root) {
                state = m_nodes[state].fail;
                next = child(state, byte);
            }
            state = next == none ? root : next;
            m_nodes[state].reached = true;
        }
        // Reaching a node means every word ending in one of its suffixes occurred:
        // pass the mark down the failure links, deepest nodes first.
        for (auto it = m_breadthFirst.rbegin(); it != m_breadthFirst.rend(); ++it) {
            if (m_nodes[*it].reached)
                m_nodes[m_nodes[*it].fail].reached = true;
        }
        QList<bool> found;
        found.reserve(qsizetype(m_ends.size()));
        for (int end : m_ends)
            found.append(m_nodes[end].reached);
        return found;
    }

private:
    int child(int node, char byte) const
    {
        if (node == root)
            return m_rootChildren[uchar(byte)];
        for (int c = m_nodes[node].firstChild; c != none; c = m_nodes[c].nextSibling) {
            if (m_nodes[c].byte == byte)
                return c;
        }
        return none;
    }

    // The failure link of a node is the longest proper suffix of its path that is
    // also a path in the trie.
    void linkFailures()
    {
        m_breadthFirst.reserve(m_nodes.size());
        for (int c = m_nodes[root].firstChild; c != none; c = m_nodes[c].nextSibling)
            m_breadthFirst.push_back(c);
        for (size_t i = 0; i < m_breadthFirst.size(); ++i) {
            const int node = m_breadthFirst[i];
            for (int c = m_nodes[node].firstChild; c != none; c = m_nodes[c].nextSibling) {
                int f = m_nodes[node].fail;
                int target = child(f, m_nodes[c].byte);
                while (target == none && f != root) {
                    f = m_nodes[f].fail;
                    target = child(f, m_nodes[c].byte);
                }
                m_nodes[c].fail = target == none ? root : target;
                m_breadthFirst.push_back(c);
            }
        }
    }

    // The root is where the search falls back to most often, and it has the most
    // children: it alone gets a direct table.
    std::array<int, 256> m_rootChildren;
    std::vector<Node> m_nodes;
    std::vector<int> m_ends;
    std::vector<int> m_breadthFirst;
};

} // namespace

namespace WordFinder {

QList<bool> occurring(const QList<QByteArray> &words, QByteArrayView text)
{
    return Automaton(words).occurring(text);
}

}
