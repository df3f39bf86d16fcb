// The least a Qt widget program spends to show a grid's moving lights: one
// opaque widget a row, each cell a plain fill, every light moved at the end
// of the 60 Hz frame its click falls in, and no wake-up in a frame where no
// light moves. No engine, no store, no text. The playing-program benchmark
// runs it beside the program, on the same X server over the same seconds,
// so the grid's figure can be read against what the host charges anyone for
// the same lights at that moment.
// Usage: bench-repaint-floor SECONDS ROW...
// Each ROW is CYCLExREPEATS:LIGHTS_PER_SECOND:HEIGHT: a cycle of cells shown
// REPEATS times side by side, the light lit in every repeat, as the grid
// shows a layer's cycle in each beat of the measure. It ends after SECONDS
// and prints the frames it painted and the lights it moved to standard error.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double framesPerSecond = 60.0;
using Clock = std::chrono::steady_clock;

class Row : public QWidget {
public:
    Row(int cycle, int repeats, double perSecond, int height)
        : cycle_(cycle), cells_(cycle * repeats), perSecond_(perSecond)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedHeight(height);
    }

    // The clicks due by `seconds` after the start.
    long clicksBy(double seconds) const { return static_cast<long>(std::floor(seconds * perSecond_)); }
    double nextClickAfter(double seconds) const { return (clicksBy(seconds) + 1) / perSecond_; }

    // True when the light moved.
    bool showClicks(long clicks)
    {
        const int lit = static_cast<int>(clicks % cycle_);
        if (lit == lit_)
            return false;
        for (int cell = 0; cell < cells_; ++cell)
            if (cell % cycle_ == lit || (lit_ >= 0 && cell % cycle_ == lit_))
                update(cellRect(cell));
        lit_ = lit;
        return true;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        for (int cell = 0; cell < cells_; ++cell) {
            const QRect area = cellRect(cell);
            if (event->region().intersects(area))
                painter.fillRect(area, cell % cycle_ == lit_ ? QColor(0x34, 0xc7, 0x59) : QColor(0xcc, 0xcc, 0xcc));
        }
    }

private:
    QRect cellRect(int cell) const
    {
        const int left = width() * cell / cells_;
        return QRect(left, 0, width() * (cell + 1) / cells_ - left, height());
    }

    const int cycle_;
    const int cells_;
    const double perSecond_;
    int lit_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS CYCLExREPEATS:LIGHTS_PER_SECOND:HEIGHT...\n", argv[0]);
        return 2;
    }
    const double runSeconds = std::atof(argv[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Repaint floor"));
    auto* layout = new QVBoxLayout(&window);
    // The grid's cells in the program's window: 342 pixels wide, a row's
    // cells 134 pixels below the last's.
    layout->setContentsMargins(106, 37, 32, 10);
    layout->setSpacing(34);
    std::vector<Row*> rows;
    for (int i = 2; i < argc; ++i) {
        int cycle = 0, repeats = 0, height = 0;
        double perSecond = 0.0;
        if (std::sscanf(argv[i], "%dx%d:%lf:%d", &cycle, &repeats, &perSecond, &height) != 4 || cycle < 1 ||
            repeats < 1 || perSecond <= 0.0 || height < 1) {
            std::fprintf(stderr, "bench-repaint-floor: bad row %s\n", argv[i]);
            return 2;
        }
        rows.push_back(new Row(cycle, repeats, perSecond, height));
        layout->addWidget(rows.back());
    }
    layout->addStretch();
    // Beside the program's 480-pixel window, not over it.
    window.setGeometry(520, 0, 480, 800);
    window.show();

    const Clock::time_point start = Clock::now();
    long frames = 0;
    long lights = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    const auto elapsed = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const auto arm = [&] {
        const double now = elapsed();
        double next = runSeconds;
        for (const Row* row : rows)
            next = std::min(next, row->nextClickAfter(now));
        const double frameEnd = std::ceil(next * framesPerSecond - 1e-6) / framesPerSecond;
        timer.start(static_cast<int>(std::ceil(std::max(0.0, frameEnd - now) * 1000.0)));
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double now = elapsed();
        if (now >= runSeconds) {
            application.quit();
            return;
        }
        bool moved = false;
        for (Row* row : rows)
            if (row->showClicks(row->clicksBy(now))) {
                moved = true;
                ++lights;
            }
        frames += moved ? 1 : 0;
        arm();
    });
    arm();
    std::fprintf(stderr, "bench-repaint-floor: started\n");
    application.exec();
    std::fprintf(stderr, "bench-repaint-floor: %ld frames, %ld lights moved in %.1f s\n", frames, lights, elapsed());
    return 0;
}
