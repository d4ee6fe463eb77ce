#pragma once
// A ring of segments that fill one by one, the web screen's minute in the
// header: position 0 shows none, Segments all.
#include <QWidget>

class TCircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit TCircularProgress(QWidget *parent = nullptr, int segments = 12);

    int Segments() const { return m_segments; }
    int Position() const { return m_position; }
    /// Repaints only when the position changes.
    void SetPosition(int position);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_segments;
    int m_position = 0;
};
