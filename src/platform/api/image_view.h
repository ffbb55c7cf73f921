#pragma once

#include <QWidget>

#include <functional>

namespace vantra {

// A view that shows one picture, read from the local file the load fetched
// for its URL, scaled to cover its whole area and centred. It shows nothing
// until the picture is ready and an error icon when the picture cannot be had
// or decoded. It keeps its picture decoded while it exists, visible or not.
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

signals:
    void statusChanged(vantra::ImageView::Status status);
    void settled();
};

// Makes the view of a picture from its URL and the local file the load fetched for it.
using ImageViewFactory = std::function<ImageView *(const QString &url, const QString &file, QWidget *parent)>;

} // namespace vantra
