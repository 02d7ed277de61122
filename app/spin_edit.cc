#include "app/spin_edit.h"

#include <QLineEdit>
#include <algorithm>

#include "core/convert.h"
#include "core/errors.h"

namespace pixlette {

TCSpinEdit::TCSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(1, 100);
  setSingleStep(1);
  // A typed value outside the range is brought into it when the field loses
  // the focus, not refused keystroke by keystroke.
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  setKeyboardTracking(false);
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
