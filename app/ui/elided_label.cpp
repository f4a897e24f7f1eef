#include "app/ui/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setText(const QString& text) {
    QLabel::setText(text);
    setToolTip(text);
    updateGeometry();
    update();
}

void ElidedLabel::clear() {
    setText(QString());
}

void ElidedLabel::setMaxLines(int lines) {
    max_lines_ = std::max(1, lines);
    updateGeometry();
    update();
}

QString ElidedLabel::one_line() const {
    // A name may hold line breaks or tabs: the label shows one text, so they read as spaces.
    QString s = text();
    for (QChar& c : s) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return s;
}

QSize ElidedLabel::frame_extra() const {
    const QMargins m = contentsMargins();
    return {m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin()};
}

QStringList ElidedLabel::lines_at(int width, int lines) const {
    const QString s = one_line();
    const QFontMetrics fm = fontMetrics();
    width = std::max(width, 1);
    if (lines <= 1 || fm.horizontalAdvance(s) <= width) {
        return {fm.elidedText(s, Qt::ElideRight, width)};
    }
    QStringList out;
    QTextLayout layout(s, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (static_cast<int>(out.size()) == lines - 1) {
            // The last line takes the rest, cut to fit.
            out << fm.elidedText(s.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        out << s.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.isEmpty() ? QStringList{QString()} : out;
}

int ElidedLabel::lines_now() const {
    const QFontMetrics fm = fontMetrics();
    const int more = (text_room().height() - fm.height()) / std::max(1, fm.lineSpacing());
    return std::clamp(1 + more, 1, max_lines_);
}

QRect ElidedLabel::text_room() const {
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString ElidedLabel::shownText() const {
    return lines_at(text_room().width(), lines_now()).join(QLatin1Char('\n'));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.horizontalAdvance(one_line()) + 1, fm.height()) + frame_extra();
}

QSize ElidedLabel::minimumSizeHint() const {
    // A few letters and the ellipsis: the layout may shrink it that far.
    const QFontMetrics fm = fontMetrics();
    const int least = fm.horizontalAdvance(QStringLiteral("Wm\u2026"));
    return QSize(std::min(least, sizeHint().width() - frame_extra().width()), fm.height()) +
           frame_extra();
}

bool ElidedLabel::hasHeightForWidth() const {
    return max_lines_ > 1;
}

int ElidedLabel::heightForWidth(int width) const {
    const QFontMetrics fm = fontMetrics();
    const auto n = static_cast<int>(lines_at(width - frame_extra().width(), max_lines_).size());
    return fm.height() + (n - 1) * fm.lineSpacing() + frame_extra().height();
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    // Set through a plain QLabel pointer, the text came without its tooltip.
    if (toolTip() != text()) {
        setToolTip(text());
    }
    // The frame only: QLabel would draw the whole text again under the cut one.
    QFrame::paintEvent(event); // NOLINT(bugprone-parent-virtual-call)
    QPainter p(this);
    const QRect room = text_room();
    const QStringList lines = lines_at(room.width(), lines_now());
    const QFontMetrics fm = fontMetrics();
    const int block = fm.height() + (static_cast<int>(lines.size()) - 1) * fm.lineSpacing();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int top = room.top();
    if (align & Qt::AlignVCenter) {
        top += (room.height() - block) / 2;
    } else if (align & Qt::AlignBottom) {
        top += room.height() - block;
    }
    const Qt::Alignment across = align & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        const QRect row(room.left(), top, room.width(), fm.height());
        style()->drawItemText(&p, row, static_cast<int>(across | Qt::AlignVCenter), palette(),
                              isEnabled(), line, foregroundRole());
        top += fm.lineSpacing();
    }
}
