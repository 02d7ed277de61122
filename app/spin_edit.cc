#include "app/spin_edit.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "core/convert.h"
#include "core/errors.h"

namespace pixlette {
namespace {

bool AllDigits(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The field is 41 pixels wide, as designed for a face whose digits are 6
// pixels; the window's face has 8-pixel digits, and with the toolkit's own
// arrows "100" would not fit. Narrower arrows and a thin frame leave it room.
class NarrowArrowsStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl part, const QWidget* widget) const override {
    if (control != CC_SpinBox) return QProxyStyle::subControlRect(control, option, part, widget);
    constexpr int kArrowsWidth = 11;
    constexpr int kFrame = 1;
    const QRect r = option->rect;
    const int arrows_left = r.right() - kFrame - kArrowsWidth + 1;
    const int middle = r.top() + r.height() / 2;
    switch (part) {
      case SC_SpinBoxUp:
        return {arrows_left, r.top() + kFrame, kArrowsWidth, middle - r.top() - kFrame};
      case SC_SpinBoxDown:
        return {arrows_left, middle, kArrowsWidth, r.bottom() - kFrame - middle + 1};
      case SC_SpinBoxEditField:
        return {r.left() + kFrame, r.top() + kFrame, arrows_left - r.left() - kFrame,
                r.height() - 2 * kFrame};
      default:
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
  }
};

}  // namespace

TCSpinEdit::TCSpinEdit(QWidget* parent) : QSpinBox(parent) {
  auto* style = new NarrowArrowsStyle(QStyleFactory::create(QApplication::style()->name()));
  style->setParent(this);
  setStyle(style);
  setRange(1, 100);
  setSingleStep(1);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  setKeyboardTracking(false);
}

QValidator::State TCSpinEdit::validate(QString& input, int& pos) const {
  // QSpinBox refuses the keystroke that would pass the maximum ("150" stays
  // "15"): a run of digits is kept as typed, and fixup() brings it into range.
  if (!AllDigits(input)) return QSpinBox::validate(input, pos);
  bool ok = false;
  const int value = input.toInt(&ok);
  return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                        : QValidator::Intermediate;
}

void TCSpinEdit::fixup(QString& input) const {
  if (!AllDigits(input)) return QSpinBox::fixup(input);
  bool ok = false;
  const int value = input.toInt(&ok);  // too many digits for an int: above the maximum
  input = textFromValue(ok ? std::clamp(value, minimum(), maximum()) : maximum());
}

int TCSpinEdit::Value() {
  // QSpinBox::value() would still answer the last valid value while the text
  // is empty or half typed, so the text itself decides.
  int value;
  try {
    value = StrToInt(cleanText().toStdString());
  } catch (const EConvertError&) {
    value = minimum();
  }
  value = std::clamp(value, minimum(), maximum());
  setValue(value);
  lineEdit()->setText(textFromValue(value));
  return value;
}

void TCSpinEdit::SetValue(int value) { setValue(std::clamp(value, minimum(), maximum())); }

}  // namespace pixlette
