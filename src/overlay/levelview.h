#pragma once
/// The overlay's microphone bars: keeps the last 14 levels (oldest first) and draws
/// them as thin rounded bars in the text colour, louder bars more opaque. Only
/// draws; the levels come from the level meter through the supervisor.

#include <QList>
#include <QWidget>

class LevelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype historyLength = 14;

    explicit LevelView(QWidget *parent = nullptr);

    const QList<float> &history() const { return m_history; }
    /// Replaces every level at once and redraws.
    void setHistory(const QList<float> &history);
    /// Drops the oldest level, appends `level` as the newest and redraws.
    void push(float level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<float> m_history;
};
