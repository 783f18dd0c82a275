// Test helper: a plain light window that fills the screen and tells a file what
// happens to it, one line each: "active" and "inactive" as it gains and loses the
// keyboard focus, "press X Y" for a mouse press (window coordinates). The desktop
// tests give it the focus, put the overlay over it and click through the overlay.
// Usage: probewindow EVENTS_FILE

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWidget>

namespace {

class ProbeWindow final : public QWidget {
public:
    explicit ProbeWindow(const QString &path) : m_file(path)
    {
        m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        setWindowTitle(QStringLiteral("Tarnik probe window"));
        QPalette light = palette();
        light.setColor(QPalette::Window, Qt::white);
        setPalette(light);
        setAutoFillBackground(true);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ActivationChange)
            note(isActiveWindow() ? "active" : "inactive");
        QWidget::changeEvent(event);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        note(QStringLiteral("press %1 %2")
                 .arg(qRound(event->position().x()))
                 .arg(qRound(event->position().y()))
                 .toUtf8());
    }

private:
    void note(const QByteArray &line) { m_file.write(line + '\n'); }

    QFile m_file;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    ProbeWindow window(QString::fromLocal8Bit(argv[1]));
    window.showMaximized();
    return app.exec();
}
