#pragma once
/// The setup window's "Engines" row: where VoxType and llama-server were found, or
/// that one is missing. Reads the engines found from the process-wide values, which
/// every launch looks up afresh; refresh() redraws it.

#include <QWidget>

class QLabel;
struct Engines;

class EnginesRow final : public QWidget {
    Q_OBJECT
public:
    explicit EnginesRow(const Engines &engines, QWidget *parent = nullptr);

    /// "Engines: VoxType /usr/bin/voxtype · llama-server not found"
    static QString text(const Engines &engines);

    QLabel *label() const { return m_label; }
    void refresh();

private:
    const Engines &m_engines;
    QLabel *m_label;
};
