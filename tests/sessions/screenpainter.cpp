// Fills an X display with one colour, or with a changing picture when
// given --animate, so that a remote desktop has something to show. With
// --corners it marks the corners: 64-pixel squares, red at the top-left,
// green at the top-right, blue at the bottom-left, yellow at the bottom-right.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {
class Painter : public QWidget {
public:
    Painter(const QColor &color, bool animate, bool corners) : m_color(color), m_corners(corners)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        if (animate) {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] {
                ++m_frame;
                update();
            });
            timer->start(16);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
        if (m_corners) {
            const int side = 64;
            painter.fillRect(QRect(0, 0, side, side), Qt::red);
            painter.fillRect(QRect(width() - side, 0, side, side), Qt::green);
            painter.fillRect(QRect(0, height() - side, side, side), Qt::blue);
            painter.fillRect(QRect(width() - side, height() - side, side, side), Qt::yellow);
        }
        if (m_frame == 0)
            return;
        // A band that sweeps across the screen: most of the desktop changes every second.
        const int x = (m_frame * 24) % width();
        painter.fillRect(QRect(x, 0, 160, height()), QColor::fromHsv((m_frame * 7) % 360, 255, 255));
        painter.fillRect(QRect(0, (m_frame * 12) % height(), width(), 80), QColor::fromHsv((m_frame * 3) % 360, 200, 200));
    }

private:
    QColor m_color;
    bool m_corners = false;
    int m_frame = 0;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    Painter painter(QColor(arguments.value(1, QStringLiteral("red"))), arguments.contains(QStringLiteral("--animate")),
                    arguments.contains(QStringLiteral("--corners")));
    painter.show();
    return app.exec();
}
