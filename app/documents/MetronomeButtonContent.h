#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tactivo {

// The label of a saved metronome row: a document symbol, the title, and at
// the far end a checkmark when it is the current metronome and a cloud when
// the file needs a download. All of it in the highlight colour when current
// (the accent blue, the system blue in dark appearance), else the text colour.
class MetronomeButtonContent : public QWidget {
public:
    MetronomeButtonContent(QString title, bool highlighted, bool needsDownload, QWidget* parent = nullptr);

    void set(QString title, bool highlighted, bool needsDownload);
    const QString& title() const { return title_; }
    bool highlighted() const { return highlighted_; }
    bool needsDownload() const { return needsDownload_; }

    QColor foregroundColor() const;
    static QColor highlightColor(bool dark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool highlighted_;
    bool needsDownload_;
};

} // namespace tactivo
