#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace vantra {

// A view that shows one media item (a picture or a video), read from the local
// file the load fetched for its URL, scaled to cover its whole area and
// centred. It shows nothing until the item is ready and an error icon when the
// item cannot be had, decoded or played. A picture stays decoded while its view
// exists, visible or not; a video holds a player only while it is on show or
// next in turn.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    enum class Status { Loading, Ready, Failed };

    using QWidget::QWidget;

    virtual QString url() const = 0;
    virtual Status status() const = 0;
    // The area the picture has to cover, in logical pixels. The owner calls
    // this for hidden views too, so that they are ready before they show.
    virtual void setCoverSize(QSize size) = 0;
    // The file a later load fetched for the URL: decoded again, in the
    // background, when its path, modification time or size differs from the
    // file decoded; the old picture stays until then.
    virtual void setFile(const QString &path) = 0;
    // True when showing the view now shows what it should: the picture
    // decoded for the present cover size, or the error icon. settled() says
    // when it becomes true.
    virtual bool isSettled() const = 0;
    // Puts this view's decodes ahead of the others': for the picture on show
    // or the one about to be.
    virtual void setDecodeAhead(bool ahead) = 0;

    // The view's turn on show begins, also when it was on show already: a video plays from its
    // start.
    virtual void startTurn() {}
    // The view is next in turn: a video opens and stands at its first frame, so that its turn starts
    // without a gap (isSettled() once it does).
    virtual void setNextInTurn(bool next) { Q_UNUSED(next) }
    // True while the view's turn must last beyond the rotation's beat: a video still playing.
    // turnMayEnd() says when it becomes false.
    virtual bool holdsTurn() const { return false; }

protected:
    // The error icon, centred, that stands for an item that cannot be shown.
    void paintErrorIcon(QPainter &painter);
    // A picture made to cover the view: as it is when it has the view's size in device pixels,
    // otherwise (the view has just changed size) scaled to cover it, centred.
    void paintCovering(QPainter &painter, const QImage &image);
    // Slightly below the exact product, so that a rounding error cannot add a pixel.
    static QSize toDevicePixels(QSize logical, qreal ratio);

signals:
    void statusChanged(vantra::ImageView::Status status);
    void settled();
    void turnMayEnd();
};

// Makes the view of a picture from its URL and the local file the load fetched for it.
using ImageViewFactory = std::function<ImageView *(const QString &url, const QString &file, QWidget *parent)>;

} // namespace vantra
