#pragma once

#include "app/screens/main/UpDownComponent.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace tactivo {

// The paged strip of the ten steppers, two to a page. It makes each stepper
// with the dispatch and writes its value text; it never dispatches itself.
// The page number belongs to the screen: the field reports the page a scroll
// comes to rest on and follows the page it is given.
class ControlsField : public QWidget {
public:
    static constexpr int pageCount = 5;

    explicit ControlsField(const DispatchFunction& dispatch = {}, QWidget* parent = nullptr);

    void updateUpDowns(const Metronome& metronome, const MetronomeState& state);
    // Scrolls to the page when it differs from the one last followed.
    void followPage(int page, bool animated = true);
    void setPageReporter(std::function<void(int)> reporter) { reportPage_ = std::move(reporter); }

    static constexpr std::size_t stepperCount = 10;
    UpDownComponent& stepper(std::size_t index) { return *upDowns_[index]; }
    const UpDownComponent& stepper(std::size_t index) const { return *upDowns_[index]; }
    double contentOffset() const { return offset_; }
    // Where the strip is heading (the offset itself once an animation ends).
    double scrollTarget() const { return target_; }
    QSizeF contentSize() const;

    // A scroll of the strip comes to rest: report the page it rests on.
    void scrollDidEndDecelerating();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void setOffset(double offset);
    void scrollTo(double offset, bool animated);

    QWidget* content_;
    std::array<UpDownComponent*, stepperCount> upDowns_{};
    std::optional<Metronome> state_;
    int followedPage_ = 0;
    double offset_ = 0.0;
    double target_ = 0.0;
    std::function<void(int)> reportPage_;
    QTimer* restTimer_;
    QVariantAnimation* animation_;
};

// The five page dots under the strip.
class ControlsPageControl : public QWidget {
public:
    explicit ControlsPageControl(QWidget* parent = nullptr);

    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    void setPageAction(std::function<void(int)> action) { pageAction_ = std::move(action); }
    // The page a click at x selects: the dot under it, else one step toward it.
    int pageForClick(double x) const;
    QRectF dotRect(int page) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int currentPage_ = 0;
    std::function<void(int)> pageAction_;
};

} // namespace tactivo
