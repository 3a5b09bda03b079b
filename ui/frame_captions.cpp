#include "frame_captions.h"

#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

namespace torvil {

namespace {

// The options the frame itself hands its style; QGroupBox keeps them to
// itself and its subclasses.
struct FrameOptions : QGroupBox {
    static QStyleOptionGroupBox Of(const QGroupBox* frame) {
        QStyleOptionGroupBox option;
        (frame->*&FrameOptions::initStyleOption)(&option);
        return option;
    }
};

// As far in from the frame's sides as Qt's own styles set the caption.
constexpr int kCaptionIndent = 8;

// The caption's place on the top line: at the top, as high as a line of the
// frame's font, the line running through its middle.
QRect CaptionOnTheLine(const QStyleOptionGroupBox& option) {
    const QSize size(option.fontMetrics.size(Qt::TextShowMnemonic, option.text + u' ').width(),
                     option.fontMetrics.height());
    return QStyle::alignedRect(option.direction,
                               (option.textAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop,
                               size, option.rect.adjusted(kCaptionIndent, 0, -kCaptionIndent, 0));
}

void PaintOnTheLine(QGroupBox* frame) {
    const QStyleOptionGroupBox option = FrameOptions::Of(frame);
    QStyle* style = frame->style();
    const QRect caption = CaptionOnTheLine(option);

    QStyleOptionFrame outline;
    outline.QStyleOption::operator=(option);
    outline.features = option.features;
    outline.lineWidth = option.lineWidth;
    outline.midLineWidth = option.midLineWidth;
    outline.rect = option.rect.adjusted(0, caption.height() / 2, 0, 0);
    // The style's own frame, drawn apart and then cleared where the caption
    // goes: Breeze's frame resets the painter's clip, so a clip could not
    // keep the caption's place free of the line.
    const qreal ratio = frame->devicePixelRatioF();
    QImage drawn(frame->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    {
        QPainter onDrawn(&drawn);
        style->drawPrimitive(QStyle::PE_FrameGroupBox, &outline, &onDrawn, frame);
        onDrawn.setCompositionMode(QPainter::CompositionMode_Clear);
        onDrawn.fillRect(caption, Qt::transparent);
    }
    QPainter painter(frame);
    painter.drawImage(QPoint(0, 0), drawn);

    // The caption as Qt's common style writes it: its colour, mnemonics as
    // the style shows them.
    if (option.textColor.isValid()) painter.setPen(option.textColor);
    int alignment = int(option.textAlignment);
    if (!style->styleHint(QStyle::SH_UnderlineShortcut, &option, frame))
        alignment |= Qt::TextHideMnemonic;
    style->drawItemText(&painter, caption, Qt::TextShowMnemonic | Qt::AlignHCenter | alignment,
                        option.palette, option.state & QStyle::State_Enabled, option.text,
                        option.textColor.isValid() ? QPalette::NoRole : QPalette::WindowText);
}

class CaptionsOnTheLine : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* frame = qobject_cast<QGroupBox*>(watched);
        if (!frame) return false;
        switch (event->type()) {
            // What the style's answer rests on: asked again after any of these.
            case QEvent::StyleChange:
            case QEvent::FontChange:
            case QEvent::Resize:
            case QEvent::Move:
                inTheEdge_.remove(frame);
                return false;
            case QEvent::Paint:
                break;
            default:
                return false;
        }
        // Measuring the caption is as dear as drawing it, and a frame is
        // drawn again beneath each keystroke into its field; the captions
        // themselves are declared and never change.
        auto known = inTheEdge_.find(frame);
        if (known == inTheEdge_.end())
            known = inTheEdge_.insert(frame, StyleSetsCaptionIntoTheEdge(frame));
        if (*known) return false;
        PaintOnTheLine(frame);
        return true;
    }

private:
    QHash<const QGroupBox*, bool> inTheEdge_;
};

}  // namespace

bool StyleSetsCaptionIntoTheEdge(const QGroupBox* frame) {
    const QStyleOptionGroupBox option = FrameOptions::Of(frame);
    if (option.text.isEmpty()) return true;
    const QStyle* style = frame->style();
    const QRect caption =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    const QRect outline =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, frame);
    // In the edge: from above the frame's top, or from within its line, and
    // not below it, where Breeze and Oxygen set it.
    if (caption.top() > outline.top() + style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option,
                                                           frame))
        return false;
    if (!frame->rect().contains(caption)) return false;
    const QWidget* parent = frame->parentWidget();
    if (!parent) return true;
    // Later siblings lie above. Hidden ones count too, so that showing one
    // never changes how the frame draws in the middle of a painting.
    const QRect inParent = caption.translated(frame->pos());
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(frame) + 1; i < siblings.size(); ++i) {
        const auto* above = qobject_cast<const QWidget*>(siblings[i]);
        if (above && !above->isWindow() && above->geometry().intersects(inParent)) return false;
    }
    return true;
}

void KeepCaptionsOnTheLine(QWidget* window) {
    auto* keeper = new CaptionsOnTheLine(window);
    for (QGroupBox* frame : window->findChildren<QGroupBox*>()) frame->installEventFilter(keeper);
}

}  // namespace torvil
